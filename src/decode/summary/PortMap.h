// The port map: which TCP or UDP port belongs to which application protocol.
// It lives in the protocol definition tree's port entries ("NAME (HHHH),42"
// for UDP, "NAME (HHHH),54" for TCP); the user's choices persist in
// Config/SetPorts.Con and are edited with the Set Port Number dialog, whose
// logic (fill, OK, Cancel) is the SetPortModel below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tramlet {

class ProtocolTree;

inline constexpr std::string_view kSetPortsFileName = "SetPorts.Con";
inline constexpr std::size_t kPortRecordSize = 12;      // 2-byte port + 10-byte name
inline constexpr std::size_t kPortRecordNameSize = 10;  // zero-padded; 10 characters have no zero

// Sets the port of the entries whose whole name is `name` (the selector
// "%02hX%02hX" of the port's high and low byte). No entry: nothing changes.
void ApplyPort(ProtocolTree& tree, std::string_view name, std::uint16_t port);

// Applies every record of configDir/SetPorts.Con in file order (a later
// record for the same name wins). A missing or unreadable file is ignored; a
// short record at the end is not read.
void LoadPortMap(ProtocolTree& tree, const std::filesystem::path& configDir);

// The port of a selector text such as "0015": the first two hexadecimal
// digits are the high byte, the next two the low byte.
std::uint16_t SelectorPort(std::string_view selector);

// The port of a Port cell: its decimal value modulo 65536, 0 when the text is
// not a number.
std::uint16_t PortCellValue(std::string_view text);

// ---- the Set Port Number dialog ----
inline constexpr std::string_view kSetPortTitle = " Set Port Number";
inline constexpr int kSetPortDialogTemplate = 159;
inline constexpr int kSetPortOkButton = 1020;
inline constexpr int kSetPortCancelButton = 1021;
inline constexpr int kSetPortList = 10080;
inline constexpr int kSetPortCommand = 32793;  // menu "Set  Port (&P)", Ctrl+P
inline constexpr std::string_view kSetPortTypeChoices[] = {"TCP", "UDP"};
inline constexpr int kSetPortListBottomMargin = 34;        // the list fills the rest of the client area
inline constexpr std::uint32_t kSetPortListColour = 0xFDFEED;  // background and text background, RGB

enum SetPortColumn : int { kSetPortColProtocol = 0, kSetPortColType = 1, kSetPortColPort = 2 };

struct SetPortListColumn {
  std::string_view header;
  int width;  // pixels
  enum class Align { Left, Center } align;
  enum class Edit { None, Choice, Text } edit;
};

inline constexpr SetPortListColumn kSetPortColumns[] = {
    {"Protocol", 126, SetPortListColumn::Align::Left, SetPortListColumn::Edit::None},
    {"Type", 46, SetPortListColumn::Align::Center, SetPortListColumn::Edit::Choice},
    {"Port", 82, SetPortListColumn::Align::Left, SetPortListColumn::Edit::Text},
};

struct SetPortRow {
  std::string protocol;  // the entry's name
  std::string type;      // "TCP" or "UDP"; shown and editable, never stored or applied
  std::string port;      // decimal text as the user typed it

  const std::string& Cell(int column) const;
  std::string& Cell(int column);
};

class SetPortModel {
 public:
  // The dialog opens: one row per port entry of the tree, in tree order.
  void Fill(const ProtocolTree& tree);

  std::vector<SetPortRow>& Rows() { return rows_; }
  const std::vector<SetPortRow>& Rows() const { return rows_; }
  void SetCell(int row, int column, std::string text);
  void DeleteRow(int row);  // the Delete key in the list

  // OK: writes configDir/SetPorts.Con (replacing it whole: a write that
  // fails keeps the old file) and applies every row's port to its protocol,
  // in row order. False when the file cannot be created (then nothing is
  // applied; so too for a folder of another user's, see
  // SettingsFolderRefusal) or could not be written completely; `error`,
  // when given, then says why.
  bool Ok(ProtocolTree& tree, const std::filesystem::path& configDir, std::string* error = nullptr) const;

  // Cancel, Enter and Escape: nothing is applied or written.
  void Cancel() { rows_.clear(); }

 private:
  std::vector<SetPortRow> rows_;
};

}  // namespace tramlet
