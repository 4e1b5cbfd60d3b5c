/*
 * Holds the two text rules that need a loop over characters or parts.
 */
#include "text_rules.h"

namespace morv {

bool same_start(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i] && upper_case(a[i]) != upper_case(b[i])) return false;
  return true;
}

std::vector<std::string_view> split_parts(std::string_view line,
                                          size_t max_parts) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (parts.size() < max_parts) {
    pos = line.find_first_not_of('^', pos);
    if (pos == std::string_view::npos) break;
    size_t end = line.find('^', pos);
    if (end == std::string_view::npos) end = line.size();
    // The parts are views into line, whose characters must outlive them. "^^A^^B^C" with max_parts
    // 2 gives "A" and "B".
    parts.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return parts;
}

}  // namespace morv
