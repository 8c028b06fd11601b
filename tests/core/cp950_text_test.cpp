// The program's one CP950 converter (common/Text.h): frame and file bytes to
// UTF-8, and UTF-8 back to CP950 for files and typed text.
#include <gtest/gtest.h>

#include <string>

#include "common/Text.h"

namespace tramlet {
namespace {

struct Cp950Case {
  const char* what;
  std::string bytes;
  bool stopAtZero;
  std::string utf8;
};

TEST(Cp950Text, BytesToUtf8) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  const Cp950Case cases[] = {
      {"ASCII and control bytes pass", "GET\t/\x1B[0m\r", true, "GET\t/\x1B[0m\r"},
      {"a Big5 pair", "\xA4\xA4\xA4\xE5", true, "中文"},
      {"a pair with an ASCII trail", "\xA5\x5C", true, "功"},
      {"0x80 and 0xFF are no characters", "a\x80" "b\xFF", true, "a" + bad + "b" + bad},
      {"C1 bytes are no characters", "\x85\x9B", true, bad + bad},
      {"a lead before a byte that cannot trail", "\xA4\x20x", true, bad + " x"},
      {"a lead at the end", "ab\xA4", true, "ab" + bad},
      {"a zero ends the text", std::string("ab\0cd", 5), true, "ab"},
      {"or is skipped", std::string("ab\0cd", 5), false, "abcd"},
  };
  for (const Cp950Case& c : cases) EXPECT_EQ(Cp950ToUtf8(c.bytes, c.stopAtZero), c.utf8) << c.what;
}

TEST(Cp950Text, Utf8ToBytes) {
  EXPECT_EQ(Utf8ToCp950("plain"), "plain");
  EXPECT_EQ(Utf8ToCp950("封包 1"), "\xAB\xCA\xA5\x5D 1");
  EXPECT_EQ(Utf8ToCp950("€"), "\xA3\xE1");
  EXPECT_EQ(Utf8ToCp950("a😀b"), "a?b");      // no CP950 form
  EXPECT_EQ(Utf8ToCp950("a\xFF" "b"), "a?b");  // not UTF-8
  // Round trip of every character of the text.
  EXPECT_EQ(Cp950ToUtf8(Utf8ToCp950("警告視窗 !!!")), "警告視窗 !!!");
}

}  // namespace
}  // namespace tramlet
