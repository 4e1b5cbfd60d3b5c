// The insert-after command: "^ insert text ^ anchor text".
#pragma once

#include <string>

#include "outcome.h"

namespace morv {

class RewriteCycle;

// Writes every line of the target as read and, after each line whose
// stripped and trimmed text is the anchor text, a line with the insert
// text.
Outcome insert_line(RewriteCycle& cycle, const std::string& line, int x);

}  // namespace morv
