#include "decode/summary/PortMap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/AtomicFile.h"
#include "common/LittleEndian.h"
#include "common/Messages.h"
#include "common/RegularFile.h"
#include "common/Text.h"
#include "files/FileMessages.h"
#include "decode/summary/SummaryText.h"
#include "files/ProtocolTree.h"

namespace tramlet {
namespace {

// Marks of the port entries: the key suffixes of UDP and TCP ports.
constexpr std::string_view kUdpEntryMark = ",42";
constexpr std::string_view kTcpEntryMark = ",54";

// SetPorts.Con is read whole; the dialog writes one record per port entry of
// the tree, so a file near this size is no port map.
constexpr std::uint64_t kPortMapMaxBytes = 1 << 20;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Up to two hexadecimal digits; reading stops at the first other character.
int HexByte(std::string_view digits) {
  int v = 0;
  for (std::size_t i = 0; i < digits.size() && i < 2; ++i) {
    int d = HexValue(digits[i]);
    if (d < 0) break;
    v = v * 16 + d;
  }
  return v;
}

std::string_view PortEntryType(std::string_view text) {
  if (text.find(kUdpEntryMark) != std::string_view::npos) return "UDP";
  if (text.find(kTcpEntryMark) != std::string_view::npos) return "TCP";
  return {};
}

}  // namespace

void ApplyPort(ProtocolTree& tree, std::string_view name, std::uint16_t port) {
  std::string search(name);
  search += " (";  // whole names only: "FTP (" is not found in "FTP' (" or "TFTP ("
  std::string selector;
  AppendHex4(selector, port);
  tree.ProtocolPort(search, selector, 1);
}

// Only a regular file is read: a FIFO or a device there (or a file larger
// than any port map) is named in a message and the definition files' ports stay.
void LoadPortMap(ProtocolTree& tree, const std::filesystem::path& configDir) {
  RegularFileContents file = ReadRegularFile(configDir / kSetPortsFileName, kPortMapMaxBytes);
  switch (file.status) {
    case FileOpenStatus::Ok: break;
    case FileOpenStatus::NotRegular:
    case FileOpenStatus::TooLarge:
      // Not the user's port choices: say so, and keep the definition files' ports.
      ShowFileMessage(file.error, kCaptionError);
      return;
    default: return;  // missing or unreadable: the definition files' ports stay
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.contents.data());
  for (std::size_t at = 0; at + kPortRecordSize <= file.contents.size(); at += kPortRecordSize) {
    const std::uint8_t* record = bytes + at;
    // The name runs to its first zero byte, at most the 10 bytes of the field.
    std::string name = Cp950ToUtf8(std::span(record + 2, kPortRecordNameSize));
    name.resize(TrimRight(name).size());
    ApplyPort(tree, name, GetLe16(record));
  }
}

std::uint16_t SelectorPort(std::string_view selector) {
  const int high = HexByte(selector.substr(0, std::min<std::size_t>(2, selector.size())));
  const int low = selector.size() > 2 ? HexByte(selector.substr(2)) : 0;
  return std::uint16_t(high << 8 | low);
}

std::uint16_t PortCellValue(std::string_view text) {
  // Kept as the low 16 bits: 70000 becomes 4464, -1 becomes 65535.
  return std::uint16_t(static_cast<unsigned>(ToInt(text)) & 0xFFFFu);
}

const std::string& SetPortRow::Cell(int column) const {
  switch (column) {
    case kSetPortColProtocol: return protocol;
    case kSetPortColType: return type;
    default: return port;
  }
}

std::string& SetPortRow::Cell(int column) {
  return const_cast<std::string&>(static_cast<const SetPortRow&>(*this).Cell(column));
}

void SetPortModel::Fill(const ProtocolTree& tree) {
  rows_.clear();
  for (const auto& entry : tree.Root().children) {
    const std::string_view type = PortEntryType(entry->text);
    if (type.empty()) continue;
    SetPortRow row;
    row.protocol.assign(entry->Name());
    row.type.assign(type);
    AppendDecimal(row.port, SelectorPort(entry->Code()));
    rows_.push_back(std::move(row));
  }
}

void SetPortModel::SetCell(int row, int column, std::string text) {
  if (row < 0 || std::size_t(row) >= rows_.size()) return;
  rows_[std::size_t(row)].Cell(column) = std::move(text);
}

void SetPortModel::DeleteRow(int row) {
  if (row < 0 || std::size_t(row) >= rows_.size()) return;
  rows_.erase(rows_.begin() + row);
}

bool SetPortModel::Ok(ProtocolTree& tree, const std::filesystem::path& configDir, std::string* error) const {
  const std::filesystem::path path = configDir / kSetPortsFileName;
  std::string why = SettingsFolderRefusal(configDir);
  AtomicFile file;
  if (!why.empty() || !file.Create(path, why)) {
    if (error) *error = std::move(why);
    return false;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(rows_.size() * kPortRecordSize);
  for (const SetPortRow& row : rows_) {
    const std::uint16_t port = PortCellValue(row.port);
    ApplyPort(tree, row.protocol, port);
    // The type column is neither stored nor applied.
    std::array<std::uint8_t, kPortRecordSize> record{};
    record[0] = std::uint8_t(port & 0xFF);
    record[1] = std::uint8_t(port >> 8);
    const std::string name = Utf8ToCp950(row.protocol);
    name.copy(reinterpret_cast<char*>(record.data()) + 2, kPortRecordNameSize);  // cut to 10, zero-padded
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  // Written whole or not at all: a full disk keeps the old port map.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) {
    why = path.string() + ": " + std::strerror(errno);
    file.Discard();
    if (error) *error = std::move(why);
    return false;
  }
  if (!file.Commit(why)) {
    if (error) *error = std::move(why);
    return false;
  }
  return true;
}

}  // namespace tramlet
