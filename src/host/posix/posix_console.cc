// The console on Linux, macOS and other POSIX systems: the standard
// streams, and the terminal when both are one.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/console.h"
#include "host/terminal_text.h"

namespace morv {

namespace {

// Set while a key wait has the terminal in its raw mode.
struct termios saved_mode;
volatile sig_atomic_t mode_saved = 0;

extern "C" void restore_and_reraise(int sig) {
  if (mode_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Written straight to the descriptor, unbuffered. A stream that fails or
// whose reader went away never stops the run: the rest is dropped, and the
// error given back.
int write_all(int fd, std::string_view text) {
  const char* data = text.data();
  size_t n = text.size();
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return EIO;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

class PosixConsole : public Console {
 public:
  PosixConsole() {
    // A reader that goes away (morv job.fmt | head) must not end the run
    // half way: writes to it fail, and are ignored.
    signal(SIGPIPE, SIG_IGN);
  }

  bool console_colours() override {
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) && !(no_colour && *no_colour) &&
           !(term && std::string(term) == "dumb");
  }

  void clear_screen() override {
    if (out_terminal_) out_control("\033[2J\033[H");
  }

  // Waits only for a person at a terminal: with input or output elsewhere (a
  // pipe, a file, a pager) the pages follow one another.
  void wait_key() override {
    char key;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    struct termios raw = saved_mode;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    const int signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    struct sigaction restore = {}, old[4];
    restore.sa_handler = restore_and_reraise;
    sigemptyset(&restore.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &restore, &old[i]);
    mode_saved = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    // One key press is one wait: the rest of an arrow key's sequence, and
    // whatever else was typed ahead, is dropped.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char rest[64];
    while (::read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    mode_saved = 0;
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &old[i], nullptr);
  }

  // Both streams are written at once, unbuffered, so that what goes to them
  // keeps its order in a shared pipe or file.
  void out(std::string_view text) override {
    if (out_terminal_)
      out_control(shown_on_terminal(text));
    else
      out_control(text);
  }
  void out_control(std::string_view sequence) override {
    int err = write_all(STDOUT_FILENO, sequence);
    if (output_error_ == 0) output_error_ = err;
  }
  void err(std::string_view text) override {
    if (err_terminal_)
      write_all(STDERR_FILENO, shown_on_terminal(text));
    else
      write_all(STDERR_FILENO, text);
  }
  int output_error() const override { return output_error_; }

 private:
  int output_error_ = 0;
  const bool out_terminal_ = isatty(STDOUT_FILENO);
  const bool err_terminal_ = isatty(STDERR_FILENO);
};

}  // namespace

std::unique_ptr<Console> make_native_console() {
  return std::make_unique<PosixConsole>();
}

}  // namespace morv
