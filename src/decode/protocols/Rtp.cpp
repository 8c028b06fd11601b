// RTP (RFC 3550): sequence number and the timestamp read as an 8000 Hz clock,
// shown as hours:minutes:milliseconds-of-the-second (the seconds within the
// minute are not shown).
#include <cmath>

#include "decode/Protocols.h"
#include "decode/summary/ApplicationSummary.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {
namespace {

constexpr int kRtpSequence = 2;
constexpr int kRtpTimestamp = 4;

// "%3.0f" of a value in [0, 1000]: rounded to nearest, ties to even, as
// printf rounds the exact binary value; right-aligned in three places.
void AppendRounded3(std::string& out, double v) {
  const long n = long(std::nearbyint(v));
  if (n < 100) out.push_back(' ');
  if (n < 10) out.push_back(' ');
  AppendSigned(out, n);
}

SummaryResult RtpSummary(const AppContext& ctx, std::string& out) {
  const long payload = ctx.layers.udpPayload;
  const double t = double(ctx.frame.be32(payload + kRtpTimestamp)) * 0.125 * 0.001;
  const long s = long(t);
  out += "RTP: Sequence Number = ";
  AppendDecimal(out, ctx.frame.be16(payload + kRtpSequence));
  out += ", Timestamp = ";
  AppendSigned(out, s / 3600);
  out.push_back(':');
  AppendSigned(out, (s / 60) % 60);
  out.push_back(':');
  AppendRounded3(out, (t - double(s)) * 1000);
  return SummaryResult::Text;
}

}  // namespace

}  // namespace tramlet

namespace tramlet {

extern const ProtocolDescriptor kRtpProtocol;
const ProtocolDescriptor kRtpProtocol{.name = "RTP", .summary = RtpSummary,
    .filterParent = "UDP"};

}  // namespace tramlet
