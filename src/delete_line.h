// The delete command: drops every line of the target that the edit line
// names.
#pragma once

#include <string>

#include "outcome.h"

namespace morv {

class RewriteCycle;

// A line of the target is dropped when it is not empty and, without its
// line feed, is a leading part of the whole edit line, caret and line feed
// included.
Outcome delete_line(RewriteCycle& cycle, const std::string& line, int x);

}  // namespace morv
