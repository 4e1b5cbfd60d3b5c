// Jobs as tests write them: blocks of raw edit lines, parsed as the loader
// parses what it reads, and a job told back as text to compare.
#pragma once

#include <string>
#include <vector>

#include "job.h"

namespace morv {

struct RawBlock {
  std::string target;
  std::vector<std::string> edit_lines;  // as read, line feeds kept
};

std::vector<FileBlock> parsed_job(const std::vector<RawBlock>& blocks);

// Every block's target and every field of its edit lines, a line for each.
std::string describe(const std::vector<FileBlock>& blocks);

}  // namespace morv
