#include "capture/FileFrames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/RegularFile.h"
#include "decode/summary/RowBuilder.h"
#include "files/PcapFile.h"
#include "files/ProtocolTree.h"
#include "frames/CapturedFrame.h"
#include "stats/StatisticsTables.h"

namespace tramlet {
namespace {

// Rows are built, cached and checkpointed a page at a time.
constexpr int kPageFrames = 256;
constexpr std::size_t kCachedPages = 64;
// A page whose records span more than this (huge pcapng blocks of which only
// 1514 bytes a frame count) is read frame by frame instead of at once.
constexpr std::uint64_t kPageReadLimit = 8u << 20;

// One frame of the index in 8 bytes: the file offset of its record or block
// (40 bits: files up to 1 TB), its length after the cut to 1514 (11 bits) and
// its pcapng interface (13 bits).
constexpr int kLengthBits = 11, kInterfaceBits = 13;
constexpr std::uint64_t kMaxOffset = (std::uint64_t(1) << (64 - kLengthBits - kInterfaceBits)) - 1;
constexpr int kMaxInterface = (1 << kInterfaceBits) - 1;

std::uint64_t Pack(std::uint64_t offset, int length, int interface) {
  return offset << (kLengthBits + kInterfaceBits) | std::uint64_t(length) << kInterfaceBits |
         std::uint64_t(interface);
}
std::uint64_t OffsetOf(std::uint64_t e) { return e >> (kLengthBits + kInterfaceBits); }
int LengthOf(std::uint64_t e) { return int(e >> kInterfaceBits & ((1u << kLengthBits) - 1)); }
int InterfaceOf(std::uint64_t e) { return int(e & kMaxInterface); }

// A row's flags: the save mark in the low bits, the display filter's verdict
// in the top one (set: hidden).
constexpr std::uint8_t kHidden = 0x80;
constexpr std::uint8_t kMarkBits = 0x7F;

// Reads `n` bytes at `offset`; the count read (short at the file's end), -1
// on an error.
long long ReadAt(int fd, std::uint8_t* to, std::size_t n, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, to + got, n - got, off_t(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += std::size_t(r);
  }
  return (long long)got;
}

}  // namespace

struct FileFrames::Impl {
  explicit Impl(const ProtocolTree& definitions) : builder(tree) {
    CopyProtocolTree(definitions, tree);
    builder.ResetFragments();
    builder.ResetTimes();
    passState = builder.SaveState();
  }
  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  struct PageStart {
    RowBuilderState state;  // the builder's state before the page's first row
    std::uint64_t end = 0;  // just past the page's last record
  };
  struct CachedPage {
    int page = -1;
    int built = 0;  // rows built (the last page grows while the pass runs)
    std::uint64_t used = 0;
    std::vector<FrameRow> rows;
  };
  struct Edit {
    std::vector<std::uint8_t> block;
    std::int16_t length = 0;
    // The frame's timestamp when the edit was made: a save keeps it even
    // once the file no longer holds the frame.
    bool timed = false;
    std::int64_t seconds = 0, microseconds = 0;
  };

  // Builds the rows of frames [first, last) of page `page`, handing each to
  // `done(frameIndex, row, facts, bytes)` with the bytes it was built from.
  template <class Done>
  void BuildPage(int page, int count, FrameRow& row, Done&& done);
  // The file's bytes of frame k into `slot` (zeros after them); false when
  // they cannot be read as indexed.
  bool ReadFrame(int k, std::span<const std::uint8_t> record, PcapFrame& frame);
  void LoadSlot(std::span<const std::uint8_t> bytes);
  FrameBytes SlotBytes() const { return FrameBytes(slot, slotLength); }
  int FramesInPage(int page) const { return std::min(kPageFrames, int(index.size()) - page * kPageFrames); }
  CachedPage& Page(int page);
  int FrameAt(int pos) const { return order.empty() ? pos : order[std::size_t(pos)]; }

  ProtocolTree tree;
  RowBuilder builder;
  RowBuilderState passState;
  PcapReader reader;
  int fd = -1;
  std::filesystem::path path;
  std::string name;

  std::vector<std::uint64_t> index;
  std::vector<PageStart> pages;
  std::vector<std::uint8_t> flags;  // by frame index
  std::vector<int> order;           // list position -> frame index; empty: frame order
  std::vector<CachedPage> cache;
  std::uint64_t useClock = 0;
  std::unordered_map<int, Edit> edits;

  // The frame being built or read: as a store slot holds it.
  std::array<std::uint8_t, kFrameDataAreaSize> slot{};
  int slotLength = 0;
  std::vector<std::uint8_t> pageBytes;
  std::array<std::uint8_t, PcapReader::kRecordAgainBytes> recordBytes{};
  std::array<char, kReceiveTimeSize> time{};

  FrameRow scratchRow;
  RowFacts facts;
  FrameRow emptyRow;
  bool passEnded = false;
  bool damaged = false;
  bool grew = false;
};

void FileFrames::Impl::LoadSlot(std::span<const std::uint8_t> bytes) {
  const int n = int(std::min<std::size_t>(bytes.size(), kMaxFrameLength));
  if (n > 0) std::memcpy(slot.data(), bytes.data(), std::size_t(n));
  if (slotLength > n) std::memset(slot.data() + n, 0, std::size_t(slotLength - n));
  slotLength = n;
}

bool FileFrames::Impl::ReadFrame(int k, std::span<const std::uint8_t> record, PcapFrame& frame) {
  const std::uint64_t e = index[std::size_t(k)];
  const PcapRecordLayout* layout = reader.Layout();
  if (!layout || !PcapReader::ReadRecordAgain(*layout, InterfaceOf(e), record, frame) ||
      int(frame.bytes.size()) != LengthOf(e)) {
    damaged = true;
    return false;
  }
  return true;
}

template <class Done>
void FileFrames::Impl::BuildPage(int page, int count, FrameRow& row, Done&& done) {
  const int first = page * kPageFrames;
  const std::uint64_t start = OffsetOf(index[std::size_t(first)]);
  const std::uint64_t end = pages[std::size_t(page)].end;
  const bool whole = end > start && end - start <= kPageReadLimit;
  bool pageRead = false;
  if (whole) {
    pageBytes.resize(std::size_t(end - start));
    const long long got = ReadAt(fd, pageBytes.data(), pageBytes.size(), start);
    if (got < 0) {
      damaged = true;
    } else {
      pageBytes.resize(std::size_t(got));
      pageRead = true;
    }
  }
  builder.RestoreState(pages[std::size_t(page)].state);
  PcapFrame frame;
  for (int i = 0; i < count; ++i) {
    const int k = first + i;
    const std::uint64_t at = OffsetOf(index[std::size_t(k)]);
    std::span<const std::uint8_t> record;
    if (pageRead) {
      record = at - start <= pageBytes.size()
                   ? std::span<const std::uint8_t>(pageBytes).subspan(std::size_t(at - start))
                   : std::span<const std::uint8_t>();
    } else if (!whole) {
      const long long got = ReadAt(fd, recordBytes.data(), recordBytes.size(), at);
      if (got > 0) record = std::span<const std::uint8_t>(recordBytes.data(), std::size_t(got));
    }
    bool read = ReadFrame(k, record, frame);
    if (read) {
      LoadSlot(frame.bytes);
      FormatReceiveTime(frame.seconds, frame.microseconds, time.data());
    } else {
      LoadSlot({});
    }
    const std::string_view when =
        read ? std::string_view(time.data(), kReceiveTimeLength) : std::string_view();
    builder.BuildFrameRow(SlotBytes(), when, k, row, facts);
    done(k, row, facts, SlotBytes());
  }
}

FileFrames::Impl::CachedPage& FileFrames::Impl::Page(int page) {
  const int count = FramesInPage(page);
  CachedPage* hit = nullptr;
  for (CachedPage& c : cache)
    if (c.page == page) hit = &c;
  if (hit && hit->built == count) {
    hit->used = ++useClock;
    return *hit;
  }
  if (!hit) {
    if (cache.size() < kCachedPages) {
      hit = &cache.emplace_back();
    } else {
      hit = &*std::min_element(cache.begin(), cache.end(),
                               [](const CachedPage& a, const CachedPage& b) { return a.used < b.used; });
    }
  }
  hit->page = page;
  hit->used = ++useClock;
  hit->rows.resize(std::size_t(count));
  BuildPage(page, count, scratchRow, [&](int k, const FrameRow& row, const RowFacts&, const FrameBytes&) {
    hit->rows[std::size_t(k - page * kPageFrames)] = row;
  });
  hit->built = count;
  return *hit;
}

// ---- the file and the pass ---------------------------------------------------

FileFrames::FileFrames(const ProtocolTree& tree) : impl_(std::make_unique<Impl>(tree)) {}
FileFrames::~FileFrames() = default;

bool FileFrames::Open(const std::filesystem::path& path, std::string& error) {
  Impl& m = *impl_;
  RegularFile opened = OpenRegularFile(path);
  if (!opened.file) {
    error = std::move(opened.error);
    return false;
  }
  const int fd = ::fcntl(fileno(opened.file.get()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  if (m.fd >= 0) ::close(m.fd);
  m.fd = fd;
  if (!m.reader.Open(opened.file.release(), path.string(), error)) return false;
  if (!m.reader.Layout()) {
    error = path.string() + ": a pcap file of a form that is read from the start only";
    return false;
  }
  m.path = path;
  m.name = path.string();
  return true;
}

FileFrames::Step FileFrames::IndexMore(int frames, StatisticsTables& stats, std::string& error) {
  Impl& m = *impl_;
  if (m.passEnded || m.fd < 0) return Step::End;
  m.builder.RestoreState(m.passState);
  // The pass lists the records that lie whole within the file as it was
  // when opened. A file still being written (a capture writing it) may have
  // grown since, maybe in the middle of a record: the records after that
  // size are not listed, and not taken for damage either.
  const std::uint64_t openSize = m.reader.FileSize();
  PcapFrame frame;
  Step step = Step::More;
  for (int i = 0; i < frames; ++i) {
    const PcapReader::Result r = m.reader.Next(frame, error);
    if (r == PcapReader::Result::End) {
      step = Step::End;
      // The file ended before the size it had: it was cut short meanwhile.
      if (const std::uint64_t at = m.reader.Position(); at < openSize) {
        error = m.name + ": the file was cut short while it was read (" + std::to_string(at) + " of " +
                std::to_string(openSize) + " bytes)";
        step = Step::Damaged;
      }
      break;
    }
    if (r == PcapReader::Result::Error) {
      step = Step::Damaged;
      if (m.reader.EndedInsideRecord()) {
        // The reader stopped at the end of the file as it then was, inside
        // a record. Past the size at open, and with the file longer than
        // that size, it is a record still being written.
        const std::uint64_t seen = m.reader.Position();
        struct stat now {};
        const std::uint64_t size =
            ::fstat(m.fd, &now) == 0 && now.st_size > 0 ? std::uint64_t(now.st_size) : 0;
        if (openSize > 0 && seen >= openSize && std::max(seen, size) > openSize) {
          m.grew = true;
          error.clear();
          step = Step::End;
        } else if (seen >= openSize) {
          error += " (the file ends inside a frame: it was cut short, or is still being written)";
        }
      }
      break;
    }
    if (openSize > 0 && m.reader.RecordEnd() > openSize) {
      m.grew = true;  // a record written after the file was opened
      step = Step::End;
      break;
    }
    const std::uint64_t offset = m.reader.RecordOffset();
    const int interface = m.reader.RecordInterface();
    if (offset > kMaxOffset || interface > kMaxInterface || m.index.size() >= std::size_t(INT_MAX)) {
      error = m.name + ": the frames past " + std::to_string(m.index.size()) + " cannot be listed";
      step = Step::Damaged;
      break;
    }
    const int k = int(m.index.size());
    if (k % kPageFrames == 0) m.pages.push_back({m.builder.SaveState(), 0});
    m.index.push_back(Pack(offset, int(frame.bytes.size()), interface));
    m.flags.push_back(0);
    m.pages.back().end = m.reader.RecordEnd();
    m.LoadSlot(frame.bytes);
    FormatReceiveTime(frame.seconds, frame.microseconds, m.time.data());
    m.builder.BuildFrameRow(m.SlotBytes(), std::string_view(m.time.data(), kReceiveTimeLength), k,
                            m.scratchRow, m.facts);
    stats.Update(m.scratchRow, m.facts);
  }
  // A sorted list takes the new frames at its end.
  if (!m.order.empty())
    for (int k = int(m.order.size()); k < int(m.index.size()); ++k) m.order.push_back(k);
  m.passState = m.builder.SaveState();
  if (step != Step::More) {
    m.passEnded = true;
    // The tables grew by doubling; a long file would otherwise keep up to
    // twice what it needs for as long as the window is open.
    m.index.shrink_to_fit();
    m.flags.shrink_to_fit();
    m.pages.shrink_to_fit();
  }
  return step;
}

void FileFrames::SetPassOverHook(std::function<void()> hook) {
  impl_->reader.SetPassOverHook(std::move(hook));
}

std::int64_t FileFrames::BytesIndexed() const {
  // The reader may have read on into bytes written after the file was
  // opened; the pass goes as far as the size it had then.
  const std::uint64_t size = impl_->reader.FileSize();
  const std::uint64_t at = impl_->reader.Position();
  return std::int64_t(size > 0 ? std::min(at, size) : at);
}
std::int64_t FileFrames::FileSize() const { return std::int64_t(impl_->reader.FileSize()); }
long long FileFrames::CutFrames() const { return impl_->reader.CutFrames(); }
long long FileFrames::EmptyFrames() const { return impl_->reader.EmptyFrames(); }

std::string FileFrames::OtherLinkMessage() const {
  const Impl& m = *impl_;
  const long long frames = m.reader.OtherLinkFrames();
  const PcapRecordLayout* layout = m.reader.Layout();
  if (frames <= 0 || !layout) return {};
  int link = -1;
  for (const PcapRecordLayout::Interface& i : layout->interfaces) {
    if (i.linkType != DLT_EN10MB) {
      link = i.linkType;
      break;
    }
  }
  // A LINKTYPE_ value: raw IP's differs from libpcap's DLT_ value.
  const char* name = link >= 0 ? pcap_datalink_val_to_name(link == 101 ? DLT_RAW : link) : nullptr;
  return m.name + ": " + std::to_string(frames) +
         " frame(s) of interfaces that are not Ethernet skipped (link type " +
         (name ? std::string(name) : std::to_string(link)) + ")";
}

// ---- the accessors -------------------------------------------------------------

int FileFrames::RowCount() const { return int(impl_->index.size()); }

const FrameRow& FileFrames::Row(int pos) {
  Impl& m = *impl_;
  if (pos < 0 || pos >= RowCount()) return m.emptyRow;
  const int k = m.FrameAt(pos);
  Impl::CachedPage& page = m.Page(k / kPageFrames);
  FrameRow& row = page.rows[std::size_t(k % kPageFrames)];
  row.mark = m.flags[std::size_t(k)] & kMarkBits;
  row.displayed = (m.flags[std::size_t(k)] & kHidden) == 0;
  return row;
}

int FileFrames::FrameIndexAt(int pos) const {
  if (pos < 0 || pos >= RowCount()) return -1;
  return impl_->FrameAt(pos);
}

int FileFrames::MarkAt(int pos) const {
  if (pos < 0 || pos >= RowCount()) return 0;
  return impl_->flags[std::size_t(impl_->FrameAt(pos))] & kMarkBits;
}

void FileFrames::SetMarkAt(int pos, int mark) {
  if (pos < 0 || pos >= RowCount()) return;
  std::uint8_t& f = impl_->flags[std::size_t(impl_->FrameAt(pos))];
  f = std::uint8_t((f & kHidden) | (std::clamp(mark, 0, int(kMarkBits)) & kMarkBits));
}

bool FileFrames::DisplayedAt(int pos) const {
  if (pos < 0 || pos >= RowCount()) return false;
  return (impl_->flags[std::size_t(impl_->FrameAt(pos))] & kHidden) == 0;
}

void FileFrames::SetDisplayedAt(int pos, bool displayed) {
  if (pos < 0 || pos >= RowCount()) return;
  std::uint8_t& f = impl_->flags[std::size_t(impl_->FrameAt(pos))];
  f = std::uint8_t(displayed ? f & ~kHidden : f | kHidden);
}

void FileFrames::Reorder(const std::vector<int>& order) {
  Impl& m = *impl_;
  if (int(order.size()) != RowCount()) return;
  std::vector<int> next(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) next[i] = m.FrameAt(order[i]);
  bool identity = true;
  for (std::size_t i = 0; i < next.size() && identity; ++i) identity = next[i] == int(i);
  if (identity) {
    m.order.clear();
    m.order.shrink_to_fit();
  } else {
    m.order = std::move(next);
  }
}

FrameBytes FileFrames::Bytes(int frameIndex) {
  Impl& m = *impl_;
  if (frameIndex < 0 || frameIndex >= RowCount()) return {};
  if (auto it = m.edits.find(frameIndex); it != m.edits.end())
    return FrameBytes(it->second.block, it->second.length);
  const long long got =
      ReadAt(m.fd, m.recordBytes.data(), m.recordBytes.size(), OffsetOf(m.index[std::size_t(frameIndex)]));
  PcapFrame frame;
  if (got <= 0 ||
      !m.ReadFrame(frameIndex, std::span<const std::uint8_t>(m.recordBytes.data(), std::size_t(got)),
                   frame)) {
    if (got <= 0) m.damaged = true;
    m.LoadSlot({});
    return {};
  }
  m.LoadSlot(frame.bytes);
  return m.SlotBytes();
}

bool FileFrames::Moment(int frameIndex, std::int64_t& seconds, std::int64_t& microseconds) {
  Impl& m = *impl_;
  seconds = microseconds = 0;
  if (frameIndex < 0 || frameIndex >= RowCount()) return false;
  if (auto it = m.edits.find(frameIndex); it != m.edits.end() && it->second.timed) {
    seconds = it->second.seconds;
    microseconds = it->second.microseconds;
    return true;
  }
  const long long got =
      ReadAt(m.fd, m.recordBytes.data(), m.recordBytes.size(), OffsetOf(m.index[std::size_t(frameIndex)]));
  PcapFrame frame;
  if (got <= 0 ||
      !m.ReadFrame(frameIndex, std::span<const std::uint8_t>(m.recordBytes.data(), std::size_t(got)), frame))
    return false;
  seconds = frame.seconds;
  microseconds = frame.microseconds;
  return true;
}

std::int16_t FileFrames::Length(int frameIndex) const {
  if (frameIndex < 0 || frameIndex >= RowCount()) return 0;
  if (auto it = impl_->edits.find(frameIndex); it != impl_->edits.end()) return it->second.length;
  return std::int16_t(LengthOf(impl_->index[std::size_t(frameIndex)]));
}

std::span<std::uint8_t> FileFrames::EditableData(int frameIndex) {
  Impl& m = *impl_;
  if (frameIndex < 0 || frameIndex >= RowCount()) return {};
  if (auto it = m.edits.find(frameIndex); it != m.edits.end()) return it->second.block;
  Impl::Edit edit;
  edit.timed = Moment(frameIndex, edit.seconds, edit.microseconds);
  const FrameBytes bytes = Bytes(frameIndex);
  if (bytes.length() == 0) return {};
  edit.length = std::int16_t(bytes.length());
  // As a window's frame table holds a frame: 4 x its length, zeros after it.
  edit.block.assign(4 * std::size_t(bytes.length()), 0);
  std::copy_n(bytes.frame().data(), bytes.length(), edit.block.data());
  return m.edits.emplace(frameIndex, std::move(edit)).first->second.block;
}

bool FileFrames::Damaged() const { return impl_->damaged; }
bool FileFrames::Grew() const { return impl_->grew; }

void FileFrames::Visit(const FrameVisitor& visit, const std::function<void(int, int)>& progress) {
  Impl& m = *impl_;
  const int total = RowCount();
  FrameRow row;
  for (int page = 0; page * kPageFrames < total; ++page) {
    m.BuildPage(page, m.FramesInPage(page), row,
                [&](int k, FrameRow& built, const RowFacts&, const FrameBytes& bytes) {
                  const std::uint8_t f = m.flags[std::size_t(k)];
                  built.mark = f & kMarkBits;
                  built.displayed = (f & kHidden) == 0;
                  if (auto it = m.edits.find(k); it != m.edits.end()) {
                    visit(k, built, FrameBytes(it->second.block, it->second.length));
                  } else {
                    visit(k, built, bytes);
                  }
                });
    if (progress) progress(std::min(total, (page + 1) * kPageFrames), total);
  }
}

std::vector<int> FileFrames::Positions() const {
  const Impl& m = *impl_;
  std::vector<int> positions;
  if (m.order.empty()) return positions;
  positions.resize(m.order.size());
  for (std::size_t pos = 0; pos < m.order.size(); ++pos) positions[std::size_t(m.order[pos])] = int(pos);
  return positions;
}

bool FileFrames::Sorted() const { return !impl_->order.empty(); }

std::size_t FileFrames::MemoryBytes() const {
  const Impl& m = *impl_;
  std::size_t bytes = m.index.capacity() * sizeof(std::uint64_t) +
                      m.pages.capacity() * sizeof(Impl::PageStart) + m.flags.capacity() +
                      m.order.capacity() * sizeof(int) + m.pageBytes.capacity();
  for (const Impl::CachedPage& c : m.cache) {
    bytes += c.rows.capacity() * sizeof(FrameRow);
    for (const FrameRow& r : c.rows)
      bytes += r.dest.capacity() + r.source.capacity() + r.summary.capacity() + r.relTime.capacity() +
               r.deltaTime.capacity() + r.receiveTime.capacity();
  }
  return bytes;
}

// ---- rows built on several threads ---------------------------------------------

void FileFrames::VisitOnThreads(int threads, const SharedRowVisitor& visit,
                                const std::function<void(int done, int total)>& progress) {
  Impl& m = *impl_;
  const int total = RowCount();
  const PcapRecordLayout* layout = m.reader.Layout();
  if (!m.passEnded || threads <= 1 || total <= kPageFrames || !layout) {
    Visit([&](int k, const FrameRow& row, const FrameBytes&) { visit(0, k, row); }, progress);
    return;
  }
  threads = std::min(threads, 8);
  // What one thread builds with: its own copy of the protocol tree (the
  // TFTP entry's code moves with the builder's state) and its own buffers.
  struct Builder {
    explicit Builder(const ProtocolTree& definitions) : builder(tree) { CopyProtocolTree(definitions, tree); }
    ProtocolTree tree;
    RowBuilder builder;
    std::vector<std::uint8_t> pageBytes;
    std::array<std::uint8_t, PcapReader::kRecordAgainBytes> recordBytes{};
    std::array<std::uint8_t, kFrameDataAreaSize> slot{};
    std::array<char, kReceiveTimeSize> time{};
    FrameRow row;
    RowFacts facts;
    bool damaged = false;
  };
  std::vector<std::unique_ptr<Builder>> builders;
  builders.reserve(std::size_t(threads));
  for (int t = 0; t < threads; ++t) builders.push_back(std::make_unique<Builder>(m.tree));

  const int pageCount = (total + kPageFrames - 1) / kPageFrames;
  constexpr int kPagesATake = 4;
  std::atomic<int> nextPage{0}, done{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto buildPage = [&](Builder& b, int worker, int page) {
    const int first = page * kPageFrames;
    const int count = std::min(kPageFrames, total - first);
    const std::uint64_t start = OffsetOf(m.index[std::size_t(first)]);
    const std::uint64_t end = m.pages[std::size_t(page)].end;
    const bool whole = end > start && end - start <= kPageReadLimit;
    bool pageRead = false;
    if (whole) {
      b.pageBytes.resize(std::size_t(end - start));
      const long long got = ReadAt(m.fd, b.pageBytes.data(), b.pageBytes.size(), start);
      if (got < 0) {
        b.damaged = true;
      } else {
        b.pageBytes.resize(std::size_t(got));
        pageRead = true;
      }
    }
    b.builder.RestoreState(m.pages[std::size_t(page)].state);
    PcapFrame frame;
    int length = 0;
    for (int k = first; k < first + count; ++k) {
      const std::uint64_t e = m.index[std::size_t(k)];
      const std::uint64_t at = OffsetOf(e);
      std::span<const std::uint8_t> record;
      if (pageRead) {
        if (at - start <= b.pageBytes.size())
          record = std::span<const std::uint8_t>(b.pageBytes).subspan(at - start);
      } else if (!whole) {
        const long long got = ReadAt(m.fd, b.recordBytes.data(), b.recordBytes.size(), at);
        if (got > 0) record = std::span<const std::uint8_t>(b.recordBytes.data(), std::size_t(got));
      }
      const bool read = PcapReader::ReadRecordAgain(*layout, InterfaceOf(e), record, frame) &&
                        int(frame.bytes.size()) == LengthOf(e);
      // As a store slot holds a frame: its bytes, zeros after them.
      const int n = read ? int(std::min<std::size_t>(frame.bytes.size(), kMaxFrameLength)) : 0;
      if (n > 0) std::memcpy(b.slot.data(), frame.bytes.data(), std::size_t(n));
      if (length > n) std::memset(b.slot.data() + n, 0, std::size_t(length - n));
      length = n;
      if (read) {
        FormatReceiveTime(frame.seconds, frame.microseconds, b.time.data());
      } else {
        b.damaged = true;
      }
      const std::string_view when =
          read ? std::string_view(b.time.data(), kReceiveTimeLength) : std::string_view();
      b.builder.BuildFrameRow(FrameBytes(b.slot, length), when, k, b.row, b.facts);
      visit(worker, k, b.row);
    }
    return count;
  };
  const auto work = [&](int worker, bool reports) {
    Builder& b = *builders[std::size_t(worker)];
    try {
      for (;;) {
        const int first = nextPage.fetch_add(kPagesATake);
        if (first >= pageCount || failed.load()) break;
        int built = 0;
        for (int page = first; page < std::min(pageCount, first + kPagesATake); ++page)
          built += buildPage(b, worker, page);
        const int now = done.fetch_add(built) + built;
        if (reports && progress) progress(now, total);
      }
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> others;
  for (int t = 1; t < threads; ++t) {
    try {
      others.emplace_back(work, t, false);
    } catch (const std::system_error&) {
      break;  // fewer threads then
    }
  }
  work(0, true);
  for (std::thread& t : others) t.join();
  for (const auto& b : builders) m.damaged = m.damaged || b->damaged;
  if (failure) std::rethrow_exception(failure);
  if (progress) progress(total, total);
}

}  // namespace tramlet
