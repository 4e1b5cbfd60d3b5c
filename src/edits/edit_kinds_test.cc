#include "edits/edit_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "edits/line_start.h"

namespace morv {
namespace {

// What a step writes for one line, as text.
struct Written {
  std::string text;
  void write_line(const TextLine& line) {
    text += line.body;
    if (line.ended) text += '\n';
  }
  void write(std::string_view more) { text += more; }
  void start_line() {
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
};

// Whether step may act on line by its pre-filter; where it may not, what it
// wrote must be the line unchanged.
template <class Step>
bool turned_away(const EditLine& edit, const TextLine& line) {
  Step step(edit);
  if (step.may_act(line_start(line.body))) return false;
  Written out, unchanged;
  step.line(line, out);
  unchanged.write_line(line);
  EXPECT_EQ(out.text, unchanged.text);
  return true;
}

// A step's pre-filter never turns away a line its matching rule acts on:
// a block written once passes such a line by, and would part from the
// edit line run alone. Every kind of edit line (and the second step of a
// replace-or-insert), over lines with blanks, in other case, and with
// first characters that are and are not the text's.
TEST(EditKinds, NoLineAStepActsOnIsTurnedAwayByItsPreFilter) {
  const char* edit_lines[] = {
      "x=1 ^\n",         " x ^\n",           "x=1 ^ y\n",      "@@x= ^ y\n",
      "@@ ^ y\n",        "x ^ y ^ break\n",  "x ^ y ^ @\n",    "^ y ^ break\n",
      "^ y ^  Break \n", "^ y\n",            "x\n",            " ^ y\n",
  };
  const char* lines[] = {"", " ", "  ", "x", "X", "x=1", "X=12", " x=1", "  x",
                         "x=", "break", "BREAK ", " break", "b", "y", "\x1a"};
  int turned = 0;
  for (const char* text : edit_lines) {
    EditLine edit = parse_edit_line(text);
    for (const char* body : lines)
      for (bool ended : {true, false}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)) + " on " +
                     ::testing::PrintToString(std::string(body)));
        TextLine line{body, ended};
        turned += visit_edit_kind(edit, [&](auto kind) {
          return turned_away<typename decltype(kind)::Step>(edit, line);
        });
        if (is_replace_or_insert(edit)) turned += turned_away<InsertAfterStep>(edit, line);
      }
  }
  EXPECT_GT(turned, 0);  // the pre-filters turn lines away at all
}

}  // namespace
}  // namespace morv
