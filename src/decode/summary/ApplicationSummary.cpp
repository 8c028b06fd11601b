/*
 * Sends an application summary to the summary function of the protocol descriptor found by name,
 * and gives the convenience form an optional text. Also turns a zero-ended run of frame bytes into
 * characters.
 */
#include "decode/summary/ApplicationSummary.h"

#include <array>

#include "common/Text.h"
#include "decode/Protocols.h"
#include "decode/summary/SummaryText.h"

namespace tramlet {

SummaryResult SummarizeApplication(const AppContext& ctx, std::string_view name, std::string& out) {
  if (const ProtocolDescriptor* p = FindProtocol(name); p && p->summary) return p->summary(ctx, out);
  return SummaryResult::Text;  // a protocol without a built-in summary: empty text
}

std::optional<std::string> SummarizeApplication(const FrameBytes& frame, const LayerOffsets& layers,
                                                std::string_view name, ProtocolTree& tree,
                                                ApplicationState& state) {
  std::string text;
  AppContext ctx{frame, layers, tree, state};
  // A NoMatch drops any partly built text, so the caller shows the plain TCP or UDP row.
  if (SummarizeApplication(ctx, name, text) == SummaryResult::NoMatch) return std::nullopt;
  return text;
}

int DnsNameText(const FrameBytes& frame, long pos, std::string& out) {
  std::span<const std::uint8_t> rest = BytesToEnd(frame, pos);
  std::size_t n = 0;
  while (n < rest.size() && rest[n] != 0) ++n;
  AppendCp950(out, rest.first(n));
  // The count leaves out the zero byte, so callers such as TftpParts add one for the field length.
  return int(n);
}

}  // namespace tramlet
