// The text rules of the edit commands. A blank is the space character only:
// a tab is not a blank. Letters a to z compare equal to A to Z; every other
// byte only to itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morv {

// Removes every blank at the start.
std::string_view strip(std::string_view text);
// Removes line feeds and blanks, in any mix, from the end.
std::string_view trim(std::string_view text);
// strip, then trim.
std::string_view strip_trim(std::string_view text);

// Equal over their whole length.
bool same_text(std::string_view a, std::string_view b);
// text begins with head.
bool begins_with(std::string_view text, std::string_view head);

// The parts of an edit line between carets: carets at the start are
// skipped, a run of carets is one separator, and a part runs to the next
// caret or to the end of the line. At most max_parts are returned; the text
// behind the last of them is ignored.
std::vector<std::string_view> split_parts(std::string_view line,
                                          size_t max_parts);

}  // namespace morv
