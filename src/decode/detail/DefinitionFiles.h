// Restoring a protocol's field definitions from its definition file, for the
// protocols whose definitions the decoder rewrites per frame.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/ProtocolTree.h"

namespace tramlet {

class DefinitionFiles {
 public:
  // Gives the first root entry named `name` the definitions of the file
  // NAME.Pro in the tree's protocol folder again. The entry keeps its text
  // (so a port moved by the port map stays moved) and its place. Without an
  // entry the file is loaded as at start-up; an unreadable file leaves the
  // tree as it is.
  void Restore(ProtocolTree& tree, std::string_view name);

 private:
  struct Cached {
    std::time_t mtime = 0;
    long mtimeNs = 0;
    long long size = -1;
    bool ok = false;
    std::vector<std::string> definitions;
  };
  // The file's field definitions, read again only when the file changed.
  const Cached* Read(const ProtocolTree& tree, const std::string& name);
  std::map<std::string, Cached, std::less<>> cache_;
};

}  // namespace tramlet
