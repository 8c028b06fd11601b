// HTTP: the header lines of a request or response, or one line for any
// other payload (body data).
#include "decode/detail/Format.h"
#include "decode/detail/proto/Routines.h"

namespace tramlet::detail {
namespace {

bool PayloadStartsWith(const Walk& w, std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k)
    if (w.frame.u8(w.At(54) + long(k)) != std::uint8_t(text[k])) return false;
  return true;
}

}  // namespace

std::size_t HttpLines(Walk& w, std::string_view label, std::size_t) {
  const bool text = PayloadStartsWith(w, "HTTP") || PayloadStartsWith(w, "GET");
  const std::string walkedLabel(label);
  w.ClearDefinitions();
  if (!text) {
    w.AddDefinition("Line ,0");
    long n = w.length() - 54;
    std::string item = walkedLabel;
    Appendf(item, " =  [%ld bytes of Graphics Data]", n < 0 ? 0 : n);
    w.Add(item);
    return w.DefinitionCount();
  }
  const long len = w.length();
  std::string item, def;
  int line = 0;
  for (long pos = w.base + w.shift; pos >= 0 && pos < len;) {
    long end = pos;
    while (end < len && w.frame.u8(end) != 0x0A) ++end;
    const long next = end < len ? end + 1 : end;
    ++line;
    def.clear();
    Appendf(def, "Line %d,%ld", line, next - pos);
    w.AddDefinition(def);
    item.clear();
    Appendf(item, "Line %d = ", line);
    // The text ends at the line feed or at a zero byte.
    long stop = pos;
    while (stop < end && w.frame.u8(stop) != 0) ++stop;
    AppendFrameChars(item, w.frame, pos, stop - pos);
    w.Add(item);
    pos = next;
    // The empty line that ends the header block: the body is not shown.
    if (pos < len && w.frame.u8(pos) == 0x0D) break;
  }
  return w.DefinitionCount();
}

}  // namespace tramlet::detail
