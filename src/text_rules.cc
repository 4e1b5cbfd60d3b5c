#include "text_rules.h"

namespace morv {

namespace {
char upper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
}  // namespace

std::string_view strip(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string_view() : text.substr(i);
}

std::string_view trim(std::string_view text) {
  size_t i = text.find_last_not_of(" \n");
  return i == std::string_view::npos ? std::string_view()
                                     : text.substr(0, i + 1);
}

std::string_view strip_trim(std::string_view text) {
  return trim(strip(text));
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool begins_with(std::string_view text, std::string_view head) {
  return text.size() >= head.size() &&
         same_text(text.substr(0, head.size()), head);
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
    parts.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return parts;
}

}  // namespace morv
