#include "unified_diff.h"

#include <dtl/dtl.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace morv {
namespace {

// The hunks as one text.
class Collected : public DiffOutput {
 public:
  void write(std::string_view line) override { text.append(line); }
  std::string text;
};

std::string hunks(const std::string& before, const std::string& after,
                  bool colour = false) {
  Collected out;
  UnifiedDiff(before, after).write_hunks(colour, out);
  return out.text;
}

// The lines as the diff compares them.
std::vector<std::string> texts(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::string_view line : diff_lines(bytes)) lines.emplace_back(line_text(line));
  return lines;
}

TEST(DiffLines, LineEndsAreNoPartOfTheLine) {
  std::string bytes = "a\r\nb\n\r\nc\r\rd";
  EXPECT_EQ(diff_lines(bytes),
            (std::vector<std::string_view>{"a\r\n", "b\n", "\r\n", "c\r\rd"}));
  EXPECT_EQ(texts(bytes), (std::vector<std::string>{"a", "b", "", "c\r\rd"}));
  EXPECT_TRUE(diff_lines("").empty());
  // Only the line end's carriage return goes.
  EXPECT_EQ(texts("a\r\r\n"), std::vector<std::string>{"a\r"});
}

TEST(DiffLines, SameLineTellsALastLineWithoutALineFeed) {
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"a\r\n", "a\n", true}, {"a", "a", true},     {"a", "a\n", false},
      {"a\r", "a\n", false},   {"a\r\r\n", "a\r\n", false}, {"\n", "\r\n", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_line(c.a, c.b), c.same) << c.a << "|" << c.b;
}

TEST(UnifiedHunks, ExactText) {
  struct Case {
    const char *name, *before, *after, *hunks;
  } cases[] = {
      {"same lines", "a\r\nb\r\n", "a\nb\n", ""},
      {"removed lines come before added ones", "a\nb\nc\n", "a\nx\ny\nc\n",
       "@@ -1,3 +1,4 @@\n a\n-b\n+x\n+y\n c\n"},
      {"count of one is left out", "a\n", "b\n", "@@ -1 +1 @@\n-a\n+b\n"},
      {"empty before", "", "a\n", "@@ -0,0 +1 @@\n+a\n"},
      {"empty after", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"three lines of context", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
       "1\n2\n3\n4\nV\n6\n7\n8\n9\n",
       "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n"},
      {"insert after the last line", "a\nb\n", "a\nb\nc\n",
       "@@ -1,2 +1,3 @@\n a\n b\n+c\n"},
      {"a missing last line feed is a change", "a\nb", "a\nb\n",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"a missing last line feed in context", "a\nb", "x\nb",
       "@@ -1,2 +1,2 @@\n-a\n+x\n b\n\\ No newline at end of file\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(hunks(c.before, c.after), c.hunks) << c.name;
}

TEST(UnifiedHunks, ColoursAsTerminalsShowDiffs) {
  EXPECT_EQ(hunks("a\nb\n", "a\nc\n", true),
            "\033[36m@@ -1,2 +1,2 @@\033[m\n a\n\033[31m-b\033[m\n"
            "\033[32m+c\033[m\n");
}

// Reads "a,b" or "a" of a hunk header.
void parse_range(const std::string& text, size_t* start, size_t* count) {
  size_t comma = text.find(',');
  *start = std::stoul(text.substr(0, comma));
  *count = comma == std::string::npos ? 1 : std::stoul(text.substr(comma + 1));
}

// Applies the hunks to before as a patch program would, checking each
// header against its lines and that no hunk has more than three lines of
// context at either end. Returns the lines of the result.
std::vector<std::string> patched(const std::vector<std::string>& before,
                                 const std::string& patch) {
  std::vector<std::string> out;
  size_t next = 0;  // lines of before taken so far
  size_t pos = 0;
  while (pos < patch.size()) {
    size_t end = patch.find('\n', pos);
    std::string header = patch.substr(pos, end - pos);
    pos = end + 1;
    EXPECT_EQ(header.compare(0, 4, "@@ -"), 0) << header;
    size_t plus = header.find(" +");
    size_t old_start, old_count, new_start, new_count;
    parse_range(header.substr(4, plus - 4), &old_start, &old_count);
    parse_range(header.substr(plus + 2, header.size() - plus - 5), &new_start, &new_count);
    size_t first = old_count == 0 ? old_start : old_start - 1;
    EXPECT_EQ(new_count == 0 ? new_start : new_start - 1, out.size() + first - next);
    while (next < first) out.push_back(before[next++]);
    size_t old_seen = 0, new_seen = 0, leading = 0, trailing = 0;
    bool changed = false;
    while (pos < patch.size() && patch.compare(pos, 2, "@@") != 0) {
      end = patch.find('\n', pos);
      std::string line = patch.substr(pos, end - pos);
      pos = end + 1;
      if (line[0] == '\\') continue;
      std::string text = line.substr(1);
      if (line[0] != '+') {
        EXPECT_EQ(before.at(next), text);
        ++next;
        ++old_seen;
      }
      if (line[0] != '-') {
        out.push_back(text);
        ++new_seen;
      }
      if (line[0] == ' ') {
        ++(changed ? trailing : leading);
      } else {
        changed = true;
        trailing = 0;
      }
    }
    EXPECT_EQ(old_seen, old_count);
    EXPECT_EQ(new_seen, new_count);
    EXPECT_LE(leading, 3u);
    EXPECT_LE(trailing, 3u);
    EXPECT_TRUE(changed);
  }
  while (next < before.size()) out.push_back(before[next++]);
  return out;
}

// Texts from a few short lines, so that the same lines recur and changes
// fall near each other and far apart.
std::string random_text(std::mt19937& random) {
  static const char* const lines[] = {"a", "b", "c", "files=20", "", "echo on"};
  std::string text;
  int n = static_cast<int>(random() % 30);
  for (int i = 0; i < n; ++i) {
    text += lines[random() % 6];
    text += random() % 2 ? "\r\n" : "\n";
  }
  if (random() % 4 == 0) text += "last";
  return text;
}

TEST(UnifiedHunks, PatchingBeforeGivesAfter) {
  std::mt19937 random(13);
  for (int round = 0; round < 2000; ++round) {
    std::string before = random_text(random), after = random_text(random);
    if (round % 3 == 0) after = before.substr(0, before.size() / 2) + "x\n" +
                                before.substr(before.size() / 2);
    std::string patch = hunks(before, after);
    EXPECT_EQ(patch.empty(), UnifiedDiff(before, after).same_lines())
        << before << "|" << after;
    // A last line without a line feed differs from the same text with one.
    std::vector<std::string> old_lines = texts(before), new_lines = texts(after);
    EXPECT_EQ(patch.empty(), old_lines == new_lines &&
                                 (before.empty() || before.back() == '\n') ==
                                     (after.empty() || after.back() == '\n'))
        << before << "|" << after;
    EXPECT_EQ(patched(old_lines, patch), new_lines) << before << "|" << after;
  }
}

// The edit script as the dtl library finds it, each run of changes as its
// removed lines, then its added ones: what the preview showed before it
// had a diff of its own.
std::vector<DiffStep> library_script(std::string_view before, std::string_view after) {
  struct Compare {
    bool impl(std::string_view a, std::string_view b) const { return same_line(a, b); }
  };
  dtl::Diff<std::string_view, std::vector<std::string_view>, Compare> diff(
      diff_lines(before), diff_lines(after));
  diff.compose();
  std::vector<DiffStep> steps, added;
  for (const auto& step : diff.getSes().getSequence()) {
    if (step.second.type == dtl::SES_ADD) {
      added.push_back({'+', step.first});
      continue;
    }
    if (step.second.type == dtl::SES_COMMON) {
      steps.insert(steps.end(), added.begin(), added.end());
      added.clear();
    }
    steps.push_back({step.second.type == dtl::SES_DELETE ? '-' : ' ', step.first});
  }
  steps.insert(steps.end(), added.begin(), added.end());
  return steps;
}

std::string shown(const std::vector<DiffStep>& steps) {
  std::string text;
  for (const DiffStep& step : steps) text += step.mark + std::string(step.line) + "|";
  return text;
}

// Where several edit scripts are as short, the one the library chose:
// lines from few texts, so that ties abound, and texts long enough that
// the search gives up part way and starts again where its path ends.
TEST(EditScript, TheLibrarysChoice) {
  std::mt19937 random(29);
  for (int round = 0; round < 3000; ++round) {
    std::string before = random_text(random), after = random_text(random);
    if (round % 3 == 0) after = before.substr(0, before.size() / 3) + "x\n" +
                                before.substr(before.size() / 2);
    ASSERT_EQ(shown(edit_script(before, after)), shown(library_script(before, after)))
        << before << "|" << after;
  }
  for (int lines : {3000, 6000}) {
    std::string before, after;
    for (int i = 0; i < lines; ++i) {
      before += "abcd"[random() % 4] + std::string("\n");
      after += "abce"[random() % 4] + std::string("\n");
    }
    EXPECT_EQ(shown(edit_script(before, after)), shown(library_script(before, after)))
        << lines;
  }
}

}  // namespace
}  // namespace morv
