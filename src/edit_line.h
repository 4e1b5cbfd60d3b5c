// An edit line, parsed as the loader reads it: the job holds this value,
// and the commands execute it.
#pragma once

#include <string>

namespace morv {

struct EditLine {
  // Told by where the carets stand in the line as read: a caret first is an
  // insert, a caret last or second to last a delete, anything else a
  // replace.
  enum class Kind { insert, remove, replace };
  // What a replace does when no line was replaced.
  enum class Fallback {
    none,          // nothing
    insert_after,  // insert the text after each line that matches anchor
    append,        // add the text as the new last line
  };

  Kind kind = Kind::replace;
  // replace: the search text. Without partial, a line matches when it is
  // the search text or a leading part of it; with partial ("@@" in front),
  // when it begins with the search text.
  // remove: the edit line as read, caret and line feed included; a target
  // line goes when it is a leading part of it. (One field for both keeps a
  // parsed job small enough for DOS.)
  std::string search;
  bool partial = false;
  // replace: false for an edit line without a caret, which replaces
  // nothing.
  bool has_text = false;
  // replace: the replacement text; insert: the text inserted.
  std::string text;
  // insert, and replace with Fallback::insert_after: the anchor text.
  std::string anchor;
  Fallback fallback = Fallback::none;
};

// line is an edit line as the loader read it, its line feed kept.
EditLine parse_edit_line(const std::string& line);

}  // namespace morv
