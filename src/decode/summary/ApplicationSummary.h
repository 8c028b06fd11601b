// Application summaries: the content text of an unfragmented TCP or UDP
// packet whose source or destination port names a protocol in the protocol
// definition tree. The decoder is the summary of that protocol's descriptor
// (decode/Protocols.h); each is in its protocol's file under protocols/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/FrameBytes.h"
#include "common/LayerOffsets.h"

namespace tramlet {

class ProtocolTree;

// What an application summary gave. NoMatch means the decoder has no summary
// for this frame and the row shows the plain TCP or UDP text instead; it is a
// result, never a text, so it can never reach the list.
enum class SummaryResult : std::uint8_t { Text, NoMatch };

// State the summaries keep across rows and listings (the main frame's).
struct ApplicationState {
  // Set by a TFTP data block shorter than 512 bytes; the next acknowledgement
  // clears it and moves the TFTP entry back to port 69.
  bool tftpLastBlock = false;
};

// The frame's length as the summaries' length tests judge it: less the
// header bytes a frame with 20-byte IP and TCP headers and no tags does not
// have (tags, IPv4 and TCP options, IPv6 headers), so a pure acknowledgement
// with timestamps is as short as one without. Ethernet pads frames to 60
// bytes, so a frame of 60 bytes or more is never judged shorter than that: a
// short command with options is judged like the padded frame it would be
// without them.
inline int JudgedFrameLength(const FrameBytes& frame, const LayerOffsets& layers, bool tcp) {
  constexpr int kEthernetMinimum = 60;
  const int judged = layers.JudgedLength(frame.length(), tcp);
  return judged < kEthernetMinimum && frame.length() >= kEthernetMinimum ? kEthernetMinimum : judged;
}

struct AppContext {
  const FrameBytes& frame;
  const LayerOffsets& layers;
  ProtocolTree& tree;  // message-name lookups, TFTP port tracking
  ApplicationState& state;

  int JudgedLength(bool tcp) const { return JudgedFrameLength(frame, layers, tcp); }

  // Decimal source and destination ports of the transport header.
  std::uint16_t SourcePort() const { return frame.be16(layers.transport); }
  std::uint16_t DestPort() const { return frame.be16(layers.transport + 2); }
};

// Appends the summary of protocol `name` to `out`. Text: `out` holds it (a
// name no decoder knows gives the empty text). NoMatch: what was appended is
// to be discarded.
[[nodiscard]] SummaryResult SummarizeApplication(const AppContext& ctx, std::string_view name,
                                                 std::string& out);

// Convenience form: the text, or nullopt for the no-match result.
std::optional<std::string> SummarizeApplication(const FrameBytes& frame, const LayerOffsets& layers,
                                                std::string_view name, ProtocolTree& tree,
                                                ApplicationState& state);

// Appends the frame's bytes from `pos` up to, not including, the first zero
// byte or the end of the frame, as characters; returns the number of bytes
// taken. Also used by the detail decoder for names and file names.
int DnsNameText(const FrameBytes& frame, long pos, std::string& out);

// Appends the SNMP object identifier text: "{ 1.3.x.y }", "{ 0 }", or
// nothing when the message holds no sequence tag.
void SnmpObjectText(const FrameBytes& frame, const LayerOffsets& layers, std::string& out);

// A one-line text protocol (FTP, FTP', POP3, SMTP): the line starting at the
// absolute position `start`, told apart as a client command or a server
// reply by comparing the source port with `servicePort`.
[[nodiscard]] SummaryResult TextLineSummary(const AppContext& ctx, long start, std::string_view name,
                                            std::uint16_t servicePort, std::string& out);

// True when a TELNET segment carries data worth a summary.
bool TelnetDataTest(const FrameBytes& frame, const LayerOffsets& layers);

// A protocol's summary (its descriptor's `summary`, defined in its file
// under protocols/): appends the content text to `out`.
using AppSummaryFn = SummaryResult (*)(const AppContext& ctx, std::string& out);

}  // namespace tramlet
