// IPv6 addresses as text: written the recommended way (RFC 5952: lower-case
// hexadecimal without leading zeros, the longest run of two or more zero
// groups, the first of equal runs, as "::"), and read from any valid form.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/FrameBytes.h"

namespace tramlet {

using Ipv6Address = std::array<std::uint8_t, 16>;

void AppendIpv6Text(std::string& out, std::span<const std::uint8_t, 16> address);
// The 16 bytes at pos of the frame (0 past its area).
void AppendIpv6Text(std::string& out, const FrameBytes& frame, long pos);
std::string Ipv6Text(std::span<const std::uint8_t, 16> address);

// Reads an IPv6 address text ("fe80::1", "2001:db8::", "::ffff:10.0.0.1");
// false when the text is not one.
bool ParseIpv6(std::string_view text, Ipv6Address& out);

}  // namespace tramlet
