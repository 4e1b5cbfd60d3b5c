#include "block_rewrite.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "edit_line.h"
#include "run_job.h"
#include "testing/heap_peak.h"
#include "testing/one_target.h"

namespace morv {
namespace {

struct Result : TargetResult {
  bool written_once = false;
};

// The block's edit lines on c:\t.txt: written once, or one by one.
Result apply(const std::string& target, const std::vector<std::string>& lines,
             bool once, unsigned mode = 0644) {
  OneTarget t(target, mode);
  std::vector<EditLine> edits;
  for (const std::string& line : lines) edits.push_back(parse_edit_line(line));
  Outcome outcome = Outcome::done;
  bool written_once =
      once && rewrite_block(t.host(), t.console(), OneTarget::path, edits, &outcome);
  RunReport report;
  if (!written_once)
    outcome = run_edit_lines(t.host(), t.console(), OneTarget::path, edits, report);
  return {t.result(outcome), written_once};
}

std::string shown(const std::string& target, const std::vector<std::string>& lines) {
  std::string text = ::testing::PrintToString(target);
  for (const std::string& line : lines) text += " | " + line;
  return text;
}

void expect_same(const Result& once, const Result& one_by_one, const std::string& label) {
  EXPECT_EQ(once, one_by_one) << label;
}

TEST(BlockRewrite, WritesTheTargetOnceAndRetriesOnlyForAReplaceThatFinds) {
  struct Case {
    const char* target;
    std::vector<std::string> lines;
    int rewrites;
  } cases[] = {
      // Each edit line sees what the one before it wrote: the inserted
      // line is replaced, then deleted.
      {"a\nb\n", {"^ x ^ a\n", "x ^ y\n", "y ^\n"}, 1},
      // A replace-or-insert that finds nothing inserts after its anchor;
      // one that finds a line costs a second writing of the block.
      {"a\nb\n", {"q ^ x ^ a\n", "b ^\n"}, 1},
      {"a\nq\n", {"q ^ x ^ a\n", "a ^ c\n"}, 2},
      // The last line without its line feed, a stray carriage return and
      // text after a Ctrl-Z.
      {"a\r\nb\rc", {"bc ^ d\n", "^ e ^ d\n", "z ^ z ^ @\n"}, 1},
      {"a\nb\x1a" "c\n", {"@@ ^ x\n", "x ^\n"}, 1},
  };
  for (const Case& c : cases) {
    Result once = apply(c.target, c.lines, true);
    EXPECT_TRUE(once.written_once) << shown(c.target, c.lines);
    EXPECT_EQ(once.rewrites, c.rewrites) << shown(c.target, c.lines);
    // "temp.ffp" and its directory synced, one rename.
    EXPECT_EQ(once.syncs, 2) << shown(c.target, c.lines);
    EXPECT_EQ(once.renames, 1) << shown(c.target, c.lines);
    expect_same(once, apply(c.target, c.lines, false), shown(c.target, c.lines));
  }
}

// A read-only target cannot be replaced: the block gives way to its edit
// lines one by one, which report it as they always have.
TEST(BlockRewrite, GivesWayWhenTheTargetCannotBeReplaced) {
  std::vector<std::string> lines = {"a ^ b\n", "b ^\n"};
  Result once = apply("a\n", lines, true, 0444);
  EXPECT_FALSE(once.written_once);
  EXPECT_NE(once.err, "");
  expect_same(once, apply("a\n", lines, false, 0444), "read-only");
}

// A block holds its longest line a few times, not once for each edit line:
// a last line without its line feed goes through every stage, and each
// stage gives its room back once it has handed the line on.
TEST(BlockRewrite, HoldsItsLongestLineAFewTimesWhateverItsEditLines) {
  const size_t longest = 4 << 20;
  const std::string target = "a\n" + std::string(longest, 'x');
  const char* kinds[] = {"q ^ y\n", "q ^\n", "^ y ^ q\n"};  // none acts on it
  std::vector<size_t> peaks;
  for (size_t count : {2, 29}) {
    std::vector<std::string> lines;
    for (size_t n = 0; n < count; ++n) lines.push_back(kinds[n % std::size(kinds)]);
    HeapPeak heap;
    EXPECT_TRUE(apply(target, lines, true).written_once) << count;
    peaks.push_back(heap.bytes());
  }
  EXPECT_LT(peaks[1], peaks[0] + longest)
      << "2 edit lines: " << peaks[0] << " bytes, 29: " << peaks[1];
}

// Random targets and random blocks of every kind of edit line, whose texts
// are drawn from the same lines as the targets so that edit lines meet what
// the ones before them wrote: every byte and every message as the edit
// lines one by one leave them.
TEST(BlockRewrite, MatchesTheEditLinesOneByOne) {
  const char* texts[] = {"a", "A ", " b", "x=1", "X=12", "x=", "rem x", "b"};
  const char* ends[] = {"\n", "\r\n", "\r\r\n", ""};
  std::mt19937 rng(1983);
  auto pick = [&](auto& list) { return std::string(list[rng() % std::size(list)]); };
  for (int i = 0; i < 1500; ++i) {
    std::string target;
    for (int n = static_cast<int>(rng() % 7); n > 0; --n) {
      target += pick(texts);
      if (rng() % 10 == 0) target += "\r";
      std::string end = pick(ends);
      target += end.empty() && n > 1 ? "\n" : end;
    }
    if (rng() % 10 == 0) target += "\x1a" "a\n";
    std::vector<std::string> lines;
    for (int n = 2 + static_cast<int>(rng() % 6); n > 0; --n) {
      std::string s = pick(texts), t = pick(texts), anchor = pick(texts);
      switch (rng() % 7) {
        case 0: lines.push_back(s + " ^\n"); break;
        case 1: lines.push_back(s + " ^ " + t + "\n"); break;
        case 2: lines.push_back("@@" + s + " ^ " + t + "\n"); break;
        case 3: lines.push_back(s + " ^ " + t + " ^ " + anchor + "\n"); break;
        case 4: lines.push_back("@@" + s + " ^ " + t + " ^ " + anchor + "\n"); break;
        case 5: lines.push_back(s + " ^ " + t + " ^ @\n"); break;
        default: lines.push_back("^ " + t + " ^ " + anchor + "\n"); break;
      }
    }
    Result once = apply(target, lines, true);
    EXPECT_TRUE(once.written_once) << shown(target, lines);
    expect_same(once, apply(target, lines, false), shown(target, lines));
  }
}

}  // namespace
}  // namespace morv
