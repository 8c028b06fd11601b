/*
 * Splits the 16 bytes into eight 16-bit groups, finds the longest run of zero groups, writes the
 * text into a fixed stack buffer and appends it in one step. The frame overload gathers the 16
 * bytes first, and Ipv6Text wraps the writer. ParseIpv6 hands a NUL-terminated copy of the text to
 * inet_pton.
 */
#include "common/AddressText.h"

#include <arpa/inet.h>

#include <cstring>

namespace tramlet {

void AppendIpv6Text(std::string& out, std::span<const std::uint8_t, 16> a) {
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i)
    groups[i] = std::uint16_t(a[2 * std::size_t(i)] << 8 | a[2 * std::size_t(i) + 1]);
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strict greater-than keeps the first of equal runs: in 1:0:0:2:0:0:3:4 the run at group 1
    // wins.
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  // A lone zero group stays "0", so 1:0:2:3:4:5:6:7 is written with no "::".
  if (bestLength < 2) bestStart = -1;
  // IPv4-mapped addresses keep the dotted form of their last 32 bits.
  const bool mapped = bestStart == 0 && bestLength == 5 && groups[5] == 0xFFFF;
  static constexpr char kHex[] = "0123456789abcdef";
  char text[48];  // at most 39 characters
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text[n++] = ':';
      text[n++] = ':';
      // Skips the rest of the run; the loop's ++i lands on the first group after it.
      i += bestLength - 1;
      continue;
    }
    // No colon right after "::", which already ends in one; with no run, bestStart + bestLength is
    // -1 and never matches.
    if (i > 0 && i != bestStart + bestLength) text[n++] = ':';
    if (mapped && i == 6) {
      for (int k = 12; k < 16; ++k) {
        if (k > 12) text[n++] = '.';
        const int v = a[std::size_t(k)];
        if (v >= 100) text[n++] = char('0' + v / 100);
        if (v >= 10) text[n++] = char('0' + v / 10 % 10);
        text[n++] = char('0' + v % 10);
      }
      // The dotted quad stands for groups 6 and 7, so nothing follows it.
      break;
    }
    const std::uint16_t g = groups[i];
    if (g >= 0x1000) text[n++] = kHex[g >> 12];
    if (g >= 0x100) text[n++] = kHex[g >> 8 & 0xF];
    if (g >= 0x10) text[n++] = kHex[g >> 4 & 0xF];
    text[n++] = kHex[g & 0xF];
  }
  out.append(text, std::size_t(n));
}

void AppendIpv6Text(std::string& out, const FrameBytes& frame, long pos) {
  Ipv6Address a;
  if (pos >= 0 && pos + 16 <= long(frame.area().size())) {
    std::memcpy(a.data(), frame.area().data() + pos, 16);
  } else {
    // Byte by byte through u8 when the 16 bytes are not all inside the area.
    for (int k = 0; k < 16; ++k) a[std::size_t(k)] = frame.u8(pos + k);
  }
  AppendIpv6Text(out, a);
}

std::string Ipv6Text(std::span<const std::uint8_t, 16> address) {
  std::string out;
  AppendIpv6Text(out, address);
  return out;
}

bool ParseIpv6(std::string_view text, Ipv6Address& out) {
  char buffer[64];
  // inet_pton needs a terminated string, so texts that do not fit the buffer are refused first.
  if (text.empty() || text.size() >= sizeof buffer) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  in6_addr a;
  if (inet_pton(AF_INET6, buffer, &a) != 1) return false;
  std::memcpy(out.data(), a.s6_addr, 16);
  return true;
}

}  // namespace tramlet
