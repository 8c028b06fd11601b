/*
 * Takes the --format and --index options out of a command's arguments and writes listing rows in
 * the chosen format. A RowWriter is driven as Header once, then for each row Begin, one call per
 * field (Key, Text, Number, Empty or an Extra call), then End, all appending to one output string.
 * JSON strings and CSV fields both walk their text as UTF-8 through ForEachCharacter, so a byte
 * that starts no well-formed sequence comes out as U+FFFD.
 */
#include "cli/OutputFormat.h"

#include <charconv>

#include "cli/Cli.h"

namespace tramlet::cli {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

constexpr struct {
  std::string_view name;
  OutputFormat format;
} kFormatNames[] = {{"tsv", OutputFormat::Tsv},
                    {"csv", OutputFormat::Csv},
                    {"json", OutputFormat::Json},
                    {"ek", OutputFormat::Ek}};

// 24 bytes hold any int64, whose longest form, the minimum with its sign, is 20 characters.
void AppendNumber(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Walks a text as UTF-8: `ascii(byte)` for each byte below 0x80,
// `other(sequence)` for each well-formed sequence above it (U+FFFD for a
// byte that starts none).
template <typename Ascii, typename Other>
void ForEachCharacter(std::string_view text, Ascii ascii, Other other) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ascii(p[i]);
      ++i;
      continue;
    }
    // A return of 0 marks an ill-formed sequence: only that one byte is replaced and the walk
    // resumes at the next, so "\xC3(" gives U+FFFD then "(".
    const std::size_t len = detail::Utf8SequenceLength(p + i, n - i);
    if (len == 0) {
      other(kReplacementUtf8);
      ++i;
    } else {
      other(text.substr(i, len));
      i += len;
    }
  }
}

}  // namespace

std::optional<FormatOptions> TakeOutputFormat(std::vector<std::string>& args, int& status) {
  FormatOptions options;
  bool formatSeen = false, indexSeen = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // -Y keeps its expression in `rest` untouched for TakeDisplayFilter, so a filter text such as
    // "--format" is not read as this option.
    if (a == "-Y") {  // its expression may be any word, "--format" too
      rest.push_back(a);
      if (i + 1 < args.size()) rest.push_back(args[++i]);
      continue;
    }
    std::string value;
    const bool format = a == "--format" || a.starts_with("--format=");
    const bool index = a == "--index" || a.starts_with("--index=");
    if (!format && !index) {
      rest.push_back(a);
      continue;
    }
    const std::string_view option = format ? "--format" : "--index";
    // The "=" form: "--format=json" gives substr(9) = "json"; a bare "--format=" yields an empty
    // value, refused below as an unknown format or a missing index name.
    if (a.size() > option.size()) {
      value = a.substr(option.size() + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      status =
          UsageError(std::string(option) + (format ? " needs tsv, csv, json or ek" : " needs an index name"));
      return std::nullopt;
    }
    // The second occurrence is refused even when it repeats the same value.
    if (format ? formatSeen : indexSeen) {
      status = UsageError(std::string(option) + " is given twice");
      return std::nullopt;
    }
    if (index) {
      if (value.empty()) {
        status = UsageError("--index needs an index name");
        return std::nullopt;
      }
      indexSeen = true;
      options.index = value;
      continue;
    }
    formatSeen = true;
    bool known = false;
    for (const auto& f : kFormatNames) {
      if (value == f.name) {
        options.format = f.format;
        known = true;
      }
    }
    if (!known) {
      std::string shown;
      AppendCliText(shown, value);
      status = UsageError("unknown output format " + shown + " (tsv, csv, json or ek)");
      return std::nullopt;
    }
  }
  // Checked after the loop, so --index may come before or after --format.
  if (indexSeen && options.format != OutputFormat::Ek) {
    status = UsageError("--index goes with --format ek");
    return std::nullopt;
  }
  // `args` is replaced only on success; each failure above returns with it unchanged.
  args = std::move(rest);
  return options;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  ForEachCharacter(
      utf8,
      [&](unsigned char c) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += char(c);
        }
      },
      [&](std::string_view sequence) {
        // A C1 control character, U+0080..U+009F, escaped like the others.
        const auto b1 = static_cast<unsigned char>(sequence[0]);
        if (b1 == 0xC2 && sequence.size() == 2 && static_cast<unsigned char>(sequence[1]) <= 0x9F) {
          const auto c = static_cast<unsigned char>(sequence[1]);
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out.append(sequence);
        }
      });
  out += '"';
}

void AppendCsvField(std::string& out, std::string_view utf8) {
  // The need for quotes is judged on the raw bytes; inside quotes a quote is doubled.
  const bool quoted = utf8.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out += '"';
  ForEachCharacter(
      utf8,
      [&](unsigned char c) {
        if (c == '"') out += '"';
        out += char(c);
      },
      [&](std::string_view sequence) { out.append(sequence); });
  if (quoted) out += '"';
}

void RowWriter::Header(std::span<const std::string_view> keys) {
  // Only CSV gets a header line of field names.
  if (options_.format != OutputFormat::Csv) return;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k) out_ += ',';
    AppendCsvField(out_, keys[k]);
  }
  out_ += "\r\n";
}

void RowWriter::Begin() {
  // Reset so the first Key of the row adds no separator.
  first_ = true;
  if (options_.format == OutputFormat::Ek) {
    out_ += R"({"index":{"_index":)";
    AppendJsonString(out_, options_.index);
    out_ += "}}\n";
  }
  if (Json()) out_ += '{';
}

// When Json() does not hold, only the comma separator is written, never the key name.
void RowWriter::Key(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  if (Json()) {
    AppendJsonString(out_, key);
    out_ += ':';
  }
}

void RowWriter::Text(std::string_view key, std::string_view utf8) {
  Key(key);
  if (Json()) AppendJsonString(out_, utf8);
  else AppendCsvField(out_, utf8);
}

void RowWriter::Number(std::string_view key, std::int64_t value) {
  Key(key);
  AppendNumber(out_, value);
}

void RowWriter::Empty(std::string_view key) {
  Key(key);
  // Outside JSON, nothing is written, so the field is empty between its commas.
  if (Json()) out_ += "null";
}

void RowWriter::ExtraText(std::string_view key, std::string_view utf8) {
  // Extra fields go out only when Json() holds, so CSV rows keep the columns of their header.
  if (Json()) Text(key, utf8);
}

void RowWriter::ExtraNumber(std::string_view key, std::int64_t value) {
  if (Json()) Number(key, value);
}

// Each JSON object ends its own line; CSV rows end with CRLF like the header.
void RowWriter::End() { out_ += Json() ? "}\n" : "\r\n"; }

}  // namespace tramlet::cli
