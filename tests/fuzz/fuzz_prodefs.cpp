// Fuzzes the protocol definition reader (.Pro files, which users edit) and
// everything that works on the tree it fills: the input stands in for one of
// the shipped definition files (its first byte chooses which, the rest is the
// file's text), the tree is built as the program builds it at start-up, and
// the seed frames are listed and decoded over it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzDefinitions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tramlet;
  if (size == 0) return 0;
  const std::size_t replaced = data[0] % fuzz::ShippedDefinitions().size();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ProtocolTree tree;
  fuzz::LoadDefinitions(tree, replaced, text);
  // The lookups the summaries and the port map make on every entry.
  for (const auto& entry : tree.Root().children) {
    std::string name;
    tree.LookupProtocol(entry->Code(), name);
    tree.FindByKey(entry->text);
    tree.ProtocolPort(std::string(entry->Name()), "", 0);
    (void)entry->BaseOffset();
  }
  fuzz::ListAndDecodeSeedFrames(tree);
  return 0;
}
