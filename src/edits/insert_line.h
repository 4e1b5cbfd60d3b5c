// The insert-after command: "^ insert text ^ anchor text".
#pragma once

#include <string>
#include <string_view>

#include "edit_line.h"
#include "edits/line_start.h"
#include "outcome.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

class Console;
class Host;

// Writes every line of the target as read and, after each line whose
// stripped and trimmed text is the anchor text, a line with the insert
// text.
Outcome insert_line(Host& host, Console& console, const std::string& target,
                    const EditLine& edit);

// Writes line as read and, when it is an anchor line, text on a line of
// its own after it: the one step of every insert-after pass. Out is the
// text written to "temp.ffp", or the next edit line of a block written
// once.
template <class Out>
void write_with_insert(Out& out, const TextLine& line, bool anchor_line,
                       const std::string& text) {
  out.write_line(line);
  if (!anchor_line) return;
  out.start_line();  // a last line without a line feed gets one first
  out.write(text);
  out.write("\n");
}

// What the insert does with one line.
class InsertStep {
 public:
  explicit InsertStep(const EditLine& edit) : edit_(edit) {}
  template <class Out>
  void line(const TextLine& line, Out& out) {
    write_with_insert(out, line, is_anchor(line.body), edit_.text);
  }
  // An empty anchor text matches no line.
  bool may_act(LineStart start) const {
    int first = first_needed(edit_.anchor);
    return first >= 0 && start.first == first;
  }
  template <class Out>
  void end(Out&) {}

 private:
  // Blanks at both ends of the line do not count; the line's first other
  // character rejects most lines before its end is looked at.
  bool is_anchor(std::string_view body) const {
    size_t blanks = leading_blanks(body);
    return may_act(start_after(body, blanks)) &&
           same_text(edit_.anchor, trim(body.substr(blanks)));
  }

  const EditLine& edit_;
};

}  // namespace morv
