// Unified diffs of two texts, for the preview: three lines of context, the
// lines compared without their line ends. Nothing of either text is
// copied: the lines, the edit script and the hunks are views into them,
// and the hunks are written a line at a time.
#pragma once

#include <string_view>
#include <vector>

namespace morv {

// The lines of a text as a diff takes them: split after each line feed,
// each a view of the text with its line end (a line feed, or a carriage
// return and a line feed); a last line without a line feed has none.
std::vector<std::string_view> diff_lines(std::string_view bytes);

// A line without its line end.
std::string_view line_text(std::string_view line);

// Two lines are one for the diff when their texts are the same and a line
// feed ends both or neither: a last line without one differs from the same
// text with one.
bool same_line(std::string_view a, std::string_view b);

// One step of an edit script: a line removed ('-'), added ('+') or kept
// (' ', the line before).
struct DiffStep {
  char mark;
  std::string_view line;
};

// The shortest edit script from one text's lines to another's, each run of
// changes as its removed lines, then its added lines. Where several are as
// short, the one the O(NP) algorithm finds walking the shorter text across
// the longer, furthest paths first.
std::vector<DiffStep> edit_script(std::string_view before, std::string_view after);

// Where the hunks go: their text, and apart from it the colours, which a
// terminal is given as they are where it is shown the text's own control
// characters as characters.
class DiffOutput {
 public:
  virtual void write(std::string_view text) = 0;
  virtual void write_colour(std::string_view sequence) { write(sequence); }

 protected:
  ~DiffOutput() = default;
};

// The edit script from one text to another, each run of changes written as
// its removed lines and then its added lines. The texts must outlive it.
class UnifiedDiff {
 public:
  UnifiedDiff(std::string_view before, std::string_view after);

  // Whether the texts have the same lines, line ends aside.
  bool same_lines() const;

  // The hunks: each "@@ -a,b +c,d @@" line followed by its context,
  // removed and added lines; a last line without a line feed is followed
  // by "\ No newline at end of file". Nothing when the lines are the same.
  // With colour, hunk headers, removed and added lines are coloured as
  // terminals show diffs.
  void write_hunks(bool colour, DiffOutput& out) const;

 private:
  using Op = DiffStep;
  void write_hunk(size_t begin, size_t end, bool colour, DiffOutput& out) const;

  std::vector<Op> ops_;
};

}  // namespace morv
