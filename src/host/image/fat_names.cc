/*
 * Turns typed names into the 11 bytes of a FAT directory entry and back, and puts together the
 * long names that stand in entries before it. A directory walk feeds LongNameParts each long-name
 * entry in disk order through add, asks name_for once it meets the short entry, then calls clear.
 * The parts count only when their order and checksum both fit that short entry.
 */
#include "host/image/fat_names.h"

#include <cstring>

namespace morv {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Bytes DOS takes in an 8.3 name besides letters, digits and bytes past
// ASCII.
bool allowed(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
    return true;
  // strchr also finds the string's closing zero, so c != 0 keeps a zero byte out of names.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Writes no padding: it relies on to_short_name having filled out with blanks. On false, out may
// be partly written.
bool put_part(const std::string& part, size_t max, uint8_t* out) {
  if (part.size() > max) return false;
  for (size_t i = 0; i < part.size(); ++i) {
    if (!allowed(static_cast<unsigned char>(part[i]))) return false;
    out[i] = static_cast<uint8_t>(upper(part[i]));
  }
  return true;
}

// Each step turns the sum right by one bit, then adds a byte: a sum of 0x01 becomes 0x80 before
// the addition.
uint8_t checksum_of(const uint8_t* name) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

// For example, 0x20AC becomes E2 82 AC.
void append_utf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool to_short_name(const std::string& name, uint8_t out[11]) {
  std::memset(out, ' ', 11);
  if (name.empty() || name[0] == '.') return false;
  // The first dot splits the name, so "A.B.C" leaves a dot in ext and is refused, while "NAME."
  // passes with a blank extension.
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string::npos) return false;
  if (!put_part(base, 8, out) || !put_part(ext, 3, out + 8)) return false;
  // A first byte of 0xE5 marks a removed entry, so a name that begins with it is stored with 0x05.
  if (out[0] == 0xE5) out[0] = 0x05;
  return true;
}

bool short_name_matches(const uint8_t* raw, const uint8_t name[11]) {
  return std::memcmp(raw, name, 11) == 0;
}

std::string short_name_text(const uint8_t* raw) {
  std::string text;
  for (int i = 0; i < 8 && raw[i] != ' '; ++i)
    text += static_cast<char>(i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i]);
  if (raw[8] != ' ') {
    text += '.';
    for (int i = 8; i < 11 && raw[i] != ' '; ++i) text += static_cast<char>(raw[i]);
  }
  return text;
}

bool same_long_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool names_dos_device(const std::string& name) {
  static const char* const devices[] = {"CON",  "AUX",  "PRN",  "NUL",  "COM1",  "COM2", "COM3",
                                        "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  // "NUL .TXT" is cut to "NUL " and then to "NUL".
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : devices)
    if (same_long_name(base, device)) return true;
  return false;
}

void LongNameParts::clear() {
  offsets_.clear();
  units_.clear();
  expected_ = next_ = 0;
  broken_ = false;
}

// Each part holds 13 UTF-16 units at bytes 1-10, 14-25 and 28-31; the last
// part comes first, flagged 0x40, and the parts count down to 1.
void LongNameParts::add(const uint8_t* raw, uint64_t at) {
  int order = raw[0] & 0x1F;
  if (raw[0] & 0x40) {
    clear();
    expected_ = order;
    next_ = order;
    checksum_ = raw[13];
    units_.assign(static_cast<size_t>(order) * 13, 0xFFFF);
  }
  // A part met without its flagged last part finds next_ at 0 and breaks the name too. It stays
  // broken until clear or the next flagged part.
  if (order == 0 || order != next_ || raw[13] != checksum_) broken_ = true;
  offsets_.push_back(at);
  if (broken_) return;
  static const int places[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (int i = 0; i < 13; ++i)
    units_[static_cast<size_t>(order - 1) * 13 + static_cast<size_t>(i)] =
        static_cast<uint16_t>(raw[places[i]] | (raw[places[i] + 1] << 8));
  --next_;
}

std::string LongNameParts::name_for(const uint8_t* raw) const {
  // next_ above 0 means that parts are lacking; a wrong checksum means that they were written for
  // another short entry.
  if (broken_ || expected_ == 0 || next_ != 0 || checksum_of(raw) != checksum_) return "";
  std::string name;
  for (size_t i = 0; i < units_.size(); ++i) {
    uint32_t c = units_[i];
    if (c == 0 || c == 0xFFFF) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units_.size()) {
      uint32_t low = units_[i + 1];
      if (low >= 0xDC00 && low < 0xE000) {
        // For example, 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    append_utf8(&name, c);
  }
  return name;
}

}  // namespace morv
