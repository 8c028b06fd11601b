#include "common/AddressText.h"

#include <arpa/inet.h>

#include <cstring>

namespace tramlet {

void AppendIpv6Text(std::string& out, std::span<const std::uint8_t, 16> a) {
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = std::uint16_t(a[std::size_t(2 * i)] << 8 | a[std::size_t(2 * i + 1)]);
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  if (bestLength < 2) bestStart = -1;
  // IPv4-mapped addresses keep the dotted form of their last 32 bits.
  const bool mapped = bestStart == 0 && bestLength == 5 && groups[5] == 0xFFFF;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLength - 1;
      continue;
    }
    if (i > 0 && i != bestStart + bestLength) out += ':';
    if (mapped && i == 6) {
      for (int k = 12; k < 16; ++k) {
        if (k > 12) out += '.';
        out += std::to_string(a[std::size_t(k)]);
      }
      return;
    }
    const std::uint16_t g = groups[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = g >> shift & 0xF;
      if (digit == 0 && !started && shift > 0) continue;
      started = true;
      out += kHex[digit];
    }
  }
}

void AppendIpv6Text(std::string& out, const FrameBytes& frame, long pos) {
  Ipv6Address a;
  for (int k = 0; k < 16; ++k) a[std::size_t(k)] = frame.u8(pos + k);
  AppendIpv6Text(out, a);
}

std::string Ipv6Text(std::span<const std::uint8_t, 16> address) {
  std::string out;
  AppendIpv6Text(out, address);
  return out;
}

bool ParseIpv6(std::string_view text, Ipv6Address& out) {
  char buffer[64];
  if (text.empty() || text.size() >= sizeof buffer) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  in6_addr a;
  if (inet_pton(AF_INET6, buffer, &a) != 1) return false;
  std::memcpy(out.data(), a.s6_addr, 16);
  return true;
}

}  // namespace tramlet
