#include "capture/FileFrames.h"

#include "files/ProtocolTree.h"
#include "stats/StatisticsTables.h"

namespace tramlet {

// Placeholder until the index lands: a file that lists nothing.
struct FileFrames::Impl {
  FrameRow row;
};

FileFrames::FileFrames(const ProtocolTree&) : impl_(std::make_unique<Impl>()) {}
FileFrames::~FileFrames() = default;
bool FileFrames::Open(const std::filesystem::path&, std::string& error) {
  error = "not yet";
  return false;
}
FileFrames::Step FileFrames::IndexMore(int, StatisticsTables&, std::string&) { return Step::End; }
std::int64_t FileFrames::BytesIndexed() const { return 0; }
std::int64_t FileFrames::FileSize() const { return 0; }
long long FileFrames::CutFrames() const { return 0; }
long long FileFrames::EmptyFrames() const { return 0; }
int FileFrames::RowCount() const { return 0; }
const FrameRow& FileFrames::Row(int) { return impl_->row; }
int FileFrames::FrameIndexAt(int pos) const { return pos; }
int FileFrames::MarkAt(int) const { return 0; }
void FileFrames::SetMarkAt(int, int) {}
bool FileFrames::DisplayedAt(int) const { return true; }
void FileFrames::SetDisplayedAt(int, bool) {}
void FileFrames::Reorder(const std::vector<int>&) {}
FrameBytes FileFrames::Bytes(int) { return {}; }
std::int16_t FileFrames::Length(int) const { return 0; }
std::span<std::uint8_t> FileFrames::EditableData(int) { return {}; }
bool FileFrames::Damaged() const { return false; }

}  // namespace tramlet
