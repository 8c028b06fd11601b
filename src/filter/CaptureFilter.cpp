#include "filter/CaptureFilter.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include "common/AddressText.h"
#include "common/Text.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

constexpr std::array<std::int16_t, kFilterListCount> kListKinds = {kConditionMac, kConditionIp,
                                                                   kConditionPort};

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

std::string UpperTrimmed(std::string_view text) {
  std::string s(TrimRight(text));
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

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
  static constexpr Fixed kFixed[] = {
      {"ARP", kConditionEtherType, 0x08, 0x06}, {"RARP", kConditionEtherType, 0x80, 0x35},
      {"IP", kConditionEtherType, 0x08, 0x00},  {"ICMP", kConditionIpProtocol, 1, 0},
      {"TCP", kConditionIpProtocol, 6, 0},      {"UDP", kConditionIpProtocol, 17, 0},
  };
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
  HexPairs(protocols.ProtocolPort(item.text, "", 0), port);
  const bool http = item.parent && item.parent->text == "TCP" && item.text == "HTTP";
  return TreeCondition(kConditionPort, http ? kDirectionBoth : kDirectionForward,
                       {port[0], port[1]});
}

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
  if (!s.empty() && s[0] == 'I') return ConditionItem::DontCare();
  std::array<std::uint8_t, 16> bytes{};
  if (kind == kConditionMac) {
    HexPairs(s, bytes);
  } else if (kind == kConditionIp) {
    const in_addr_t a = inet_addr(s.c_str());  // network order; INADDR_NONE when not dotted
    std::memcpy(bytes.data(), &a, 4);
  } else if (kind == kConditionIpv6) {
    Ipv6Address v6;
    in_addr v4;
    if (ParseIpv6(s, v6)) {
      std::copy(v6.begin(), v6.end(), bytes.begin());
    } else if (inet_aton(s.c_str(), &v4) != 0) {
      bytes[10] = bytes[11] = 0xFF;
      std::memcpy(bytes.data() + 12, &v4, 4);
    } else {
      bytes.fill(0xFF);
    }
  } else {
    const auto port = std::uint16_t(ToInt(s));
    bytes[0] = std::uint8_t(port >> 8);
    bytes[1] = std::uint8_t(port);
  }
  return ConditionItem::Of(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

bool IsIpv6FilterText(std::string_view text) {
  const std::string s = UpperTrimmed(text);
  Ipv6Address address;
  return !s.empty() && s[0] != 'I' && ParseIpv6(s, address);
}

std::int16_t FilterDirection(std::string_view dirText) {
  if (dirText == kDirForwardText) return kDirectionForward;
  if (dirText == kDirBackwardText) return kDirectionBackward;
  return kDirectionBoth;
}

// ---- FilterProtocolTree -----------------------------------------------------

bool FilterTreeItem::HasCheckedChild() const {
  for (const auto& child : children)
    if (child->checked) return true;
  return false;
}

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
  item.image = item.HasCheckedChild() ? kFilterImageContainer : kFilterImagePlain;
}

void FilterProtocolTree::ItemClicked(FilterTreeItem& item) {
  FilterTreeItem* parent = item.parent;
  if (!parent || parent == &root_) return;
  parent->image = parent->HasCheckedChild() ? kFilterImageContainer : kFilterImagePlain;
}

void FilterProtocolTree::ClearChecks() {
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
  std::vector<FilterCondition> table;
  table.reserve(kMaxFilterConditions);
  for (int list = 0; list < kFilterListCount; ++list) {
    const std::int16_t kind = kListKinds[std::size_t(list)];
    for (const FilterRow& row : lists_[std::size_t(list)]) {
      if (table.size() >= std::size_t(kMaxFilterConditions)) break;
      // An empty item ends the list: rows below an empty one are not used.
      if (TrimRight(row.item1).empty() || TrimRight(row.item2).empty()) break;
      // An IP row that names an IPv6 address compares IPv6 addresses.
      const std::int16_t rowKind =
          kind == kConditionIp && (IsIpv6FilterText(row.item1) || IsIpv6FilterText(row.item2))
              ? kConditionIpv6
              : kind;
      FilterCondition c;
      c.item1 = ConvertFilterItem(row.item1, rowKind);
      c.item2 = ConvertFilterItem(row.item2, rowKind);
      c.kind = c.item1.dontCare && c.item2.dontCare ? kConditionEtherType : rowKind;
      c.direction = FilterDirection(row.dir);
      table.push_back(c);
    }
  }
  tree_.ForEach([&](const FilterTreeItem& item) {
    if (table.size() >= std::size_t(kMaxFilterConditions)) return;
    if (!item.checked || item.image == kFilterImageContainer) return;
    table.push_back(TreeItemCondition(item, protocols));
  });
  return table;
}

}  // namespace tramlet
