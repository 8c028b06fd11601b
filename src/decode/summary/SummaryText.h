// Small formatting helpers for the summary texts. The row builder runs once
// per listed frame (a million times for a large pcap), so these append into a
// caller's string without temporary strings, streams or printf parsing.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/FrameBytes.h"

namespace tramlet {

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// "%u" / "%lu" of an unsigned value.
inline void AppendDecimal(std::string& out, std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, std::size_t(r.ptr - buf));
}

// "%d" / "%ld" of a signed value.
inline void AppendSigned(std::string& out, std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, std::size_t(r.ptr - buf));
}

// "%02hX" of one byte.
inline void AppendHex2(std::string& out, std::uint8_t b) {
  out.push_back(kUpperHexDigits[b >> 4]);
  out.push_back(kUpperHexDigits[b & 0x0F]);
}

// "%04hX" of a 16-bit value (also "%02hX%02hX" of its high and low byte).
inline void AppendHex4(std::string& out, std::uint16_t v) {
  AppendHex2(out, std::uint8_t(v >> 8));
  AppendHex2(out, std::uint8_t(v & 0xFF));
}

// "%02hX:%02hX:%02hX:%02hX:%02hX:%02hX" of the six bytes at pos, frame order.
inline void AppendMacText(std::string& out, const FrameBytes& frame, long pos) {
  char buf[17];
  for (int i = 0; i < 6; ++i) {
    const std::uint8_t b = frame.u8(pos + i);
    buf[3 * i] = kUpperHexDigits[b >> 4];
    buf[3 * i + 1] = kUpperHexDigits[b & 0x0F];
    if (i < 5) buf[3 * i + 2] = ':';
  }
  out.append(buf, sizeof buf);
}

// Dotted decimal text of the four bytes at pos, frame order.
inline void AppendDottedText(std::string& out, const FrameBytes& frame, long pos) {
  char buf[16];
  char* p = buf;
  for (int i = 0; i < 4; ++i) {
    if (i) *p++ = '.';
    const unsigned b = frame.u8(pos + i);
    if (b >= 100) *p++ = char('0' + b / 100);
    if (b >= 10) *p++ = char('0' + b / 10 % 10);
    *p++ = char('0' + b % 10);
  }
  out.append(buf, std::size_t(p - buf));
}

// The frame's significant bytes from pos to the end of the frame (empty when
// pos lies past it): the bound of every scan over a payload.
inline std::span<const std::uint8_t> BytesToEnd(const FrameBytes& frame, long pos) {
  if (pos < 0 || pos >= frame.length()) return {};
  return frame.frame().subspan(std::size_t(pos));
}

}  // namespace tramlet
