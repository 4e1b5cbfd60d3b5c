#include "edit_line.h"

#include <string_view>

#include "text_rules.h"

namespace morv {

namespace {

EditLine::Kind kind_of(const std::string& line) {
  size_t n = line.size();
  if (n > 0 && line[0] == '^') return EditLine::Kind::insert;
  if ((n >= 1 && line[n - 1] == '^') || (n >= 2 && line[n - 2] == '^'))
    return EditLine::Kind::remove;
  return EditLine::Kind::replace;
}

// "^ text ^ anchor": with fewer than two parts there is no anchor text,
// and nothing matches.
void parse_insert(const std::string& line, EditLine* edit) {
  std::vector<std::string_view> parts = split_parts(line, 2);
  if (parts.size() > 0) edit->text = strip_trim(parts[0]);
  if (parts.size() > 1) edit->anchor = strip_trim(parts[1]);
}

// "search ^ text [^ anchor or @]".
void parse_replace(const std::string& line, EditLine* edit) {
  std::vector<std::string_view> parts = split_parts(line, 3);
  if (!parts.empty()) edit->search = strip_trim(parts[0]);
  edit->has_text = parts.size() >= 2;
  if (edit->has_text) edit->text = strip_trim(parts[1]);
  if (parts.size() == 3) {
    std::string_view third = strip(parts[2]);
    if (!third.empty() && third[0] == '@') {
      edit->fallback = EditLine::Fallback::append;  // what follows is ignored
    } else {
      edit->fallback = EditLine::Fallback::insert_after;
      edit->anchor = trim(third);
    }
  }
  // The marker is looked for after stripping and trimming; "@@" with
  // nothing behind it leaves an empty search text under the plain rule.
  if (edit->search.compare(0, 2, "@@") == 0) {
    edit->search.erase(0, 2);
    edit->partial = !edit->search.empty();
  }
}

}  // namespace

EditLine parse_edit_line(const std::string& line) {
  EditLine edit;
  edit.kind = kind_of(line);
  switch (edit.kind) {
    case EditLine::Kind::insert:
      parse_insert(line, &edit);
      break;
    case EditLine::Kind::remove:
      edit.search = line;
      break;
    case EditLine::Kind::replace:
      parse_replace(line, &edit);
      break;
  }
  return edit;
}

}  // namespace morv
