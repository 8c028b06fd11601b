/*
 * Converts between UTF-8 and CP950 and offers small parsing helpers for the decoders. Decoding
 * walks the bytes itself: it looks each Big5 pair up in a table filled once from the system's
 * iconv CP950 converter and writes UTF-8 by hand. Encoding goes the other way through iconv
 * directly, with transliteration. The table is built under call_once, so the first lead/trail pair
 * decoded pays for 126 × 157 conversions.
 */
#include "common/Text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

namespace tramlet {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsLead(std::uint8_t b) { return b >= 0x81 && b <= 0xFE; }
bool IsTrail(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }
// Trail bytes map to one dense index: 0x40..0x7E give 0..62 and 0xA1..0xFE give 63..156, so 0xA1
// gives 63.
int TrailIndex(std::uint8_t b) { return b <= 0x7E ? b - 0x40 : b - 0xA1 + 63; }
constexpr int kTrailCount = 63 + 94;

struct IconvHandle {
  iconv_t cd;
  IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (cd != iconv_t(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != iconv_t(-1); }
};

// Code points of every Big5 pair, built once from the system's CP950 table;
// 0 where the pair has no character.
const std::vector<char32_t>& Cp950Table() {
  static std::vector<char32_t> table;
  static std::once_flag once;
  std::call_once(once, [] {
    // Row (lead - 0x81), column the trail index. Entries stay 0 when iconv cannot open CP950, so
    // no pair then decodes to a character.
    table.assign(std::size_t(0x7E) * kTrailCount, 0);
    IconvHandle h("UTF-32LE", "CP950");
    if (!h.ok()) return;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int t = 0; t < kTrailCount; ++t) {
        int trail = t < 63 ? 0x40 + t : 0xA1 + (t - 63);
        char in[2] = {char(lead), char(trail)};
        std::array<char, 8> outBuf{};
        char* ip = in;
        char* op = outBuf.data();
        size_t il = 2, ol = outBuf.size();
        // Resets the converter's shift state so each pair converts independently.
        iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
        // Only a pair consumed whole and producing exactly one 4-byte code point is stored.
        if (iconv(h.cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0 || ol != 4) continue;
        auto* u = reinterpret_cast<unsigned char*>(outBuf.data());
        table[std::size_t(lead - 0x81) * kTrailCount + t] =
            char32_t(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
      }
    }
  });
  return table;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | c >> 6));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | c >> 12));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | c >> 18));
    out.push_back(char(0x80 | (c >> 12 & 0x3F)));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void AppendCp950(std::string& out, std::span<const std::uint8_t> bytes, bool stopAtZero) {
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = bytes[i];
    if (b < 0x80) {
      if (b == 0) {
        if (stopAtZero) return;
        continue;
      }
      out.push_back(char(b));
      continue;
    }
    // When the pair is invalid or unmapped, only the lead byte becomes U+FFFD and the next byte is
    // examined on its own: 0x81 followed by '0' appends U+FFFD then "0".
    if (IsLead(b) && i + 1 < n && IsTrail(bytes[i + 1])) {
      char32_t c = Cp950Table()[std::size_t(b - 0x81) * kTrailCount + TrailIndex(bytes[i + 1])];
      if (c != 0) {
        AppendUtf8(out, c);
        ++i;
        continue;
      }
    }
    AppendUtf8(out, kReplacement);
  }
}

std::string Cp950ToUtf8(std::span<const std::uint8_t> bytes, bool stopAtZero) {
  std::string out;
  out.reserve(bytes.size());
  AppendCp950(out, bytes, stopAtZero);
  return out;
}

std::string Utf8ToCp950(std::string_view utf8) {
  bool ascii = true;
  // Pure ASCII is the same in both encodings, so iconv is skipped.
  for (char c : utf8) ascii &= (static_cast<unsigned char>(c) < 0x80);
  if (ascii) return std::string(utf8);
  IconvHandle h("CP950//TRANSLIT", "UTF-8");
  // Without a converter the UTF-8 text is returned unchanged.
  if (!h.ok()) return std::string(utf8);
  std::string out;
  std::string in(utf8);
  char* ip = in.data();
  size_t il = in.size();
  std::vector<char> buf(in.size() * 2 + 8);
  while (il > 0) {
    char* op = buf.data();
    size_t ol = buf.size();
    size_t r = iconv(h.cd, &ip, &il, &op, &ol);
    out.append(buf.data(), std::size_t(op - buf.data()));
    // E2BIG only means the output buffer filled. Its bytes are already appended, and the loop
    // converts the rest into the same buffer, starting again at its front.
    if (r == size_t(-1) && errno != E2BIG) {
      out.push_back('?');  // a character CP950 cannot hold: skip its UTF-8 bytes
      ++ip;
      --il;
      // Continuation bytes have the form 10xxxxxx, so this skips ahead to the next lead or ASCII
      // byte.
      while (il > 0 && (static_cast<unsigned char>(*ip) & 0xC0) == 0x80) {
        ++ip;
        --il;
      }
    }
  }
  return out;
}

std::string_view TextBeforeFirst(std::string_view text, char c) {
  std::size_t p = text.find(c);
  return p == std::string_view::npos ? text : text.substr(0, p);
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty()) {
    char c = text.back();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') break;
    text.remove_suffix(1);
  }
  return text;
}

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int ToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Capping at INT_MAX + 1 stops overflow on long digit runs and still lets "-2147483648" reach
    // INT_MIN after negation. "  -12ab" parses 12, then negates it to -12.
    if (v > INT_MAX + 1LL) v = INT_MAX + 1LL;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return int(v);
}

}  // namespace tramlet
