// The backup copy of a target, made before its first edit line runs.
#pragma once

#include <string>

namespace morv {

class Console;
class Host;

// Every name the run keeps in c:\dos\backup: the directory itself, one
// copy per block ("backupN", N the block's place in the job, 0 the first),
// and the run record with the name it is written under first.
extern const char backup_dir[];
extern const char run_record_path[];
extern const char record_temp_path[];
// "backupN": the copy of block n, as the run record names it.
std::string backup_file_name(size_t block);
// c:\dos\backup\backupN.
std::string backup_name(size_t block);

// Copies target byte for byte to backup. A failure is reported, and false
// is returned: the run must end. dir_error is why the backup directory
// could not be made (0 when it was, or was there): a copy that then finds
// no directory reports that reason, not the missing directory.
bool backup_copy(Host& host, Console& console, const std::string& target,
                 const std::string& backup, int dir_error = 0);

// Reports that target cannot be opened for its backup copy, for err, as
// backup_copy reports it; false, as the run must end.
bool backup_refused(Console& console, const std::string& target, int err);

}  // namespace morv
