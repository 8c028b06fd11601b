/*
 * Turns the Filter page's lists, check boxes and protocol tree into the receive mode and the
 * FilterCondition table. Item texts are first trimmed and upper-cased; then FilterItemProblem
 * checks them, ConvertFilterItem turns them into 16-byte condition items, and NormalFilterItemText
 * rewrites them for storage. FilterProtocolTree holds a fixed tree whose click handlers keep
 * checks and container images right one level up. CaptureFilter keeps each box's state and its bit
 * in receiveMode_ together. BuildTable walks the three lists and then the checked tree items in
 * one fixed order, which BuildConditions and ConditionSources share so their entries line up index
 * for index.
 */
#include "filter/CaptureFilter.h"

#include <algorithm>
#include <cctype>

#include "common/AddressText.h"
#include "common/Text.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

// The list kinds indexed by FilterListId, so list 0 builds MAC conditions, list 1 IP conditions
// and list 2 port conditions.
constexpr std::array<std::int16_t, kFilterListCount> kListKinds = {kConditionMac, kConditionIp,
                                                                   kConditionPort};

// Returns -1 for any non-hexadecimal character, which is how the parsers below find where the
// digits stop.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Pairs of hexadecimal digits to bytes, as far as the digits go; a lone
// digit before the stop counts as that byte's value.
void HexPairs(std::string_view text, std::span<std::uint8_t> out) {
  std::size_t pos = 0;
  // Bytes after the stop keep what the caller put there; callers pass zeroed arrays. Example:
  // "0050" gives 0x00 0x50, "5" gives 0x05 and leaves the next byte alone, "G1" writes nothing.
  for (std::uint8_t& byte : out) {
    int hi = pos < text.size() ? HexDigit(text[pos]) : -1;
    if (hi < 0) return;
    int lo = pos + 1 < text.size() ? HexDigit(text[pos + 1]) : -1;
    if (lo < 0) {
      byte = std::uint8_t(hi);
      return;
    }
    byte = std::uint8_t(hi << 4 | lo);
    pos += 2;
  }
}

// The item text as it is read: blanks around it removed, upper case.
std::string UpperTrimmed(std::string_view text) {
  // Only spaces and tabs are stripped on the left. The cast to unsigned char keeps bytes above
  // 127, such as UTF-8 text, in the range toupper accepts.
  text = TrimRight(text);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::string s(text);
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Expects upper-cased text, so "i", "ignore" and "I" all mean don't care; an empty text does not.
bool IsDontCare(std::string_view upper) { return !upper.empty() && upper[0] == 'I'; }

// A MAC address in one of the notations the program shows or stores: 12
// hexadecimal digits, or six pairs of them between colons or between dashes.
bool ParseMacText(std::string_view s, std::array<std::uint8_t, 6>& out) {
  std::string digits;
  // The 12-character form is taken as it stands; its digits are tested below.
  if (s.size() == 12) {
    digits = s;
  } else if (s.size() == 17 && (s[2] == ':' || s[2] == '-')) {
    // In the 17-character form the characters at index 2, 5, 8, 11 and 14 must all equal the first
    // separator, so "3C:97-0E:10:20:33" is refused; the other twelve are gathered as digits.
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i % 3 != 2)
        digits.push_back(s[i]);
      else if (s[i] != s[2])
        return false;
    }
  } else {
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = std::uint8_t(hi << 4 | lo);
  }
  return true;
}

enum class Ipv4Text { Ok, NotDotted, OutOfRange };

// Four decimal numbers of one to three digits between dots. A leading zero
// is read as decimal ("050" is 50): the C library would read it as octal.
Ipv4Text ParseDecimalIpv4(std::string_view s, std::array<std::uint8_t, 4>& out) {
  bool outOfRange = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // find gives npos when no dot is left; min turns that into the end of the text.
    const std::size_t end = std::min(s.find('.'), s.size());
    const std::string_view part = s.substr(0, end);
    if (part.empty() || part.size() > 3 || !AllDigits(part)) return Ipv4Text::NotDotted;
    const int value = ToInt(part);
    if (value > 255) outOfRange = true;
    out[i] = std::uint8_t(value);
    const bool last = i + 1 == out.size();
    // The first three numbers must each be followed by a dot and the fourth must end the text, so
    // "1.2.3" and "1.2.3.4.5" are both NotDotted.
    if (last != (end == s.size())) return Ipv4Text::NotDotted;
    if (!last) s.remove_prefix(end + 1);
  }
  return outOfRange ? Ipv4Text::OutOfRange : Ipv4Text::Ok;
}

constexpr int kMaxPort = 65535;

// item1 is always don't care; only item2 carries the protocol or port bytes.
FilterCondition TreeCondition(std::int16_t kind, std::int16_t direction,
                              std::initializer_list<std::uint8_t> item2) {
  FilterCondition c;
  c.kind = kind;
  c.direction = direction;
  c.item1 = ConditionItem::DontCare();
  c.item2 = ConditionItem::Of(item2);
  return c;
}

// The condition of one checked tree item, by its place in the fixed tree.
FilterCondition TreeItemCondition(const FilterTreeItem& item, ProtocolTree& protocols) {
  struct Fixed {
    std::string_view text;
    std::int16_t kind;
    std::uint8_t b0, b1;
  };
  // EtherType entries carry two bytes in network order (0x0806 for ARP); IP-protocol entries use
  // only b0, the protocol number.
  static constexpr Fixed kFixed[] = {
      {"ARP", kConditionEtherType, 0x08, 0x06}, {"RARP", kConditionEtherType, 0x80, 0x35},
      {"IP", kConditionEtherType, 0x08, 0x00},  {"ICMP", kConditionIpProtocol, 1, 0},
      {"TCP", kConditionIpProtocol, 6, 0},      {"UDP", kConditionIpProtocol, 17, 0},
  };
  // True only for items three levels below the root, those under TCP or UDP; ARP, RARP, IP, ICMP,
  // TCP and UDP are matched in the fixed table.
  const bool application = item.parent && item.parent->parent && item.parent->parent->parent;
  if (!application) {
    for (const Fixed& f : kFixed) {
      if (item.text != f.text) continue;
      if (f.kind == kConditionIpProtocol) return TreeCondition(f.kind, kDirectionForward, {f.b0});
      return TreeCondition(f.kind, kDirectionForward, {f.b0, f.b1});
    }
  }
  // An application protocol under TCP or UDP: its port from the definitions.
  std::array<std::uint8_t, 2> port{};
  // Mode 0 gives the first matching entry's code, read as hexadecimal pairs: a code "0050" gives
  // bytes 0x00 0x50, port 80; no match leaves both bytes 0.
  HexPairs(protocols.ProtocolPort(item.text, "", 0), port);
  // Only HTTP under TCP matches both directions; every other application protocol matches forward
  // only.
  const bool http = item.parent && item.parent->text == "TCP" && item.text == "HTTP";
  return TreeCondition(kConditionPort, http ? kDirectionBoth : kDirectionForward,
                       {port[0], port[1]});
}

// Pre-order: each child is visited before its own children, and the item passed in is never
// visited, so the root never is.
void VisitDepthFirst(const FilterTreeItem& item,
                     const std::function<void(const FilterTreeItem&)>& visit) {
  for (const auto& child : item.children) {
    visit(*child);
    VisitDepthFirst(*child, visit);
  }
}

void VisitDepthFirst(FilterTreeItem& item, const std::function<void(FilterTreeItem&)>& visit) {
  for (auto& child : item.children) {
    visit(*child);
    VisitDepthFirst(*child, visit);
  }
}

// Children are owned through unique_ptr, so the returned reference stays valid when later
// additions grow the parent's vector; the constructor relies on this for ip, tcp and udp.
FilterTreeItem& AddItem(FilterTreeItem& parent, std::string_view text) {
  auto item = std::make_unique<FilterTreeItem>();
  item->text = std::string(text);
  item->parent = &parent;
  parent.children.push_back(std::move(item));
  return *parent.children.back();
}

}  // namespace

ConditionItem ConvertFilterItem(std::string_view text, std::int16_t kind) {
  const std::string s = UpperTrimmed(text);
  if (IsDontCare(s)) return ConditionItem::DontCare();
  // All 16 bytes start at zero and the whole array goes into the item, so shorter kinds are
  // followed by zero bytes.
  std::array<std::uint8_t, 16> bytes{};
  std::array<std::uint8_t, 6> mac{};
  std::array<std::uint8_t, 4> v4{};
  if (kind == kConditionMac) {
    // A MAC text in none of the accepted notations still gives its leading hex pairs: "3C97" gives
    // 3C 97 and four zero bytes.
    if (ParseMacText(s, mac))
      std::copy(mac.begin(), mac.end(), bytes.begin());
    else
      HexPairs(s, bytes);
  } else if (kind == kConditionIp) {
    if (ParseDecimalIpv4(s, v4) == Ipv4Text::Ok)
      std::copy(v4.begin(), v4.end(), bytes.begin());
    else
      std::fill_n(bytes.begin(), 4, 0xFF);  // not a dotted address: the all-ones address
  } else if (kind == kConditionIpv6) {
    Ipv6Address v6;
    if (ParseIpv6(s, v6)) {
      std::copy(v6.begin(), v6.end(), bytes.begin());
    } else if (ParseDecimalIpv4(s, v4) == Ipv4Text::Ok) {
      // Bytes 10 and 11 set to 0xFF and the address in 12 to 15 form ::ffff:a.b.c.d; the first ten
      // bytes stay zero.
      bytes[10] = bytes[11] = 0xFF;
      std::copy(v4.begin(), v4.end(), bytes.begin() + 12);
    } else {
      bytes.fill(0xFF);
    }
  } else {
    // The number is cut to 16 bits and stored high byte first: "8080" gives 0x1F 0x90.
    const auto port = std::uint16_t(ToInt(s));
    bytes[0] = std::uint8_t(port >> 8);
    bytes[1] = std::uint8_t(port);
  }
  return ConditionItem::Of(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

// An empty or don't-care text is never IPv6, whatever ParseIpv6 would make of it.
bool IsIpv6FilterText(std::string_view text) {
  const std::string s = UpperTrimmed(text);
  Ipv6Address address;
  return !s.empty() && !IsDontCare(s) && ParseIpv6(s, address);
}

std::string FilterItemProblem(std::string_view text, int list) {
  const std::string s = UpperTrimmed(text);
  if (s.empty() || IsDontCare(s)) return {};
  switch (list) {
    case kFilterListMac: {
      std::array<std::uint8_t, 6> mac{};
      if (ParseMacText(s, mac)) return {};
      return "Not a MAC address: 12 hexadecimal digits, or six pairs of them between colons or "
             "dashes (3C:97:0E:10:20:33)";
    }
    case kFilterListIp: {
      // IPv6 is tried first, so a text that parses as IPv6 is accepted before the dotted IPv4
      // rules are applied.
      if (IsIpv6FilterText(s)) return {};
      std::array<std::uint8_t, 4> v4{};
      switch (ParseDecimalIpv4(s, v4)) {
        case Ipv4Text::Ok: return {};
        case Ipv4Text::OutOfRange: return "Not an IP address: each of its four numbers is 0 to 255";
        case Ipv4Text::NotDotted: break;
      }
      return "Not an IP address: four decimal numbers between dots (192.168.1.20), or an IPv6 "
             "address";
    }
    case kFilterListPort: {
      if (!AllDigits(s)) return "Not a port: decimal digits only, 0 to 65535";
      // Leading zeros are skipped before counting digits, so "00080" passes, while "100000" fails
      // on its length before ToInt's value is compared.
      const std::size_t first = std::min(s.find_first_not_of('0'), s.size());
      if (s.size() - first > 5 || ToInt(s) > kMaxPort) return "Not a port: at most 65535";
      return {};
    }
    default: return {};
  }
}

std::string NormalFilterItemText(std::string_view text, int list) {
  std::array<std::uint8_t, 6> mac{};
  const std::string s = UpperTrimmed(text);
  // Any text other than a readable MAC address on the MAC list comes back exactly as typed, blanks
  // and case included; "3c-97-0e-10-20-33" becomes "3C970E102033".
  if (list != kFilterListMac || IsDontCare(s) || !ParseMacText(s, mac)) return std::string(text);
  std::string digits;
  for (std::uint8_t b : mac) {
    digits.push_back("0123456789ABCDEF"[b >> 4]);
    digits.push_back("0123456789ABCDEF"[b & 0x0F]);
  }
  return digits;
}

std::int16_t FilterDirection(std::string_view dirText) {
  if (dirText == kDirForwardText) return kDirectionForward;
  if (dirText == kDirBackwardText) return kDirectionBackward;
  return kDirectionBoth;
}

// ---- FilterProtocolTree -----------------------------------------------------

bool FilterTreeItem::HasCheckedChild() const {
  // Looks at direct children only, not grandchildren.
  for (const auto& child : children)
    if (child->checked) return true;
  return false;
}

// Only the root gets its own image; every other item keeps the plain image and stays unchecked.
FilterProtocolTree::FilterProtocolTree() {
  root_.text = std::string(kFilterTreeRootText);
  root_.image = kFilterImageRoot;
  AddItem(root_, "ARP");
  AddItem(root_, "RARP");
  FilterTreeItem& ip = AddItem(root_, "IP");
  AddItem(ip, "ICMP");
  FilterTreeItem& tcp = AddItem(ip, "TCP");
  for (std::string_view t : {"FTP", "HTTP", "POP3", "SMTP", "TELNET"}) AddItem(tcp, t);
  FilterTreeItem& udp = AddItem(ip, "UDP");
  for (std::string_view t : {"DHCP", "DNS", "RADIUS", "RTP", "RTCP", "SNMP", "WINS"})
    AddItem(udp, t);
}

// ForEach cannot stop early, so the walk runs to the end and the null test keeps the first match
// in depth-first order.
FilterTreeItem* FilterProtocolTree::Find(std::string_view text) {
  FilterTreeItem* found = nullptr;
  ForEach([&](FilterTreeItem& item) {
    if (!found && item.text == text) found = &item;
  });
  return found;
}

void FilterProtocolTree::CheckBoxClicked(FilterTreeItem& item, bool checked) {
  item.checked = checked;
  FilterTreeItem* parent = item.parent;
  // Top-level items have the root as parent; the root's check and image are never touched. Only
  // the direct parent changes: checking HTTP makes TCP a checked container but leaves IP as it
  // was.
  const bool belowTopLevel = parent && parent != &root_;
  if (belowTopLevel) {
    if (checked) {
      parent->checked = true;
      parent->image = kFilterImageContainer;
    } else if (!parent->HasCheckedChild()) {
      parent->checked = false;
      parent->image = kFilterImagePlain;
    }
  }
  // The clicked item's image follows its own children, whatever its own check.
  item.image = item.HasCheckedChild() ? kFilterImageContainer : kFilterImagePlain;
}

void FilterProtocolTree::ItemClicked(FilterTreeItem& item) {
  FilterTreeItem* parent = item.parent;
  if (!parent || parent == &root_) return;
  // Only the parent's image is refreshed; its check mark stays as it is.
  parent->image = parent->HasCheckedChild() ? kFilterImageContainer : kFilterImagePlain;
}

void FilterProtocolTree::ClearChecks() {
  // The root is not visited, so it keeps kFilterImageRoot.
  ForEach([](FilterTreeItem& item) {
    item.checked = false;
    item.image = kFilterImagePlain;
  });
}

void FilterProtocolTree::ForEach(const std::function<void(const FilterTreeItem&)>& visit) const {
  VisitDepthFirst(root_, visit);
}

void FilterProtocolTree::ForEach(const std::function<void(FilterTreeItem&)>& visit) {
  VisitDepthFirst(root_, visit);
}

// ---- CaptureFilter ----------------------------------------------------------

CaptureFilter::CaptureFilter() { ClearLists(); }

void CaptureFilter::ClearLists() {
  for (auto& list : lists_) list.assign(kFilterListRows, FilterRow{});
}

std::uint32_t CaptureFilter::RecomputeFromBoxes() const {
  // With none of the three boxes checked the result is 0, no packet type chosen.
  std::uint32_t mode = 0;
  if (local_) mode |= kPacketTypeDirected;
  if (broadcast_) mode |= kPacketTypeBroadcast;
  if (multicast_) mode |= kPacketTypeMulticast;
  return mode;
}

void CaptureFilter::SetAllPackets(bool checked) {
  allPackets_ = checked;
  if (checked) {
    receiveMode_ = kPacketTypePromiscuous;
    return;
  }
  // The single boxes keep their check marks while "all" is on; going back to
  // them, the mode is what they show, so a box that looks checked is in force.
  receiveMode_ = RecomputeFromBoxes();
}

// Changes this one bit only; other bits of receiveMode_, including ones set through
// setReceiveMode, stay as they are.
void CaptureFilter::SetBit(std::uint32_t bit, bool on) {
  if (on)
    receiveMode_ |= bit;
  else
    receiveMode_ &= ~bit;
}

void CaptureFilter::SetLocal(bool checked) {
  local_ = checked;
  SetBit(kPacketTypeDirected, checked);
}

void CaptureFilter::SetBroadcast(bool checked) {
  broadcast_ = checked;
  SetBit(kPacketTypeBroadcast, checked);
}

void CaptureFilter::SetMulticast(bool checked) {
  multicast_ = checked;
  SetBit(kPacketTypeMulticast, checked);
}

std::vector<FilterCondition> CaptureFilter::BuildConditions(ProtocolTree& protocols) const {
  // Same walk as ConditionSources, so entry i here and source i there describe the same row or
  // tree item.
  return BuildTable(&protocols, nullptr);
}

std::vector<CaptureFilter::ConditionSource> CaptureFilter::ConditionSources() const {
  std::vector<ConditionSource> sources;
  // Without a protocol tree each tree item gets a default FilterCondition; only the sources are
  // kept.
  BuildTable(nullptr, &sources);
  return sources;
}

std::vector<FilterCondition> CaptureFilter::BuildTable(ProtocolTree* protocols,
                                                       std::vector<ConditionSource>* sources) const {
  std::vector<FilterCondition> table;
  table.reserve(kMaxFilterConditions);
  for (int list = 0; list < kFilterListCount; ++list) {
    const std::int16_t kind = kListKinds[std::size_t(list)];
    const std::vector<FilterRow>& rows = lists_[std::size_t(list)];
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const FilterRow& row = rows[r];
      // Once the table is full this list stops, each later list stops at its first row, and the
      // tree walk adds nothing.
      if (table.size() >= std::size_t(kMaxFilterConditions)) break;
      // An empty item ends the list: rows below an empty one are not used.
      if (TrimRight(row.item1).empty() || TrimRight(row.item2).empty()) break;
      // An item that is no address or port of its list would compare a value
      // the user never typed (the first digits only, an octal reading).
      if (!FilterItemProblem(row.item1, list).empty() || !FilterItemProblem(row.item2, list).empty())
        continue;
      // An IP row that names an IPv6 address compares IPv6 addresses.
      const std::int16_t rowKind =
          kind == kConditionIp && (IsIpv6FilterText(row.item1) || IsIpv6FilterText(row.item2))
              ? kConditionIpv6
              : kind;
      FilterCondition c;
      c.item1 = ConvertFilterItem(row.item1, rowKind);
      c.item2 = ConvertFilterItem(row.item2, rowKind);
      // A row whose two items are both don't care is stored with kind kConditionEtherType instead
      // of its list's kind.
      c.kind = c.item1.dontCare && c.item2.dontCare ? kConditionEtherType : rowKind;
      c.direction = FilterDirection(row.dir);
      table.push_back(c);
      // The row index counts the skipped problem rows too, so it names the row as the list shows
      // it.
      if (sources) sources->push_back({list, int(r), {}});
    }
  }
  tree_.ForEach([&](const FilterTreeItem& item) {
    if (table.size() >= std::size_t(kMaxFilterConditions)) return;
    // Containers are passed over: with HTTP checked, TCP is a container, so only HTTP adds a
    // condition. Returning skips just this item; the walk goes on.
    if (!item.checked || item.image == kFilterImageContainer) return;
    table.push_back(protocols ? TreeItemCondition(item, *protocols) : FilterCondition{});
    if (sources) sources->push_back({-1, -1, item.text});
  });
  return table;
}

}  // namespace tramlet
