/*
 * Runs each sample text through shown_on_terminal() twice, with UTF-8 controls rewritten and with
 * them kept, and compares both results.
 */
#include "host/terminal_text.h"

#include <gtest/gtest.h>

namespace morv {
namespace {

TEST(TerminalText, ShowsControlCharactersAsCharacters) {
  // The NUL sample needs its explicit length, or the string would end before it. "\x9b" and "2J"
  // are separate literals because a hex escape would take in the 2.
  struct Case {
    const char* what;
    std::string text, on_a_terminal, on_a_dos_screen;
  } cases[] = {
      {"plain text, line feeds and tabs", "a\tb\nc\n", "a\tb\nc\n", "a\tb\nc\n"},
      {"a title set and a screen cleared", "\033]0;owned\007\033[2J",
       "^[]0;owned^G^[[2J", "^[]0;owned^G^[[2J"},
      {"a line drawn over", "new\rold", "new^Mold", "new^Mold"},
      {"a backspace, DEL and NUL", std::string("a\bb\x7f\0", 5), "a^Hb^?^@", "a^Hb^?^@"},
      {"a UTF-8 CSI", "\xc2\x9b" "2J", "M-^[2J", "\xc2\x9b" "2J"},
      {"letters of UTF-8 and of a code page", "za\xc5\xbc\xc3\xb3\xc5\x82\xc2\xa0\x9b",
       "za\xc5\xbc\xc3\xb3\xc5\x82\xc2\xa0\x9b", "za\xc5\xbc\xc3\xb3\xc5\x82\xc2\xa0\x9b"},
      {"a lone 0xC2 at the end", "\xc2", "\xc2", "\xc2"},
  };
  for (const Case& c : cases) {
    // Relies on utf8 being true by default.
    EXPECT_EQ(shown_on_terminal(c.text), c.on_a_terminal) << c.what;
    EXPECT_EQ(shown_on_terminal(c.text, false), c.on_a_dos_screen) << c.what;
  }
}

}  // namespace
}  // namespace morv
