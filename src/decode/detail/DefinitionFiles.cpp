/*
 * Caches each NAME.Pro file's definition texts per name, and re-reads a file only when its
 * modification time (seconds and nanoseconds) or size changes. Restore uses that cache to put an
 * entry's children back to the file's list, and edits the tree only when they differ. Parsing goes
 * through a scratch ProtocolTree, and only the first root child's children are kept.
 */
#include "decode/detail/DefinitionFiles.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace tramlet {

const DefinitionFiles::Cached* DefinitionFiles::Read(const ProtocolTree& tree, const std::string& name) {
  std::filesystem::path path = tree.ProtocolFolder() / (name + ".Pro");
  struct stat st {};
  // operator[] creates the slot on first use. Every failure below resets it, with ok false, so the
  // next call reads the file again.
  Cached& c = cache_[name];
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    c = Cached{};
    return nullptr;
  }
  if (c.ok && c.mtime == st.st_mtim.tv_sec && c.mtimeNs == st.st_mtim.tv_nsec && c.size == st.st_size)
    return &c;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    c = Cached{};
    return nullptr;
  }
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The loader's own token rules (cut tokens, underscores, CP950) apply.
  ProtocolTree scratch;
  if (scratch.LoadProtocolText(contents, false) != ProtocolTree::LoadStatus::Loaded ||
      scratch.Root().children.empty()) {
    c = Cached{};
    return nullptr;
  }
  c.definitions.clear();
  for (const auto& def : scratch.Root().children.front()->children) c.definitions.push_back(def->text);
  c.mtime = st.st_mtim.tv_sec;
  c.mtimeNs = st.st_mtim.tv_nsec;
  c.size = st.st_size;
  c.ok = true;
  return &c;
}

void DefinitionFiles::Restore(ProtocolTree& tree, std::string_view name) {
  ProtocolItem* entry = tree.FindEntry(name);
  if (!entry) {
    // Without an entry, the whole file is loaded and nothing is compared.
    tree.LoadProtocolFile(tree.ProtocolFolder() / (std::string(name) + ".Pro"), true);
    return;
  }
  const Cached* file = Read(tree, std::string(name));
  if (!file) return;
  // Nothing to do when the definitions already are the file's.
  if (entry->children.size() == file->definitions.size()) {
    bool same = true;
    for (std::size_t i = 0; same && i < file->definitions.size(); ++i)
      same = entry->children[i]->text == file->definitions[i];
    if (same) return;
  }
  // Reached only when the count differs or some text differs at the same position. The children
  // are then rebuilt in the file's order.
  tree.RemoveChildren(*entry);
  for (const std::string& def : file->definitions) tree.AddChild(*entry, def, kProtocolFieldImage);
}

}  // namespace tramlet
