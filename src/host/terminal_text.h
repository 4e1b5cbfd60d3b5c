// What a terminal is shown of a text: names and file text may hold control
// characters (an escape sequence that moves the cursor, clears the screen
// or sets the window's title), which a person reading the output must see
// as characters, never have the terminal act on. Every console writes its
// text through shown_on_terminal() when its stream is a terminal, and as it
// is to a pipe or a file.
#pragma once

#include <string>
#include <string_view>

namespace morv {

// The text with each control character but the line feed and the tab in
// caret form, as a terminal echoes it: ESC is "^[", a carriage return "^M",
// DEL "^?". A C1 control as UTF-8 spells it (U+0080 to U+009F, which a
// terminal that reads UTF-8 takes as a control too) is "M-" and the caret
// form of its low bits, "M-^[" for U+009B; with utf8 false (a screen that
// shows every byte by a code page's glyph, as DOS's), those bytes are kept.
// Every other byte is kept.
std::string shown_on_terminal(std::string_view text, bool utf8 = true);

}  // namespace morv
