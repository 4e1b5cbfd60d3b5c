// Lines to the standard handles as Windows programs write them, for the
// console and for the host's own notices.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace morv {

// Each line feed as CR LF.
std::string with_crlf(std::string_view text);
// A text for a standard handle: each line feed as CR LF, and, where the
// handle is a console, its control characters shown as characters
// (terminal_text.h; the C1 controls of UTF-8 where the console's code
// page is UTF-8).
std::string lines_for(DWORD which, std::string_view text);
// Written straight to the handle: no C library stream buffers it, and the
// two streams keep their order in one pipe. A closed or failing console
// never ends the run: the rest is dropped, and the error returned.
int write_all(DWORD which, std::string_view text);

}  // namespace morv
