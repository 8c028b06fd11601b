// Summary texts of the frame kinds below IP: the fall-back texts of frames the
// protocol definition tree does not know, the spanning tree BPDU and NetBIOS
// over 802.2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/FrameBytes.h"
#include "decode/FrameRow.h"

namespace tramlet {

// Positions in the Ethernet header.
inline constexpr int kEtherTypePos = 12;  // type or 802.3 length
inline constexpr int kLlcSapPos = 14;     // 802.2 DSAP, SSAP
inline constexpr int kLlcPayloadPos = 17; // after DSAP, SSAP and control

// Destination and source columns as the MAC texts of bytes 0-5 and 6-11.
void SetMacColumns(const FrameBytes& frame, FrameRow& row);

// The content of a frame whose type key has no protocol entry.
std::string_view FallbackSummary(const FrameBytes& frame);

// "BPDU: Sending Bridge::Priority = ..." of a configuration BPDU.
void AppendBpduText(const FrameBytes& frame, std::string& out);

// "NETB: Receiver's name = ..., Sender's name = ..." of a NetBIOS datagram.
void AppendNetbText(const FrameBytes& frame, std::string& out);

}  // namespace tramlet
