/*
 * Checks the .Net capture format. The helpers build file images byte by byte and feed them to
 * NetFileReader from memory: a little-endian 16-bit row count at offset 0, the title from offset
 * 2, then fixed-size records with a length field and a time text at set offsets. Other tests go
 * through files on disk. The writer's output must read back exactly, and names get ".Net" added.
 * Saved titles are built, converted to CP950 and cut. Headers of other kinds of files, missing
 * files and special files are refused with a message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Text.h"
#include "files/NetFile.h"

namespace tramlet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 bits of v, low byte first, so a negative v such as -1 lands as 0xFF 0xFF.
void Le16(Bytes& b, std::size_t at, int v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}

// Starts from kNetHeaderSize zero bytes and puts the row count at offset 0 and the title bytes
// from offset 2, cut to kNetTitleSize. No NUL is added, so a title that fills the field has none.
Bytes Header(int rowCount, std::string_view title) {
  Bytes b(kNetHeaderSize, 0);
  Le16(b, 0, rowCount);
  std::memcpy(b.data() + 2, title.data(), std::min<std::size_t>(title.size(), kNetTitleSize));
  return b;
}

// A record whose frame is `length` bytes of `fill` (the length field may lie).
void AppendRecord(Bytes& file, int length, std::uint8_t fill, std::string_view time = "2026/12/13 10:00:00.000") {
  Bytes r(kNetRecordSize, 0);
  // The fill is clamped to 0..kFrameDataAreaSize, so a lying length such as -1 or 32767 fills
  // nothing or the whole area instead of writing past the record. The length field below still
  // keeps the lie.
  std::memset(r.data(), fill, std::size_t(std::clamp(length, 0, kFrameDataAreaSize)));
  Le16(r, kNetLengthOffset, length);
  // The time text goes in without a terminator; the record's zero bytes after it end it.
  std::memcpy(r.data() + kNetTimeOffset, time.data(), time.size());
  file.insert(file.end(), r.begin(), r.end());
}

struct ReadBack {
  NetFileReader::Status status;
  std::string title;
  std::vector<int> lengths;
  std::vector<int> fills;
  int skipped = 0;
};

// Everything the reader yields is collected even when OpenBytes fails, so a refused header can be
// shown to list no frames. Each record's first data byte goes into fills, which tells the records
// apart.
ReadBack Read(const Bytes& file) {
  ReadBack out;
  NetFileReader reader;
  out.status = reader.OpenBytes(file);
  out.title = reader.Title();
  NetRecord rec;
  while (reader.Next(rec)) {
    out.lengths.push_back(rec.length);
    out.fills.push_back(rec.area[0]);
  }
  out.skipped = reader.Skipped();
  return out;
}

TEST(NetFileName, DotNetIsAppendedUnlessTheNameHoldsItCaseSensitive) {
  const std::pair<const char*, const char*> cases[] = {
      {"trace", "trace.Net"},
      {"trace.net", "trace.net.Net"},
      {"trace.Net", "trace.Net"},
      {"/tmp/a.Net.old", "/tmp/a.Net.old"},
      {"", ".Net"},
  };
  // ".Net" is added only when the name does not already hold it somewhere, matched
  // case-sensitively. "trace.net" gains it, "/tmp/a.Net.old" does not, and an empty name becomes
  // just ".Net".
  for (const auto& [in, want] : cases) EXPECT_EQ(NetFileName(in), want) << in;
}

TEST(NetFileTitle, OldFileNamePartIsReplacedAndTheTitleFitsTheField) {
  // The saved title is the window title, then ", File Name = " and the path; an existing part of
  // that form is replaced, not kept beside the new one.
  EXPECT_EQ(SavedTitleCp950("Capture 1", "/home/u/a.Net"), "Capture 1, File Name = /home/u/a.Net");
  EXPECT_EQ(SavedTitleCp950("Capture 1, File Name = /old/x.Net", "/new/y.Net"),
            "Capture 1, File Name = /new/y.Net");
  // Traditional Chinese is stored as CP950 bytes.
  EXPECT_EQ(SavedTitleCp950("封包", "/a"), Utf8ToCp950("封包") + ", File Name = /a");
  // A long title is cut to 255 bytes without splitting a double-byte character.
  std::string longTitle;
  // Each such character is two bytes in CP950, so 200 of them make 400 bytes before the marker is
  // even added.
  for (int i = 0; i < 200; ++i) longTitle += "封";
  std::string cut = SavedTitleCp950(longTitle, "/a");
  // 127 characters (the 128th would need bytes 255-256), then the marker's comma.
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut.back(), ',');
  EXPECT_EQ(Cp950ToUtf8(cut).find("\xEF\xBF\xBD"), std::string::npos);
}

// Both the header's row count and the end of the file cap how many records are read, and a count
// of zero or below reads nothing. Every record here has a valid length (60 + i), so only these
// count rules decide.
TEST(NetFileReader, RecordCountRules) {
  struct Case {
    const char* name;
    int rowCount;
    int records;
    int cutLastRecordTo;  // -1: keep whole
    std::size_t expectRows;
  } cases[] = {
      {"count above records: stops at end", 100, 3, -1, 3},
      {"count below records", 2, 3, -1, 2},
      {"count zero reads nothing", 0, 3, -1, 0},
      {"negative count reads nothing", -5, 3, -1, 0},
      {"huge count", 32767, 4, -1, 4},
      {"short last record ignored", 3, 3, 6083, 2},
      {"last record with only a byte", 3, 3, 1, 2},
  };
  for (const Case& c : cases) {
    Bytes file = Header(c.rowCount, "t");
    for (int i = 0; i < c.records; ++i) AppendRecord(file, 60 + i, std::uint8_t(i + 1));
    // Keeps only cutLastRecordTo bytes of the last record; a partial record, even one of a single
    // byte, is not read.
    if (c.cutLastRecordTo >= 0) file.resize(file.size() - kNetRecordSize + std::size_t(c.cutLastRecordTo));
    ReadBack r = Read(file);
    EXPECT_EQ(r.status, NetFileReader::Status::Ok) << c.name;
    // The status stays Ok in every case: a count that disagrees with the records present is not an
    // error.
    EXPECT_EQ(r.lengths.size(), c.expectRows) << c.name;
  }
}

TEST(NetFileReader, AtMost2048RecordsAreRead) {
  Bytes file = Header(3000, "t");
  file.reserve(file.size() + 2050u * kNetRecordSize);
  for (int i = 0; i < 2050; ++i) AppendRecord(file, 60, std::uint8_t(i));
  ReadBack r = Read(file);
  // Reading stops at 2048 even though the header says 3000 and 2050 records are present. The last
  // record read is index 2047, whose fill byte wraps to 255, the same value std::uint8_t(2047)
  // gives.
  ASSERT_EQ(r.lengths.size(), 2048u);
  EXPECT_EQ(r.fills.back(), std::uint8_t(2047));
}

TEST(NetFileReader, CorruptLengthsAreSkippedAndCountedTheRestListed) {
  Bytes file = Header(7, "t");
  const int lengths[] = {60, 0, -1, 1515, 32767, 1514, 1};
  for (int i = 0; i < 7; ++i) AppendRecord(file, lengths[i], std::uint8_t(i + 1));
  ReadBack r = Read(file);
  // Only lengths 1 to 1514 are listed. 0, -1 (stored as 0xFFFF), 1515 and 32767 are skipped and
  // counted, and reading goes on past them: fills 1, 6 and 7 show the 1st, 6th and 7th records
  // came through.
  EXPECT_EQ(r.lengths, (std::vector<int>{60, 1514, 1}));
  EXPECT_EQ(r.fills, (std::vector<int>{1, 6, 7}));
  EXPECT_EQ(r.skipped, 4);
}

TEST(NetFileReader, HeaderCases) {
  // 257 bytes are still too short to be a header, as is an empty image.
  EXPECT_EQ(Read(Bytes(257, 0)).status, NetFileReader::Status::ShortHeader);
  EXPECT_EQ(Read(Bytes{}).status, NetFileReader::Status::ShortHeader);
  // Trailing blanks are removed; CP950 becomes UTF-8.
  EXPECT_EQ(Read(Header(0, Utf8ToCp950("封包 1  \t "))).title, "封包 1");
  // A title without a NUL ends with its field.
  Bytes noNul = Header(0, std::string(256, 'A'));
  EXPECT_EQ(Read(noNul).title, std::string(256, 'A'));
}

TEST(NetFileWriter, WritesHeaderAndRecordsThatReadBackExactly) {
  auto path = std::filesystem::path(::testing::TempDir()) / "netfile_roundtrip.Net";
  Bytes big(1514);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 7);
  Bytes small(60, 0xAB);
  {
    NetFileWriter w;
    std::string error;
    // The header's row count of 100 is stored as given, independent of the two records actually
    // written.
    ASSERT_TRUE(w.Create(path, 100, SavedTitleCp950("封包視窗", path.string()), error)) << error;
    EXPECT_TRUE(w.Write(big, "2026/12/13 23:59:59.999"));
    EXPECT_TRUE(w.Write(small, "2026/12/14 00:00:00.375"));
    EXPECT_FALSE(w.Write({}, "2026/12/14 00:00:00.375"));  // an empty frame is never stored
    EXPECT_TRUE(w.Close(error)) << error;
    // Written counts only stored records, so the refused empty frame is left out.
    EXPECT_EQ(w.Written(), 2);
  }
  // Exactly one header and two records: the refused frame leaves no bytes behind.
  EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t(kNetHeaderSize + 2 * kNetRecordSize));
  NetFileReader r;
  std::string error;
  ASSERT_EQ(r.Open(path, error), NetFileReader::Status::Ok);
  EXPECT_EQ(r.RowCount(), 100);
  EXPECT_EQ(r.Title(), "封包視窗, File Name = " + path.string());
  NetRecord rec;
  ASSERT_TRUE(r.Next(rec));
  // The 1514-byte frame, byte i being i*7 mod 256, comes back byte for byte, and its time text is
  // NUL-ended inside the record.
  EXPECT_EQ(Bytes(rec.area.begin(), rec.area.begin() + rec.length), big);
  EXPECT_STREQ(rec.time.data(), "2026/12/13 23:59:59.999");
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.length, 60);
  EXPECT_EQ(rec.area[60], 0);  // written as zeros past the frame
  EXPECT_STREQ(rec.time.data(), "2026/12/14 00:00:00.375");
  EXPECT_FALSE(r.Next(rec));
  std::filesystem::remove(path);
}

TEST(NetFileIo, MissingFileAndUncreatableFileAreReported) {
  NetFileReader r;
  std::string error;
  EXPECT_EQ(r.Open("/nonexistent/dir/x.Net", error), NetFileReader::Status::CannotOpen);
  // The error message names the path that failed.
  EXPECT_NE(error.find("/nonexistent/dir/x.Net"), std::string::npos);
  error.clear();
  EXPECT_EQ(r.Open(::testing::TempDir(), error), NetFileReader::Status::CannotOpen);  // a folder
  EXPECT_FALSE(error.empty());
  NetFileWriter w;
  error.clear();
  // Create reports a folder that does not exist as a failure with a message.
  EXPECT_FALSE(w.Create("/nonexistent/dir/x.Net", 1, "t", error));
  EXPECT_FALSE(error.empty());
}

// A ".Net" file has no magic number: a header is a capture file's only when
// its title is text as a saved window title is.
TEST(NetFileReader, HeadersThatAreNoCaptureFilesAreRecognised) {
  // Puts raw bytes at the very start of a header, so the row count field takes the first two of
  // them and the title field the rest.
  auto headerOf = [](std::string_view start) {
    Bytes b(kNetHeaderSize, 0);
    std::memcpy(b.data(), start.data(), std::min(start.size(), b.size()));
    return b;
  };
  std::string lines;  // a text file of lines, such as /etc/services
  while (lines.size() < 300) lines += "# Network services, Internet style\n";
  std::string cutTitle(254, 'A');
  cutTitle += "\xB1";  // a lead byte cut off by a writer at the field's end
  // Refused: text with newlines, program and image headers, a 0xFF byte, and a double-byte lead
  // byte followed by a NUL. Accepted: saved titles, including CP950 with a TAB, an empty title and
  // a title filling the whole field. Also accepted: a lead byte as the 255th title byte (cutTitle
  // is 254 'A's then that byte), the last byte a cut title fills.
  const struct {
    const char* name;
    Bytes header;
    bool capture;
  } cases[] = {
      {"text of lines", headerOf(lines), false},
      {"ELF program", headerOf(std::string_view("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20)), false},
      {"PE program", headerOf(std::string_view("MZ\x90\0\x03\0\0\0\x04\0", 10)), false},
      {"PNG image", headerOf(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)), false},
      {"byte FF in the title", Header(3, "abc\xFF"), false},
      {"lead byte before the NUL", Header(3, "abc\xB1"), false},
      {"saved title", Header(3, "Capture 1, File Name = /tmp/a.Net"), true},
      {"CP950 title with a TAB", Header(3, Utf8ToCp950("封包\t1")), true},
      {"empty title", Header(0, ""), true},
      {"title without NUL", Header(0, std::string(256, 'A')), true},
      {"title cut inside a character", Header(1, cutTitle), true},
  };
  for (const auto& c : cases) {
    Bytes file = c.header;
    // One good record follows each header, so a refused header is shown to list none of it.
    AppendRecord(file, 60, 1);
    ReadBack r = Read(file);
    EXPECT_EQ(r.status == NetFileReader::Status::Ok, c.capture) << c.name;
    if (!c.capture) EXPECT_TRUE(r.lengths.empty()) << c.name;
  }
  // From a file, the message says so.
  auto path = std::filesystem::path(::testing::TempDir()) / ("netfile_lines_" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << lines;
  NetFileReader reader;
  std::string error;
  EXPECT_EQ(reader.Open(path, error), NetFileReader::Status::NotACaptureFile);
  // Open from a path puts the path before the message; OpenBytes gives only the status.
  EXPECT_EQ(error, path.string() + ": not a capture file");
  std::filesystem::remove(path);
}

TEST(NetFileWriter, ControlCharactersOfTheTitleDoNotMakeTheFileUnreadable) {
  std::string title = SavedTitleCp950("line\none\x1B[0m", "/tmp/a\rb.Net");
  // Newline, ESC and CR in the title and in the path each become '?', and a header holding the
  // result reads back Ok.
  EXPECT_EQ(title, "line?one?[0m, File Name = /tmp/a?b.Net");
  Bytes file = Header(1, title);
  AppendRecord(file, 60, 1);
  EXPECT_EQ(Read(file).status, NetFileReader::Status::Ok);
}

TEST(NetFileIo, SpecialFilesAreRefusedWithoutWaiting) {
  auto fifo = std::filesystem::path(::testing::TempDir()) / ("netfile_fifo_" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(20);  // a reader that blocks fails the test instead of hanging it
  // Opening a FIFO for reading waits for a writer, and /dev/zero never ends; both are refused up
  // front as not regular files.
  for (const std::filesystem::path& p : {fifo, std::filesystem::path("/dev/zero")}) {
    NetFileReader r;
    std::string error;
    EXPECT_EQ(r.Open(p, error), NetFileReader::Status::CannotOpen) << p;
    EXPECT_EQ(error, p.string() + ": not a regular file");
  }
  ::alarm(0);
  std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace tramlet
