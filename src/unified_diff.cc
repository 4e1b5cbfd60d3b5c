#include "unified_diff.h"

#include <algorithm>
#include <string>

#include "host/memory.h"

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

// A line of a hunk, in its colour when it has one, then what ends it; a
// line without colour is one write.
void write_line(DiffOutput& out, const char* colour, std::string text,
                std::string_view end) {
  if (!colour) {
    out.write(text += end);
    return;
  }
  out.write_colour(colour);
  out.write(text);
  out.write_colour(colour_end);
  out.write(end);
}

// The steps of an edit script as the search finds them, each added line
// held back until the run of changes it is part of ends, so that the run's
// removed lines come first.
struct Script {
  std::vector<DiffStep>& steps;
  std::vector<DiffStep> added;

  void step(char mark, std::string_view line) {
    if (mark == '+') {
      added.push_back({mark, line});
      return;
    }
    if (mark == ' ') {
      steps.insert(steps.end(), added.begin(), added.end());
      added.clear();
    }
    steps.push_back({mark, line});
  }
  void end() {
    steps.insert(steps.end(), added.begin(), added.end());
    added.clear();
  }
};

// The lines of a text, split after each line feed, told by where each
// ends.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    // Counted first, so that the ends are held with no room to spare (a
    // plain loop: MORV.EXE's compiler unrolls std::count at length).
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    ends_.reserve(lines);
    for (size_t at = 0; at < text.size();) {
      at = std::min(text.find('\n', at), text.size() - 1) + 1;
      ends_.push_back(at);
    }
  }
  long size() const { return static_cast<long>(ends_.size()); }
  std::string_view operator[](long i) const {
    size_t start = i == 0 ? 0 : ends_[static_cast<size_t>(i - 1)];
    return text_.substr(start, ends_[static_cast<size_t>(i)] - start);
  }

 private:
  std::string_view text_;
  std::vector<size_t> ends_;
};

// The shortest edit script from one list of lines to another, by the O(NP)
// algorithm of Wu, Manber, Myers and Miller, step for step as the dtl
// library takes it, so that the preview's diffs are the ones it showed
// when it used that library: the shorter list is the one walked across,
// the furthest paths are stretched in the same order, and ties go the same
// way. It keeps only numbers beside the lines: a furthest point and a path
// per diagonal, and one point per stretch of the search. Where memory is
// scarce (DOS), the search keeps fewer points before it searches again;
// where even a few would not fit, or a search that small finds no way
// forward, the lines left are written as removed, then added.
class EditScript {
 public:
  EditScript(const Lines& before, const Lines& after)
      : swapped_(before.size() >= after.size()),
        a_(swapped_ ? after : before),
        b_(swapped_ ? before : after),
        m_(a_.size()),
        n_(b_.size()) {}

  void run(Script& script) {
    while (!record(script)) {
    }
    script.end();
  }

 private:
  struct Point {
    long x, y, previous;
  };
  // As many points as the search keeps before it takes the path it has
  // and searches again from where that ends, where memory allows.
  static constexpr size_t most_points = 2000000;

  std::string_view a(long x) const { return a_[a_first_ + x]; }
  std::string_view b(long y) const { return b_[b_first_ + y]; }
  bool same(long x, long y) const {
    return swapped_ ? same_line(b(y), a(x)) : same_line(a(x), b(y));
  }

  long snake(long k, long above, long below) {
    size_t at = static_cast<size_t>(k + offset_);
    long previous = above > below ? path_[at - 1] : path_[at + 1];
    long y = std::max(above, below);
    long x = y - k;
    while (x >= 0 && x < m_ && y >= 0 && y < n_ && same(x, y)) {
      ++x;
      ++y;
    }
    path_[at] = static_cast<long>(points_.size());
    // Bounded, the list grows by doubling as far as the bound only.
    if (points_held_ != 0 && points_.size() == points_.capacity())
      points_.reserve(std::min(std::max<size_t>(2 * points_.capacity(), 64), points_held_));
    points_.push_back({x, y, previous});
    return y;
  }

  // False when the memory the search may take would not hold a search.
  bool find_path() {
    long delta = n_ - m_;
    offset_ = m_ + 1;
    size_t size = static_cast<size_t>(m_ + n_ + 3);
    size_t diagonals = 2 * size * sizeof(long);
    size_t wanted = diagonals + most_points * sizeof(Point);
    size_t room = working_memory(wanted);
    // Where that is less, the points are bounded by a quarter of the room
    // at most (a search again costs little): the list grows by doubling,
    // and its old room and its new one are held at once.
    points_held_ = 0;
    if (room < wanted) {
      size_t left = room > diagonals ? room - diagonals : 0;
      points_held_ = std::min(left, room / 4) / sizeof(Point);
      if (points_held_ < 64) return false;
    }
    furthest_.assign(size, -1);
    path_.assign(size, -1);
    points_.clear();
    // A bounded search stops where the points fill their room, and takes
    // the path of the last stretch of its last diagonal.
    bool full = false;
    auto stretch = [&](long k) {
      if (points_held_ != 0 && points_.size() >= points_held_) {
        full = true;
        return;
      }
      size_t at = static_cast<size_t>(k + offset_);
      furthest_[at] = snake(k, furthest_[at - 1] + 1, furthest_[at + 1]);
    };
    for (long p = 0; !full; ++p) {
      for (long k = -p; k <= delta - 1 && !full; ++k) stretch(k);
      for (long k = delta + p; k >= delta + 1 && !full; --k) stretch(k);
      stretch(delta);
      if (furthest_[static_cast<size_t>(delta + offset_)] == n_ ||
          points_.size() >= most_points)
        break;
    }
    return true;
  }

  // The lines left, as removed and then added.
  bool replace_the_rest(Script& script) {
    script.steps.reserve(script.steps.size() + static_cast<size_t>(m_ + n_));
    const Lines& removed = swapped_ ? b_ : a_;
    const Lines& added = swapped_ ? a_ : b_;
    long removed_first = swapped_ ? b_first_ : a_first_;
    long added_first = swapped_ ? a_first_ : b_first_;
    for (long i = removed_first; i < removed.size(); ++i) script.step('-', removed[i]);
    for (long i = added_first; i < added.size(); ++i) script.step('+', added[i]);
    return true;
  }

  // Finds a path and writes its steps, and takes the lines it has passed
  // out of the search; false when lines are left to search again.
  bool record(Script& script) {
    if (!find_path()) return replace_the_rest(script);
    std::vector<Point> chain;
    for (long r = path_[static_cast<size_t>(n_ - m_ + offset_)]; r != -1;
         r = points_[static_cast<size_t>(r)].previous)
      chain.push_back(points_[static_cast<size_t>(r)]);
    furthest_ = {};
    path_ = {};
    points_ = {};
    // Each point is as many steps away as the longer of its two distances:
    // the steps are held at their number, with no room to spare.
    long x = 0, y = 0;
    size_t steps = script.steps.size();
    for (size_t i = chain.size(); i-- > 0; x = chain[i].x, y = chain[i].y)
      steps += static_cast<size_t>(std::max(chain[i].x - x, chain[i].y - y));
    script.steps.reserve(steps);
    x = y = 0;
    for (size_t i = chain.size(); i-- > 0;) {
      const Point& point = chain[i];
      while (x < point.x || y < point.y) {
        if (point.y - point.x > y - x) {
          script.step(swapped_ ? '-' : '+', b(y++));
        } else if (point.y - point.x < y - x) {
          script.step(swapped_ ? '+' : '-', a(x++));
        } else {
          script.step(' ', swapped_ ? b(y) : a(x));
          ++x;
          ++y;
        }
      }
    }
    if (x >= m_ && y >= n_) return true;
    if (x == 0 && y == 0) return replace_the_rest(script);
    a_first_ += x;
    b_first_ += y;
    m_ -= x;
    n_ -= y;
    return false;
  }

  bool swapped_;  // after is walked across, as the shorter or equal list
  const Lines &a_, &b_;
  long m_, n_;
  long a_first_ = 0, b_first_ = 0;  // the lines a search again starts at
  long offset_ = 0;
  std::vector<long> furthest_, path_;
  std::vector<Point> points_;
  size_t points_held_ = 0;  // where memory bounds the search, the most points
};

// "a,b" of a hunk header: the first line and the count, the count left out
// when it is 1; a side with no lines names the line before the hunk.
std::string range(size_t lines_before, size_t count) {
  std::string first = std::to_string(count == 0 ? lines_before : lines_before + 1);
  return count == 1 ? first : first + "," + std::to_string(count);
}

}  // namespace

std::vector<std::string_view> diff_lines(std::string_view bytes) {
  Lines lines(bytes);
  std::vector<std::string_view> views;
  for (long i = 0; i < lines.size(); ++i) views.push_back(lines[i]);
  return views;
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

std::vector<DiffStep> edit_script(std::string_view before, std::string_view after) {
  std::vector<DiffStep> steps;
  Lines old_lines(before), new_lines(after);
  Script script{steps, {}};
  EditScript(old_lines, new_lines).run(script);
  return steps;
}

UnifiedDiff::UnifiedDiff(std::string_view before, std::string_view after)
    : ops_(edit_script(before, after)) {}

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
  write_line(out, colour ? colour_hunk : nullptr,
             "@@ -" + range(old_before, old_count) + " +" +
                 range(new_before, new_count) + " @@",
             "\n");
  for (size_t i = begin; i < end; ++i) {
    const Op& op = ops_[i];
    const char* line_colour =
        !colour || op.mark == ' ' ? nullptr : op.mark == '-' ? colour_removed : colour_added;
    std::string text(1, op.mark);
    text += line_text(op.line);
    write_line(out, line_colour, text,
               ends_line(op.line) ? "\n" : "\n\\ No newline at end of file\n");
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
