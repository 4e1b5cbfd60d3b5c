// The console on DOS: the standard handles, and the screen and keyboard
// when they are the console device. DOS cannot tell whether the screen
// shows colours (ANSI.SYS), so a diff is coloured only when asked.
#include <cstdint>
#include <string_view>

#include "host/console.h"
#include "host/dos/dos_calls.h"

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

  void out(std::string_view text) override { write_text(stdout_handle, text); }
  void err(std::string_view text) override { write_text(stderr_handle, text); }
};

}  // namespace

std::unique_ptr<Console> make_native_console() {
  return std::make_unique<DosConsole>();
}

}  // namespace morv
