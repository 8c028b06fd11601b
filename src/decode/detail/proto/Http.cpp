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
  // The header lines end at line feeds; the empty line that ends the header
  // block ends the walk, so the body is not shown.
  AddTextLines(w, w.base + w.shift, 0x0A, true);
  return w.DefinitionCount();
}

}  // namespace tramlet::detail
