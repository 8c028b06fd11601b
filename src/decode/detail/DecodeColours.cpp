/*
 * Picks text colours for the packet list's summaries and the decode tree's lines by searching each
 * text for substrings from two ordered rule tables. FirstMatch scans the rules in order, and each
 * rule's parts in order, and returns the colour of the first rule that has any part inside the
 * text. Summaries fall back to black. Decode lines are chosen by image first; only images 1 and 5
 * to 8 consult the text table.
 */
#include "decode/detail/DecodeColours.h"

#include <initializer_list>

namespace tramlet {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGreen{0, 128, 0};
constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kMaroon{128, 0, 0};
constexpr Rgb kOlive{128, 128, 0};
constexpr Rgb kPurple{128, 0, 128};

struct ColourRule {
  std::initializer_list<std::string_view> parts;  // any of them, contained
  Rgb colour;
};

// First match wins, in this order.
const ColourRule kSummaryRules[] = {
    {{"ARP", "IP:"}, kGreen},
    {{"HTTP", "RADIUS", "FTP", "POP3", "SMTP", "TELNET"}, kMagenta},
    {{"NETB", "RTCP", "SKinny", "PPPOE"}, Rgb{10, 10, 255}},
    {{"CDP", "Novell", "WINS", "DHCP", "RTP", "DNS", "TFTP", "SNMP"}, kMaroon},
    {{"UDP", "TCP", "IGMP", "PIM"}, kOlive},
};

// Same first-match scan as the summary rules, but in a different order. A line that matches
// nothing is shown in olive, not black.
const ColourRule kDecodeRules[] = {
    {{"ARP", "IP:"}, kGreen},
    {{"LLC", "WINS", "DHCP", "RTP", "DNS", "TFTP", "SNMP"}, kMaroon},
    {{"BPDU"}, kBlack},
    {{"NETB", "RTCP", "SKinny"}, Rgb{0, 0, 255}},
    {{"IPX"}, kGreen},
    {{"HTTP", "RADIUS", "FTP", "POP3", "SMTP", "TELNET"}, kMagenta},
    {{"PPPOE"}, Rgb{0, 0, 255}},
};

// Returns a pointer into the static table, so it outlives the call; null when no part occurs in
// the text. For example, "RARP: ..." contains "ARP" and gets green.
template <std::size_t N>
const Rgb* FirstMatch(const ColourRule (&rules)[N], std::string_view text) {
  for (const ColourRule& rule : rules)
    for (std::string_view part : rule.parts)
      if (text.find(part) != std::string_view::npos) return &rule.colour;
  return nullptr;
}

}  // namespace

Rgb SummaryColour(std::string_view summary) {
  const Rgb* c = FirstMatch(kSummaryRules, summary);
  return c ? *c : kBlack;
}

// The flag is cleared before any return, so it reads true only when the last branch is reached.
ItemColours DecodeItemColours(int image, std::string_view text, bool selected, bool* defaultColours) {
  if (defaultColours) *defaultColours = false;
  if (selected) return {kWhite, kBlack};
  if (image == 0 || image == 4) return {kPurple, kWhite};
  if (image == 1 || (image >= 5 && image <= 8)) {
    const Rgb* c = FirstMatch(kDecodeRules, text);
    return {c ? *c : kOlive, kWhite};
  }
  if (defaultColours) *defaultColours = true;
  return {kBlack, kWhite};
}

}  // namespace tramlet
