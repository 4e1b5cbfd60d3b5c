#include "host/crc32.h"

namespace morv {

namespace {

// Sixteen bytes a step, by sixteen tables (the first the byte-at-a-time
// one): a run sums every byte of every target it reads and writes.
class Tables {
 public:
  Tables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[0][n] = c;
    }
    for (int t = 1; t < 16; ++t)
      for (int n = 0; n < 256; ++n)
        table_[t][n] = (table_[t - 1][n] >> 8) ^ table_[0][table_[t - 1][n] & 0xFF];
  }
  uint32_t add(uint32_t crc, const unsigned char* p, size_t n) const {
    uint32_t c = ~crc;
    for (; n >= 16; p += 16, n -= 16)
      c = by_table(12, c ^ word(p)) ^ by_table(8, word(p + 4)) ^
          by_table(4, word(p + 8)) ^ by_table(0, word(p + 12));
    for (; n != 0; --n) c = table_[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
  }

 private:
  // Four bytes, the first the lowest, whatever the machine's byte order.
  static uint32_t word(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  // The four bytes of w, the first by table t + 3 and the last by t.
  uint32_t by_table(int t, uint32_t w) const {
    return table_[t + 3][w & 0xFF] ^ table_[t + 2][(w >> 8) & 0xFF] ^
           table_[t + 1][(w >> 16) & 0xFF] ^ table_[t][w >> 24];
  }
  uint32_t table_[16][256];
};

}  // namespace

uint32_t crc32_add(uint32_t crc, const void* data, size_t n) {
  static const Tables tables;
  return tables.add(crc, static_cast<const unsigned char*>(data), n);
}

}  // namespace morv
