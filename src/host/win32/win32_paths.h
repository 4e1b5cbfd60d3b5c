// Paths on Windows. A path reaches the program as bytes (a line of the
// format file, an argument) in the console's code page: the input code
// page of the console when there is one, otherwise the OEM code page, which
// is what a console window would use. Each path becomes UTF-16 with that
// code page before it meets the system, and a full path in the "\\?\" form,
// so that no length limit or trailing-dot rule of older APIs applies.
#pragma once

#include <string>
#include <string_view>

namespace morv {

// The code page of paths and arguments; UTF-8 once read_paths_as_utf8 has
// been called (for a format file that began with a UTF-8 mark).
unsigned path_code_page();
void read_paths_as_utf8();

std::wstring widen(std::string_view bytes, unsigned code_page);
// Characters the code page lacks become '?'.
std::string narrow(std::wstring_view text, unsigned code_page);

// The full path of a path given in code_page, resolved against the current
// directory of its drive: "\\?\C:\..." for a file of a drive, "\\?\UNC\..."
// for a share, a device ("\\.\NUL", "\\.\COM1") as the system names it.
// Empty when the system cannot make one.
std::wstring system_path(std::string_view path, unsigned code_page);
std::wstring system_path(const std::wstring& path);

}  // namespace morv
