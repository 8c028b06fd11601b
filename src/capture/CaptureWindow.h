// The Qt-free part of a capture window: its title, its frames, its
// packet-list rows and its statistics tables.
//
// A window holds its frames in one of two ways:
// - in memory (a capture's Stop and Display, a ".Net" file): the frame tables
//   and the rows are built once, row by row through AddFrameRow;
// - in place (a pcap or pcapng file of any size, see FileFrames): an index
//   of the file's frames is built in one streaming pass, and rows are built
//   on demand, a page at a time, from the file, exactly as a listing from
//   the start gives them.
// Everything that reads a window goes through the accessors below, so the two
// are alike to the windows, Save, Find, Copy and Print. A list position is a
// row's place in list order (after sorting); a frame index is "No." - 1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decode/FrameRow.h"
#include "frames/CapturedFrame.h"
#include "stats/StatisticsTables.h"

namespace tramlet {

class FileFrames;
class RowBuilder;

struct CaptureWindow {
  CaptureWindow();
  ~CaptureWindow();
  CaptureWindow(CaptureWindow&&) noexcept;
  CaptureWindow& operator=(CaptureWindow&&) noexcept;

  std::string title;  // UTF-8
  // In memory: the frames by frame index, and the rows in list order
  // (rows[i].number - 1 is the frame index). Unused for a file in place.
  FrameTable frames;
  std::vector<FrameRow> rows;
  StatisticsTables stats;
  // Set for a file listed in place; frames and rows are then empty.
  std::unique_ptr<FileFrames> file;

  bool InPlace() const { return file != nullptr; }

  // Rows listed (in place: the frames indexed so far).
  int RowCount() const;
  // Frames held (equal to RowCount once a listing is complete).
  int FrameCount() const;

  // The row at list position `pos`, with its mark and display flag. In place
  // it is built on demand (a page at a time, cached): the reference stays
  // valid until the next call of Row on this window.
  const FrameRow& Row(int pos) const;
  // The frame index of the row at `pos`, without building the row.
  int FrameIndexAt(int pos) const;
  int MarkAt(int pos) const;
  void SetMarkAt(int pos, int mark);
  bool DisplayedAt(int pos) const;
  void SetDisplayedAt(int pos, bool displayed);
  // A new list order: the row at position i moves from position order[i].
  // `order` is a permutation of 0..RowCount()-1.
  void Reorder(const std::vector<int>& order);

  // The frame's bytes as the decoders read them (an edited frame's edit). In
  // place the view stays valid until the next call of Bytes on this window.
  FrameBytes Bytes(int frameIndex) const;
  std::int16_t Length(int frameIndex) const;
  // The frame's block of 4 x 1514 bytes for an edit or a checksum repair. In
  // place the first call makes an overlay copy of the frame that Bytes, Save
  // and the decoders read from then on (the file is never written).
  std::span<std::uint8_t> EditableData(int frameIndex);
};

// Lists one more frame of a window in memory: copies the slot's frame into
// the window's frame tables, builds its row (No. = frame index + 1) and
// updates the statistics. Returns the frame index.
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
    // Marked frames of a file listed in place could not be read (the file
    // was cut short or changed since it was opened): the others were
    // written; none at all, and no file was made (an old one is kept).
    Unreadable,
  };
  Status status = Status::Saved;
  int records = 0;
  long long leftOut = 0;  // marked rows past what the format holds (".Net": 2048)
  int unreadable = 0;     // marked frames that could not be read, not saved
  std::string error;      // CannotCreate, WriteFailed
};

// The formats a window's frames are saved in, and which frames.
enum class SaveFormat { Net, Pcap, Pcapng };
enum class SaveWhich { Marked };

// Writes the window's marked rows (mark 1) that the display filter shows,
// in list order (an edited frame as edited), to `path` (the name is used as
// given; see NetFileName) in `format`: a ".Net" file takes the first 2048 of
// them (the rest are counted in leftOut), and its header holds the row count
// and the window's title with ", File Name = " and the full path; a pcap or
// pcapng file takes every one, with the timestamps of a file listed in place
// as the file has them. The file replaces an old one only once it is whole
// (see AtomicFile). `progress` gets the rows looked at of the row count.
SaveResult SaveWindowFrames(const CaptureWindow& window, const std::filesystem::path& path, SaveFormat format,
                            SaveWhich which, const ProgressFn& progress = {});
// The ".Net" form of that.
SaveResult SaveCaptureWindow(const CaptureWindow& window, const std::filesystem::path& path,
                             const ProgressFn& progress = {});

// Visits every row of the window in frame order (in place each page of rows
// is built once): its list position, the row (with its mark and display
// flag) and the frame's bytes as Bytes gives them. For whole-window work:
// filtering, sort keys, statistics. `progress` gets the rows visited.
using RowVisitor = std::function<void(int pos, const FrameRow& row, const FrameBytes& bytes)>;
void VisitRows(CaptureWindow& window, const RowVisitor& visit, const ProgressFn& progress = {});

}  // namespace tramlet
