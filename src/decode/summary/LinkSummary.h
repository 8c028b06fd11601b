// Summary texts of the frame kinds below IP: the fall-back texts of frames the
// protocol definition tree does not know, the spanning tree BPDU, NetBIOS
// over 802.2 and the PPP protocol of a PPPoE session. Positions are read
// after the frame's 802.1Q / 802.1ad tags (LayerOffsets::link).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/FrameBytes.h"
#include "common/LayerOffsets.h"
#include "decode/FrameRow.h"

namespace tramlet {

// Positions after the type or 802.3 length field (LayerOffsets::link).
inline constexpr int kLlcSapAt = 0;      // 802.2 DSAP, SSAP
inline constexpr int kLlcPayloadAt = 3;  // after DSAP, SSAP and control

// Destination and source columns as the MAC texts of bytes 0-5 and 6-11.
void SetMacColumns(const FrameBytes& frame, FrameRow& row);

// The content of a frame whose type key has no protocol entry.
std::string_view FallbackSummary(const FrameBytes& frame, const LayerOffsets& layers);

// "BPDU: Sending Bridge::Priority = ..." of a configuration BPDU,
// "BPDU: Topology Change Notification" of a TCN BPDU.
void AppendBpduText(const FrameBytes& frame, const LayerOffsets& layers, std::string& out);

// "NETB: Receiver's name = ..., Sender's name = ..." of a NetBIOS datagram.
void AppendNetbText(const FrameBytes& frame, const LayerOffsets& layers, std::string& out);

// ", PPP Protocol = " and the name of a PPP protocol that carries no IP (LCP,
// IPCP, PAP, CHAP, IPV6CP, CCP), or its number "%04hX ( Hex )".
void AppendPppProtocolText(std::uint16_t pppProtocol, std::string& out);

}  // namespace tramlet
