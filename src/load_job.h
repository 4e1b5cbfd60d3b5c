// The format file loader.
#pragma once

#include <string>
#include <vector>

#include "job.h"

namespace morv {

class Console;
class Host;

// Loads the format file filename (a host path) into blocks. A format file
// that cannot be read or is malformed is reported, and false is returned:
// the run must end with nothing touched.
bool load_job(Host& host, Console& console, const std::string& filename,
              std::vector<FileBlock>* blocks);

}  // namespace morv
