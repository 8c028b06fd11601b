#include "capture/CaptureWindow.h"

#include "decode/summary/RowBuilder.h"
#include "files/NetFile.h"

namespace tramlet {

int AddFrameRow(CaptureWindow& window, RowBuilder& builder, const FrameSlot& slot) {
  const FrameBytes bytes = slot.bytes();
  const int index = window.frames.Add(bytes.frame());
  FrameRow& row = window.rows.emplace_back();
  RowFacts facts;
  builder.BuildFrameRow(bytes, ReceiveTimeView(slot.time), index, row, facts);
  window.stats.Update(row, facts);
  return index;
}

SaveResult SaveCaptureWindow(const CaptureWindow& window, const std::filesystem::path& path,
                             const ProgressFn& progress) {
  SaveResult result;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) full = path;
  const int rowCount = int(window.rows.size());
  NetFileWriter writer;
  if (!writer.Create(path, rowCount, SavedTitleCp950(window.title, full.string()), result.error)) {
    result.status = SaveResult::Status::CannotCreate;
    return result;
  }
  for (int i = 0; i < rowCount && i < kNetMaxRecords; ++i) {
    const FrameRow& row = window.rows[std::size_t(i)];
    const int k = row.FrameIndex();
    if (row.mark == 1 && row.displayed && k >= 0 && k < window.frames.size()) {
      auto data = window.frames.Data(k).first(std::size_t(window.frames.Length(k)));
      writer.Write(data, row.receiveTime);
    }
    if (progress) progress(i + 1, rowCount);
  }
  result.records = writer.Written();
  if (!writer.Close(result.error)) {
    result.status = SaveResult::Status::WriteFailed;
  } else if (result.records == 0) {
    result.status = SaveResult::Status::NothingMarked;
  }
  return result;
}

}  // namespace tramlet
