/*
 * Checks how parse_edit_line sorts edit lines into kinds and fills their fields. A table covers
 * replaces and inserts field by field, and a second test covers deletes, whose search text is the
 * line itself.
 */
#include "edit_line.h"

#include <gtest/gtest.h>

#include <string>

namespace morv {
namespace {

using Kind = EditLine::Kind;
using Fallback = EditLine::Fallback;

// Only one "@@" is taken off, so "@@@@a" searches for "@@a". A blank third part still selects
// insert_after, with an empty anchor, while a line without a caret is a replace with has_text
// false.
TEST(EditLine, IsParsedIntoItsKindAndParts) {
  struct Case {
    const char* line;
    Kind kind;
    const char *search, *text, *anchor;
    bool partial, has_text;
    Fallback fallback;
  } cases[] = {
      {"echo on ^ echo off\n", Kind::replace, "echo on", "echo off", "", false,
       true, Fallback::none},
      {" @@set path ^ set path=c:\\dos\n", Kind::replace, "set path",
       "set path=c:\\dos", "", true, true, Fallback::none},
      // "@@" alone leaves an empty search text under the plain rule
      {"@@ ^ x\n", Kind::replace, "", "x", "", false, true, Fallback::none},
      {"@@@@a ^ x\n", Kind::replace, "@@a", "x", "", true, true, Fallback::none},
      {"a ^ b ^  prompt $p$g  ^ ignored\n", Kind::replace, "a", "b",
       "prompt $p$g", false, true, Fallback::insert_after},
      {"a ^ b ^ @anything\n", Kind::replace, "a", "b", "", false, true,
       Fallback::append},
      {"a ^ b ^   \n", Kind::replace, "a", "b", "", false, true,
       Fallback::insert_after},
      {"a ^^ b\n", Kind::replace, "a", "b", "", false, true, Fallback::none},
      {"x ^ \n", Kind::replace, "x", "", "", false, true, Fallback::none},
      {"no caret\n", Kind::replace, "no caret", "", "", false, false,
       Fallback::none},
      {"\n", Kind::replace, "", "", "", false, false, Fallback::none},
      {"\tx\t ^ \ty\t\n", Kind::replace, "\tx\t", "\ty\t", "", false, true,
       Fallback::none},
      {"^ set temp = c:\\temp ^ prompt $p$g\n", Kind::insert, "",
       "set temp = c:\\temp", "prompt $p$g", false, false, Fallback::none},
      {"^ only\n", Kind::insert, "", "only", "", false, false, Fallback::none},
  };
  for (const Case& c : cases) {
    // Every check is an EXPECT labelled with the edit line, so one run shows all the wrong fields
    // of a row and goes on to the next.
    EditLine e = parse_edit_line(c.line);
    EXPECT_EQ(e.kind, c.kind) << c.line;
    EXPECT_EQ(e.search, c.search) << c.line;
    EXPECT_EQ(e.text, c.text) << c.line;
    EXPECT_EQ(e.anchor, c.anchor) << c.line;
    EXPECT_EQ(e.partial, c.partial) << c.line;
    EXPECT_EQ(e.has_text, c.has_text) << c.line;
    EXPECT_EQ(e.fallback, c.fallback) << c.line;
  }
}

TEST(EditLine, ADeleteKeepsTheWholeLine) {
  for (const char* line : {"mouse.com ^\n", "mouse.com ^", "x^\n", "^\n"}) {
    EditLine e = parse_edit_line(line);
    // In "^\n" the caret is both first and second to last, so this line pins the order in which
    // the kinds are tested.
    if (line[0] == '^') {
      EXPECT_EQ(e.kind, Kind::insert) << line;  // a caret first wins
      continue;
    }
    EXPECT_EQ(e.kind, Kind::remove) << line;
    // Nothing is stripped: the caret and line feed stay, because target lines are matched against
    // the start of this text.
    EXPECT_EQ(e.search, line);
  }
}

}  // namespace
}  // namespace morv
