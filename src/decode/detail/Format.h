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

// The eight (or n) bits of a value, most significant first, as "0"/"1".
inline void AppendBits(std::string& out, unsigned value, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back((value >> i) & 1 ? '1' : '0');
}

}  // namespace tramlet::detail
