// HTTP: a response ("HTTP..."), a GET request with its request line, or any
// other segment of a transfer. Short segments (pure acknowledgements padded
// to the Ethernet minimum) get the plain TCP text.
#include "common/Text.h"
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

}  // namespace

SummaryResult HttpSummary(const AppContext& ctx, std::string& out) {
  const FrameBytes& f = ctx.frame;
  if (f.length() < kHttpMinFrameLength) return SummaryResult::NoMatch;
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

}  // namespace tramlet
