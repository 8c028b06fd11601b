// The flag text of a TCP summary.
#pragma once

#include <cstdint>
#include <string_view>

namespace tramlet {

// ", FIN", ", SYN", ", Reset", ", Push" or ", Ack" when exactly that one flag
// is set in the flags byte; empty for any combination or none.
std::string_view TcpFlagText(std::uint8_t flags);

}  // namespace tramlet
