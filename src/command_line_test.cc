#include "command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_console.h"

namespace morv {
namespace {

// An 80x25 screen without scroll-back, as DOS has.
class Screen : public FakeConsole {
 public:
  bool screen_size(int* rows, int* columns) override {
    *rows = 25;
    *columns = 80;
    return true;
  }
};

// The rows a page fills on that screen, the cursor's row included: a line
// wider than the screen goes on in the next row, and a full row moves the
// cursor on before its line feed does.
int rows_of(const std::string& page) {
  int rows = 1, column = 0;
  for (char c : page) {
    if (c == '\n') {
      ++rows;
      column = 0;
    } else if (++column == 80) {
      ++rows;
      column = 0;
    }
  }
  return rows;
}

// Page 2 has a line of 89 characters: on the screen its prompt follows its
// last line without the blank row, so that its first line stays in sight.
// Written to anything else, the pages are as they always were.
TEST(Help, EveryPageFitsAScreenWithoutScrollBack) {
  Screen screen;
  help(screen);
  std::string text = screen.stdout_text;
  size_t at = 0;
  for (size_t next; (next = text.find("<clear>", at)) != std::string::npos; at = next + 7)
    EXPECT_LE(rows_of(text.substr(at, next - at)), 25) << text.substr(at, next - at);
  EXPECT_LE(rows_of(text.substr(at)), 25);
  EXPECT_NE(text.find("'#end'.\nPress any key..."), std::string::npos);
  EXPECT_NE(text.find("following format.\n\nPress any key.."), std::string::npos);

  FakeConsole file;
  help(file);
  EXPECT_NE(file.stdout_text.find("'#end'.\n\nPress any key..."), std::string::npos);
}

}  // namespace
}  // namespace morv
