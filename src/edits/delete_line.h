// The delete command: "text to delete ^".
#pragma once

#include <string>

#include "edit_line.h"
#include "outcome.h"

namespace morv {

class Host;

// A line of the target is dropped when it is not empty and, without its
// line feed, is a leading part of the whole edit line, caret and line feed
// included.
Outcome delete_line(Host& host, const std::string& target,
                    const EditLine& edit);

}  // namespace morv
