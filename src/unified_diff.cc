#include "unified_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>

namespace morv {

namespace {

constexpr size_t context = 3;

// The colours terminals show diffs in.
const char colour_hunk[] = "\033[36m";
const char colour_removed[] = "\033[31m";
const char colour_added[] = "\033[32m";
const char colour_end[] = "\033[m";

struct Op {
  char mark;  // ' ', '-' or '+'
  std::string text;
};

// A line feed can be no part of a line's text, so it marks the last line
// of a text that has none: that line differs from the same text with one.
std::vector<std::string> elements(const DiffLines& text) {
  std::vector<std::string> all = text.lines;
  if (text.last_without_line_feed && !all.empty()) all.back() += '\n';
  return all;
}

// The edit script, each run of changes written as its removed lines and
// then its added lines.
std::vector<Op> edit_script(const DiffLines& before, const DiffLines& after) {
  dtl::Diff<std::string> diff(elements(before), elements(after));
  diff.compose();
  std::vector<Op> ops, added;
  for (const auto& step : diff.getSes().getSequence()) {
    if (step.second.type == dtl::SES_ADD) {
      added.push_back({'+', step.first});
      continue;
    }
    if (step.second.type == dtl::SES_COMMON) {
      ops.insert(ops.end(), added.begin(), added.end());
      added.clear();
    }
    ops.push_back({step.second.type == dtl::SES_DELETE ? '-' : ' ', step.first});
  }
  ops.insert(ops.end(), added.begin(), added.end());
  return ops;
}

// "a,b" of a hunk header: the first line and the count, the count left out
// when it is 1; a side with no lines names the line before the hunk.
std::string range(size_t lines_before, size_t count) {
  std::string first = std::to_string(count == 0 ? lines_before : lines_before + 1);
  return count == 1 ? first : first + "," + std::to_string(count);
}

void add_line(std::string& text, const Op& op, bool colour) {
  bool ends_text = !op.text.empty() && op.text.back() == '\n';
  std::string_view line(op.text);
  if (ends_text) line.remove_suffix(1);
  bool coloured = colour && op.mark != ' ';
  if (coloured) text += op.mark == '-' ? colour_removed : colour_added;
  text += op.mark;
  text += line;
  if (coloured) text += colour_end;
  text += '\n';
  if (ends_text) text += "\\ No newline at end of file\n";
}

void add_hunk(std::string& text, const std::vector<Op>& ops, size_t begin,
              size_t end, bool colour) {
  size_t old_before = 0, new_before = 0, old_count = 0, new_count = 0;
  for (size_t i = 0; i < end; ++i) {
    bool in_hunk = i >= begin;
    if (ops[i].mark != '+') ++(in_hunk ? old_count : old_before);
    if (ops[i].mark != '-') ++(in_hunk ? new_count : new_before);
  }
  if (colour) text += colour_hunk;
  text += "@@ -" + range(old_before, old_count) + " +" +
          range(new_before, new_count) + " @@";
  if (colour) text += colour_end;
  text += '\n';
  for (size_t i = begin; i < end; ++i) add_line(text, ops[i], colour);
}

}  // namespace

DiffLines diff_lines(std::string_view bytes) {
  DiffLines text;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t feed = bytes.find('\n', pos);
    if (feed == std::string_view::npos) {
      text.lines.emplace_back(bytes.substr(pos));
      text.last_without_line_feed = true;
      break;
    }
    size_t end = feed > pos && bytes[feed - 1] == '\r' ? feed - 1 : feed;
    text.lines.emplace_back(bytes.substr(pos, end - pos));
    pos = feed + 1;
  }
  return text;
}

std::string unified_hunks(const DiffLines& before, const DiffLines& after,
                          bool colour) {
  std::vector<Op> ops = edit_script(before, after);
  std::string text;
  size_t i = 0;
  while (i < ops.size()) {
    if (ops[i].mark == ' ') {
      ++i;
      continue;
    }
    // A hunk takes in the next change while no more than twice the context
    // of unchanged lines lies between them.
    size_t last = i;
    for (size_t j = i + 1; j < ops.size() && j - last <= 2 * context + 1; ++j)
      if (ops[j].mark != ' ') last = j;
    size_t begin = i > context ? i - context : 0;
    size_t end = std::min(ops.size(), last + 1 + context);
    add_hunk(text, ops, begin, end, colour);
    i = last + 1;
  }
  return text;
}

}  // namespace morv
