// The Qt-free part of a capture window: its title, its frame tables, its
// packet-list rows and its statistics tables. Stop and Display and Open fill
// it row by row through AddFrameRow; Save writes its marked rows.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frames/CapturedFrame.h"
#include "decode/FrameRow.h"
#include "stats/StatisticsTables.h"

namespace tramlet {

class RowBuilder;

struct CaptureWindow {
  std::string title;  // UTF-8
  FrameTable frames;
  std::vector<FrameRow> rows;  // in list order; rows[i].number - 1 is the frame index
  StatisticsTables stats;
};

// Lists one more frame: copies the slot's frame into the window's frame
// tables, builds its row (No. = frame index + 1) and updates the statistics.
// Returns the frame index.
int AddFrameRow(CaptureWindow& window, RowBuilder& builder, const FrameSlot& slot);

// Progress of a long operation: rows done so far of `total`. The windows
// step a progress bar and let pending events run.
using ProgressFn = std::function<void(int done, int total)>;

struct SaveResult {
  enum class Status {
    Saved,          // at least one record written
    NothingMarked,  // header only: show kSaveNothingMarked
    CannotCreate,   // the file could not be created: the command ends silently
    WriteFailed,    // the disk refused a write
  };
  Status status = Status::Saved;
  int records = 0;
  std::string error;  // CannotCreate, WriteFailed
};

// Writes the window's marked rows (mark 1) that the display filter shows,
// in list order, to `path` as a
// capture file (the name is used as given; see NetFileName). The header
// holds the row count and the window's title with ", File Name = " and the
// full path.
SaveResult SaveCaptureWindow(const CaptureWindow& window, const std::filesystem::path& path,
                             const ProgressFn& progress = {});

}  // namespace tramlet
