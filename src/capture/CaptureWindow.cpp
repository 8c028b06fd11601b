#include "capture/CaptureWindow.h"

#include "capture/FileFrames.h"
#include "decode/summary/RowBuilder.h"
#include "files/NetFile.h"

namespace tramlet {

CaptureWindow::CaptureWindow() = default;
CaptureWindow::~CaptureWindow() = default;
CaptureWindow::CaptureWindow(CaptureWindow&&) noexcept = default;
CaptureWindow& CaptureWindow::operator=(CaptureWindow&&) noexcept = default;

int CaptureWindow::RowCount() const { return file ? file->RowCount() : int(rows.size()); }

int CaptureWindow::FrameCount() const { return file ? file->RowCount() : frames.size(); }

const FrameRow& CaptureWindow::Row(int pos) const {
  return file ? file->Row(pos) : rows[std::size_t(pos)];
}

int CaptureWindow::FrameIndexAt(int pos) const {
  return file ? file->FrameIndexAt(pos) : rows[std::size_t(pos)].FrameIndex();
}

int CaptureWindow::MarkAt(int pos) const {
  return file ? file->MarkAt(pos) : rows[std::size_t(pos)].mark;
}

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

FrameBytes CaptureWindow::Bytes(int frameIndex) const {
  return file ? file->Bytes(frameIndex) : frames.Bytes(frameIndex);
}

std::int16_t CaptureWindow::Length(int frameIndex) const {
  return file ? file->Length(frameIndex) : frames.Length(frameIndex);
}

std::span<std::uint8_t> CaptureWindow::EditableData(int frameIndex) {
  return file ? file->EditableData(frameIndex) : frames.Data(frameIndex);
}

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
