// Names in a FAT directory: the 8.3 name of every entry, and the long name
// some entries carry before them in entries of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morv {

// The 11 bytes of name as an 8.3 entry name ("CONFIG  SYS"), letters in
// capitals; false when name is no 8.3 name.
bool to_short_name(const std::string& name, uint8_t out[11]);
// Whether an entry's name is that 8.3 name (0x05 first stands for 0xE5).
bool short_name_matches(const uint8_t* raw, const uint8_t name[11]);
// An entry's 8.3 name as a person writes it: "CONFIG.SYS".
std::string short_name_text(const uint8_t* raw);
// Long names are the same without regard to the case of a to z.
bool same_long_name(const std::string& a, const std::string& b);
// Whether name is one DOS keeps for its own devices, which it finds in
// every directory and whatever the extension: NUL, con, PRN.TXT.
bool names_dos_device(const std::string& name);

// The long-name entries met before a short entry, in the order met.
class LongNameParts {
 public:
  void add(const uint8_t* raw, uint64_t at);
  void clear();
  // The long name (UTF-8) when the parts belong to the short entry raw,
  // else "".
  std::string name_for(const uint8_t* raw) const;
  const std::vector<uint64_t>& offsets() const { return offsets_; }

 private:
  std::vector<uint64_t> offsets_;
  std::vector<uint16_t> units_;  // 13 per part, the first part first
  int expected_ = 0, next_ = 0;  // parts come last first, counting down
  uint8_t checksum_ = 0;
  bool broken_ = false;
};

}  // namespace morv
