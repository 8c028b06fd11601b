#include "decode/Protocols.h"

#include <array>

namespace tramlet {

// Each defined in its file under protocols/.
extern const ProtocolDescriptor kArpProtocol, kLlcProtocol, kPppoeProtocol, kCdpProtocol, kIpxProtocol;
extern const ProtocolDescriptor kIpProtocol, kIcmpProtocol, kIgmpProtocol, kPimProtocol, kUdpProtocol;
extern const ProtocolDescriptor kTcpProtocol;
extern const ProtocolDescriptor kIpv6Protocol, kIcmpv6Protocol, kBpduProtocol;
extern const ProtocolDescriptor kFtpProtocol, kFtpDataProtocol, kHttpProtocol, kPop3Protocol, kSmtpProtocol,
    kTelnetProtocol;
extern const ProtocolDescriptor kDhcpProtocol, kDnsProtocol, kRadiusProtocol, kRtpProtocol, kRtcpProtocol,
    kSnmpProtocol, kWinsProtocol, kTftpProtocol, kSkinnyProtocol;

namespace {

// Within one filter-tree parent, the filter tree lists its items in this order.
constexpr auto kProtocols = std::to_array<const ProtocolDescriptor*>({
    &kArpProtocol,  &kLlcProtocol,    &kPppoeProtocol, &kCdpProtocol,    &kIpxProtocol,   &kIpProtocol,
    &kIcmpProtocol, &kIgmpProtocol,   &kPimProtocol,   &kTcpProtocol,    &kUdpProtocol,   &kFtpProtocol,
    &kHttpProtocol, &kPop3Protocol,   &kSmtpProtocol,  &kTelnetProtocol, &kFtpDataProtocol, &kDhcpProtocol,
    &kDnsProtocol,  &kRadiusProtocol, &kRtpProtocol,   &kRtcpProtocol,   &kSnmpProtocol,  &kWinsProtocol,
    &kTftpProtocol, &kSkinnyProtocol, &kIpv6Protocol,  &kIcmpv6Protocol, &kBpduProtocol});

constexpr std::size_t kCount = kProtocols.size();

// Every row's summary and every decoded layer looks a name up: the names are
// spread over buckets by their length and first and last characters, so a
// lookup compares with one or two names.
constexpr std::size_t kBuckets = 64;
constexpr std::size_t Bucket(std::string_view name) {
  if (name.empty()) return 0;
  return (name.size() * 7 + std::size_t(static_cast<unsigned char>(name.front())) * 3 +
          std::size_t(static_cast<unsigned char>(name.back()))) %
         kBuckets;
}

struct Index {
  // Each bucket's descriptors in list order; the list is small enough that
  // kCount slots per bucket cost nothing worth saving.
  std::array<std::array<const ProtocolDescriptor*, kCount + 1>, kBuckets> buckets{};
  Index() {
    for (const ProtocolDescriptor* p : kProtocols) {
      auto& bucket = buckets[Bucket(p->name)];
      std::size_t n = 0;
      while (bucket[n]) ++n;
      bucket[n] = p;
    }
  }
};

}  // namespace

const ProtocolDescriptor* FindProtocol(std::string_view name) {
  static const Index index;
  for (const ProtocolDescriptor* const* p = index.buckets[Bucket(name)].data(); *p; ++p)
    if ((*p)->name == name) return *p;
  return nullptr;
}

std::span<const ProtocolDescriptor* const> AllProtocols() { return kProtocols; }

}  // namespace tramlet
