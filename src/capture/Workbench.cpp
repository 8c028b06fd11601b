#include "capture/Workbench.h"

#include <cstring>
#include <optional>
#include <system_error>

#include "decode/summary/PortMap.h"
#include "common/Text.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"

namespace tramlet {

std::vector<std::string> OpenReportMessages(const OpenReport& report) {
  std::vector<std::string> out;
  if (report.skipped > 0)
    out.push_back(std::to_string(report.skipped) +
                  " corrupt record(s) skipped (frame length not within 1..1514)");
  if (report.cutFrames > 0)
    out.push_back(std::to_string(report.cutFrames) + " frame(s) longer than 1514 bytes cut to 1514 bytes");
  if (report.emptyFrames > 0)
    out.push_back(std::to_string(report.emptyFrames) + " empty frame(s) skipped");
  if (report.leftOut > 0)
    out.push_back(std::to_string(report.leftOut) + " frame(s) after the first 2048 not listed");
  if (!report.fileError.empty()) out.push_back(report.fileError);
  return out;
}

Workbench::Workbench() : store_(std::make_unique<CaptureStore>()), builder_(tree_) {}

bool Workbench::Start(std::string& error) {
  warnings_.clear();
  std::error_code ec;
  const std::filesystem::path folder = "Protocol";
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    error = std::string(kProtocolFolderMissing) + cwd.string();
    return false;
  }
  ProtocolTree::FolderResult loaded = tree_.LoadProtocolFolder(std::filesystem::absolute(folder, ec));
  for (const auto& p : loaded.notOpened)
    warnings_.push_back(p.string() + ": " + std::string(TrimRight(kProtocolFileNotOpened)));
  LoadPortMap(tree_, "Config");
  return true;
}

Workbench::OpenStatus Workbench::Open(const std::filesystem::path& path, CaptureWindow& window,
                                      OpenReport& report, std::string& error,
                                      const ProgressFn& progress) {
  report = OpenReport{};
  builder_.ResetFragments();
  builder_.ResetTimes();
  std::optional<CaptureFormat> format = SniffCaptureFormat(path);
  if (!format) {
    NetFileReader probe;
    probe.Open(path, error);  // for the reason
    return OpenStatus::CannotOpen;
  }
  if (*format == CaptureFormat::Net) return OpenNet(path, window, report, error, progress);
  return OpenPcap(path, window, report, error, progress);
}

Workbench::OpenStatus Workbench::OpenNet(const std::filesystem::path& path, CaptureWindow& window,
                                         OpenReport& report, std::string& error,
                                         const ProgressFn& progress) {
  NetFileReader reader;
  switch (reader.Open(path, error)) {
    case NetFileReader::Status::Ok: break;
    case NetFileReader::Status::CannotOpen: return OpenStatus::CannotOpen;
    case NetFileReader::Status::ShortHeader: return OpenStatus::NotACaptureFile;
  }
  window.title = reader.Title();
  return Load(reader, window, report, progress);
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
    store_->LoadSlot(slot, record.area, record.length, record.time);
    AddFrameRow(window, builder_, store_->Slot(slot));
    ++slot;
    if (progress) progress(slot, limit);
  }
  report.skipped = reader.Skipped();
  return OpenStatus::Opened;
}

Workbench::OpenStatus Workbench::OpenPcap(const std::filesystem::path& path, CaptureWindow& window,
                                          OpenReport& report, std::string& error,
                                          const ProgressFn& progress) {
  PcapReader reader;
  if (!reader.Open(path, error)) return OpenStatus::NotACaptureFile;
  window.title = path.filename().string();
  return Load(reader, window, report, error, progress);
}

Workbench::OpenStatus Workbench::Load(PcapReader& reader, CaptureWindow& window, OpenReport& report,
                                      std::string& error, const ProgressFn& progress) {
  builder_.ResetFragments();
  builder_.ResetTimes();
  PcapFrame frame;
  char time[kReceiveTimeSize] = {};
  int slot = 0;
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
    if (slot == kCaptureRingSize) {
      ++report.leftOut;
      continue;
    }
    FormatReceiveTime(frame.seconds, frame.microseconds, time);
    store_->LoadSlot(slot, frame.bytes, std::int16_t(frame.bytes.size()), time);
    AddFrameRow(window, builder_, store_->Slot(slot));
    ++slot;
    if (progress) progress(slot, 0);
  }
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
    builder_.BuildFrameRow(slot->bytes(), std::string_view(slot->time.data(), kReceiveTimeLength), index,
                           row, facts);
    sink(row, facts);
  }
  report.cutFrames = reader.CutFrames();
  report.emptyFrames = reader.EmptyFrames();
  return status;
}

SaveResult Workbench::Save(const CaptureWindow& window, std::string_view chosenName,
                           const ProgressFn& progress) {
  return SaveCaptureWindow(window, NetFileName(chosenName), progress);
}

}  // namespace tramlet
