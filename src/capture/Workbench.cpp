/*
 * Opens capture files into a CaptureWindow. Net files are read record by record into store slots,
 * each getting a row. Pcap and pcapng files are indexed in place through FileFrames in steps, with
 * progress in file bytes. When only PcapReader can read a file, its first kCaptureRingSize frames
 * are loaded into memory instead. StreamPcap hands each frame's row to a sink without keeping the
 * frame. Each pass resets the builder's fragment and time state first. OpenReport counts what was
 * passed over, and OpenReportMessages and ReportReasons turn it into text.
 */
#include "capture/Workbench.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "capture/FileFrames.h"
#include "decode/summary/PortMap.h"
#include "common/Text.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"

namespace tramlet {

// Messages come in a fixed order, one for each count that is above zero. The result is empty when
// nothing was passed over.
std::vector<std::string> OpenReportMessages(const OpenReport& report) {
  std::vector<std::string> out;
  if (report.skipped > 0)
    out.push_back(std::to_string(report.skipped) +
                  " corrupt record(s) skipped (frame length not within 1..1514)");
  if (report.cutFrames > 0)
    out.push_back(std::to_string(report.cutFrames) + " frame(s) longer than 1514 bytes cut to 1514 bytes");
  if (report.emptyFrames > 0) out.push_back(std::to_string(report.emptyFrames) + " empty frame(s) skipped");
  if (report.leftOut > 0)
    out.push_back(std::to_string(report.leftOut) + " frame(s) after the first 2048 not listed");
  if (!report.fileError.empty()) out.push_back(report.fileError);
  if (report.grew)
    out.push_back(
        "the file grew while it was read: the frames written after it was opened are not listed (Reopen to "
        "list them)");
  return out;
}

namespace {

// ": what was passed over; ..." to end a message, or nothing.
std::string ReportReasons(const OpenReport& report) {
  std::string out;
  // The first message is led by ": " and each later one by "; ", so two messages A and B give ":
  // A; B".
  for (const std::string& m : OpenReportMessages(report)) out += (out.empty() ? ": " : "; ") + m;
  return out;
}

// Progress of a pcap or pcapng file in kilobytes (or larger units, so that
// the total fits an int).
class FileProgress {
 public:
  FileProgress(const PcapReader& reader, const ProgressFn& progress) : reader_(reader), progress_(progress) {
    while (reader.FileSize() / unit_ > std::uint64_t(std::numeric_limits<int>::max())) unit_ *= 2;
  }
  void Report() const {
    if (!progress_) return;
    const std::uint64_t total = reader_.FileSize() / unit_;
    // The position is capped at the total, so the reported progress never passes 100%.
    progress_(int(std::min(reader_.Position() / unit_, total)), int(total));
  }

 private:
  const PcapReader& reader_;
  // Only a reference is held, so the FileProgress must not outlive the caller's progress function.
  const ProgressFn& progress_;
  std::uint64_t unit_ = 1024;
};

}  // namespace

Workbench::Workbench() : store_(std::make_unique<CaptureStore>()), builder_(tree_) {}

bool Workbench::Start(std::string& error) {
  warnings_.clear();
  std::error_code ec;
  const std::filesystem::path folder = "Protocol";
  // The folder is looked up relative to the current directory, and that directory is named in the
  // error.
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    error = std::string(kProtocolFolderMissing) + cwd.string();
    return false;
  }
  ProtocolTree::FolderResult loaded = tree_.LoadProtocolFolder(std::filesystem::absolute(folder, ec));
  // Files that could not be opened become warnings; Start still succeeds.
  for (const auto& p : loaded.notOpened)
    warnings_.push_back(p.string() + ": " + std::string(TrimRight(kProtocolFileNotOpened)));
  LoadPortMap(tree_, "Config");
  return true;
}

Workbench::OpenStatus Workbench::Open(const std::filesystem::path& path, CaptureWindow& window,
                                      OpenReport& report, std::string& error, const ProgressFn& progress) {
  report = OpenReport{};
  builder_.ResetFragments();
  builder_.ResetTimes();
  std::optional<CaptureFormat> format = SniffCaptureFormat(path);
  // With no recognised format, a NetFileReader is opened only so that it writes its reason into
  // error.
  if (!format) {
    NetFileReader probe;
    probe.Open(path, error);  // for the reason
    return OpenStatus::CannotOpen;
  }
  if (*format == CaptureFormat::Net) return OpenNet(path, window, report, error, progress);
  const OpenStatus status = OpenPcap(path, window, report, error, progress);
  // A pcap window is kept only when it lists rows. An error status is returned as it came, and an
  // opened but empty file becomes Empty, with the reasons appended.
  if (status == OpenStatus::Opened && window.RowCount() > 0) return status;
  window.file.reset();  // nothing listed: no window of it
  if (status != OpenStatus::Opened) return status;
  error = path.string() + ": the file holds no frames" + ReportReasons(report);
  return OpenStatus::Empty;
}

Workbench::OpenStatus Workbench::OpenNet(const std::filesystem::path& path, CaptureWindow& window,
                                         OpenReport& report, std::string& error, const ProgressFn& progress) {
  NetFileReader reader;
  switch (reader.Open(path, error)) {
    case NetFileReader::Status::Ok: break;
    case NetFileReader::Status::CannotOpen: return OpenStatus::CannotOpen;
    case NetFileReader::Status::ShortHeader: return OpenStatus::NotACaptureFile;
  }
  window.title = reader.Title();
  const OpenStatus status = Load(reader, window, report, progress);
  // A failure, or a window with rows, needs no further explanation.
  if (status != OpenStatus::Opened || !window.rows.empty()) return status;
  // Nothing to list: an empty window would not say why.
  if (reader.RowCount() <= 0) {
    // A saved window has rows; a header that lists none (an all-zero
    // file) is not a capture file's.
    error = path.string() + ": not a capture file (its header lists no rows)";
    return OpenStatus::NotACaptureFile;
  }
  if (report.skipped > 0) {
    error = path.string() + ": no frame could be read" + ReportReasons(report);
    return OpenStatus::Corrupt;
  }
  error = path.string() + ": the file holds no frames";
  return OpenStatus::Empty;
}

Workbench::OpenStatus Workbench::Load(NetFileReader& reader, CaptureWindow& window, OpenReport& report,
                                      const ProgressFn& progress) {
  builder_.ResetFragments();
  builder_.ResetTimes();
  const int limit = reader.RecordLimit();
  window.frames.Reserve(limit);
  window.rows.reserve(std::size_t(limit));
  NetRecord record;
  int slot = 0;
  while (reader.Next(record)) {
    // Records fill the store slots from 0 upward, in read order, each followed by its row.
    store_->LoadSlot(slot, record.area, record.length, record.time);
    AddFrameRow(window, builder_, store_->Slot(slot));
    ++slot;
    if (progress) progress(reader.RecordsRead(), limit);
  }
  report.skipped = reader.Skipped();
  return OpenStatus::Opened;
}

Workbench::OpenStatus Workbench::OpenPcap(const std::filesystem::path& path, CaptureWindow& window,
                                          OpenReport& report, std::string& error,
                                          const ProgressFn& progress) {
  const OpenStatus opened = OpenInPlace(path, window, report, error, progress);
  // A null window.file means OpenInPlace fell back to the in-memory load, which has already filled
  // the window.
  if (opened != OpenStatus::Opened || !window.file) return opened;
  FileFrames& file = *window.file;
  // Progress in kilobytes (or larger units, so that the total fits an int).
  std::int64_t unit = 1024;
  while (file.FileSize() / unit > std::numeric_limits<int>::max()) unit *= 2;
  const int total = int(file.FileSize() / unit);
  const auto showProgress = [&] {
    if (progress) progress(int(std::min<std::int64_t>(file.BytesIndexed() / unit, total)), total);
  };
  // A long run of empty records is passed over inside one step.
  file.SetPassOverHook(showProgress);
  constexpr int kStep = 4096;
  for (;;) {
    std::string damage;
    const FileFrames::Step step = file.IndexMore(kStep, window.stats, damage);
    showProgress();
    // More means the file has more to index, so indexing continues 4096 frames at a time.
    if (step == FileFrames::Step::More) continue;
    if (step == FileFrames::Step::Damaged) {
      // Keep what was read before the damage; the caller says so.
      if (file.RowCount() == 0) {
        error = damage;
        report.cutFrames = file.CutFrames();
        report.emptyFrames = file.EmptyFrames();
        return OpenStatus::Corrupt;
      }
      report.fileError = damage;
    }
    break;
  }
  // The hook's lambda refers to this call's locals (unit, total), so it has to be cleared before
  // they go out of scope.
  file.SetPassOverHook({});
  report.cutFrames = file.CutFrames();
  report.emptyFrames = file.EmptyFrames();
  report.grew = file.Grew();
  return OpenStatus::Opened;
}

// The same as the full overload, with the report discarded and no progress.
Workbench::OpenStatus Workbench::OpenInPlace(const std::filesystem::path& path, CaptureWindow& window,
                                             std::string& error) {
  OpenReport report;
  return OpenInPlace(path, window, report, error);
}

Workbench::OpenStatus Workbench::OpenInPlace(const std::filesystem::path& path, CaptureWindow& window,
                                             OpenReport& report, std::string& error,
                                             const ProgressFn& progress) {
  auto file = std::make_unique<FileFrames>(tree_);
  if (!file->Open(path, error)) {
    PcapReader reader;
    std::string why;
    if (!reader.Open(path, why)) return OpenStatus::NotACaptureFile;
    if (reader.Layout()) return OpenStatus::CannotOpen;  // the file could not be read a second time
    // A form only libpcap reads: its first 2048 frames, in memory.
    error.clear();
    window.title = path.filename().string();
    return Load(reader, window, report, error, progress);
  }
  // A window reused from an earlier file loses its frames, rows and statistics before it takes the
  // new file.
  window.frames.clear();
  window.rows.clear();
  window.stats = StatisticsTables();
  window.title = path.filename().string();
  window.file = std::move(file);
  return OpenStatus::Opened;
}

Workbench::OpenStatus Workbench::Load(PcapReader& reader, CaptureWindow& window, OpenReport& report,
                                      std::string& error, const ProgressFn& progress) {
  builder_.ResetFragments();
  builder_.ResetTimes();
  PcapFrame frame;
  char time[kReceiveTimeSize] = {};
  int slot = 0;
  // Progress by the file's bytes: the frames past the first 2048 are read
  // (and counted) too, and a damaged file may hold millions of empty records.
  const FileProgress fileProgress(reader, progress);
  // The hook is installed only when there is a progress function to call.
  if (progress) reader.SetPassOverHook([&fileProgress] { fileProgress.Report(); });
  // The hook goes with this call, however it ends.
  const std::unique_ptr<PcapReader, void (*)(PcapReader*)> unhook(
      &reader, [](PcapReader* r) { r->SetPassOverHook({}); });
  for (;;) {
    PcapReader::Result r = reader.Next(frame, report.fileError);
    if (r == PcapReader::Result::End) break;
    if (r == PcapReader::Result::Error) {
      // Keep what was read before the damage; the caller says so.
      if (slot == 0) {
        error = report.fileError;
        return OpenStatus::Corrupt;
      }
      break;
    }
    // Once every ring slot is filled, later frames are still read but only counted in leftOut.
    // Progress is reported every kPassOverStep of them.
    if (slot == kCaptureRingSize) {
      if (++report.leftOut % PcapReader::kPassOverStep == 0) fileProgress.Report();
      continue;
    }
    FormatReceiveTime(frame.seconds, frame.microseconds, time);
    store_->LoadSlot(slot, frame.bytes, std::int16_t(frame.bytes.size()), time);
    AddFrameRow(window, builder_, store_->Slot(slot));
    ++slot;
    fileProgress.Report();
  }
  fileProgress.Report();
  report.cutFrames = reader.CutFrames();
  report.emptyFrames = reader.EmptyFrames();
  return OpenStatus::Opened;
}

Workbench::OpenStatus Workbench::StreamPcap(const std::filesystem::path& path, const RowSink& sink,
                                            OpenReport& report, std::string& error) {
  report = OpenReport{};
  PcapReader reader;
  if (!reader.Open(path, error)) return OpenStatus::NotACaptureFile;
  builder_.ResetFragments();
  builder_.ResetTimes();
  // One slot, one row, one set of facts for the whole file: the builder
  // reuses their strings, so listing allocates nothing per frame.
  auto slot = std::make_unique<FrameSlot>();
  FrameRow row;
  RowFacts facts;
  PcapFrame frame;
  int previousLength = 0;
  OpenStatus status = OpenStatus::Opened;
  // Every frame read counts, from 0, and its count is passed on as the row index.
  for (int index = 0;; ++index) {
    PcapReader::Result r = reader.Next(frame, error);
    if (r == PcapReader::Result::End) break;
    if (r == PcapReader::Result::Error) {
      status = OpenStatus::Corrupt;
      break;
    }
    const int n = int(frame.bytes.size());
    std::memcpy(slot->data.data(), frame.bytes.data(), std::size_t(n));
    // Bytes past a short frame read as zeros, as in a store slot.
    if (previousLength > n) std::memset(slot->data.data() + n, 0, std::size_t(previousLength - n));
    previousLength = n;
    slot->length = std::int16_t(n);
    FormatReceiveTime(frame.seconds, frame.microseconds, slot->time.data());
    builder_.BuildFrameRow(slot->bytes(), std::string_view(slot->time.data(), kReceiveTimeLength), index, row,
                           facts);
    // streamedFrame_ points into the slot only while the sink runs; it is cleared after the loop
    // because the slot is freed on return.
    streamedFrame_ = slot->bytes();
    // Microseconds since the epoch: the seconds times a million, plus the microseconds.
    streamedTimestamp_ = frame.seconds * 1000000 + frame.microseconds;
    sink(row, facts);
  }
  streamedFrame_ = {};
  report.cutFrames = reader.CutFrames();
  report.emptyFrames = reader.EmptyFrames();
  return status;
}

SaveResult Workbench::Save(const CaptureWindow& window, std::string_view chosenName,
                           const ProgressFn& progress) {
  // The chosen name goes through NetFileName before the window is saved.
  return SaveCaptureWindow(window, NetFileName(chosenName), progress);
}

SaveResult Workbench::Save(const CaptureWindow& window, const std::filesystem::path& path, SaveFormat format,
                           SaveWhich which, const ProgressFn& progress) {
  return SaveWindowFrames(window, path, format, which, progress);
}

}  // namespace tramlet
