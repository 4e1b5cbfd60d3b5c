// The delete command: "text to delete ^".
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

// A line of the target is dropped when it is not empty and, without its
// line feed, is a leading part of the whole edit line, caret and line feed
// included.
Outcome delete_line(Host& host, Console& console, const std::string& target,
                    const EditLine& edit);

// What the delete does with one line. Out is the text written to
// "temp.ffp", or the next edit line of a block written once.
class DeleteStep {
 public:
  explicit DeleteStep(const EditLine& edit) : edit_line_(edit.search) {}
  template <class Out>
  void line(const TextLine& line, Out& out) {
    if (line.body.empty() || !begins_with(edit_line_, line.body))
      out.write_line(line);
  }
  // The line is compared from its first character on, blanks included.
  bool may_act(LineStart start) const {
    int first = start.blank ? ' ' : start.first;
    return first != LineStart::none && first == first_needed(edit_line_);
  }
  template <class Out>
  void end(Out&) {}

 private:
  std::string_view edit_line_;
};

}  // namespace morv
