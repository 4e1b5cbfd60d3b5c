// The insert-after command: "^ insert text ^ anchor text".
#pragma once

#include <string>

#include "edit_line.h"
#include "outcome.h"

namespace morv {

class Host;
class TextWriter;
struct TextLine;

// Writes every line of the target as read and, after each line whose
// stripped and trimmed text is the anchor text, a line with the insert
// text.
Outcome insert_line(Host& host, const std::string& target,
                    const EditLine& edit);

// Writes line as read and, when it is an anchor line, text on a line of
// its own after it: the one step of every insert-after pass.
void write_with_insert(TextWriter& temp, const TextLine& line,
                       bool anchor_line, const std::string& text);

}  // namespace morv
