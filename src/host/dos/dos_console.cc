// The console on DOS: the standard handles, and the screen and keyboard
// when they are the console device. DOS cannot tell whether the screen
// shows colours (ANSI.SYS), so a diff is coloured only when asked.
#include <cstdint>
#include <string_view>

#include "host/console.h"
#include "host/dos/dos_calls.h"
#include "host/terminal_text.h"

namespace morv {

namespace {

constexpr uint16_t stdin_handle = 0, stdout_handle = 1, stderr_handle = 2;

bool is_console(uint16_t handle, uint16_t console_bit) {
  uint16_t info = dos::device_information(handle);
  return (info & dos::device_is_device) && (info & console_bit);
}

// The DOS way of writing a text: each line feed as CR LF, as DOS programs
// write to the screen and to redirected output.
void write_text(uint16_t handle, std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    uint16_t put = 0;
    if (end > start)
      dos::write_file(handle, text.data() + start,
                      static_cast<uint16_t>(end - start), &put);
    if (lf == std::string_view::npos) break;
    dos::write_file(handle, "\r\n", 2, &put);
    start = lf + 1;
  }
}

class DosConsole : public Console {
 public:
  bool screen_size(int* rows, int* columns) override {
    if (!is_console(stdout_handle, dos::device_console_out)) return false;
    dos::screen_size(rows, columns);
    return *rows > 0 && *columns > 0;
  }
  void clear_screen() override {
    if (is_console(stdout_handle, dos::device_console_out)) dos::blank_screen();
  }

  // Waits only at the keyboard and the screen, never in a batch file with
  // redirected input or output.
  void wait_key() override {
    if (!is_console(stdin_handle, dos::device_console_in) ||
        !is_console(stdout_handle, dos::device_console_out))
      return;
    dos::discard_keys();
    if (dos::read_key() == 0) dos::read_key();  // the second half of a function key
    dos::discard_keys();
  }

  // On the screen, a text's control characters are shown as characters:
  // the BIOS acts on a carriage return, a backspace or a bell, and ANSI.SYS
  // on an escape sequence. The screen's glyphs are the code page's, so a
  // byte above 127 is always one.
  void out(std::string_view text) override {
    if (screen_out_)
      write_text(stdout_handle, shown_on_terminal(text, false));
    else
      write_text(stdout_handle, text);
  }
  void out_control(std::string_view sequence) override {
    write_text(stdout_handle, sequence);
  }
  void err(std::string_view text) override {
    if (screen_err_)
      write_text(stderr_handle, shown_on_terminal(text, false));
    else
      write_text(stderr_handle, text);
  }

 private:
  const bool screen_out_ = is_console(stdout_handle, dos::device_console_out);
  const bool screen_err_ = is_console(stderr_handle, dos::device_console_out);
};

}  // namespace

std::unique_ptr<Console> make_native_console() {
  return std::make_unique<DosConsole>();
}

}  // namespace morv
