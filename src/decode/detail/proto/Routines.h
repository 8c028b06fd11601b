// Internal: what the protocol files under decode/protocols/ share. Each
// protocol's variable-part routine is named only by its descriptor, in its
// own file; the text-line walk is shared (FTP, POP3, SMTP, TELNET, HTTP).
#pragma once

#include "decode/detail/Walker.h"

namespace tramlet::detail {

// The lines of a text protocol's segment, one item and definition each
// (TextLines.cpp; TELNET's descriptor names it too).
std::size_t TextLines(Walk& w, std::string_view label, std::size_t index);

// "Line N" items and definitions, one per line of text from pos to the end of
// the frame; a line ends at (and takes) the terminator byte, its text at the
// terminator or at a zero byte. With stopAtBlankLine the walk ends after a
// line that is followed by a carriage return (the empty line that closes a
// header block).
void AddTextLines(Walk& w, long pos, std::uint8_t terminator, bool stopAtBlankLine);  // TextLines.cpp

// Text before " =" of an item's text: the label its definition carries.
inline std::string_view LabelOf(std::string_view text) {
  std::size_t eq = text.find(" =");
  return eq == std::string_view::npos ? text : text.substr(0, eq);
}

}  // namespace tramlet::detail
