// FTP, FTP', POP3, SMTP and TELNET: every line of the segment, one item and
// one definition each. FTP' lines start 12 bytes later; TELNET lines end at
// a carriage return, the others at a line feed. HTTP walks its header lines
// with the same AddTextLines.
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"

namespace tramlet::detail {

void AddTextLines(Walk& w, long pos, std::uint8_t terminator, bool stopAtBlankLine) {
  const long len = w.length();
  std::string item, def;
  for (int line = 1; pos >= 0 && pos < len; ++line) {
    long end = pos;
    while (end < len && w.frame.u8(end) != terminator) ++end;
    const long next = end < len ? end + 1 : end;
    def.clear();
    Appendf(def, "Line %d,%ld", line, next - pos);
    w.AddDefinition(def);
    item.clear();
    Appendf(item, "Line %d = ", line);
    long stop = pos;
    while (stop < end && w.frame.u8(stop) != 0) ++stop;
    AppendFrameChars(item, w.frame, pos, stop - pos);
    w.Add(item);
    pos = next;
    if (stopAtBlankLine && pos < len && w.frame.u8(pos) == 0x0D) break;
  }
}

std::size_t TextLines(Walk& w, std::string_view, std::size_t) {
  w.ClearDefinitions();
  const std::uint8_t terminator = w.name == "TELNET" ? 0x0D : 0x0A;
  AddTextLines(w, w.name == "FTP'" ? w.At(66) : w.base + w.shift, terminator, false);
  return w.DefinitionCount();
}

}  // namespace tramlet::detail
