// The acceptance test of the capture conditions.
#include <algorithm>
#include <cstring>

#include "driver/PacketDriver.h"

namespace tramlet {
namespace {

// Where a kind's fields lie in an Ethernet II frame.
struct FieldPlace {
  int source;
  int destination;
  bool needsIpv4;  // met only when the EtherType is 08 00
};

constexpr FieldPlace PlaceOf(std::int16_t kind) {
  switch (kind) {
    case kConditionMac: return {6, 0, false};
    case kConditionIp: return {26, 30, false};
    case kConditionPort: return {34, 36, true};  // a 20-byte IP header is assumed
    case kConditionIpProtocol: return {23, 23, true};
    case kConditionEtherType: return {12, 12, false};
    default: return {0, 0, false};
  }
}

bool IsIpv4(std::span<const std::uint8_t> b) {
  return b.size() >= 14 && b[12] == 0x08 && b[13] == 0x00;
}

// A don't-care item matches; a value matches a field that lies wholly in the
// frame and holds the same bytes.
bool ItemMatches(const ConditionItem& item, std::span<const std::uint8_t> b, int at, int n) {
  if (item.dontCare) return true;
  if (std::size_t(at + n) > b.size()) return false;
  return std::memcmp(b.data() + at, item.bytes.data(), std::size_t(n)) == 0;
}

bool ConditionMet(const FilterCondition& c, std::span<const std::uint8_t> b) {
  const int n = ConditionByteCount(c.kind);
  if (n == 0) return false;
  const FieldPlace place = PlaceOf(c.kind);
  if (place.needsIpv4 && !IsIpv4(b)) return false;
  const ConditionItem& x = c.item1;
  const ConditionItem& y = c.item2;
  if (x.dontCare && y.dontCare) return true;
  const bool forward = ItemMatches(x, b, place.source, n) && ItemMatches(y, b, place.destination, n);
  const bool backward = ItemMatches(y, b, place.source, n) && ItemMatches(x, b, place.destination, n);
  if (c.direction == kDirectionForward) return forward;
  if (c.direction == kDirectionBackward) return backward;
  return forward || backward;
}

}  // namespace

int ConditionByteCount(std::int16_t kind) {
  switch (kind) {
    case kConditionMac: return 6;
    case kConditionIp: return 4;
    case kConditionPort: return 2;
    case kConditionIpProtocol: return 1;
    case kConditionEtherType: return 2;
    default: return 0;
  }
}

bool IsAddressCondition(std::int16_t kind) { return kind == kConditionMac || kind == kConditionIp; }

bool IsPayloadCondition(std::int16_t kind) {
  return kind == kConditionPort || kind == kConditionIpProtocol || kind == kConditionEtherType;
}

ConditionItem ConditionItem::Of(std::span<const std::uint8_t> value) {
  ConditionItem item;
  std::copy_n(value.begin(), std::min<std::size_t>(value.size(), item.bytes.size()), item.bytes.begin());
  return item;
}

bool PacketAcceptFrame(std::span<const std::uint8_t> frame,
                       std::span<const FilterCondition> conditions) {
  const std::size_t count = conditions.size();
  if (count == 0) return true;
  // Phase 1: the leading run of address conditions, until one is met.
  std::size_t next = 0;
  if (IsAddressCondition(conditions[0].kind)) {
    bool met = false;
    for (; next < count && IsAddressCondition(conditions[next].kind); ++next) {
      if (ConditionMet(conditions[next], frame)) {
        met = true;
        ++next;
        break;
      }
    }
    if (!met) return false;
  }
  // Phase 2: at least one of the remaining payload conditions, if any.
  bool anyPayload = false;
  for (; next < count; ++next) {
    if (!IsPayloadCondition(conditions[next].kind)) continue;
    anyPayload = true;
    if (ConditionMet(conditions[next], frame)) return true;
  }
  return !anyPayload;
}

}  // namespace tramlet
