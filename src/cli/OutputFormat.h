// The --format option of list, stats and decode: how the rows are printed.
//
//   tsv   one line per row, one TAB between columns, texts escaped for a
//         terminal (the default, and the only form before the option)
//   csv   a header line of the column keys, then one record per row, CRLF
//         line ends, a field quoted (RFC 4180) when it holds a comma, a
//         quote, CR or LF; texts as they are otherwise
//   json  one JSON object per row and line (newline-delimited JSON): every
//         column under its key, and the fields read from the frame
//   ek    the bulk-index form of search engines: before each json object an
//         index action line naming the index (--index NAME, "tramlet")
//
// Every form is valid UTF-8: a byte of a text that is not part of valid
// UTF-8 is printed as U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tramlet::cli {

enum class OutputFormat { Tsv, Csv, Json, Ek };

inline constexpr std::string_view kDefaultIndexName = "tramlet";

struct FormatOptions {
  OutputFormat format = OutputFormat::Tsv;
  std::string index{kDefaultIndexName};
};

// Takes --format FMT (or --format=FMT) and --index NAME out of `args`; the
// word after -Y is an expression and is left as it is. nullopt, with
// `status` the usage error's exit status, for a bad or repeated option.
std::optional<FormatOptions> TakeOutputFormat(std::vector<std::string>& args, int& status);

// ---- texts in each form ----

// A JSON string: quotes, `"` and `\` escaped, every control character (C0,
// DEL, C1) as \u00XX, bytes that are not valid UTF-8 as U+FFFD.
void AppendJsonString(std::string& out, std::string_view utf8);
// A CSV field: the text as it is (bytes that are not valid UTF-8 as
// U+FFFD), in quotes with inner quotes doubled when it holds a comma, a
// quote, CR or LF.
void AppendCsvField(std::string& out, std::string_view utf8);

// Writes the rows of one command in the chosen form (not tsv, which each
// command prints itself). A row is Begin, its fields in column order, End.
// Column fields (Text, Number, Empty) are the csv record; Extra fields go
// into the json object only.
class RowWriter {
 public:
  RowWriter(const FormatOptions& options, std::string& out) : options_(options), out_(out) {}

  // The csv header line of the column keys (nothing in the other forms).
  void Header(std::span<const std::string_view> keys);
  void Begin();
  void Text(std::string_view key, std::string_view utf8);
  void Number(std::string_view key, std::int64_t value);
  void Empty(std::string_view key);  // json null, an empty csv field
  void ExtraText(std::string_view key, std::string_view utf8);
  void ExtraNumber(std::string_view key, std::int64_t value);
  void End();

 private:
  void Key(std::string_view key);
  bool Json() const { return options_.format != OutputFormat::Csv; }

  const FormatOptions& options_;
  std::string& out_;
  bool first_ = true;
};

}  // namespace tramlet::cli
