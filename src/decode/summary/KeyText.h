// Recognition keys: the short texts the row builder looks up in the protocol
// definition tree, such as "0800),14" or "(0035),42". Each is a protocol
// entry's code and the frame position where that protocol's header starts,
// the tail of exactly one entry text. Built on the stack, never allocated.
#pragma once

#include <cstdint>
#include <string_view>

#include "decode/summary/SummaryText.h"

namespace tramlet {

// Key suffixes: where the identified protocol starts in an untagged frame.
inline constexpr std::string_view kEtherTypeKeyEnd = "),14";  // after the Ethernet header
inline constexpr std::string_view kLlcKeyEnd = "),17";        // after an 802.2 header
inline constexpr std::string_view kIpProtocolKeyEnd = "),34"; // after the IP header
inline constexpr std::string_view kUdpPortKeyEnd = "),42";    // after the UDP header
inline constexpr std::string_view kTcpPortKeyEnd = "),54";    // after the TCP header

class KeyText {
 public:
  KeyText& Text(std::string_view s) {
    for (char c : s)
      if (n_ < sizeof buf_) buf_[n_++] = c;
    return *this;
  }
  KeyText& Hex(std::uint8_t b) {  // "%02hX"
    if (n_ + 2 <= sizeof buf_) {
      buf_[n_++] = kUpperHexDigits[b >> 4];
      buf_[n_++] = kUpperHexDigits[b & 0x0F];
    }
    return *this;
  }
  KeyText& Hex4(std::uint16_t v) { return Hex(std::uint8_t(v >> 8)).Hex(std::uint8_t(v & 0xFF)); }
  std::string_view view() const { return {buf_, n_}; }
  operator std::string_view() const { return view(); }

 private:
  char buf_[16];
  std::size_t n_ = 0;
};

}  // namespace tramlet
