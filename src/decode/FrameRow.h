// One packet-list row: the eight column texts of a listed frame, its save
// mark, and the facts the statistics tables are updated with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tramlet {

// Column indexes of the packet list.
enum FrameColumn : int {
  kColNumber = 0,   // "No."
  kColDest = 1,     // "目地位址 (Dest)"
  kColSource = 2,   // "來源位址 (Sour)"
  kColLength = 3,   // "長度"
  kColSummary = 4,  // "封包內容"
  kColRelTime = 5,  // "Rel. Time"
  kColDelta = 6,    // "Delta Time"
  kColReceived = 7, // "接收時間"
  kFrameColumnCount = 8
};

struct FrameRow {
  int number = 0;  // "No.": frame index + 1; the key to the window's frame tables
  std::string dest;
  std::string source;
  std::int16_t length = 0;
  std::string summary;
  std::string relTime;
  std::string deltaTime;
  std::string receiveTime;
  int mark = 0;  // save mark (the row's image): 1 = to be saved
  bool displayed = true;  // kept by the window's display filter (Save writes displayed rows only)

  int FrameIndex() const { return number - 1; }
  // Column text as the list shows it.
  std::string Column(int column) const;
};

// What the row builder learnt about a frame, for the statistics tables.
struct RowFacts {
  bool ip = false;             // summarised as an IP frame (directly or inside PPPoE)
  std::uint8_t ipProtocol = 0; // IP protocol byte when ip
  std::string sourcePort;      // decimal texts; empty when the summary read no ports
  std::string destPort;
};

}  // namespace tramlet
