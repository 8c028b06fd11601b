// The display filter: which listed frames a capture window (or tramlet-cli
// list -Y / stats -Y) shows. Its language is a subset of the display-filter
// syntax users know from other analysers, with the same meanings, so the
// same text works in both:
//
//   fields    frame.number frame.len eth.src eth.dst eth.addr eth.type vlan.id
//             ip.src ip.dst ip.addr ip.proto ip.ttl ipv6.src ipv6.dst ipv6.addr
//             ipv6.nxt ipv6.hlim tcp.srcport tcp.dstport tcp.port tcp.len
//             tcp.flags tcp.flags.syn .ack .fin .reset .push .urg
//             udp.srcport udp.dstport udp.port icmp.type icmp.code
//             icmpv6.type icmpv6.code
//             frame (the frame's bytes) and summary (the row's summary text;
//             also _ws.col.info), for contains
//   protocols frame eth vlan llc stp arp pppoe (discovery and session;
//             pppoed, pppoes each) ppp ip ipv6 tcp udp icmp icmpv6 igmp
//             dns http ftp telnet dhcp snmp tftp
//   tests     a bare field or protocol (it is present); FIELD OP VALUE with
//             == != < <= > >= (or eq ne lt le gt ge); FIELD contains VALUE
//   logic     && || ! (and or not), parentheses; && binds tighter than ||
//   values    numbers in decimal, 0x hex or 0 octal; booleans 1 0 True
//             False; MAC addresses with : - or .; IPv4 and IPv6 addresses,
//             with /N for a network (ip.addr == 10.0.0.0/8); "text" with
//             backslash escapes; bytes as aa:bb:cc (also - or .)
//
// A comparison with a field the frame lacks is false; a field that occurs
// more than once (ip.addr, tcp.port, vlan.id) matches when any occurrence
// does, and `a != b` is `!(a == b)`: ip.addr != X is false when either
// address is X. A bare application protocol (dns, ftp, http) matches frames
// whose TCP or UDP payload it carries, not a bare acknowledgement on its
// port (and `tftp` a transfer's blocks on the server's new port, in a
// FilterPass). Fields are read from the frame's bytes (FrameFields), never from
// the row's texts; only `summary` looks at the row.
//
// An expression is compiled once; testing a frame allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/FrameBytes.h"
#include "filter/FrameFields.h"

namespace tramlet {

// What a pass over a list's frames in order has seen: the TFTP transfers
// opened so far. A read or write request to port 69 opens one, and the data
// and acknowledgements between the client's port and the server's new port
// belong to it (so `tftp` keeps them). A caller that tests the frames of a
// list in order keeps one pass and gives it with every frame (Reset before
// the next pass); without one, `tftp` keeps port 69 only. It holds the last
// 16 transfers and allocates nothing.
class FilterPass {
 public:
  void Reset() { count_ = 0; }

 private:
  friend class DisplayFilter;
  struct Transfer {
    std::array<std::uint8_t, 16> client{}, server{};
    std::uint16_t clientPort = 0;
    std::uint8_t addressSize = 0;  // 4 or 16
  };
  // Opens a transfer on a request; true when the frame belongs to one.
  bool SeeTftp(const FrameFields& fields);

  std::array<Transfer, 16> transfers_{};
  int count_ = 0;  // transfers held; the next goes to count_ % 16
};

// What the filter tests: a listed frame.
struct FilterFrame {
  int number = 0;            // the row's "No."
  FrameBytes bytes;          // the frame's captured bytes
  std::string_view summary;  // the row's summary text (UTF-8); only `summary` tests read it
  FilterPass* pass = nullptr;  // the pass over the list this frame is part of, if any
};

// Why an expression cannot be compiled, and where: `position` and `length`
// are byte offsets into the text (the token at fault; length 0 at the end).
struct FilterError {
  int position = 0;
  int length = 0;
  std::string reason;
};

class DisplayFilter {
 public:
  // The filter of an empty text: it keeps every frame.
  DisplayFilter() = default;

  // Compiles `text`. A blank text gives the filter that keeps every frame.
  // nullopt when the text is not an expression; `error` then says where and
  // why.
  static std::optional<DisplayFilter> Compile(std::string_view text, FilterError& error);

  bool Matches(const FilterFrame& frame) const;

  // True for the filter of a blank text (nothing to apply).
  bool KeepsAll() const { return nodes_.empty(); }
  // True when a test reads the row's summary text (a caller that has no
  // rows must build them first).
  bool UsesSummary() const { return usesSummary_; }
  const std::string& Text() const { return text_; }

  // One compiled test or connective (the compiler in DisplayFilter.cpp
  // makes them).
  struct Node {
    enum class Kind : std::uint8_t { And, Or, Not, Present, Compare, Contains };
    Kind kind = Kind::Present;
    std::uint8_t field = 0;       // a field or protocol of the language
    std::uint8_t type = 0;        // the field's kind of value
    std::uint8_t op = 0;          // Compare: ==, !=, <, <=, >, >=
    std::uint8_t prefixBits = 0;  // an address value: the bits compared (a network)
    int left = -1, right = -1;    // And, Or, Not: the operands
    std::uint64_t number = 0;     // a number or boolean value
    std::array<std::uint8_t, 16> address{};  // a MAC, IPv4 or IPv6 value
    int string = -1;              // Contains: its byte string in strings_
  };

 private:
  friend class FilterCompiler;
  bool Eval(int node, const FilterFrame& frame, const FrameFields& fields) const;

  std::string text_;
  std::vector<Node> nodes_;           // the root is the last node
  std::vector<std::string> strings_;  // byte strings of contains tests
  bool usesSummary_ = false;
  bool usesFields_ = false;
  bool usesTftp_ = false;
};

// For Search: a byte string typed in hex, "de ad be ef", "de:ad:be:ef",
// "dead beef" or "deadbeef"; nullopt with `error` set when it is not one.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, FilterError& error);

// True when `needle` occurs in `haystack` (an empty needle occurs everywhere).
bool ContainsBytes(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle);

}  // namespace tramlet
