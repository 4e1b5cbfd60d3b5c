#include "text_rules.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

TEST(TextRules, StripAndTrimTouchBlanksAndLineFeedsOnly) {
  EXPECT_EQ(strip("  a b \n"), "a b \n");
  EXPECT_EQ(trim("  a b \n \n"), "  a b");
  EXPECT_EQ(strip_trim(" \n "), "");
  EXPECT_EQ(strip_trim("\ta\t\n"), "\ta\t");  // a tab is not a blank
}

TEST(TextRules, CaseIsFoldedForAsciiLettersOnly) {
  EXPECT_TRUE(same_text("Echo On", "ECHO ON"));
  EXPECT_FALSE(same_text("\xe9", "\xc9"));
  EXPECT_FALSE(same_text("[", "{"));  // no folding outside a to z
  EXPECT_TRUE(begins_with("SET PATH=C:\\DOS", "set path"));
  EXPECT_FALSE(begins_with("set pa", "set path"));
  // The first characters agree, a later one does not; and empty texts.
  EXPECT_FALSE(same_text("xAy", "Xaz"));
  EXPECT_FALSE(begins_with("pathx", "PATHS"));
  EXPECT_TRUE(same_text("", ""));
  EXPECT_TRUE(begins_with("abc", ""));
  EXPECT_FALSE(begins_with("", "a"));
}

TEST(TextRules, EightCharactersAtOnceFoldAsOneAtATime) {
  // Every pair of bytes at every place of an eight-byte step and in the
  // tail behind it, the other characters equal but for their case.
  std::string a = "Set Path=c:\\DOS;x", b = "sET pATH=C:\\dos;X";
  ASSERT_TRUE(same_start(a.data(), b.data(), a.size()));
  for (size_t at : {size_t{0}, size_t{3}, size_t{7}, size_t{8}, size_t{15}, size_t{16}})
    for (int x = 0; x < 256; ++x)
      for (int y = 0; y < 256; ++y) {
        std::string s = a, t = b;
        s[at] = static_cast<char>(x);
        t[at] = static_cast<char>(y);
        ASSERT_EQ(same_start(s.data(), t.data(), s.size()),
                  same_start_by_byte(s.data(), t.data(), s.size()))
            << at << " " << x << " " << y;
      }
}

TEST(TextRules, SplitsAtRunsOfCarets) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_parts("a ^ b\n", 3), (V{"a ", " b\n"}));
  EXPECT_EQ(split_parts("^^a^^^b^", 3), (V{"a", "b"}));
  EXPECT_EQ(split_parts("a ^ b ^ c ^ d\n", 3), (V{"a ", " b ", " c "}));
  EXPECT_EQ(split_parts("^^^", 3), V{});
  EXPECT_EQ(split_parts("", 3), V{});
  EXPECT_EQ(split_parts("^ x ^ y ^ z", 2), (V{" x ", " y "}));
}

}  // namespace
}  // namespace morv
