// One statistics table of a capture window: the host table, the port table
// or the protocol distribution. Rows are keyed by their column-0 text; the
// counters are numbers (shown as decimal texts, an untouched counter as an
// empty cell), found through a hash index so an update costs no scan. New
// rows appear at the top; the order changes only when the table is sorted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tramlet {

enum class StatsKind : int { Hosts = 0, Ports = 1, Protocols = 2 };
inline constexpr int kStatsKindCount = 3;

// Columns of the host and port tables.
enum TrafficColumn : int {
  kStatKey = 0,
  kStatInPackets = 1,
  kStatInBytes = 2,
  kStatOutPackets = 3,
  kStatOutBytes = 4,
  kStatTotalPackets = 5,
  kStatTotalBytes = 6,
};
// Columns of the protocol distribution.
enum ProtocolColumn : int { kStatProtocol = 0, kStatPackets = 1, kStatBytes = 2 };

struct StatsColumn {
  std::string_view header;
  int width;  // pixels
  bool rightAligned;
};
inline constexpr std::array<StatsColumn, 7> kHostColumns{{{"Address", 146, false},
                                                          {"In Packets", 100, true},
                                                          {"In Bytes", 100, true},
                                                          {"Out Packets", 100, true},
                                                          {"Out Bytes", 100, true},
                                                          {"Total Packets", 120, true},
                                                          {"Total Bytes", 120, true}}};
inline constexpr std::array<StatsColumn, 7> kPortColumns{{{"Port Number", 146, false},
                                                          {"In Packets", 100, true},
                                                          {"In Bytes", 100, true},
                                                          {"Out Packets", 100, true},
                                                          {"Out Bytes", 100, true},
                                                          {"Total Packets", 120, true},
                                                          {"Total Bytes", 120, true}}};
inline constexpr std::array<StatsColumn, 3> kProtocolColumns{
    {{"Protocol", 200, false}, {"Packets", 100, true}, {"Bytes", 100, true}}};
// The folder tab texts of the three tables.
inline constexpr std::string_view kHostTableTab = "Host Table";
inline constexpr std::string_view kProtocolTableTab = "Protocol Dist.";
inline constexpr std::string_view kPortTableTab = "Port Table";

// The sort state of one table kind, shared by every window of the process:
// the last sorted column and the direction flag.
struct StatsSortState {
  int lastColumn = -1;
  bool flag = false;
};
StatsSortState& ProcessSortState(StatsKind kind);
void ResetProcessSortStates();  // tests

// The sort comparison of two cell texts under a direction flag: texts of
// digits only (an empty text counts) compare as numbers, ascending with the
// flag set; other texts compare case-insensitively, descending with the flag
// set. Negative when t1 goes first.
int CompareStatsCells(std::string_view t1, std::string_view t2, bool flag);

enum class SortArrow { None, Up, Down };

class StatsTable {
 public:
  static constexpr int kMaxCounters = 6;
  struct Row {
    std::string key;
    std::array<std::int64_t, kMaxCounters> value{};  // by column - 1
    std::uint8_t set = 0;                             // bit (column - 1): the cell shows a value

    std::int64_t Get(int column) const { return value[std::size_t(column - 1)]; }
    bool Has(int column) const { return set >> (column - 1) & 1; }
    void Set(int column, std::int64_t v) {
      value[std::size_t(column - 1)] = v;
      set = std::uint8_t(set | 1 << (column - 1));
    }
    void Add(int column, std::int64_t v) { Set(column, Get(column) + v); }
  };

  explicit StatsTable(StatsKind kind) : kind_(kind) {}

  StatsKind Kind() const { return kind_; }
  int ColumnCount() const { return kind_ == StatsKind::Protocols ? 3 : 7; }
  const StatsColumn& Column(int column) const;
  int RowCount() const { return int(order_.size()); }

  // Rows in display order, row 0 at the top.
  const Row& RowAt(int row) const { return rows_[std::size_t(IdAt(row))]; }
  std::string Cell(int row, int column) const;
  void AppendCell(std::string& out, int row, int column) const;

  // ---- updates ----
  // The row whose key is `key`, or null.
  Row* Find(std::string_view key);
  // Inserts a new row at the top.
  Row& InsertTop(std::string_view key);

  // ---- sorting (a click on a column header) ----
  // Sorts by `column` under the kind's process-wide sort state and marks the
  // column; nothing happens in an empty table.
  void SortByColumn(int column);
  int MarkedColumn() const { return markedColumn_; }
  SortArrow Arrow() const { return arrow_; }

 private:
  int IdAt(int row) const { return order_[order_.size() - 1 - std::size_t(row)]; }

  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  StatsKind kind_;
  std::vector<Row> rows_;   // by creation
  std::vector<int> order_;  // row ids bottom first, so inserting at the top is a push_back
  std::unordered_map<std::string, int, KeyHash, std::equal_to<>> index_;
  int markedColumn_ = -1;
  SortArrow arrow_ = SortArrow::None;
};

}  // namespace tramlet
