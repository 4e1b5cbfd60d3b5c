// The job: what a format file asks for, loaded whole before any target is
// touched.
#pragma once

#include <string>
#include <vector>

#include "edit_line.h"

namespace morv {

// A format file names at most this many targets...
constexpr size_t max_blocks = 10;
// ...each with at most this many edit lines.
constexpr size_t max_edit_lines = 29;

// A header line's target and the edit lines that follow it, each parsed as
// it was read: the job holds no raw edit line.
struct FileBlock {
  std::string target;
  std::vector<EditLine> edit_lines;
};

}  // namespace morv
