#include "decode/Protocols.h"

#include <array>

namespace tramlet {

// Each defined in its file under protocols/.
extern const ProtocolDescriptor kArpProtocol, kLlcProtocol, kPppoeProtocol, kCdpProtocol, kIpxProtocol;
extern const ProtocolDescriptor kIpProtocol, kIcmpProtocol, kIgmpProtocol, kPimProtocol, kUdpProtocol;
extern const ProtocolDescriptor kTcpProtocol;
extern const ProtocolDescriptor kFtpProtocol, kFtpDataProtocol, kHttpProtocol, kPop3Protocol, kSmtpProtocol,
    kTelnetProtocol;
extern const ProtocolDescriptor kDhcpProtocol, kDnsProtocol, kRadiusProtocol, kRtpProtocol, kRtcpProtocol,
    kSnmpProtocol, kWinsProtocol, kTftpProtocol, kSkinnyProtocol;

namespace {

// Within one filter-tree parent, the filter tree lists its items in this order.
constexpr std::array<const ProtocolDescriptor*, 26> kProtocols{
    &kArpProtocol,  &kLlcProtocol,    &kPppoeProtocol, &kCdpProtocol,    &kIpxProtocol,   &kIpProtocol,
    &kIcmpProtocol, &kIgmpProtocol,   &kPimProtocol,   &kTcpProtocol,    &kUdpProtocol,   &kFtpProtocol,
    &kHttpProtocol, &kPop3Protocol,   &kSmtpProtocol,  &kTelnetProtocol, &kFtpDataProtocol, &kDhcpProtocol,
    &kDnsProtocol,  &kRadiusProtocol, &kRtpProtocol,   &kRtcpProtocol,   &kSnmpProtocol,  &kWinsProtocol,
    &kTftpProtocol, &kSkinnyProtocol};

constexpr std::size_t kCount = kProtocols.size();

}  // namespace

const ProtocolDescriptor* FindProtocol(std::string_view name) {
  for (std::size_t i = 0; i < kCount; ++i)
    if (kProtocols[i]->name == name) return kProtocols[i];
  return nullptr;
}

std::span<const ProtocolDescriptor* const> AllProtocols() { return {kProtocols.data(), kCount}; }

}  // namespace tramlet
