// The packet list's "Rel. Time" and "Delta Time" columns.
//
// Times are taken from the receive-time text with its date, in whole
// milliseconds, so that a gap across midnight is the real gap and rounding
// never shows a 1.000 s gap as 00:00:00.000. The first row of each list is
// known by a flag (a frame received at 00:00:00.000 is an ordinary time). A
// difference that is still negative (frames out of order) shows its absolute
// value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tramlet {

// Milliseconds since 0000-03-01 of a "YYYY/MM/DD HH:MM:SS.mmm" text; a text
// without a readable date counts as day 0; fields that are not numbers count 0.
std::int64_t ReceiveTimeMilliseconds(std::string_view receiveTime);

// "HH:MM:SS.mmm" of a non-negative number of milliseconds (hours may exceed 99).
void AppendDuration(std::string& out, std::int64_t milliseconds);
// The "HH:MM:SS" part of that for a number of whole seconds, written to
// `text` (room for 32); returns its length.
int DurationSecondsText(std::int64_t seconds, char* text);

class TimeColumns {
 public:
  // Before the first row of a new list.
  void Reset() { first_ = true; }

  // The two texts for the next row, in row order.
  void Next(std::string_view receiveTime, std::string& relative, std::string& delta);

 private:
  // One time column's text, its whole seconds kept from the row before.
  struct Column {
    std::int64_t second = -1;
    int length = 0;  // of the "HH:MM:SS" part
    char text[40] = {};
    void Set(std::string& out, std::int64_t milliseconds);
  };

  bool first_ = true;
  Column relative_;
  Column delta_;
  std::int64_t base_ = 0;
  std::int64_t previous_ = 0;
};

}  // namespace tramlet
