// printf-style appending for the decode texts, whose formats ("%02hX",
// "%3.0f", "%lu" ...) are the program's own and are kept as they are.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tramlet::detail {

__attribute__((format(printf, 2, 3))) inline void Appendf(std::string& out, const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (std::size_t(n) < sizeof buf) {
    out.append(buf, std::size_t(n));
    return;
  }
  std::size_t old = out.size();
  out.resize(old + std::size_t(n) + 1);
  va_start(ap, fmt);
  std::vsnprintf(out.data() + old, std::size_t(n) + 1, fmt, ap);
  va_end(ap);
  out.resize(old + std::size_t(n));
}

// What "%d" prints, without the format machinery (the commonest field texts).
inline void AppendDec(std::string& out, long value) {
  char buf[24];
  char* p = buf + sizeof buf;
  unsigned long v = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do *--p = char('0' + v % 10); while ((v /= 10) != 0);
  if (value < 0) *--p = '-';
  out.append(p, std::size_t(buf + sizeof buf - p));
}

// What "%02hX" (minDigits 2) or "%04hX" (4) prints of a 16-bit value:
// upper-case hexadecimal, at least minDigits digits.
inline void AppendHex(std::string& out, unsigned short value, int minDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[4];
  int n = 0;
  for (unsigned v = value; n < 4 && (v != 0 || n < minDigits); v >>= 4) buf[n++] = kDigits[v & 0xF];
  while (n > 0) out.push_back(buf[--n]);
}

// The eight (or n) bits of a value, most significant first, as "0"/"1".
inline void AppendBits(std::string& out, unsigned value, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back((value >> i) & 1 ? '1' : '0');
}

}  // namespace tramlet::detail
