#include "host/win32/win32_lines.h"

#include <cerrno>

#include "host/terminal_text.h"
#include "host/win32/win32_calls.h"

namespace morv {

// What goes to the console, a redirected file or a pipe: each line feed
// written as CR LF, as Windows programs write their lines.
std::string with_crlf(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

std::string lines_for(DWORD which, std::string_view text) {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(which), &mode)) return with_crlf(text);
  // A console in a code page of its own (437, 850) shows every byte above
  // 127 as a glyph; one in UTF-8 may take a C1 control for one.
  return with_crlf(shown_on_terminal(text, GetConsoleOutputCP() == CP_UTF8));
}

// Written straight to the handle: no C library stream buffers it, and the
// two streams keep their order in one pipe. A closed or failing console
// never ends the run: the rest is dropped, and the error returned.
int write_all(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    DWORD put = 0;
    if (!WriteFile(h, p, chunk_of(n), &put, nullptr)) return last_error();
    if (put == 0) return EIO;
    p += put;
    n -= put;
  }
  return 0;
}

}  // namespace morv
