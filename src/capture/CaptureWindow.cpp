/*
 * CaptureWindow keeps its list either in a file-backed list (`file`) or in memory as `rows` and
 * `frames`, and each accessor below asks `file` first and falls back to the in-memory pair. Rows
 * are addressed by list position, while bytes and lengths are addressed by frame index, which
 * FrameIndexAt maps a position to. AddFrameRow grows the in-memory pair as frames arrive.
 * SaveWindowFrames sends the marked, displayed rows through one FrameSink per format. VisitRows
 * walks frames in frame-index order and hands each visitor the frame's list position.
 */
#include "capture/CaptureWindow.h"

#include <limits>

#include "capture/FileFrames.h"
#include "decode/summary/RowBuilder.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"

namespace tramlet {

CaptureWindow::CaptureWindow() = default;
CaptureWindow::~CaptureWindow() = default;
CaptureWindow::CaptureWindow(CaptureWindow&&) noexcept = default;
CaptureWindow& CaptureWindow::operator=(CaptureWindow&&) noexcept = default;

int CaptureWindow::RowCount() const { return file ? file->RowCount() : int(rows.size()); }

// Without a file this counts stored frames, not rows.
int CaptureWindow::FrameCount() const { return file ? file->RowCount() : frames.size(); }

// `pos` is a list position and is not range-checked here, so callers keep 0 <= pos < RowCount().
const FrameRow& CaptureWindow::Row(int pos) const { return file ? file->Row(pos) : rows[std::size_t(pos)]; }

int CaptureWindow::FrameIndexAt(int pos) const {
  return file ? file->FrameIndexAt(pos) : rows[std::size_t(pos)].FrameIndex();
}

int CaptureWindow::MarkAt(int pos) const { return file ? file->MarkAt(pos) : rows[std::size_t(pos)].mark; }

void CaptureWindow::SetMarkAt(int pos, int mark) {
  if (file) {
    file->SetMarkAt(pos, mark);
  } else {
    rows[std::size_t(pos)].mark = mark;
  }
}

bool CaptureWindow::DisplayedAt(int pos) const {
  return file ? file->DisplayedAt(pos) : rows[std::size_t(pos)].displayed;
}

void CaptureWindow::SetDisplayedAt(int pos, bool displayed) {
  if (file) {
    file->SetDisplayedAt(pos, displayed);
  } else {
    rows[std::size_t(pos)].displayed = displayed;
  }
}

// order[i] is the old position of the row that lands at position i, and each named row is moved
// out, so every position should appear once: order {2,0,1} on A,B,C gives C,A,B.
void CaptureWindow::Reorder(const std::vector<int>& order) {
  if (file) {
    file->Reorder(order);
    return;
  }
  std::vector<FrameRow> sorted;
  sorted.reserve(rows.size());
  for (int from : order) sorted.push_back(std::move(rows[std::size_t(from)]));
  rows = std::move(sorted);
}

// Takes a frame index, as FrameIndexAt returns, not a list position.
FrameBytes CaptureWindow::Bytes(int frameIndex) const {
  return file ? file->Bytes(frameIndex) : frames.Bytes(frameIndex);
}

std::int16_t CaptureWindow::Length(int frameIndex) const {
  return file ? file->Length(frameIndex) : frames.Length(frameIndex);
}

std::span<std::uint8_t> CaptureWindow::EditableData(int frameIndex) {
  return file ? file->EditableData(frameIndex) : frames.Data(frameIndex);
}

// The frame is stored first so its index goes into the row. The row is appended, so its position
// is the last one. The builder fills both the row and its facts, and the stats take both. Returns
// the frame index.
int AddFrameRow(CaptureWindow& window, RowBuilder& builder, const FrameSlot& slot) {
  const FrameBytes bytes = slot.bytes();
  const int index = window.frames.Add(bytes.frame());
  FrameRow& row = window.rows.emplace_back();
  RowFacts facts;
  builder.BuildFrameRow(bytes, ReceiveTimeView(slot.time), index, row, facts);
  window.stats.Update(row, facts);
  return index;
}

namespace {

// The frames a save writes, one format each.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool Write(std::span<const std::uint8_t> frame, std::string_view receiveTime, std::int64_t seconds,
                     std::int64_t microseconds) = 0;
  virtual bool Close(std::string& error) = 0;
};

// The net format keeps the formatted receive time only and ignores the seconds and microseconds.
class NetSink : public FrameSink {
 public:
  bool Create(const std::filesystem::path& path, int rowCount, std::string_view title, std::string& error) {
    return writer_.Create(path, rowCount, title, error);
  }
  bool Write(std::span<const std::uint8_t> frame, std::string_view receiveTime, std::int64_t,
             std::int64_t) override {
    return writer_.Write(frame, receiveTime);
  }
  bool Close(std::string& error) override { return writer_.Close(error); }

 private:
  NetFileWriter writer_;
};

// The pcap formats keep seconds and microseconds and ignore the text time.
class PcapSink : public FrameSink {
 public:
  bool Create(const std::filesystem::path& path, CaptureFormat format, std::string& error) {
    return writer_.Create(path, format, error);
  }
  bool Write(std::span<const std::uint8_t> frame, std::string_view, std::int64_t seconds,
             std::int64_t microseconds) override {
    return writer_.Write(frame, seconds, microseconds);
  }
  bool Close(std::string& error) override { return writer_.Close(error); }

 private:
  PcapWriter writer_;
};

}  // namespace

SaveResult SaveWindowFrames(const CaptureWindow& window, const std::filesystem::path& path, SaveFormat format,
                            SaveWhich, const ProgressFn& progress) {
  SaveResult result;
  const int rowCount = window.RowCount();
  std::unique_ptr<FrameSink> sink;
  if (format == SaveFormat::Net) {
    std::error_code ec;
    // The absolute path only feeds the saved title; if it cannot be made, the path as given is
    // used.
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) full = path;
    auto net = std::make_unique<NetSink>();
    if (!net->Create(path, rowCount, SavedTitleCp950(window.title, full.string()), result.error)) {
      result.status = SaveResult::Status::CannotCreate;
      return result;
    }
    sink = std::move(net);
  } else {
    auto pcap = std::make_unique<PcapSink>();
    if (!pcap->Create(path, format == SaveFormat::Pcap ? CaptureFormat::Pcap : CaptureFormat::PcapNg,
                      result.error)) {
      result.status = SaveResult::Status::CannotCreate;
      return result;
    }
    sink = std::move(pcap);
  }
  // A net file holds at most kNetMaxRecords frames; marked rows past that are counted in leftOut
  // while the loop goes on.
  const int limit = format == SaveFormat::Net ? kNetMaxRecords : std::numeric_limits<int>::max();
  bool ok = true;
  char text[kReceiveTimeSize] = {};
  for (int pos = 0; pos < rowCount && ok; ++pos) {
    // Only rows whose mark is exactly 1 and that are displayed are saved.
    if (window.MarkAt(pos) == 1 && window.DisplayedAt(pos)) {
      if (result.records >= limit) {
        ++result.leftOut;
      } else {
        const int k = window.FrameIndexAt(pos);
        std::int64_t seconds = 0, microseconds = 0;
        std::string_view receiveTime;
        // A frame the file no longer holds as it was listed is counted,
        // never written with a made-up time or without its bytes.
        bool readable = true;
        // Backed by a file, the time comes from the file and is formatted here; a false Moment
        // marks the frame unreadable.
        if (window.file) {
          readable = window.file->Moment(k, seconds, microseconds);
          FormatReceiveTime(seconds, microseconds, text);
          receiveTime = std::string_view(text, kReceiveTimeLength);
        } else {
          receiveTime = window.rows[std::size_t(pos)].receiveTime;
          // In memory, the row's text time is the source, parsed into numbers only for pcap
          // formats.
          if (format != SaveFormat::Net) ParseReceiveTime(receiveTime, seconds, microseconds);
        }
        const FrameBytes bytes = readable ? window.Bytes(k) : FrameBytes();
        // Empty bytes count as unreadable only with a file; in memory such a row is skipped
        // without a count.
        if (bytes.length() > 0) {
          ok = sink->Write(bytes.frame(), receiveTime, seconds, microseconds);
          if (ok) ++result.records;
        } else if (window.file) {
          ++result.unreadable;
        }
      }
    }
    // Every row of a short list; every 1024th of a long one.
    if (progress && (rowCount <= 4096 || (pos + 1) % 1024 == 0 || pos + 1 == rowCount))
      progress(pos + 1, rowCount);
  }
  if (ok && result.records == 0 && result.unreadable > 0) {
    // Not one marked frame could be read: an old file of the name is worth
    // more than an empty one (the sink goes without replacing it).
    result.status = SaveResult::Status::Unreadable;
    return result;
  }
  // Close runs even after a failed Write, so the writer can give its reason; either failure makes
  // WriteFailed.
  if (!sink->Close(result.error) || !ok) {
    result.status = SaveResult::Status::WriteFailed;
    if (result.error.empty()) result.error = path.string() + ": the frames could not be written";
  } else if (result.unreadable > 0) {
    result.status = SaveResult::Status::Unreadable;
  } else if (result.records == 0) {
    result.status = SaveResult::Status::NothingMarked;
  }
  return result;
}

SaveResult SaveCaptureWindow(const CaptureWindow& window, const std::filesystem::path& path,
                             const ProgressFn& progress) {
  // The net format with marked rows.
  return SaveWindowFrames(window, path, SaveFormat::Net, SaveWhich::Marked, progress);
}

void VisitRows(CaptureWindow& window, const RowVisitor& visit, const ProgressFn& progress) {
  if (window.file) {
    const std::vector<int> positions = window.file->Positions();
    window.file->Visit(
        [&](int k, const FrameRow& row, const FrameBytes& bytes) {
          // An empty positions list means frame index k is its own list position.
          visit(positions.empty() ? k : positions[std::size_t(k)], row, bytes);
        },
        progress);
    return;
  }
  const int count = int(window.rows.size());
  // List positions by frame index; a frame without a row is not visited.
  std::vector<int> positions(std::size_t(window.frames.size()), -1);
  for (int pos = 0; pos < count; ++pos) {
    const int k = window.rows[std::size_t(pos)].FrameIndex();
    if (k >= 0 && k < window.frames.size()) positions[std::size_t(k)] = pos;
  }
  int done = 0;
  // Visits in frame-index order, not list order. `done` counts visited frames against the row
  // count, reporting every 256th and the last.
  for (int k = 0; k < window.frames.size(); ++k) {
    const int pos = positions[std::size_t(k)];
    if (pos < 0) continue;
    visit(pos, window.rows[std::size_t(pos)], window.frames.Bytes(k));
    if (progress && (++done % 256 == 0 || done == count)) progress(done, count);
  }
}

}  // namespace tramlet
