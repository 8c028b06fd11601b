// The texts Copy puts on the clipboard and Print lays out: packet-list rows
// as TAB-separated or CSV text with a header line, decode lines as indented
// text, and a frame's bytes as hex, as text or as a C array.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/FrameRow.h"
#include "decode/detail/DecodeTree.h"

namespace tramlet {

enum class RowTextFormat { Tab, Csv };

// The header line (the column headers) and one line per row, each line
// ended by "\n". `columns` are FrameColumn indexes in the order shown.
// TAB text turns a TAB or line break inside a cell into a blank; CSV text
// quotes a cell holding a comma, a quote or a line break (RFC 4180).
std::string RowsText(std::span<const FrameRow* const> rows, std::span<const int> columns,
                     std::span<const std::string_view> headers, RowTextFormat format);

struct CaptureWindow;
// The same for rows of a window by list position (a window listed in place
// builds each row as it is read, so no row is held for longer).
std::string RowsText(const CaptureWindow& window, std::span<const int> positions,
                     std::span<const int> columns, std::span<const std::string_view> headers,
                     RowTextFormat format);

// A decode line with its lines below it (a header's lines), two blanks of
// indent per level below `item`'s own; `depth` is the item's own level.
void AppendDecodeText(const DecodeItem& item, int depth, bool subtree, std::string& out);
// The whole tree, headers at the left edge and their lines indented.
std::string DecodeTreeText(const DecodeTree& tree);
// The same lines as CSV: level, text.
std::string DecodeCsv(const DecodeItem& item, int depth, bool subtree);

// "DE AD BE EF": upper-case hex, one blank between bytes, a line break
// after every 16 bytes.
std::string BytesAsHex(std::span<const std::uint8_t> bytes);
// The bytes as text: printable ASCII as itself, any other byte as ".".
std::string BytesAsText(std::span<const std::uint8_t> bytes);
// A C array definition of the bytes, 8 to a line:
//   static const unsigned char frame[4] = {
//       0xde, 0xad, 0xbe, 0xef
//   };
std::string BytesAsCArray(std::span<const std::uint8_t> bytes, std::string_view name = "frame");
// The bytes as CSV the way the byte pane shows them: a header line
// "Offset,Hex,Text", then one line per 16 bytes (offset in 8 hex digits).
std::string BytesAsCsv(std::span<const std::uint8_t> bytes);

}  // namespace tramlet
