// The backup copy of a target, made before its first edit line runs.
#pragma once

#include <string>

namespace morv {

class Console;
class Host;

// Copies target byte for byte to backup. A failure is reported, and false
// is returned: the run must end.
bool backup_copy(Host& host, Console& console, const std::string& target,
                 const std::string& backup);

}  // namespace morv
