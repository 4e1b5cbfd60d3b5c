/*
 * Checks the record's text and its checksums: a record must survive writing and parsing, malformed
 * texts must be refused, and sums must match a known CRC-32 value and a slow reference kept here.
 * Just the file sum needs a FakeHost; the rest works on strings.
 */
#include "run_record.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_host.h"

namespace morv {
namespace {

TEST(RunRecord, TextReadsBackAsTheSameRecord) {
  RunRecord record;
  record.job = checksum_of("~c:\\t.txt~\nx ^\n");
  // The values sit at the edges: a CRC that needs leading zeros, a size of 0, and a size too large
  // for 32 bits.
  record.copies = {
      {"c:\\dos\\backup\\backup0", "c:\\t.txt", {0xfb6fd194u, 6}, {0x0000abcdu, 0}},
      // The target is the rest of the line, blanks and all.
      {"c:\\dos\\backup\\backup1", "c:\\my dir\\a b.txt", {1, 1ull << 40}, {2, 3}},
  };
  for (bool undone : {false, true}) {
    record.undone = undone;
    RunRecord read;
    ASSERT_TRUE(parse_record(record_text(record), &read)) << record_text(record);
    EXPECT_EQ(read.job, record.job);
    EXPECT_EQ(read.undone, undone);
    ASSERT_EQ(read.copies.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(read.copies[i].backup, record.copies[i].backup);
      EXPECT_EQ(read.copies[i].target, record.copies[i].target);
      EXPECT_EQ(read.copies[i].copy, record.copies[i].copy);
      EXPECT_EQ(read.copies[i].left, record.copies[i].left);
    }
  }
}

TEST(RunRecord, TextThatIsNoRecordIsRefused) {
  // These lines end in CR LF while record_text writes a bare LF, so the parser has to take both.
  const std::string head = "morv run record\r\njob 0000abcd 12\r\nran\r\n";
  const char* const texts[] = {
      "",
      "morv run record\r\n",
      "a run record\r\njob 0000abcd 12\r\nran\r\n",
      "morv run record\r\njob 0000abcd\r\nran\r\n",
      "morv run record\r\njob 0000abcd 12 more\r\nran\r\n",
      "morv run record\r\njob zz 12\r\nran\r\n",
      "morv run record\r\njob 0000abcd 12\r\ndone\r\n",
  };
  RunRecord record;
  for (const char* text : texts)
    EXPECT_FALSE(parse_record(text, &record)) << text;
  // The head alone is a valid record, so the copy lines must cause the refusal. In the fourth text
  // a size is missing: 00000002 is read as the size, 2 as the next CRC, and then "c:" is no
  // number. The last two literals join into one text whose second line should be backup1.
  const char* const copies[] = {
      "backup1 00000001 1 00000002 2 c:\\t.txt\r\n",  // not in block order
      "backup0 00000001 1 00000002 2\r\n",            // no target
      "backup0 00000001 1 00000002 2 \r\n",
      "backup0 00000001 00000002 2 c:\\t.txt\r\n",
      "backup0 1 1 2 2 c:\\t.txt\r\n"
      "backup0 1 1 2 2 c:\\u.txt\r\n",
  };
  for (const char* text : copies)
    EXPECT_FALSE(parse_record(head + text, &record)) << text;
  EXPECT_TRUE(parse_record(head + "# a note\r\nbackup0 1 1 2 2 c:\\t.txt\r\n",
                           &record));
}

// The CRC-32 of zip, a bit at a time.
uint32_t crc_by_bits(const std::string& bytes) {
  uint32_t c = ~0u;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(RunRecord, ChecksumIsTheCrc32OfZip) {
  EXPECT_EQ(checksum_of(""), (Checksum{0, 0}));
  EXPECT_EQ(checksum_of("123456789"), (Checksum{0xcbf43926u, 9}));
  // Every length around the steps of sixteen bytes, and a file summed block
  // by block.
  std::string bytes;
  // i * 37 alone would repeat every 256 bytes; i / 251 shifts the pattern, so that misplaced
  // blocks change the sum.
  for (int i = 0; bytes.size() < 200003; ++i) bytes += static_cast<char>(i * 37 + i / 251);
  // Lengths 0 to 39 cover none, one and two full steps of sixteen, the first two with every
  // possible tail.
  for (size_t n = 0; n < 40; ++n)
    EXPECT_EQ(checksum_of(bytes.substr(0, n)),
              (Checksum{crc_by_bits(bytes.substr(0, n)), n})) << n;
  FakeHost host;
  host.add_file("c:\\big.txt", bytes);
  Checksum sum;
  ASSERT_EQ(file_checksum(host, "c:\\big.txt", &sum), 0);
  EXPECT_EQ(sum, (Checksum{crc_by_bits(bytes), bytes.size()}));
}

}  // namespace
}  // namespace morv
