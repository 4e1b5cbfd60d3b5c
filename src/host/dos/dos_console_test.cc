#include <gtest/gtest.h>

#include "host/console.h"
#include "testing/fake_dos.h"

namespace morv {
namespace {

// A file's escape sequence reaches DOS's screen (ANSI.SYS acts on it, the
// BIOS on a carriage return) as characters; a redirected output gets the
// bytes. The program's own control sequences go as they are.
TEST(DosConsole, ShowsControlCharactersOnTheScreenOnly) {
  const std::string text = "-\x1b[1A\x1b[2Kx\rY\x9b\n";
  struct Case {
    const char* what;
    fake_dos::Entry output;
    std::string shown;
  } cases[] = {
      {"the screen", {"", 0, true, true}, "-^[[1A^[[2Kx^MY\x9b\r\n\x1b[31m"},
      {"a redirected file", {"", 0, false, false}, "-\x1b[1A\x1b[2Kx\rY\x9b\r\n\x1b[31m"},
      {"another device (NUL)", {"", 0, true, false}, "-\x1b[1A\x1b[2Kx\rY\x9b\r\n\x1b[31m"},
  };
  for (const Case& c : cases) {
    fake_dos::reset();
    fake_dos::entries["C:\\OUT"] = c.output;
    fake_dos::redirect(1, "C:\\OUT");
    std::unique_ptr<Console> console = make_native_console();
    console->out(text);
    console->out_control("\x1b[31m");
    EXPECT_EQ(fake_dos::entries["C:\\OUT"].data, c.shown) << c.what;
  }
}

}  // namespace
}  // namespace morv
