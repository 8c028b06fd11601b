// Internal: the fixed-size field codes of the definitions ("Label,CODE").
#pragma once

#include <string_view>

#include "decode/detail/Walker.h"

namespace tramlet::detail {

// 1, -1, 2, -2, 4, -4, 6 and the bit codes +-2001 .. +-2007.
bool IsFixedCode(long code);
bool IsBitCode(long code);
// Bits a bit code takes.
inline int BitCount(long code) { return int((code < 0 ? -code : code) - 2000); }

// Shows one fixed-size field at the walk's position and advances the walk.
// False when the field lies past the captured bytes: the walk ends there.
bool ShowFixedField(Walk& walk, std::string_view label, long code);
// Shows n bytes as characters and hexadecimal; false past the captured bytes.
bool ShowDump(Walk& walk, std::string_view label, long n);

// The value text of a two-byte checksum field at pos (checking it, and in
// repair mode writing the computed checksum into the frame).
void AppendChecksumValue(Walk& walk, std::string& out, long pos);

}  // namespace tramlet::detail
