// The console on Windows: the standard handles, written straight to, and
// the console window when they are one.
#include <conio.h>
#include <windows.h>

#include <cstdlib>
#include <string_view>

#include "host/console.h"
#include "host/win32/win32_lines.h"

namespace morv {

namespace {

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

class Win32Console : public Console {
 public:
  ~Win32Console() override {
    if (console_mode_ != no_mode)
      SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), console_mode_);
  }

  // A console that takes the ANSI sequences, with no NO_COLOR set.
  bool console_colours() override {
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour) return false;
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
      return false;
    console_mode_ = mode;  // given back when the run ends
    return true;
  }

  // Both only for a person at a console.
  void clear_screen() override {
    if (!is_console(STD_OUTPUT_HANDLE)) return;
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(console, &screen)) return;
    DWORD cells = static_cast<DWORD>(screen.dwSize.X) *
                  static_cast<DWORD>(screen.dwSize.Y);
    COORD home = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(console, ' ', cells, home, &done);
    FillConsoleOutputAttribute(console, screen.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(console, home);
  }
  void wait_key() override {
    if (!is_console(STD_INPUT_HANDLE) || !is_console(STD_OUTPUT_HANDLE)) return;
    int key = _getch();
    if (key == 0 || key == 0xE0) _getch();  // an arrow or function key
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  }
  // Each line feed as CR LF, to the console, a redirected file or a pipe.
  void out(std::string_view text) override {
    written(write_all(STD_OUTPUT_HANDLE, lines_for(STD_OUTPUT_HANDLE, text)));
  }
  void out_control(std::string_view sequence) override {
    written(write_all(STD_OUTPUT_HANDLE, sequence));
  }
  void err(std::string_view text) override {
    write_all(STD_ERROR_HANDLE, lines_for(STD_ERROR_HANDLE, text));
  }
  int output_error() const override { return output_error_; }

 private:
  void written(int err) {
    if (output_error_ == 0) output_error_ = err;
  }

  int output_error_ = 0;
  static constexpr DWORD no_mode = ~DWORD{0};
  DWORD console_mode_ = no_mode;  // the console's own, while colours are on
};

}  // namespace

std::unique_ptr<Console> make_native_console() {
  return std::make_unique<Win32Console>();
}

}  // namespace morv
