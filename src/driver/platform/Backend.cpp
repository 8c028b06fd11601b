// What every backend shares: the rule for the adapter names the device
// namespace can carry.
#include "driver/platform/Backend.h"

#include <algorithm>

namespace tramlet::platform {

bool NameFitsEnumReply(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '\\' || c == '{' || c == '}' || c == ' ';
  });
}

}  // namespace tramlet::platform
