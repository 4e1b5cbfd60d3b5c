// The replace command family:
//   search ^ replacement             every matching line replaced
//   @@search ^ replacement           lines that begin with search replaced
//   search ^ replacement ^ anchor    else inserted after each anchor line
//   search ^ replacement ^ @         else appended as the last line
#pragma once

#include <string>
#include <string_view>

#include "edit_line.h"
#include "edits/line_start.h"
#include "edits/insert_line.h"
#include "outcome.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

class Console;
class Host;

Outcome replace_line(Host& host, Console& console, const std::string& target,
                     const EditLine& edit);

// A replace with text whose fallback inserts after anchor lines: whether it
// inserts is known only once the whole text was read.
inline bool is_replace_or_insert(const EditLine& edit) {
  return edit.kind == EditLine::Kind::replace &&
         edit.fallback == EditLine::Fallback::insert_after && edit.has_text;
}

// The same as a first rewrite and, with the insert-after fallback when it
// replaced nothing, a second one: the plain way, which replace_line leaves
// only where the result is provably the same, and the reference its tests
// compare with.
Outcome replace_line_twice(Host& host, Console& console,
                           const std::string& target, const EditLine& edit);


// A search or anchor text, and the rule a line of the target matches it
// by. A blank line never matches. By the plain rule a line matches when it
// is the text or a leading part of it; by the partial rule when it begins
// with the text. Blanks at both ends of the line do not count. The line's
// first other character rejects most lines before anything else is looked
// at.
class LineMatch {
 public:
  LineMatch(const std::string& text, bool partial)
      : text_(text), partial_(partial), first_(first_needed(text)) {}

  bool operator()(std::string_view body) const {
    size_t blanks = leading_blanks(body);
    if (!may_match(start_after(body, blanks))) return false;
    std::string_view line = trim(body.substr(blanks));
    return partial_ ? begins_with(line, text_) : begins_with(text_, line);
  }
  // Whether a line that begins so may match.
  bool may_match(LineStart start) const {
    return start.first != LineStart::none && (first_ < 0 || start.first == first_);
  }

 private:
  std::string_view text_;
  bool partial_;
  int first_;
};

// What the first pass does with one line: each matching line becomes the
// replacement text; with the append fallback and nothing replaced, the
// text is added at the end. Out is the text written to "temp.ffp", or the
// next edit line of a block written once.
class ReplaceStep {
 public:
  explicit ReplaceStep(const EditLine& edit)
      : edit_(edit), search_(edit.search, edit.partial) {}
  bool replaced() const { return replaced_; }

  template <class Out>
  void line(const TextLine& line, Out& out) {
    if (!edit_.has_text || !search_(line.body)) {
      out.write_line(line);
      return;
    }
    out.write(edit_.text);
    out.write("\n");
    replaced_ = true;
  }
  bool may_act(LineStart start) const { return edit_.has_text && search_.may_match(start); }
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
  LineMatch search_;
  bool replaced_ = false;
};

// What the second pass does with one line, when nothing was replaced: the
// text goes after each line that matches the anchor text by the plain rule.
class InsertAfterStep {
 public:
  explicit InsertAfterStep(const EditLine& edit)
      : edit_(edit), anchor_(edit.anchor, false) {}
  template <class Out>
  void line(const TextLine& line, Out& out) {
    bool anchor_line = edit_.has_text && anchor_(line.body);
    write_with_insert(out, line, anchor_line, edit_.text);
  }
  bool may_act(LineStart start) const { return edit_.has_text && anchor_.may_match(start); }
  template <class Out>
  void end(Out&) {}

 private:
  const EditLine& edit_;
  LineMatch anchor_;
};

}  // namespace morv
