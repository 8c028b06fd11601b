// HTTP. The row: a response ("HTTP..."), a GET request with its request line,
// or any other segment of a transfer; short segments (pure acknowledgements
// padded to the Ethernet minimum) get the plain TCP text. The decode: the
// header lines of a request or response, or one line for any other payload
// (body data).
#include "common/Text.h"
#include "decode/Protocols.h"
#include "decode/detail/Format.h"
#include "decode/detail/RangeRules.h"
#include "decode/detail/proto/Routines.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

constexpr int kHttpMinFrameLength = 65;

bool PayloadStartsWith(const FrameBytes& f, long pos, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (f.u8(pos + long(i)) != static_cast<unsigned char>(text[i])) return false;
  return true;
}

SummaryResult HttpSummary(const AppContext& ctx, std::string& out) {
  const FrameBytes& f = ctx.frame;
  if (ctx.JudgedLength(true) < kHttpMinFrameLength) return SummaryResult::NoMatch;
  const long payload = ctx.layers.tcpPayload;
  if (PayloadStartsWith(f, payload, "HTTP")) {
    out += "HTTP: Dest port = ";
    AppendDecimal(out, ctx.DestPort());
    out += " HTML Data";
  } else if (PayloadStartsWith(f, payload, "GET")) {
    out += "HTTP: Source port = ";
    AppendDecimal(out, ctx.SourcePort());
    out += " , ";
    // The request line up to the line feed (a carriage return before it
    // stays); without a line feed, up to the end of the frame.
    std::span<const std::uint8_t> rest = BytesToEnd(f, payload);
    std::size_t n = 0;
    while (n < rest.size() && rest[n] != '\n') ++n;
    AppendCp950(out, rest.first(n));
  } else {
    out += "HTTP: Dest port = ";
    AppendDecimal(out, ctx.DestPort());
    out += " Graphics Data";
  }
  return SummaryResult::Text;
}

}  // namespace

}  // namespace tramlet

namespace tramlet::detail {
namespace {

bool PayloadStartsWith(const Walk& w, std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k)
    if (w.frame.u8(w.layers.tcpPayload + long(k)) != std::uint8_t(text[k])) return false;
  return true;
}

std::size_t HttpLines(Walk& w, std::string_view label, std::size_t) {
  const bool text = PayloadStartsWith(w, "HTTP") || PayloadStartsWith(w, "GET");
  const std::string walkedLabel(label);
  w.ClearDefinitions();
  if (!text) {
    w.AddDefinition("Line ,0");
    long n = w.length() - w.layers.tcpPayload;
    std::string item = walkedLabel;
    Appendf(item, " =  [%ld bytes of Graphics Data]", n < 0 ? 0 : n);
    w.Add(item);
    return w.DefinitionCount();
  }
  // The header lines end at line feeds; the empty line that ends the header
  // block ends the walk, so the body is not shown.
  AddTextLines(w, w.Start(), 0x0A, true);
  return w.DefinitionCount();
}

}  // namespace

}  // namespace tramlet::detail

namespace tramlet {
namespace {

// A header line selects its own bytes; the body line ("[N bytes of Graphics
// Data]", a zero-length definition) selects N bytes from the entry's base.
// A layer without lines selects one segment's worth.
constexpr long kHttpSegmentBytes = 1460;
std::optional<ByteRange> HttpField(const detail::FieldLineFacts& l) {
  if (l.length != 0) return detail::CutRange(l.start, l.start + l.length, l.frameLength);
  const std::size_t bracket = l.text.find('[');
  const std::size_t from = bracket == std::string_view::npos ? bracket : bracket + 1;
  const int n = from == std::string_view::npos || from >= l.text.size() ? 0 : ToInt(l.text.substr(from));
  return detail::CutRange(l.base, l.base + n, l.frameLength);
}
std::optional<ByteRange> HttpHeader(const detail::LayerFacts& l) {
  if (l.end == l.base) return detail::CutRange(l.base + l.shift, l.base + kHttpSegmentBytes, l.frameLength);
  return detail::CutRange(l.base + l.shift, l.end + l.shift, l.frameLength);
}

}  // namespace

extern const ProtocolDescriptor kHttpProtocol;
const ProtocolDescriptor kHttpProtocol{.name = "HTTP",
                                       .summary = HttpSummary,
                                       .routine = detail::HttpLines,
                                       // A rewritten "Line 1,2" would read as a two-byte field next time.
                                       .restore = RestoreRule::Loaded,
                                       .ranges = {.field = HttpField, .header = HttpHeader},
                                       .filterParent = "TCP"};

}  // namespace tramlet
