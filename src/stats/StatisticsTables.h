// The three statistics tables of a capture window, updated once per listed
// row right after the row is built, never recomputed afterwards.
#pragma once

#include <cstdint>
#include <string_view>

#include "decode/FrameRow.h"
#include "stats/StatsTable.h"

namespace tramlet {

// The protocol distribution's key of a content text: the text before its
// first colon, or the whole text without one.
std::string_view ProtocolKeyOf(std::string_view summary);

// (The check below names the loop variable of the copy constructor the
// compiler writes for the array of tables, not a name of this code.)
class StatisticsTables {  // NOLINT(bugprone-reserved-identifier)
 public:
  // One listed row: the host table with its destination and source texts,
  // the protocol distribution with its content text, and, for TCP and UDP
  // inside IP, the port table with its port texts.
  void Update(const FrameRow& row, const RowFacts& facts);

  // The single table rules, by their inputs.
  void UpdateHosts(std::string_view dest, std::string_view source, std::int64_t length);
  void UpdatePorts(std::string_view destPort, std::string_view sourcePort, std::int64_t length);
  void UpdateProtocols(std::string_view summary, std::int64_t length);

  StatsTable& Table(StatsKind kind) { return tables_[int(kind)]; }
  const StatsTable& Table(StatsKind kind) const { return tables_[int(kind)]; }
  StatsTable& Hosts() { return Table(StatsKind::Hosts); }
  StatsTable& Ports() { return Table(StatsKind::Ports); }
  StatsTable& Protocols() { return Table(StatsKind::Protocols); }
  const StatsTable& Hosts() const { return Table(StatsKind::Hosts); }
  const StatsTable& Ports() const { return Table(StatsKind::Ports); }
  const StatsTable& Protocols() const { return Table(StatsKind::Protocols); }

 private:
  StatsTable tables_[kStatsKindCount] = {StatsTable(StatsKind::Hosts), StatsTable(StatsKind::Ports),
                                         StatsTable(StatsKind::Protocols)};
};

}  // namespace tramlet
