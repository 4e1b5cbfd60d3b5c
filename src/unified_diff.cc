#include "unified_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <string>

namespace morv {

namespace {

constexpr size_t context = 3;

// The colours terminals show diffs in.
const char colour_hunk[] = "\033[36m";
const char colour_removed[] = "\033[31m";
const char colour_added[] = "\033[32m";
const char colour_end[] = "\033[m";

bool ends_line(std::string_view line) {
  return !line.empty() && line.back() == '\n';
}

struct LineCompare {
  bool impl(std::string_view a, std::string_view b) const {
    return same_line(a, b);
  }
};

using LineDiff =
    dtl::Diff<std::string_view, std::vector<std::string_view>, LineCompare>;

// The edit script as the diff steps through it, each added line held back
// until the run of changes it is part of ends, so that the run's removed
// lines come first.
template <class Op>
struct Script {
  std::vector<Op>& ops;
  std::vector<Op> added;
};

template <class Step, class Steps>
struct Collect {
  explicit Collect(Steps& steps) : script(steps) {}
  void operator()(const Step& step) const {
    auto& ops = script.ops;
    auto& added = script.added;
    if (step.second.type == dtl::SES_ADD) {
      added.push_back({'+', step.first});
      return;
    }
    if (step.second.type == dtl::SES_COMMON) {
      ops.insert(ops.end(), added.begin(), added.end());
      added.clear();
    }
    ops.push_back({step.second.type == dtl::SES_DELETE ? '-' : ' ', step.first});
  }
  Steps& script;
};

// "a,b" of a hunk header: the first line and the count, the count left out
// when it is 1; a side with no lines names the line before the hunk.
std::string range(size_t lines_before, size_t count) {
  std::string first = std::to_string(count == 0 ? lines_before : lines_before + 1);
  return count == 1 ? first : first + "," + std::to_string(count);
}

}  // namespace

std::vector<std::string_view> diff_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    size_t end = std::min(bytes.find('\n'), bytes.size() - 1) + 1;
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end);
  }
  return lines;
}

std::string_view line_text(std::string_view line) {
  if (ends_line(line)) {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

bool same_line(std::string_view a, std::string_view b) {
  return ends_line(a) == ends_line(b) && line_text(a) == line_text(b);
}

UnifiedDiff::UnifiedDiff(std::string_view before, std::string_view after) {
  // The diff holds the only copy of the lines, and goes before the hunks
  // are written.
  LineDiff diff(diff_lines(before), diff_lines(after));
  diff.compose();
  Script<Op> script{ops_, {}};
  diff.storeSES<Script<Op>, Collect>(script);
  ops_.insert(ops_.end(), script.added.begin(), script.added.end());
}

bool UnifiedDiff::same_lines() const {
  for (const Op& op : ops_)
    if (op.mark != ' ') return false;
  return true;
}

void UnifiedDiff::write_hunk(size_t begin, size_t end, bool colour,
                             DiffOutput& out) const {
  size_t old_before = 0, new_before = 0, old_count = 0, new_count = 0;
  for (size_t i = 0; i < end; ++i) {
    bool in_hunk = i >= begin;
    if (ops_[i].mark != '+') ++(in_hunk ? old_count : old_before);
    if (ops_[i].mark != '-') ++(in_hunk ? new_count : new_before);
  }
  std::string text = colour ? colour_hunk : "";
  text += "@@ -" + range(old_before, old_count) + " +" +
          range(new_before, new_count) + " @@";
  if (colour) text += colour_end;
  text += '\n';
  out.write(text);
  for (size_t i = begin; i < end; ++i) {
    const Op& op = ops_[i];
    bool coloured = colour && op.mark != ' ';
    text.clear();
    if (coloured) text += op.mark == '-' ? colour_removed : colour_added;
    text += op.mark;
    text += line_text(op.line);
    if (coloured) text += colour_end;
    text += '\n';
    if (!ends_line(op.line)) text += "\\ No newline at end of file\n";
    out.write(text);
  }
}

void UnifiedDiff::write_hunks(bool colour, DiffOutput& out) const {
  size_t i = 0;
  while (i < ops_.size()) {
    if (ops_[i].mark == ' ') {
      ++i;
      continue;
    }
    // A hunk takes in the next change while no more than twice the context
    // of unchanged lines lies between them.
    size_t last = i;
    for (size_t j = i + 1; j < ops_.size() && j - last <= 2 * context + 1; ++j)
      if (ops_[j].mark != ' ') last = j;
    size_t begin = i > context ? i - context : 0;
    size_t end = std::min(ops_.size(), last + 1 + context);
    write_hunk(begin, end, colour, out);
    i = last + 1;
  }
}

}  // namespace morv
