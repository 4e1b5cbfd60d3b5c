// The console: what the person who runs the program sees and types.
//
// It is an interface of its own, apart from the file system a host is
// (host.h), so that a host that wraps the file system (the preview's
// overlay, a test host that fails calls) carries only what it changes, and
// a console that is watched is watched without a host. Every host that is
// a real machine (POSIX, Windows, DOS) has its console beside it; main owns
// both. Test support has an in-memory console that keeps what is written.
#pragma once

#include <memory>
#include <string_view>

namespace morv {

class Console {
 public:
  virtual ~Console() = default;
  // Whether the output stream shows colours: a terminal that takes them,
  // with no NO_COLOR in the environment.
  virtual bool console_colours() { return false; }
  // The rows and columns of the screen the output stream is, where it is
  // one whose text that scrolls off is gone for good (DOS's, which has no
  // scroll-back); false for any other output.
  virtual bool screen_size(int* /*rows*/, int* /*columns*/) { return false; }
  // Both only for a person at a terminal, never for a pipe or a file.
  virtual void clear_screen() = 0;
  virtual void wait_key() = 0;
  // The output and the error stream. A console that fails or goes away
  // never stops the run: what cannot be written is dropped. A stream that
  // is a terminal shows the control characters of a text (a name, a
  // file's line) as characters (terminal_text.h), so that no file can
  // move the cursor or hide a line; a pipe or a file gets the bytes.
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
  // A control sequence of the program's own (a colour) on the output
  // stream, written as it is also to a terminal.
  virtual void out_control(std::string_view sequence) { out(sequence); }
  // The first error a write to the output stream met, or 0: a preview's
  // output is its result.
  virtual int output_error() const { return 0; }
};

// A console that passes every call to another one, for the consoles that
// watch what is written and change nothing else.
class ProxyConsole : public Console {
 public:
  explicit ProxyConsole(Console& inner) : inner_(inner) {}

  bool console_colours() override { return inner_.console_colours(); }
  bool screen_size(int* rows, int* columns) override {
    return inner_.screen_size(rows, columns);
  }
  void clear_screen() override { inner_.clear_screen(); }
  void wait_key() override { inner_.wait_key(); }
  void out(std::string_view text) override { inner_.out(text); }
  void out_control(std::string_view sequence) override { inner_.out_control(sequence); }
  void err(std::string_view text) override { inner_.err(text); }
  int output_error() const override { return inner_.output_error(); }

 protected:
  Console& inner_;
};

// The console the program runs on.
std::unique_ptr<Console> make_native_console();

}  // namespace morv
