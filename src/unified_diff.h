// Unified diffs of two texts, for the preview: three lines of context, the
// lines compared without their line ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morv {

// The lines of a text as a diff shows them: split after each line feed,
// each without its line end (a line feed, or a carriage return and a line
// feed). A last line without a line feed is kept whole and marked.
struct DiffLines {
  std::vector<std::string> lines;
  bool last_without_line_feed = false;
  bool operator==(const DiffLines& other) const {
    return lines == other.lines &&
           last_without_line_feed == other.last_without_line_feed;
  }
};

DiffLines diff_lines(std::string_view bytes);

// The hunks of the diff from before to after: each "@@ -a,b +c,d @@" line
// followed by its context, removed and added lines, every line ended by a
// line feed; a last line without one is followed by "\ No newline at end of
// file". Empty when the lines are the same. With colour, hunk headers,
// removed and added lines are coloured as terminals show diffs.
std::string unified_hunks(const DiffLines& before, const DiffLines& after,
                          bool colour);

}  // namespace morv
