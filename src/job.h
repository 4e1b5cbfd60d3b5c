// The job: what a format file asks for, loaded whole before any target is
// touched.
#pragma once

#include <string>
#include <vector>

namespace morv {

// A format file names at most this many targets...
constexpr size_t max_blocks = 10;
// ...each with at most this many edit lines.
constexpr size_t max_edit_lines = 29;

// A header line's target and the edit lines that follow it, as read (line
// feed included).
struct FileBlock {
  std::string target;
  std::vector<std::string> edit_lines;
};

}  // namespace morv
