// The format file loader.
#pragma once

#include <string>

namespace morv {

class Host;
struct JobTable;

// Loads the format file filename (a host path) into table. A format file
// that cannot be read or is malformed is reported, and false is returned:
// the run must end with nothing touched.
bool list_load(Host& host, const std::string& filename, JobTable& table);

}  // namespace morv
