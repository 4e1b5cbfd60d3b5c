// The text rules of the edit commands. A blank is the space character only:
// a tab is not a blank. Letters a to z compare equal to A to Z; every other
// byte only to itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morv {

// These run for every line of a target: they are inline, and the compares
// reject on the first character before any loop.

inline char upper_case(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// How many blanks text begins with.
inline size_t leading_blanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

// Removes every blank at the start.
inline std::string_view strip(std::string_view text) {
  return text.substr(leading_blanks(text));
}

// Removes line feeds and blanks, in any mix, from the end.
inline std::string_view trim(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\n')) --n;
  return text.substr(0, n);
}

// strip, then trim.
inline std::string_view strip_trim(std::string_view text) {
  return trim(strip(text));
}

// Equal over the first n characters, both at least n long.
bool same_start(const char* a, const char* b, size_t n);
// The same, a character at a time: what same_start is tested against.
bool same_start_by_byte(const char* a, const char* b, size_t n);

// Equal over their whole length.
inline bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || (upper_case(a[0]) == upper_case(b[0]) &&
                        same_start(a.data(), b.data(), a.size())));
}

// text begins with head.
inline bool begins_with(std::string_view text, std::string_view head) {
  return text.size() >= head.size() &&
         (head.empty() || (upper_case(text[0]) == upper_case(head[0]) &&
                           same_start(text.data(), head.data(), head.size())));
}

// The parts of an edit line between carets: carets at the start are
// skipped, a run of carets is one separator, and a part runs to the next
// caret or to the end of the line. At most max_parts are returned; the text
// behind the last of them is ignored.
std::vector<std::string_view> split_parts(std::string_view line,
                                          size_t max_parts);

}  // namespace morv
