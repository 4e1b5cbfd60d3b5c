#include "text_rules.h"

#include <cstdint>
#include <cstring>

namespace morv {

#if UINTPTR_MAX > 0xFFFFFFFFu
// Where the machine has 64-bit words; elsewhere (MORV.EXE) the byte loop
// alone, which is smaller there.
#define MORV_SAME_START_BY_WORDS 1
#endif

#ifdef MORV_SAME_START_BY_WORDS
namespace {

// Eight characters at once, each a to z made A to Z: a lower-case letter is
// a byte below 0x80 whose low seven bits are at least 'a' and not past 'z'
// (each test sets a byte's high bit; no sum carries into the next byte).
uint64_t upper_case_8(uint64_t w) {
  const uint64_t ones = 0x0101010101010101u, high = 0x80 * ones;
  uint64_t low7 = w & ~high;
  uint64_t from_a = low7 + (0x80 - 'a') * ones;
  uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;
  uint64_t lower = from_a & ~past_z & ~w & high;
  return w - (lower >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

uint64_t load_8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace
#endif

bool same_start_by_byte(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i] && upper_case(a[i]) != upper_case(b[i])) return false;
  return true;
}

// Every line a search text's first character lets through comes here:
// eight characters a step, the rest one by one.
bool same_start(const char* a, const char* b, size_t n) {
  size_t i = 0;
#ifdef MORV_SAME_START_BY_WORDS
  for (; i + 8 <= n; i += 8) {
    uint64_t x = load_8(a + i), y = load_8(b + i);
    if (x != y && upper_case_8(x) != upper_case_8(y)) return false;
  }
#endif
  return same_start_by_byte(a + i, b + i, n - i);
}

std::vector<std::string_view> split_parts(std::string_view line,
                                          size_t max_parts) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (parts.size() < max_parts) {
    pos = line.find_first_not_of('^', pos);
    if (pos == std::string_view::npos) break;
    size_t end = line.find('^', pos);
    if (end == std::string_view::npos) end = line.size();
    // The parts are views into line, whose characters must outlive them. "^^A^^B^C" with max_parts
    // 2 gives "A" and "B".
    parts.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return parts;
}

}  // namespace morv
