#include "edits/replace_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "edit_line.h"
#include "testing/one_target.h"

namespace morv {
namespace {

// A failure that stays: every call of the kind fails.
struct Lasting {
  FaultHost::Call call;
  int err;
};

// One replace edit line on c:\t.txt, by replace_line or by the reference.
TargetResult edit(const std::string& target, const std::string& edit_line,
                  bool reference, unsigned mode = 0644,
                  std::vector<Lasting> lasting = {}) {
  OneTarget t(target, mode);
  for (const Lasting& l : lasting)
    for (int nth = 1; nth <= 8; ++nth) t.host().fail(l.call, nth, l.err);
  EditLine parsed = parse_edit_line(edit_line);
  return t.result(reference
                      ? replace_line_twice(t.host(), t.console(), OneTarget::path, parsed)
                      : replace_line(t.host(), t.console(), OneTarget::path, parsed));
}

TEST(ReplaceOrInsert, FindingNothingRewritesOnce) {
  struct Case {
    const char* target;
    const char* edit_line;
    const char* result;
    int rewrites;
  } cases[] = {
      // Nothing replaced: inserted after each anchor line, in one rewrite.
      {"a\nbreak=on\nc\n", "x=1 ^ x=2 ^ break=on\n", "a\r\nbreak=on\r\nx=2\r\nc\r\n", 1},
      {"a\r\n  BREAK=ON  ", "x=1 ^ x=2 ^ break=on\n", "a\r\n  BREAK=ON  \r\nx=2\r\n", 1},
      {"b\x1a" "break=on\n", "x=1 ^ x=2 ^ b\n", "b\r\nx=2\r\n", 1},
      {"a\n", "x=1 ^ x=2 ^ nowhere\n", "a\r\n", 1},
      // A line to replace, after an anchor line: the replace alone.
      {"break=on\nx=1\n", "x=1 ^ x=2 ^ break=on\n", "break=on\r\nx=2\r\n", 1},
      {"break=on\nx=123\n", "@@x= ^ x=2 ^ break=on\n", "break=on\r\nx=2\r\n", 1},
  };
  for (const Case& c : cases) {
    TargetResult one = edit(c.target, c.edit_line, false);
    EXPECT_EQ(one.outcome, Outcome::done) << c.target;
    EXPECT_EQ(one.target, c.result) << c.target;
    EXPECT_EQ(one.rewrites, c.rewrites) << c.target;
    EXPECT_EQ(one, edit(c.target, c.edit_line, true)) << c.target;
  }
}

// Failures that last give the messages, the outcome and the bytes of the
// two rewrites: a read-only target (each rename refused), a directory that
// cannot be synced, a disk that takes no write.
TEST(ReplaceOrInsert, LastingFailuresReportAsTheTwoRewrites) {
  const char target[] = "files=20\nbreak=on\n";
  const char line[] = "stacks=9 ^ stacks=9 ^ break=on\n";
  EXPECT_EQ(edit(target, line, false, 0444), edit(target, line, true, 0444));
  for (Lasting l : {Lasting{FaultHost::syncdir, EIO}, Lasting{FaultHost::write, ENOSPC},
                    Lasting{FaultHost::read, EIO}, Lasting{FaultHost::open, EACCES}}) {
    TargetResult one = edit(target, line, false, 0644, {l});
    EXPECT_EQ(one, edit(target, line, true, 0644, {l})) << FaultHost::name(l.call);
    EXPECT_NE(one.err, "") << FaultHost::name(l.call);
  }
}

// Random targets and replace-or-insert lines: every byte and every message
// as the two rewrites leave them.
TEST(ReplaceOrInsert, OneRewriteMatchesTheTwoRewrites) {
  const char* pieces[] = {"break=on", "BREAK=ON ", "  break=o", "x=1", "X=12",
                          "x=", "", " ", "b", "a\rb", "rem x", "@"};
  const char* ends[] = {"\n", "\r\n", "\r\r\n", ""};
  std::mt19937 rng(20261222);
  auto pick = [&](auto& list) {
    return std::string(list[rng() % std::size(list)]);
  };
  for (int i = 0; i < 500; ++i) {
    std::string target;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) {
      target += pick(pieces);
      std::string end = pick(ends);
      target += end.empty() && n > 1 ? "\n" : end;
    }
    if (rng() % 8 == 0) target += "\x1a" "x=1\n";
    std::string line = (rng() % 3 == 0 ? "@@" : "") + pick(pieces) + " ^ new " +
                       std::to_string(i) + " ^ " + pick(pieces) + "\n";
    EXPECT_EQ(edit(target, line, false), edit(target, line, true))
        << ::testing::PrintToString(target) << " " << line;
  }
}

}  // namespace
}  // namespace morv
