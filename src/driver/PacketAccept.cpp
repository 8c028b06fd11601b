// The acceptance test of the capture conditions.
#include <algorithm>
#include <cstring>
#include <optional>

#include "common/FrameBytes.h"
#include "common/LayerOffsets.h"
#include "driver/PacketDriver.h"

namespace tramlet {
namespace {

constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::uint8_t kProtocolUdp = 17;

// The frame's layout, read once, when the first condition that needs it is
// tested (MAC conditions do not).
struct FrameLayout {
  LayerOffsets o;
  bool protocolKnown = false;  // the IP header holding the protocol lies in the frame
  bool hasPorts = false;       // a TCP or UDP header starts at o.transport
};

FrameLayout ReadLayout(std::span<const std::uint8_t> b) {
  FrameLayout l;
  const FrameBytes bytes(b, int(b.size()));
  l.o = FrameLayerOffsets(bytes);
  // A frame cut inside its type field carries no network layer.
  if (std::size_t(l.o.link) > b.size()) l.o.kind = NetworkKind::Other;
  const std::size_t header = l.o.kind == NetworkKind::Ipv4   ? std::size_t(kIpProtocolAt) + 1
                             : l.o.kind == NetworkKind::Ipv6 ? std::size_t(kIpv6HeaderLength)
                                                             : 0;
  l.protocolKnown = header > 0 && std::size_t(l.o.network) + header <= b.size();
  l.hasPorts = l.protocolKnown && !l.o.laterFragment &&
               (l.o.ipProtocol == kProtocolTcp || l.o.ipProtocol == kProtocolUdp);
  return l;
}

// The bytes of one field, or none when they lie past the frame's end.
using Field = std::optional<std::span<const std::uint8_t>>;

Field At(std::span<const std::uint8_t> b, int at, int n) {
  if (at < 0 || std::size_t(at) + std::size_t(n) > b.size()) return std::nullopt;
  return b.subspan(std::size_t(at), std::size_t(n));
}

// A don't-care item matches; a value matches a field that lies wholly in the
// frame and holds the same bytes.
bool ItemMatches(const ConditionItem& item, const Field& field, int n) {
  if (item.dontCare) return true;
  if (!field) return false;
  return std::memcmp(field->data(), item.bytes.data(), std::size_t(n)) == 0;
}

class FrameFields {
 public:
  explicit FrameFields(std::span<const std::uint8_t> b) : b_(b) {}

  // The source and destination fields of a kind; false when the frame is not
  // of the kind the condition needs (the condition is then not met).
  bool Fields(std::int16_t kind, Field& source, Field& destination) {
    if (kind == kConditionMac) {
      source = At(b_, 6, 6);
      destination = At(b_, 0, 6);
      return true;
    }
    const FrameLayout& l = Layout();
    switch (kind) {
      case kConditionIp:
        if (l.o.kind != NetworkKind::Ipv4) return false;
        source = At(b_, l.o.network + kIpAddressesAt, 4);
        destination = At(b_, l.o.network + kIpAddressesAt + 4, 4);
        return true;
      case kConditionIpv6:
        if (l.o.kind != NetworkKind::Ipv6) return false;
        source = At(b_, l.o.network + kIpv6AddressesAt, 16);
        destination = At(b_, l.o.network + kIpv6AddressesAt + 16, 16);
        return true;
      case kConditionPort:
        if (!l.hasPorts) return false;
        source = At(b_, l.o.transport, 2);
        destination = At(b_, l.o.transport + 2, 2);
        return true;
      case kConditionIpProtocol:
        if (!l.o.Ip()) return false;
        if (l.protocolKnown)
          source = destination = std::span<const std::uint8_t>(&l.o.ipProtocol, 1);
        return true;
      case kConditionEtherType:
        source = destination = At(b_, l.o.link - 2, 2);
        return true;
      default:
        return false;
    }
  }

 private:
  const FrameLayout& Layout() {
    if (!layout_) layout_ = ReadLayout(b_);
    return *layout_;
  }
  std::span<const std::uint8_t> b_;
  std::optional<FrameLayout> layout_;
};

bool ConditionMet(const FilterCondition& c, FrameFields& frame) {
  const int n = ConditionByteCount(c.kind);
  if (n == 0) return false;
  Field s, d;
  if (!frame.Fields(c.kind, s, d)) return false;
  const ConditionItem& x = c.item1;
  const ConditionItem& y = c.item2;
  if (x.dontCare && y.dontCare) return true;
  const bool forward = ItemMatches(x, s, n) && ItemMatches(y, d, n);
  const bool backward = ItemMatches(y, s, n) && ItemMatches(x, d, n);
  if (c.direction == kDirectionForward) return forward;
  if (c.direction == kDirectionBackward) return backward;
  return forward || backward;
}

}  // namespace

int ConditionByteCount(std::int16_t kind) {
  switch (kind) {
    case kConditionMac: return 6;
    case kConditionIp: return 4;
    case kConditionIpv6: return 16;
    case kConditionPort: return 2;
    case kConditionIpProtocol: return 1;
    case kConditionEtherType: return 2;
    default: return 0;
  }
}

bool IsAddressCondition(std::int16_t kind) {
  return kind == kConditionMac || kind == kConditionIp || kind == kConditionIpv6;
}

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
  FrameFields fields(frame);
  // Phase 1: the leading run of address conditions, until one is met.
  std::size_t next = 0;
  if (IsAddressCondition(conditions[0].kind)) {
    bool met = false;
    for (; next < count && IsAddressCondition(conditions[next].kind); ++next) {
      if (ConditionMet(conditions[next], fields)) {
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
    if (ConditionMet(conditions[next], fields)) return true;
  }
  return !anyPayload;
}

}  // namespace tramlet
