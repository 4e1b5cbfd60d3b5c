// The backup copy of a target, made before its first edit line runs.
#pragma once

#include <string>

namespace morv {

class Console;
class Host;

// Copies target byte for byte to backup. A failure is reported, and false
// is returned: the run must end. dir_error is why the backup directory
// could not be made (0 when it was, or was there): a copy that then finds
// no directory reports that reason, not the missing directory.
bool backup_copy(Host& host, Console& console, const std::string& target,
                 const std::string& backup, int dir_error = 0);

}  // namespace morv
