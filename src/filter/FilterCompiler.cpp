// The display filter's compiler: the text read token by token (each with
// its place, for the error), parsed with && binding tighter than || and !
// tighter than both, each test checked against its field's kind of value.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "filter/DisplayFilter.h"
#include "filter/FilterLanguage.h"

namespace tramlet {

using namespace filter_language;

namespace {

// The kinds of token the lexer produces. Bad stands for a character or an unterminated string that
// the language does not accept.
enum class Tok : std::uint8_t { End, Word, String, LParen, RParen, And, Or, Not, Compare, Bad };

// One token of the text. pos and len are byte offsets used to point errors at it. op is set only
// for Compare tokens.
struct Token {
  Tok kind = Tok::End;
  int pos = 0, len = 0;
  // For a String token, this view points into `literal_`. The next string read overwrites it, so
  // it must be used before the token after next is read.
  std::string_view text;  // the word, or the string's contents with escapes
  Op op = kEq;
};

bool WordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == ':' || c == '/' || c == '-';
}

// Matches a keyword written entirely in lower case or entirely in upper case. "and" and "AND" are
// keywords, but "And" is an ordinary word. `lower` must consist of lowercase letters.
bool Keyword(std::string_view w, std::string_view lower) {
  if (w.size() != lower.size()) return false;
  bool allUpper = true, allLower = true;
  for (std::size_t i = 0; i < w.size(); ++i) {
    allLower = allLower && w[i] == lower[i];
    allUpper = allUpper && w[i] == char(lower[i] - 'a' + 'A');
  }
  return allLower || allUpper;
}

}  // namespace

// A recursive-descent parser that appends nodes to `out` with children before their parent. It
// reads one token ahead in `token_`, and each parse method leaves the root of what it parsed in
// `last_`.
class FilterCompiler {
 public:
  FilterCompiler(std::string_view text, DisplayFilter& out, FilterError& error)
      : text_(text), out_(out), error_(error) {}

  // Parses the whole text. It fails if any token is left over after a complete expression.
  bool Run() {
    Next();
    // A blank text adds no nodes, and the filter then keeps every frame.
    if (token_.kind == Tok::End) return true;  // blank: keeps every frame
    if (!Or()) return false;
    // The leftover token decides the message: a bad character, a stray ), or a second test missing
    // && or ||.
    if (token_.kind != Tok::End) {
      if (token_.kind == Tok::Bad) return Fail(token_, BadReason(token_));
      if (token_.kind == Tok::RParen) return Fail(token_, "this parenthesis closes nothing");
      return Fail(token_, "\"" + std::string(Spelling(token_)) + "\" was not expected after a complete test: join tests with && or ||");
    }
    return true;
  }

 private:
  using Node = DisplayFilter::Node;

  // The token's text exactly as typed, with quotes and escapes, for quoting back in error
  // messages.
  std::string_view Spelling(const Token& t) const { return text_.substr(std::size_t(t.pos), std::size_t(t.len)); }

  // Unterminated strings are recognised by the text ReadString stores in the token. A lone = gets
  // a hint to use ==.
  std::string BadReason(const Token& t) const {
    if (t.text == "unterminated") return "the text has no closing quote";
    if (Spelling(t) == "=") return "\"=\" is not part of the filter language: compare with ==";
    return "\"" + std::string(Spelling(t)) + "\" is not part of the filter language";
  }

  // Only the first failure is reported. Later Fail calls as the recursion unwinds keep that
  // message and position. It always returns false so that callers can write `return Fail(...)`.
  bool Fail(const Token& t, std::string reason) {
    if (!failed_) {
      error_.position = t.pos;
      error_.length = t.len;
      error_.reason = std::move(reason);
      failed_ = true;
    }
    return false;
  }

  // Reads the token starting at `pos_`, after skipping spaces, tabs and line ends. At the end of
  // the text the token stays End with length 0.
  void Next() {
    std::size_t i = pos_;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r')) ++i;
    token_ = Token{};
    token_.pos = int(i);
    if (i >= text_.size()) {
      pos_ = i;
      return;
    }
    const char c = text_[i];
    const char d = i + 1 < text_.size() ? text_[i + 1] : '\0';
    auto symbol = [&](Tok kind, int len, Op op = kEq) {
      token_.kind = kind;
      token_.len = len;
      token_.op = op;
      pos_ = i + std::size_t(len);
    };
    if (c == '(') return symbol(Tok::LParen, 1);
    if (c == ')') return symbol(Tok::RParen, 1);
    if (c == '&' && d == '&') return symbol(Tok::And, 2);
    if (c == '|' && d == '|') return symbol(Tok::Or, 2);
    // Two-character operators are checked before one-character ones, so <= is not read as <
    // followed by =. A single = or & falls through to Bad.
    if (c == '=' && d == '=') return symbol(Tok::Compare, 2, kEq);
    if (c == '!' && d == '=') return symbol(Tok::Compare, 2, kNe);
    if (c == '<' && d == '=') return symbol(Tok::Compare, 2, kLe);
    if (c == '>' && d == '=') return symbol(Tok::Compare, 2, kGe);
    if (c == '<') return symbol(Tok::Compare, 1, kLt);
    if (c == '>') return symbol(Tok::Compare, 1, kGt);
    if (c == '!') return symbol(Tok::Not, 1);
    if (c == '"') return ReadString(i);
    // A word extends as far as word characters go. Comparison keywords and and, or, not are then
    // recognised by their whole spelling, so "ip.ttl eq 64" and "ip.ttl == 64" give the same
    // tokens.
    if (WordChar(c)) {
      std::size_t j = i;
      while (j < text_.size() && WordChar(text_[j])) ++j;
      token_.kind = Tok::Word;
      token_.len = int(j - i);
      token_.text = text_.substr(i, j - i);
      pos_ = j;
      static constexpr struct {
        std::string_view word;
        Op op;
      } kWordOps[] = {{"eq", kEq}, {"ne", kNe}, {"lt", kLt}, {"le", kLe}, {"gt", kGt}, {"ge", kGe}};
      for (const auto& w : kWordOps)
        if (Keyword(token_.text, w.word)) {
          token_.kind = Tok::Compare;
          token_.op = w.op;
        }
      if (Keyword(token_.text, "and")) token_.kind = Tok::And;
      if (Keyword(token_.text, "or")) token_.kind = Tok::Or;
      if (Keyword(token_.text, "not")) token_.kind = Tok::Not;
      return;
    }
    // Any other character is Bad. Its length covers the UTF-8 continuation bytes (10xxxxxx) that
    // follow it, so the error marks the whole character.
    token_.kind = Tok::Bad;
    // One whole UTF-8 character.
    int len = 1;
    while (i + std::size_t(len) < text_.size() && (static_cast<unsigned char>(text_[i + std::size_t(len)]) & 0xC0) == 0x80) ++len;
    token_.len = len;
    pos_ = i + std::size_t(len);
  }

  // A "..." literal: its bytes after the escapes go to `literal_`.
  void ReadString(std::size_t start) {
    // badEscape_ belongs to the most recent string only. ContainsValue checks it before the next
    // token is read.
    literal_.clear();
    badEscape_ = -1;
    std::size_t i = start + 1;
    token_.kind = Tok::String;
    auto hex = [](char h) {
      return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    };
    while (i < text_.size() && text_[i] != '"') {
      char c = text_[i++];
      if (c != '\\') {
        literal_ += c;
        continue;
      }
      if (i >= text_.size()) break;
      const char e = text_[i++];
      switch (e) {
        case 'a': literal_ += '\a'; break;
        case 'b': literal_ += '\b'; break;
        case 'f': literal_ += '\f'; break;
        case 'n': literal_ += '\n'; break;
        case 'r': literal_ += '\r'; break;
        case 't': literal_ += '\t'; break;
        case 'v': literal_ += '\v'; break;
        // \x takes at most two hex digits, so "\x414" is the byte 0x41 followed by '4'.
        case 'x': {
          int v = 0, n = 0;
          while (n < 2 && i < text_.size() && hex(text_[i]) >= 0) v = v * 16 + hex(text_[i++]), ++n;
          if (n == 0) {
            badEscape_ = int(i) - 2;
          }
          literal_ += char(v);
          break;
        }
        default:
          // An octal escape takes one to three digits, and the value keeps only its low 8 bits.
          // For example, \777 is 511 and becomes 0xFF.
          if (e >= '0' && e <= '7') {
            int v = e - '0', n = 1;
            while (n < 3 && i < text_.size() && text_[i] >= '0' && text_[i] <= '7') v = v * 8 + (text_[i++] - '0'), ++n;
            literal_ += char(v & 0xFF);
          } else {
            literal_ += e;  // \" \\ and any other character as itself
          }
      }
    }
    // Reaching the end without a closing quote, including after a trailing backslash, makes the
    // token Bad. It then spans from the opening quote to the end of the text.
    if (i >= text_.size()) {
      token_.kind = Tok::Bad;
      token_.len = int(text_.size() - start);
      token_.text = "unterminated";
      pos_ = text_.size();
      return;
    }
    // The length includes both quotes, while the token's text is the unescaped contents.
    token_.len = int(i + 1 - start);
    token_.text = literal_;
    pos_ = i + 1;
  }

  // Returns the new node's index, or -1 once kMaxNodes nodes exist. Every caller checks for a
  // negative result.
  int Add(const Node& n) {
    if (out_.nodes_.size() >= kMaxNodes) {
      // Each test beyond the first also adds a connective node, so n tests need about 2n−1 nodes.
      // The message therefore quotes half the node limit.
      Fail(token_, "the expression is too long (at most " + std::to_string(kMaxNodes / 2) + " tests)");
      return -1;
    }
    out_.nodes_.push_back(n);
    return int(out_.nodes_.size()) - 1;
  }

  // Also used for Not, which has a left operand only.
  int Binary(Node::Kind kind, int left, int right) {
    Node n;
    n.kind = kind;
    n.left = left;
    n.right = right;
    return Add(n);
  }

  // Left-associative: "a || b || c" builds Or(Or(a, b), c). The left operand's root is saved
  // before And overwrites last_.
  bool Or() {
    if (!And()) return false;
    while (token_.kind == Tok::Or) {
      const int left = last_;
      Next();
      if (!And()) return false;
      if ((last_ = Binary(Node::Kind::Or, left, last_)) < 0) return false;
    }
    return true;
  }

  bool And() {
    if (!Unary()) return false;
    while (token_.kind == Tok::And) {
      const int left = last_;
      Next();
      if (!Unary()) return false;
      if ((last_ = Binary(Node::Kind::And, left, last_)) < 0) return false;
    }
    return true;
  }

  // Parentheses and ! nest at most kMaxDepth deep, so neither the compiler
  // nor a test of a frame runs out of stack on a typed or pasted text.
  bool Unary() {
    if (depth_ >= kMaxDepth) return Fail(token_, "the expression nests too deeply");
    ++depth_;
    bool ok;
    // Each ! adds its own Not node, so "!!tcp" is two negations.
    if (token_.kind == Tok::Not) {
      Next();
      ok = Unary() && (last_ = Binary(Node::Kind::Not, last_, -1)) >= 0;
    } else {
      ok = Primary();
    }
    --depth_;
    return ok;
  }

  bool Primary() {
    const Token t = token_;
    switch (t.kind) {
      // Parenthesised expressions recurse through Or, And and Unary, so each level of parentheses
      // counts towards kMaxDepth.
      case Tok::LParen: {
        Next();
        if (token_.kind == Tok::RParen) return Fail(token_, "a test is missing inside the parentheses");
        if (!Or()) return false;
        if (token_.kind != Tok::RParen) {
          // An unclosed parenthesis is reported at the opening ( rather than at the end of the
          // text.
          if (token_.kind == Tok::End) return Fail(t, "this parenthesis is not closed");
          return Fail(token_, "\"" + std::string(Spelling(token_)) + "\" was not expected here: a ) or && or || is missing");
        }
        Next();
        return true;
      }
      case Tok::Word: return Test();
      case Tok::End: return Fail(t, "the expression ends where a field or protocol is expected");
      case Tok::Bad: return Fail(t, BadReason(t));
      default:
        return Fail(t, "\"" + std::string(Spelling(t)) + "\" was not expected here: a field or protocol is expected");
    }
  }

  // Parses one test starting at a field or protocol name. There are three forms: bare (Present),
  // contains VALUE, and OP VALUE.
  bool Test() {
    const Token nameToken = token_;
    const FieldDef* def = FindField(nameToken.text);
    if (!def) return Fail(nameToken, "\"" + std::string(nameToken.text) + "\" is neither a field nor a protocol");
    Next();
    Node n;
    n.field = std::uint8_t(def->field);
    n.type = std::uint8_t(def->type);
    // contains and matches are ordinary words to the lexer, so they are recognised here.
    const bool contains = token_.kind == Tok::Word && Keyword(token_.text, "contains");
    if (token_.kind == Tok::Word && Keyword(token_.text, "matches"))
      return Fail(token_, "matches is not supported: use contains");
    if (token_.kind != Tok::Compare && !contains) {
      // A bare name: the field or protocol is present.
      if (def->type == Type::Bytes || def->type == Type::Text) {
        // summary cannot stand bare. frame can, and is turned into the frame protocol, which every
        // frame has.
        if (def->field != Field::FrameBytes) return Fail(nameToken, std::string(def->name) + " takes contains \"text\"");
      }
      if (def->field == Field::FrameBytes) {
        n.field = std::uint8_t(Field::Frame);
        n.type = std::uint8_t(Type::Protocol);
      }
      n.kind = Node::Kind::Present;
      // Setting usesFields_ makes Matches parse the frame's headers. The TFTP flag is set only by
      // a bare tftp test, because protocols cannot be compared.
      usesFields_ = true;
      if (def->field == Field::Tftp) usesTftp_ = true;
      last_ = Add(n);
      return last_ >= 0;
    }
    const Token opToken = token_;
    Next();
    const Token value = token_;
    // Only a word or a quoted string can be a value. An operator, parenthesis or end of text is
    // rejected here.
    if (value.kind != Tok::Word && value.kind != Tok::String) {
      if (value.kind == Tok::Bad) return Fail(value, BadReason(value));
      return Fail(value, "a value is missing after \"" + std::string(Spelling(opToken)) + "\"");
    }
    // A contains test leaves usesFields_ unset, so a filter made only of contains tests never
    // parses headers.
    if (contains) {
      if (def->type != Type::Bytes && def->type != Type::Text)
        return Fail(opToken, "contains works on frame and summary, not on " + std::string(def->name));
      if (!ContainsValue(*def, value, n)) return false;
      last_ = Add(n);
      Next();
      return last_ >= 0;
    }
    {
      if (def->type == Type::Protocol || def->type == Type::Bytes || def->type == Type::Text)
        return Fail(opToken, std::string(def->name) + " cannot be compared: test it bare" +
                                 (def->type == Type::Protocol ? std::string() : std::string(" or with contains")));
      // Comparing two fields, such as ip.src == ip.dst, is rejected, because a value is read as a
      // literal.
      if (value.kind == Tok::Word && FindField(value.text))
        return Fail(value, "a value is expected here, not the field \"" + std::string(value.text) + "\"");
      n.kind = Node::Kind::Compare;
      n.op = opToken.op;
      if (!ComparedValue(*def, value, opToken.op, n)) return false;
    }
    usesFields_ = true;
    last_ = Add(n);
    Next();
    return last_ >= 0;
  }

  // Stores the byte string of a contains test in the filter's strings_ and points the node at it.
  // It is copied here, before the next token can overwrite literal_.
  bool ContainsValue(const FieldDef& def, const Token& value, Node& n) {
    n.kind = Node::Kind::Contains;
    std::string bytes;
    if (value.kind == Tok::String) {
      if (badEscape_ >= 0) return Fail(value, "\\x is not followed by hexadecimal digits");
      bytes.assign(value.text);
    } else if (def.type == Type::Text) {
      bytes.assign(value.text);
    } else {
      // An unquoted word after frame must be a byte string such as de:ad:be:ef. After summary, the
      // word is taken as text as it stands.
      auto parsed = ParseSeparatedBytes(value.text);
      if (!parsed) return Fail(value, "\"" + std::string(value.text) + "\" is not a byte string: write bytes as aa:bb:cc or text in double quotes");
      bytes.assign(parsed->begin(), parsed->end());
    }
    // Only summary tests make the caller build the rows' texts.
    if (def.type == Type::Text) usesSummary_ = true;
    n.string = int(out_.strings_.size());
    out_.strings_.push_back(std::move(bytes));
    return true;
  }

  // Bytes written aa:bb:cc, aa-bb-cc or aa.bb.cc, or one byte aa.
  static std::optional<std::string> ParseSeparatedBytes(std::string_view w) {
    // Reads pairs of hex digits separated by one separator kind used throughout. "de:ad" gives two
    // bytes. "de:ad-be", "dead", a trailing "de:" and a single digit are all rejected.
    std::string out;
    std::size_t i = 0;
    char separator = 0;
    while (true) {
      if (i + 2 > w.size() || !std::isxdigit(static_cast<unsigned char>(w[i])) ||
          !std::isxdigit(static_cast<unsigned char>(w[i + 1])))
        return std::nullopt;
      out += char(std::stoi(std::string(w.substr(i, 2)), nullptr, 16));
      i += 2;
      if (i == w.size()) return out;
      if (w[i] != ':' && w[i] != '-' && w[i] != '.') return std::nullopt;
      if (separator && w[i] != separator) return std::nullopt;
      separator = w[i++];
    }
  }

  // Converts the value token into the node's number or address for a comparison with `op`, checked
  // against the field's kind of value. prefixBits defaults to the whole address.
  bool ComparedValue(const FieldDef& def, const Token& value, Op op, Node& n) {
    const std::string shown = std::string(Spelling(value));
    // A quoted value is accepted only for MAC fields. There the unescaped text is parsed like a
    // bare word.
    if (value.kind == Tok::String && def.type != Type::Mac)
      return Fail(value, "a " + std::string(TypeWord(def.type)) + " is expected here, not a quoted text");
    const std::string_view w = value.text;
    switch (def.type) {
      case Type::Number: {
        std::optional<std::uint64_t> v = ParseNumber(w);
        if (!v) return Fail(value, shown + " is not a valid number");
        if (*v > def.max)
          return Fail(value, shown + " is too big for " + std::string(def.name) + ", at most " + std::to_string(def.max));
        n.number = *v;
        return true;
      }
      case Type::Boolean: {
        // Apart from these spellings, any number is a boolean, and every nonzero number means
        // true. For example, tcp.flags.syn == 2 tests for a set flag.
        if (w == "True" || w == "true" || w == "TRUE") {
          n.number = 1;
          return true;
        }
        if (w == "False" || w == "false" || w == "FALSE") {
          n.number = 0;
          return true;
        }
        std::optional<std::uint64_t> v = ParseNumber(w);
        if (!v) return Fail(value, shown + " is not a valid boolean: use 1 or 0");
        n.number = *v != 0;
        return true;
      }
      case Type::Mac: {
        auto mac = ParseMac(w);
        if (!mac) return Fail(value, shown + " is not a valid MAC address (aa:bb:cc:dd:ee:ff)");
        std::copy(mac->begin(), mac->end(), n.address.begin());
        // A MAC value is always compared in full, 48 bits.
        n.prefixBits = 48;
        return true;
      }
      case Type::Ipv4:
      case Type::Ipv6: {
        const bool v6 = def.type == Type::Ipv6;
        const std::size_t slash = w.find('/');
        const std::string address(w.substr(0, slash));
        // The part before / must be a complete address. inet_pton writes 4 or 16 bytes into
        // `address`.
        if (inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), n.address.data()) != 1)
          return Fail(value, shown + (v6 ? " is not a valid IPv6 address" : " is not a valid IPv4 address"));
        const int all = v6 ? 128 : 32;
        n.prefixBits = std::uint8_t(all);
        if (slash != std::string_view::npos) {
          std::optional<std::uint64_t> bits = ParseDecimal(w.substr(slash + 1));
          if (!bits || *bits > std::uint64_t(all))
            return Fail(value, shown + ": the network length after / must be 0 to " + std::to_string(all));
          if (op != kEq && op != kNe) return Fail(value, "a network (/" + std::to_string(*bits) + ") can only be tested with == or !=");
          n.prefixBits = std::uint8_t(*bits);
        }
        return true;
      }
      default: return false;
    }
  }

  static std::string_view TypeWord(Type t) {
    switch (t) {
      case Type::Number: return "number";
      case Type::Boolean: return "boolean (1 or 0)";
      case Type::Ipv4: return "IPv4 address";
      case Type::Ipv6: return "IPv6 address";
      default: return "value";
    }
  }

  // The digits after / in a network. Empty text or a sign is rejected.
  static std::optional<std::uint64_t> ParseDecimal(std::string_view w) {
    // Nineteen decimal digits always fit in 64 bits, so the loop cannot overflow.
    if (w.empty() || w.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : w) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + std::uint64_t(c - '0');
    }
    return v;
  }

  // Decimal, 0x hexadecimal, 0b binary, or octal after a leading 0.
  static std::optional<std::uint64_t> ParseNumber(std::string_view w) {
    // A prefix counts only when at least one digit follows it. "0x" alone becomes octal with the
    // digit 'x' and is rejected, while "010" is octal 8 and "0" is decimal 0.
    int base = 10;
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
      base = 16;
      w.remove_prefix(2);
    } else if (w.size() > 2 && w[0] == '0' && (w[1] == 'b' || w[1] == 'B')) {
      base = 2;
      w.remove_prefix(2);
    } else if (w.size() > 1 && w[0] == '0') {
      base = 8;
      w.remove_prefix(1);
    }
    // A digit at or above the base, including the 99 given to a non-hex character, rejects the
    // word.
    if (w.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : w) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
      if (d >= base) return std::nullopt;
      // Rejects a value that would pass 2^64 − 1 before multiplying, instead of letting it wrap.
      if (v > (~std::uint64_t(0) - std::uint64_t(d)) / std::uint64_t(base)) return std::nullopt;
      v = v * std::uint64_t(base) + std::uint64_t(d);
    }
    return v;
  }

  // aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabb.ccdd.eeff.
  static std::optional<std::array<std::uint8_t, 6>> ParseMac(std::string_view w) {
    // The separators are checked by position and removed. The twelve digits left are then read two
    // at a time.
    std::string digits;
    // Colon or dash form: the separator is taken from position 2 and must recur at positions 5, 8,
    // 11 and 14, so separators cannot be mixed.
    if (w.size() == 17) {
      const char sep = w[2];
      if (sep != ':' && sep != '-') return std::nullopt;
      for (std::size_t i = 0; i < 17; ++i) {
        if (i % 3 == 2) {
          if (w[i] != sep) return std::nullopt;
        } else {
          digits += w[i];
        }
      }
    } else if (w.size() == 14) {
      // Dotted form: groups of four digits, with dots at positions 4 and 9.
      for (std::size_t i = 0; i < 14; ++i) {
        if (i % 5 == 4) {
          if (w[i] != '.') return std::nullopt;
        } else {
          digits += w[i];
        }
      }
    } else {
      return std::nullopt;
    }
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t k = 0; k < 6; ++k) {
      const std::string_view pair = std::string_view(digits).substr(k * 2, 2);
      if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
        return std::nullopt;
      mac[k] = std::uint8_t(std::stoi(std::string(pair), nullptr, 16));
    }
    return mac;
  }

  // Limits the node vector's size. Add fails once it is reached.
  static constexpr std::size_t kMaxNodes = 4096;
  // Bounds the recursion of both the parser and Eval on deeply nested or negated text.
  static constexpr int kMaxDepth = 200;

  // A view of the text stored in the filter being built, so token positions refer to
  // DisplayFilter::Text().
  std::string_view text_;
  DisplayFilter& out_;
  FilterError& error_;
  // The offset of the first character not yet read into a token.
  std::size_t pos_ = 0;
  // The lookahead token. Parse methods consume it by calling Next.
  Token token_;
  // Storage for the contents of the last string token, which token text views point into.
  std::string literal_;
  int badEscape_ = -1;
  // The index of the root node of the most recently parsed subexpression, or -1.
  int last_ = -1;
  int depth_ = 0;
  bool failed_ = false;

 public:
  // Public so that Compile can copy them into the filter after a successful run.
  bool usesSummary_ = false;
  bool usesFields_ = false;
  bool usesTftp_ = false;
};

// The text is stored in the filter before compiling, because the compiler's views and error
// positions refer to that copy.
std::optional<DisplayFilter> DisplayFilter::Compile(std::string_view text, FilterError& error) {
  DisplayFilter filter;
  filter.text_.assign(text);
  FilterCompiler compiler(filter.text_, filter, error);
  if (!compiler.Run()) return std::nullopt;
  filter.usesSummary_ = compiler.usesSummary_;
  filter.usesFields_ = compiler.usesFields_;
  filter.usesTftp_ = compiler.usesTftp_;
  // A successful compile clears any error left from an earlier failed call.
  error = {};
  return filter;
}

// Each byte is two hex digits. Spaces, tabs, colons, dashes and dots may fall between bytes but
// not inside one, so "de ad", "dead" and "de:ad" all give two bytes.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text, FilterError& error) {
  std::vector<std::uint8_t> out;
  int high = -1, highAt = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A separator after a single digit is reported at that digit. For example, "d ead" is an error
    // at position 0.
    if (c == ' ' || c == '\t' || c == ':' || c == '-' || c == '.') {
      if (high >= 0) {
        error = {highAt, 1, "a byte needs two hexadecimal digits"};
        return std::nullopt;
      }
      continue;
    }
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) {
      error = {int(i), 1, "\"" + std::string(1, c) + "\" is not a hexadecimal digit"};
      return std::nullopt;
    }
    if (high < 0) {
      high = v;
      highAt = int(i);
    } else {
      out.push_back(std::uint8_t(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) {
    error = {highAt, 1, "a byte needs two hexadecimal digits"};
    return std::nullopt;
  }
  // Text made only of separators, or nothing at all, yields no bytes and is an error with position
  // and length 0.
  if (out.empty()) {
    error = {0, 0, "no bytes given"};
    return std::nullopt;
  }
  return out;
}

}  // namespace tramlet
