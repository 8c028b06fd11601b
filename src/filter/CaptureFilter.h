// The capture filter: what a capture keeps.
//
// Two stages decide it. The receive mode (an NDIS packet filter value) says
// which frames the adapter hands over at all; it is set when the adapter is
// opened. Then up to four conditions on addresses, ports and protocols, built
// from the "Filter" page's three lists and its protocol tree, decide in the
// packet access layer which received frames reach the capture store.
//
// This is the page's model: the check boxes and the receive mode, the three
// condition lists, the protocol tree with its check and container rules, the
// remembered tab, and the building of the FilterCondition table. The page
// window shows it; the filter files save and restore it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/PacketDriver.h"

namespace tramlet {

class ProtocolTree;

// The page's folder tabs; the value is what the filter files store.
enum FilterTab : std::int16_t {
  kFilterTabMac = 0,
  kFilterTabIp = 1,
  kFilterTabPort = 2,
  kFilterTabProtocol = 3,
};

// The three condition lists, in the order the table is built from them.
enum FilterListId : int { kFilterListMac = 0, kFilterListIp = 1, kFilterListPort = 2 };
inline constexpr int kFilterListCount = 3;
inline constexpr int kFilterListRows = 10;
// Conditions the capture uses; more are cut with kTooManyConditionsMessage.
inline constexpr int kCaptureConditionsUsed = 4;

// The "Dir" column's choices.
inline constexpr std::string_view kDirBothText = "<-->";
inline constexpr std::string_view kDirForwardText = " -->";
inline constexpr std::string_view kDirBackwardText = " <--";

// Start-up receive mode: "Specifies all packets".
inline constexpr std::uint32_t kDefaultReceiveMode = kPacketTypePromiscuous;

// One row of a condition list, as the list shows it.
struct FilterRow {
  std::string item1;
  std::string dir;
  std::string item2;
  bool operator==(const FilterRow&) const = default;
};

// Converts an item text of a list of that kind: trailing blanks removed, upper
// case; a text starting with I is "don't care"; a MAC address is read as pairs
// of hexadecimal digits, an IPv4 address as a dotted address in network order
// (the all-ones address when it is not one), a port as a decimal number, high
// byte first. Conversion stops at the first character that does not fit.
// Kind kConditionIpv6 reads an IPv6 address text ("fe80::1"); a dotted IPv4
// address there becomes its IPv4-mapped address (::ffff:a.b.c.d), anything
// else the all-ones address.
ConditionItem ConvertFilterItem(std::string_view text, std::int16_t kind);
// Whether an item text of the IP list names an IPv6 address; a row with one
// is an IPv6 condition (kind kConditionIpv6).
bool IsIpv6FilterText(std::string_view text);

// Why an item text of a list (kFilterListMac, kFilterListIp, kFilterListPort)
// cannot be read as its list's item; empty when it can. An empty text (the
// end of the list) and a "don't care" text are fine. A MAC address is 12
// hexadecimal digits, or six pairs of them between colons or dashes (the way
// the packet list and the adapter page show addresses), any case; an IPv4
// address is four decimal numbers 0 to 255 between dots (a leading zero is
// read as decimal, never octal); the IP list also takes an IPv6 address; a
// port is a decimal number 0 to 65535. A row with such an item builds no
// condition.
std::string FilterItemProblem(std::string_view text, int list);
// The text the list keeps for an item typed in it: a MAC address in any of
// its notations becomes the 12 upper-case digits the filter files store (so
// it fits their 15-character slot); other texts are kept as typed.
std::string NormalFilterItemText(std::string_view text, int list);
// "<-->" 1, " -->" 2, " <--" 3, anything else 1.
std::int16_t FilterDirection(std::string_view dirText);

// ---- The protocol tree ------------------------------------------------------

inline constexpr std::string_view kFilterTreeRootText = "Protocol List";
inline constexpr int kFilterImageRoot = 0;
inline constexpr int kFilterImagePlain = 1;
inline constexpr int kFilterImageContainer = 2;  // checked because a child is checked

struct FilterTreeItem {
  std::string text;
  int image = kFilterImagePlain;
  bool checked = false;
  FilterTreeItem* parent = nullptr;
  std::vector<std::unique_ptr<FilterTreeItem>> children;

  bool HasCheckedChild() const;
};

// The fixed tree: "Protocol List" with ARP, RARP and IP (ICMP; TCP with FTP,
// HTTP, POP3, SMTP, TELNET; UDP with DHCP, DNS, RADIUS, RTP, RTCP, SNMP, WINS).
class FilterProtocolTree {
 public:
  FilterProtocolTree();
  FilterProtocolTree(const FilterProtocolTree&) = delete;
  FilterProtocolTree& operator=(const FilterProtocolTree&) = delete;

  FilterTreeItem& Root() { return root_; }
  const FilterTreeItem& Root() const { return root_; }
  // The first item below the root with this text, depth-first; null if none.
  FilterTreeItem* Find(std::string_view text);

  // A click on an item's check box that left it `checked`. Updates one level:
  // checking an item below the top level checks its parent as a container;
  // unchecking the last checked child unchecks the parent (plain image again);
  // the clicked item is a container exactly when one of its children is checked.
  void CheckBoxClicked(FilterTreeItem& item, bool checked);
  // A click on an item's label: its parent's image follows its children.
  void ItemClicked(FilterTreeItem& item);

  // Every item below the root unchecked, plain image.
  void ClearChecks();

  // Items below the root, depth-first in tree order (an item before its children).
  void ForEach(const std::function<void(const FilterTreeItem&)>& visit) const;
  void ForEach(const std::function<void(FilterTreeItem&)>& visit);

 private:
  FilterTreeItem root_;
};

// ---- The page's model -------------------------------------------------------

class CaptureFilter {
 public:
  CaptureFilter();

  // ---- receive mode ----
  // The receive mode the next capture opens the adapter with; 0 = none
  // chosen. Opening the adapter also writes it (the fallback 141 when the
  // adapter refuses promiscuous mode, and back to 32 at the next open).
  std::uint32_t receiveMode() const { return receiveMode_; }
  void setReceiveMode(std::uint32_t mode) { receiveMode_ = mode; }

  // The four check boxes of "簡易設定".
  void SetAllPackets(bool checked);  // "Specifies all packets"
  void SetLocal(bool checked);       // "Local Packets": bit 1
  void SetBroadcast(bool checked);   // "Broadcast packets": bit 8
  void SetMulticast(bool checked);   // "Multicast address packets": bit 2
  bool allPackets() const { return allPackets_; }
  bool local() const { return local_; }
  bool broadcast() const { return broadcast_; }
  bool multicast() const { return multicast_; }
  // The three single boxes are enabled only while "all" is unchecked.
  bool singleBoxesEnabled() const { return !allPackets_; }

  // ---- condition lists ----
  std::vector<FilterRow>& List(int list) { return lists_[std::size_t(list)]; }
  const std::vector<FilterRow>& List(int list) const { return lists_[std::size_t(list)]; }
  // Every list back to 10 empty rows.
  void ClearLists();

  FilterProtocolTree& Tree() { return tree_; }
  const FilterProtocolTree& Tree() const { return tree_; }

  std::int16_t selectedTab() const { return selectedTab_; }
  void setSelectedTab(std::int16_t tab) { selectedTab_ = tab; }

  // The condition table (up to 10 entries): MAC rows, IP rows, port rows from
  // the top of each list, then the checked protocol-tree items that are not
  // containers. Application protocols take their ports from the protocol
  // definitions (port 0 when not found there). A row with an item that
  // FilterItemProblem refuses is passed over: it builds no condition.
  std::vector<FilterCondition> BuildConditions(ProtocolTree& protocols) const;

  // Where each entry of the condition table comes from, in table order: a
  // list row, or a protocol-tree item. The capture uses the first
  // kCaptureConditionsUsed of them.
  struct ConditionSource {
    int list = -1;  // kFilterListMac .. kFilterListPort; -1 for a tree item
    int row = -1;   // the list row, from 0
    std::string treeItem;
    bool operator==(const ConditionSource&) const = default;
  };
  std::vector<ConditionSource> ConditionSources() const;

 private:
  std::vector<FilterCondition> BuildTable(ProtocolTree* protocols,
                                          std::vector<ConditionSource>* sources) const;

  std::uint32_t RecomputeFromBoxes() const;
  void SetBit(std::uint32_t bit, bool on);

  std::uint32_t receiveMode_ = kDefaultReceiveMode;
  bool allPackets_ = true;
  bool local_ = false;
  bool broadcast_ = false;
  bool multicast_ = false;
  std::array<std::vector<FilterRow>, kFilterListCount> lists_;
  FilterProtocolTree tree_;
  std::int16_t selectedTab_ = kFilterTabMac;
};

}  // namespace tramlet
