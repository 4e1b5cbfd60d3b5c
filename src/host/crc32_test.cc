#include "host/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace morv {
namespace {

// The CRC-32 of zip, a bit at a time.
uint32_t crc_by_bits(const std::string& bytes) {
  uint32_t c = ~0u;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32, IsTheCrc32OfZip) {
  EXPECT_EQ(crc32_add(0, "", 0), 0u);
  EXPECT_EQ(crc32_add(0, "123456789", 9), 0xcbf43926u);
  // Every length around the steps of sixteen, sixty-four and 256 bytes (each
  // step's loop and the hand-over from the wider to the narrower), at every
  // alignment, and a text summed in pieces of every size.
  std::string bytes;
  for (int i = 0; bytes.size() < 5003; ++i) bytes += static_cast<char>(i * 37 + i / 251);
  for (size_t n = 0; n < 1100; ++n)
    EXPECT_EQ(crc32_add(0, bytes.data(), n), crc_by_bits(bytes.substr(0, n))) << n;
  for (size_t at = 0; at < 70; ++at)
    EXPECT_EQ(crc32_add(0, bytes.data() + at, 4900), crc_by_bits(bytes.substr(at, 4900)))
        << at;
  for (size_t piece = 1; piece < 200; piece += 7) {
    uint32_t crc = 0;
    for (size_t at = 0; at < bytes.size(); at += piece)
      crc = crc32_add(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(crc, crc_by_bits(bytes)) << piece;
  }
}

}  // namespace
}  // namespace morv
