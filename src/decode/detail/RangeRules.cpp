/*
 * Looks up a protocol's byte-range rules through its descriptor, by exact name; unknown names give
 * null.
 */
#include "decode/detail/RangeRules.h"

#include "decode/Protocols.h"

namespace tramlet::detail {

const RangeRules* FindRangeRules(std::string_view name) {
  const ProtocolDescriptor* p = FindProtocol(name);
  return p ? &p->ranges : nullptr;
}

}  // namespace tramlet::detail
