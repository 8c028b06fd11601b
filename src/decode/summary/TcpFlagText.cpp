#include "decode/summary/TcpFlagText.h"

#include <array>

namespace tramlet {
namespace {

struct TcpFlagName {
  std::uint8_t flags;
  std::string_view text;
};

// The whole byte is compared, so SYN+ACK (0x12) or PSH+ACK (0x18) get no text.
constexpr std::array<TcpFlagName, 5> kTcpFlagNames{{
    {0x01, ", FIN"},
    {0x02, ", SYN"},
    {0x04, ", Reset"},
    {0x08, ", Push"},
    {0x10, ", Ack"},
}};

}  // namespace

std::string_view TcpFlagText(std::uint8_t flags) {
  for (const TcpFlagName& f : kTcpFlagNames)
    if (f.flags == flags) return f.text;
  return {};
}

}  // namespace tramlet
