// A pcap or pcapng file listed in place, for a capture window of any size.
//
// One streaming pass (IndexMore, in steps the window runs between events)
// builds an index of the file's frames: where each record starts and its
// length, a few bytes a frame. During that pass every frame also goes
// through a row builder of the window's own (its own copy of the protocol
// tree, so the TFTP entry's moves stay in this window) for the statistics
// tables, and the builder's state is kept at the start of every page of
// rows. A row is then built on demand: its page is rebuilt from the file
// starting from that page's saved state, so the "No.", the time columns and
// the fragment-train texts read exactly as a listing from the start gives
// them. Built pages are cached (a bounded number), so memory stays flat in
// the file's size apart from the index, the list order of a sorted list, and
// one byte of flags (mark, displayed) a row.
//
// The file is read, never loaded whole, and never written: an edit of a
// frame is kept in an overlay that Bytes and Save read. A file truncated
// while open reads as damaged frames (empty bytes and Damaged() set), never
// a crash.
//
// Not thread safe: one window's thread uses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/FrameBytes.h"
#include "decode/FrameRow.h"

namespace tramlet {

class ProtocolTree;
class StatisticsTables;

class FileFrames {
 public:
  // `tree` is copied: rows are built against the copy.
  explicit FileFrames(const ProtocolTree& tree);
  ~FileFrames();
  FileFrames(const FileFrames&) = delete;
  FileFrames& operator=(const FileFrames&) = delete;

  // Opens the file and reads its header. False, with `error` set, when it
  // cannot be opened or is no pcap or pcapng file.
  bool Open(const std::filesystem::path& path, std::string& error);

  // One step of the indexing pass: indexes up to `frames` more frames,
  // updating `stats` with each one's row. Answers what comes next. The pass
  // lists the records that lie whole within the file's size when it was
  // opened: a file that grows meanwhile (a capture still writing it) ends
  // there, even inside a record, and Grew() says so; a file that became
  // shorter is damage.
  enum class Step {
    More,     // call again
    End,      // the whole file is indexed
    Damaged,  // the file ends in damage after the frames indexed (error says how)
  };
  Step IndexMore(int frames, StatisticsTables& stats, std::string& error);
  // Called while the pass passes over a long run of records it does not
  // index (empty ones, other interfaces'), every few thousand, inside one
  // IndexMore step: a window steps its progress bar and lets events run.
  void SetPassOverHook(std::function<void()> hook);
  // How far the pass has come, for the progress bar.
  std::int64_t BytesIndexed() const;
  std::int64_t FileSize() const;
  // What the pass passed over or changed (as an OpenReport counts them).
  long long CutFrames() const;    // frames over 1514 bytes, cut to 1514
  long long EmptyFrames() const;  // records without bytes, not listed
  // Once the pass has ended: the frames of pcapng interfaces that are not
  // Ethernet, passed over, in one text naming the first such link type
  // (the file message the reader gives tramlet-cli); empty when none.
  std::string OtherLinkMessage() const;

  // The window's accessors (see CaptureWindow): the rows indexed so far,
  // by list position.
  int RowCount() const;
  const FrameRow& Row(int pos);
  int FrameIndexAt(int pos) const;
  int MarkAt(int pos) const;
  void SetMarkAt(int pos, int mark);
  bool DisplayedAt(int pos) const;
  void SetDisplayedAt(int pos, bool displayed);
  void Reorder(const std::vector<int>& order);
  FrameBytes Bytes(int frameIndex);
  // The frame's timestamp as the file has it (seconds and microseconds since
  // the epoch); false when it cannot be read.
  bool Moment(int frameIndex, std::int64_t& seconds, std::int64_t& microseconds);
  std::int16_t Length(int frameIndex) const;
  std::span<std::uint8_t> EditableData(int frameIndex);

  // A read found the file shorter or changed since it was indexed.
  bool Damaged() const;
  // The pass ended at the size the file had when opened, which it has
  // outgrown: the frames written after are not listed. (Growth once the
  // pass has ended leaves the listed frames as they are, unseen.) Reads go
  // to the file opened, so a file renamed over its name is not seen either.
  bool Grew() const;

  // Every frame indexed so far in frame order, each page of rows built once:
  // the frame index, its row (with its mark and display flag) and its bytes
  // (an edited frame's edit). `progress` gets the frames visited. The page
  // cache is left as it was.
  using FrameVisitor = std::function<void(int frameIndex, const FrameRow& row, const FrameBytes& bytes)>;
  void Visit(const FrameVisitor& visit, const std::function<void(int done, int total)>& progress = {});

  // The list position of each frame index (empty while the list is in frame
  // order).
  std::vector<int> Positions() const;
  bool Sorted() const;
  // What the window holds for the file: the index, the page checkpoints, the
  // flags, the list order and the cached pages, in bytes.
  std::size_t MemoryBytes() const;

  // Every frame indexed so far, as Visit builds the rows but on `threads`
  // threads at once, each page by a row builder of the thread's own (over
  // its own copy of the protocol tree) from the page's saved state; the
  // window's builder, page cache and flags are left alone, so the window's
  // thread may read rows meanwhile. `visit` is called on every thread: the
  // thread's number (0: the calling one), the frame index and its row (no
  // mark or display flag), a page's frames in order, pages in any order.
  // `progress` is called on the calling thread. While the indexing pass
  // runs, it is Visit on the calling thread.
  using SharedRowVisitor = std::function<void(int thread, int frameIndex, const FrameRow& row)>;
  void VisitOnThreads(int threads, const SharedRowVisitor& visit,
                      const std::function<void(int done, int total)>& progress = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tramlet
