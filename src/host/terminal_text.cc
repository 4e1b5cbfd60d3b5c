/*
 * Copies text byte by byte, putting control characters in a visible form; the utf8 flag decides
 * whether two-byte C1 controls are rewritten too.
 */
#include "host/terminal_text.h"

namespace morv {

namespace {

bool is_control(unsigned char c) {
  return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
}

// The second byte of a UTF-8 C1 control, after 0xC2.
bool is_c1_tail(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

void add_caret_form(std::string& shown, unsigned char c) {
  shown += '^';
  // ESC, 0x1B, gives 0x5B, '['. DEL plus 0x40 would be 0xBF, no ASCII character, hence '?'.
  shown += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
}

}  // namespace

std::string shown_on_terminal(std::string_view text, bool utf8) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_control(c)) {
      add_caret_form(shown, c);
    } else if (utf8 && c == 0xC2 && i + 1 < text.size() &&
               is_c1_tail(static_cast<unsigned char>(text[i + 1]))) {
      shown += "M-";
      // Steps past the tail byte: 0xC2 0x9B becomes 0x1B, shown as "M-^[".
      add_caret_form(shown, static_cast<unsigned char>(text[++i] - 0x80));
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace morv
