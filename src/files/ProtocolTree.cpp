/*
 * Builds a tree of protocol definitions from ".Pro" files and answers lookups on it. Each file
 * splits into tokens: a parent text, an entry text, then the entry's field texts. The entry goes
 * under the root, or under the first item in the tree with the parent text that does not yet hold
 * it. FindByKey searches the texts of the root's children, uses an index built on first need for
 * keys of certain shapes, and caches every answer, misses included. Every edit goes through
 * AddChild, Remove, SetText or SortChildren, each of which calls Changed.
 */
#include "files/ProtocolTree.h"

#include <algorithm>

#include "common/Messages.h"
#include "common/RegularFile.h"
#include "common/Text.h"
#include "files/FileMessages.h"

namespace tramlet {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Splits a definition file into tokens at white space, each cut to 59
// characters (the rest of an over-long token is dropped, never read as a
// token of its own).
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) {
      // The cut is made on the raw bytes before Cp950ToUtf8, so kProtocolTokenMax counts input
      // bytes, not converted characters.
      std::string_view raw = text.substr(start, std::min(i - start, kProtocolTokenMax));
      tokens.push_back(Cp950ToUtf8(raw, false));
    }
  }
  return tokens;
}

// Underscores stand for spaces, so a single token can carry a text with spaces, such as
// "Field_name" becoming "Field name".
std::string Unscore(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

bool LessNoCase(const std::unique_ptr<ProtocolItem>& a, const std::unique_ptr<ProtocolItem>& b) {
  return std::lexicographical_compare(
      a->text.begin(), a->text.end(), b->text.begin(), b->text.end(), [](char x, char y) {
        // Only ASCII a-z is folded. Other bytes, including those of UTF-8 sequences, compare by
        // value.
        auto up = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
        return up(static_cast<unsigned char>(x)) < up(static_cast<unsigned char>(y));
      });
}

// Searches depth-first, checking each child before its subtree; the root itself is never a match.
// A match that already holds `entry` is skipped, but its subtree is still searched.
ProtocolItem* FindParentForLoad(ProtocolItem& item, std::string_view parentText, std::string_view entry) {
  for (auto& child : item.children) {
    if (child->text == parentText) {
      bool has = std::any_of(child->children.begin(), child->children.end(),
                             [&](const auto& c) { return c->text == entry; });
      if (!has) return child.get();
    }
    if (ProtocolItem* found = FindParentForLoad(*child, parentText, entry)) return found;
  }
  return nullptr;
}

}  // namespace

std::string ProtocolFileNotOpenedMessage(const std::filesystem::path& path, std::string_view reason) {
  std::string text = path.string() + ": " + std::string(TrimRight(kProtocolFileNotOpened));
  // The reason comes as "PATH: why"; the path is named once.
  std::string_view why = reason;
  // Example: path "a.Pro" and reason "a.Pro: denied" give "a.Pro: <message> (denied)". An empty
  // reason adds no parentheses.
  if (std::string prefix = path.string() + ": "; why.substr(0, prefix.size()) == prefix)
    why.remove_prefix(prefix.size());
  if (!why.empty()) text += " (" + std::string(why) + ")";
  return text;
}

std::string_view ProtocolItem::Name() const { return TextBeforeFirst(text, ' '); }

// Returns the text between the first '(' and the next ')', or empty when either is missing.
std::string_view ProtocolItem::Code() const {
  std::size_t open = text.find('(');
  if (open == std::string::npos) return {};
  std::size_t close = text.find(')', open + 1);
  if (close == std::string::npos) return {};
  return std::string_view(text).substr(open + 1, close - open - 1);
}

int ProtocolItem::BaseOffset() const {
  std::size_t comma = text.rfind(',');
  if (comma == std::string::npos) return 0;
  // Returns ToInt of everything after the last comma, such as "14" in "IP (0800),14".
  return ToInt(std::string_view(text).substr(comma + 1));
}

ProtocolTree::ProtocolTree() {
  root_.text = std::string(kProtocolRootText);
  root_.image = kProtocolRootImage;
}

ProtocolTree::LoadStatus ProtocolTree::LoadProtocolFile(const std::filesystem::path& path, bool sort) {
  RegularFileContents file = ReadRegularFile(path, kProtocolFileMaxBytes);
  if (file.status != FileOpenStatus::Ok) {
    ShowFileMessage(ProtocolFileNotOpenedMessage(path, file.error), kCaptionError);
    return LoadStatus::NotOpened;
  }
  return LoadProtocolText(file.contents, sort);
}

ProtocolTree::LoadStatus ProtocolTree::LoadProtocolText(std::string_view contents, bool sort) {
  std::vector<std::string> tokens = Tokens(contents);
  if (tokens.size() < 2) return LoadStatus::Empty;
  ProtocolItem* parent = nullptr;
  std::string entryText;
  // Only under the root is the entry token unscored and checked for duplicates. Under another
  // parent it stays raw, because FindParentForLoad compares the raw token.
  if (tokens[0] == root_.text) {
    entryText = Unscore(tokens[1]);
    for (const auto& child : root_.children)
      if (child->text == entryText) return LoadStatus::AlreadyLoaded;
    parent = &root_;
  } else {
    entryText = tokens[1];
    parent = FindParentForLoad(root_, tokens[0], entryText);
    if (!parent) return LoadStatus::NoParent;
  }
  ProtocolItem* entry = AddChild(*parent, entryText, kProtocolEntryImage);
  for (std::size_t i = 2; i < tokens.size(); ++i) AddChild(*entry, Unscore(tokens[i]), kProtocolFieldImage);
  // Sorts only the parent's direct children. Loading a folder passes false, so entries keep file
  // order there.
  if (sort) SortChildren(*parent);
  selected_ = entry;
  return LoadStatus::Loaded;
}

ProtocolTree::FolderResult ProtocolTree::LoadProtocolFolder(const std::filesystem::path& folder) {
  FolderResult result;
  // Remembered even when it is not a folder, because ReloadProtocol builds its path from it.
  folder_ = folder;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return result;
  result.folderFound = true;
  std::vector<std::filesystem::path> files;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) {
    // An unreadable folder loads nothing; say so rather than start with an
    // empty tree and no word why.
    result.folderError =
        folder.string() + ": " + std::string(kProtocolFolderNotOpened) + " (" + ec.message() + ")";
    ShowFileMessage(result.folderError, kCaptionError);
    return result;
  }
  // The loop stops at the first iteration error, keeping the files found so far without a message.
  for (; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != ".pro") continue;
    std::error_code fec;
    // When is_directory fails, it reports false and the path is kept as a file; its load then
    // reports the error.
    if (it->is_directory(fec)) continue;
    files.push_back(it->path());
  }
  // Files load in byte order of their names. An entry whose parent comes from a later file gets
  // NoParent, which is neither counted nor reported.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  for (const auto& f : files) {
    LoadStatus s = LoadProtocolFile(f, false);
    if (s == LoadStatus::NotOpened) result.notOpened.push_back(f);
    if (s == LoadStatus::Loaded) ++result.loaded;
  }
  return result;
}

ProtocolTree::LoadStatus ProtocolTree::ReloadProtocol(std::string_view name) {
  // Only root children are searched. If the file then fails to load, the old entry stays removed.
  if (ProtocolItem* entry = FindEntry(name)) Remove(*entry);
  return LoadProtocolFile(folder_ / (std::string(name) + ".Pro"), true);
}

namespace {

// The lengths of the indexed key texts; each has its ')' four from the end.
constexpr std::size_t kIndexedKeyLengths[] = {6, 8, 9};
constexpr std::size_t kKeyTail = 4;  // "),NN"

// Example: "AB),12" has length 6 and ')' at index 2, so it has an indexed shape.
bool HasIndexedKeyShape(std::string_view key) {
  for (std::size_t n : kIndexedKeyLengths)
    if (key.size() == n) return key[n - kKeyTail] == ')';
  return false;
}

}  // namespace

// Example: for "IP (0800),14", the ')' at 8 gives "00),14", "0800),14" and "(0800),14". Since
// emplace keeps the first entry, the earliest root child wins, just as in the linear scan of
// FindByKey.
void ProtocolTree::BuildKeyIndex() const {
  // A key of an indexed shape found in a text has its ')' on a ')' of the
  // text, so the texts around each ')' of every entry are all it can be.
  keyIndex_.clear();
  for (const auto& child : root_.children) {
    const std::string_view text = child->text;
    for (std::size_t p = text.find(')'); p != std::string_view::npos; p = text.find(')', p + 1)) {
      // Each later ')' lies further right and cannot fit either, so the scan can stop here.
      if (p + kKeyTail > text.size()) break;
      for (std::size_t n : kIndexedKeyLengths)
        if (p + kKeyTail >= n) keyIndex_.emplace(text.substr(p + kKeyTail - n, n), child.get());
    }
  }
  keyIndexBuilt_ = true;
}

const ProtocolItem* ProtocolTree::FindByKey(std::string_view key) const {
  std::string k(key);
  if (auto it = keyCache_.find(k); it != keyCache_.end()) return it->second;
  const ProtocolItem* found = nullptr;
  if (HasIndexedKeyShape(key)) {
    if (!keyIndexBuilt_) BuildKeyIndex();
    if (auto it = keyIndex_.find(k); it != keyIndex_.end()) found = it->second;
  } else {
    // An empty key is found at position 0 of any text, so it matches the first root child.
    for (const auto& child : root_.children) {
      if (child->text.find(key) != std::string::npos) {
        found = child.get();
        break;
      }
    }
  }
  keyCache_.emplace(std::move(k), found);
  return found;
}

bool ProtocolTree::LookupProtocol(std::string_view key, std::string& name) const {
  const ProtocolItem* item = FindByKey(key);
  if (!item) return false;
  name.assign(item->Name());
  return true;
}

ProtocolItem* ProtocolTree::FindEntry(std::string_view name) {
  for (auto& child : root_.children)
    if (child->Name() == name) return child.get();
  return nullptr;
}

const ProtocolItem* ProtocolTree::FindEntry(std::string_view name) const {
  return const_cast<ProtocolTree*>(this)->FindEntry(name);
}

std::string ProtocolTree::ProtocolPort(std::string_view name, std::string_view newCode, int mode) {
  // Example: "IP (" becomes "IP".
  if (name.size() >= 2 && name.substr(name.size() - 2) == " (") name.remove_suffix(2);
  std::string last;
  for (auto& child : root_.children) {
    if (child->Name() != name) continue;
    std::string code(child->Code());
    // With mode 0, returns the code of the first matching entry and changes nothing.
    if (mode == 0) return code;
    if (code != newCode) {
      std::size_t open = child->text.find('(');
      std::string text = child->text;
      text.replace(open + 1, code.size(), newCode);
      SetText(*child, std::move(text));
    }
    // Every entry with that name gets newCode. The returned value is the old code of the last one,
    // or empty when none matches.
    last = std::move(code);
  }
  return last;
}

ProtocolItem* ProtocolTree::AddChild(ProtocolItem& parent, std::string text, int image) {
  auto item = std::make_unique<ProtocolItem>();
  item->text = std::move(text);
  item->image = image;
  item->parent = &parent;
  ProtocolItem* raw = item.get();
  // The parent's vector owns the item. The returned pointer stays valid until Remove erases it or
  // an ancestor.
  parent.children.push_back(std::move(item));
  Changed();
  return raw;
}

void ProtocolTree::Remove(ProtocolItem& item) {
  if (!item.parent) return;
  auto& siblings = item.parent->children;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == &item; });
  if (it == siblings.end()) return;
  // Walks up from the selection, so removing an ancestor of the selected item also clears it.
  for (const ProtocolItem* s = selected_; s; s = s->parent)
    if (s == &item) selected_ = nullptr;
  siblings.erase(it);
  Changed();
}

void ProtocolTree::SetText(ProtocolItem& item, std::string text) {
  item.text = std::move(text);
  Changed();
}

void ProtocolTree::SortChildren(ProtocolItem& item) {
  std::stable_sort(item.children.begin(), item.children.end(), LessNoCase);
  Changed();
}

namespace {

// Copies are appended after any children `to` already has. Because each is added through AddChild,
// the destination's Changed runs once per item.
void CopyChildren(const ProtocolItem& from, ProtocolItem& to, ProtocolTree& tree) {
  for (const std::unique_ptr<ProtocolItem>& child : from.children) {
    ProtocolItem* copy = tree.AddChild(to, child->text, child->image);
    if (copy) CopyChildren(*child, *copy, tree);
  }
}

}  // namespace

void CopyProtocolTree(const ProtocolTree& from, ProtocolTree& to) {
  CopyChildren(from.Root(), to.Root(), to);
}

}  // namespace tramlet
