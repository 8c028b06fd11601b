// Texts: the program works in UTF-8; files and frame bytes are CP950 (Big5).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tramlet {

// Appends frame bytes as characters, each byte one character as the frame
// holds it, read as CP950: ASCII bytes (control bytes too) pass unchanged, a
// valid Big5 lead/trail pair becomes its character, any other byte U+FFFD.
// With stopAtZero, a zero byte ends the text (nothing after it is appended);
// otherwise zero bytes are skipped.
void AppendCp950(std::string& out, std::span<const std::uint8_t> bytes, bool stopAtZero = true);
std::string Cp950ToUtf8(std::span<const std::uint8_t> bytes, bool stopAtZero = true);
inline std::string Cp950ToUtf8(std::string_view bytes, bool stopAtZero = true) {
  return Cp950ToUtf8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                     stopAtZero);
}

// UTF-8 to CP950 for files and typed text. A character CP950 lacks becomes
// the system's nearest spelling where it knows one ("é" becomes "e"), else
// '?'; a byte that is not UTF-8 becomes '?'.
std::string Utf8ToCp950(std::string_view utf8);

// Text helpers used throughout the decoders.
std::string_view TextBeforeFirst(std::string_view text, char c);  // whole text when absent
std::string_view TrimRight(std::string_view text);                // blanks, tabs, CR, LF
bool AllDigits(std::string_view text);                            // empty counts as digits
// Decimal conversion like the C library's atoi: leading blanks, sign, digits;
// anything else ends the number; no digits gives 0. Saturates at int limits.
int ToInt(std::string_view text);

}  // namespace tramlet
