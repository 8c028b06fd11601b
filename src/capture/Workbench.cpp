#include "capture/Workbench.h"

#include <optional>
#include <system_error>

#if __has_include("decode/summary/PortMap.h")
#include "decode/summary/PortMap.h"
#define TRAMLET_HAVE_PORT_MAP 1
#endif
#include "common/Text.h"
#include "files/NetFile.h"
#include "files/PcapFile.h"

namespace tramlet {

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
#ifdef TRAMLET_HAVE_PORT_MAP
  LoadPortMap(tree_, "Config");
#endif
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
  return OpenStatus::Opened;
}

SaveResult Workbench::Save(const CaptureWindow& window, std::string_view chosenName,
                           const ProgressFn& progress) {
  return SaveCaptureWindow(window, NetFileName(chosenName), progress);
}

}  // namespace tramlet
