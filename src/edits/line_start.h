// How a line of a target begins: all that the pre-filter of an edit line's
// step looks at. Each step says, beside its matching rule, whether a line
// that begins so may make it do anything but hand the line on unchanged;
// a block written once sends each line past the steps it cannot touch
// (block_rewrite.cc), as most lines of a target touch no edit line.
#pragma once

#include <string_view>

#include "text_rules.h"

namespace morv {

struct LineStart {
  // The first character of a line that is empty or blanks alone.
  static constexpr int none = 256;
  bool blank = false;  // the line's first character is a blank
  int first = none;    // its first character that is not a blank, in capitals
};

// The start of body, whose first `blanks` characters are blanks and the
// next is not.
inline LineStart start_after(std::string_view body, size_t blanks) {
  return {blanks > 0, blanks == body.size()
                          ? LineStart::none
                          : static_cast<unsigned char>(upper_case(body[blanks]))};
}

inline LineStart line_start(std::string_view body) {
  return start_after(body, leading_blanks(body));
}

// The first character (in capitals) a line must have to match text, or -1
// where any will do (text is empty).
inline int first_needed(std::string_view text) {
  return text.empty() ? -1 : static_cast<unsigned char>(upper_case(text[0]));
}

}  // namespace morv
