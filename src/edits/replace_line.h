// The replace command family:
//   search ^ replacement             every matching line replaced
//   @@search ^ replacement           lines that begin with search replaced
//   search ^ replacement ^ anchor    else inserted after each anchor line
//   search ^ replacement ^ @         else appended as the last line
#pragma once

#include <string>
#include <string_view>

#include "edit_line.h"
#include "edits/insert_line.h"
#include "outcome.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

class Host;

Outcome replace_line(Host& host, const std::string& target,
                     const EditLine& edit);

// The same as a first rewrite and, with the insert-after fallback when it
// replaced nothing, a second one: the plain way, which replace_line leaves
// only where the result is provably the same, and the reference its tests
// compare with.
Outcome replace_line_twice(Host& host, const std::string& target,
                           const EditLine& edit);


// A blank line never matches. By the plain rule a line matches when it is
// the search text or a leading part of it; by the partial rule when it
// begins with the search text. Blanks at both ends of the line do not
// count; the line's first other character rejects most lines before its
// end is looked at.
inline bool matches(std::string_view search, bool partial,
                    std::string_view body) {
  std::string_view text = strip(body);
  if (text.empty()) return false;
  if (!search.empty() && upper_case(text[0]) != upper_case(search[0]))
    return false;
  text = trim(text);
  return partial ? begins_with(text, search) : begins_with(search, text);
}

// What the first pass does with one line: each matching line becomes the
// replacement text; with the append fallback and nothing replaced, the
// text is added at the end. Out is the text written to "temp.ffp", or the
// next edit line of a block written once.
class ReplaceStep {
 public:
  explicit ReplaceStep(const EditLine& edit) : edit_(edit) {}
  bool replaced() const { return replaced_; }

  template <class Out>
  void line(const TextLine& line, Out& out) {
    if (!edit_.has_text || !matches(edit_.search, edit_.partial, line.body)) {
      out.write_line(line);
      return;
    }
    out.write(edit_.text);
    out.write("\n");
    replaced_ = true;
  }
  // After the last line, when the whole text was read.
  template <class Out>
  void end(Out& out) {
    if (replaced_ || edit_.fallback != EditLine::Fallback::append) return;
    out.start_line();
    out.write(edit_.text);
    out.write("\n");
  }

 private:
  const EditLine& edit_;
  bool replaced_ = false;
};

// What the second pass does with one line, when nothing was replaced: the
// text goes after each line that matches the anchor text by the plain rule.
class InsertAfterStep {
 public:
  explicit InsertAfterStep(const EditLine& edit) : edit_(edit) {}
  template <class Out>
  void line(const TextLine& line, Out& out) {
    bool anchor_line = edit_.has_text && matches(edit_.anchor, false, line.body);
    write_with_insert(out, line, anchor_line, edit_.text);
  }
  template <class Out>
  void end(Out&) {}

 private:
  const EditLine& edit_;
};

}  // namespace morv
