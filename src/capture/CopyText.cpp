/*
 * Builds the clipboard and print texts: packet-list rows as TAB or CSV lines under a header line,
 * decode lines as indented text or level/text CSV, and a frame's bytes as hex, text, a C array or
 * CSV. Every row cell goes through AppendCell, which picks TAB cleaning or CSV quoting by the
 * format.
 */
#include "capture/CopyText.h"

#include <cstdio>

#include "capture/CaptureWindow.h"

namespace tramlet {
namespace {

// A TAB or line break inside a cell would start a new cell or row, so each becomes a blank: "a\tb"
// gives "a b".
void AppendTabCell(std::string_view cell, std::string& out) {
  for (char c : cell) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
}

// Only a cell holding a comma, quote, CR or LF is quoted, and a quote inside is doubled, so a"b
// becomes "a""b".
void AppendCsvCell(std::string_view cell, std::string& out) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendCell(std::string_view cell, RowTextFormat format, std::string& out) {
  if (format == RowTextFormat::Tab) {
    AppendTabCell(cell, out);
  } else {
    AppendCsvCell(cell, out);
  }
}

char Separator(RowTextFormat format) { return format == RowTextFormat::Tab ? '\t' : ','; }

char Printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7e ? char(b) : '.'; }

void AppendHexByte(std::uint8_t b, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

void AppendHeaderLine(std::span<const int> columns, std::span<const std::string_view> headers,
                      RowTextFormat format, std::string& out) {
  const char sep = Separator(format);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out += sep;
    const int column = columns[c];
    // A column index outside the headers gets an empty header cell, so the line keeps one cell per
    // column.
    AppendCell(column >= 0 && std::size_t(column) < headers.size() ? headers[std::size_t(column)]
                                                                   : std::string_view{},
               format, out);
  }
  out += '\n';
}

void AppendRowLine(const FrameRow& row, std::span<const int> columns, RowTextFormat format,
                   std::string& out) {
  const char sep = Separator(format);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out += sep;
    AppendCell(row.Column(columns[c]), format, out);
  }
  out += '\n';
}

}  // namespace

std::string RowsText(std::span<const FrameRow* const> rows, std::span<const int> columns,
                     std::span<const std::string_view> headers, RowTextFormat format) {
  std::string out;
  AppendHeaderLine(columns, headers, format, out);
  for (const FrameRow* row : rows) AppendRowLine(*row, columns, format, out);
  return out;
}

std::string RowsText(const CaptureWindow& window, std::span<const int> positions,
                     std::span<const int> columns, std::span<const std::string_view> headers,
                     RowTextFormat format) {
  std::string out;
  AppendHeaderLine(columns, headers, format, out);
  // Positions outside 0..RowCount()-1 are skipped; in place a Row call may rebuild a page, so each
  // row is written out before the next call.
  for (int pos : positions)
    if (pos >= 0 && pos < window.RowCount()) AppendRowLine(window.Row(pos), columns, format, out);
  return out;
}

void AppendDecodeText(const DecodeItem& item, int depth, bool subtree, std::string& out) {
  out.append(std::size_t(depth) * 2, ' ');
  out += item.text;
  out += '\n';
  if (!subtree) return;
  for (const DecodeItem& child : item.children) AppendDecodeText(child, depth + 1, true, out);
}

std::string DecodeTreeText(const DecodeTree& tree) {
  std::string out;
  for (const DecodeItem& item : tree.items) AppendDecodeText(item, 0, true, out);
  return out;
}

std::string DecodeCsv(const DecodeItem& item, int depth, bool subtree) {
  std::string out = "Level,Line\n";
  // The lambda is passed itself as self so it can recurse; each line is its level, a comma and the
  // CSV-quoted text.
  auto add = [&out](const DecodeItem& line, int level, auto&& self, bool below) -> void {
    out += std::to_string(level);
    out += ',';
    AppendCsvCell(line.text, out);
    out += '\n';
    if (!below) return;
    for (const DecodeItem& child : line.children) self(child, level + 1, self, true);
  };
  add(item, depth, add, subtree);
  return out;
}

std::string BytesAsHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A break goes before bytes 16, 32, ... and a blank before the others, so 17 bytes give a line
    // of 16 and a second line of 1, with no trailing blank.
    if (i > 0) out += (i % 16 == 0) ? '\n' : ' ';
    AppendHexByte(bytes[i], out);
  }
  return out;
}

std::string BytesAsText(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) out += Printable(b);
  return out;
}

std::string BytesAsCArray(std::span<const std::uint8_t> bytes, std::string_view name) {
  std::string out = "static const unsigned char ";
  out += name;
  out += '[' + std::to_string(bytes.size()) + "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each group of 8 bytes starts a new indented line; a comma follows every byte but the last.
    out += i % 8 == 0 ? "\n    " : " ";
    char cell[8];
    std::snprintf(cell, sizeof cell, "0x%02x", unsigned(bytes[i]));
    out += cell;
    if (i + 1 < bytes.size()) out += ',';
  }
  out += "\n};\n";
  return out;
}

std::string BytesAsCsv(std::span<const std::uint8_t> bytes) {
  std::string out = "Offset,Hex,Text\n";
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    // The last line may be shorter: 20 bytes give a line at 00000000 with 16 bytes and one at
    // 00000010 with 4.
    const auto line = bytes.subspan(at, std::min<std::size_t>(16, bytes.size() - at));
    char offset[24];  // room for any size_t in hex
    std::snprintf(offset, sizeof offset, "%08zX", at);
    out += offset;
    out += ',';
    out += BytesAsHex(line);
    out += ',';
    AppendCsvCell(BytesAsText(line), out);
    out += '\n';
  }
  return out;
}

}  // namespace tramlet
