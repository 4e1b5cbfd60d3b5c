/*
 * Checks that the text of a run record parses back to the same record, and that damaged or foreign
 * text is refused. A fixed record with two copies feeds the round trip and the truncation checks,
 * while hand-written texts probe the parser line by line. The last test sums a file held by a fake
 * host and compares that with the sum of the same bytes in memory.
 */
#include "run_record.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_host.h"

namespace morv {
namespace {

RunRecord two_copies() {
  RunRecord record;
  record.job = checksum_of("~c:\\t.txt~\nx ^\n");
  // The values test the number formats: 0xabcd has to keep its leading zeros as 0000abcd, and 1 <<
  // 40 does not fit a 32-bit size.
  record.copies = {
      {"C:\\T.TXT", {0xfb6fd194u, 6}, {0x0000abcdu, 0}},
      // The file is the rest of the line, blanks and all.
      {"C:\\MY DIR\\A B.TXT", {1, 1ull << 40}, {2, 3}},
  };
  return record;
}

TEST(RunRecord, TextReadsBackAsTheSameRecord) {
  RunRecord record = two_copies();
  for (bool undone : {false, true}) {
    record.undone = undone;
    RunRecord read;
    ASSERT_TRUE(parse_record(record_text(record), &read)) << record_text(record);
    EXPECT_EQ(read.job, record.job);
    EXPECT_EQ(read.undone, undone);
    ASSERT_EQ(read.copies.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(read.copies[i].target, record.copies[i].target);
      EXPECT_EQ(read.copies[i].copy, record.copies[i].copy);
      EXPECT_EQ(read.copies[i].left, record.copies[i].left);
    }
  }
}

// A record cut anywhere before its end line's count is whole is no record.
TEST(RunRecord, RecordCutShortIsNoRecord) {
  const std::string text = record_text(two_copies());
  // The end stops short of the final newline, which the parser does not need. One character less
  // leaves "end " without a digit, which is refused.
  const size_t whole = text.rfind("end 2") + 5;
  RunRecord record;
  for (size_t n = 0; n < whole; ++n)
    EXPECT_FALSE(parse_record(text.substr(0, n), &record)) << text.substr(0, n);
  EXPECT_TRUE(parse_record(text.substr(0, whole), &record));
}

TEST(RunRecord, TextThatIsNoRecordIsRefused) {
  const std::string head = "morv run record 2\r\njob 0000abcd 12\r\nran\r\n";
  const char* const texts[] = {
      // The version before this one: no version, no end line.
      "morv run record\r\njob 0000abcd 12\r\nran\r\nend 0\r\n",
      "morv run record 3\r\njob 0000abcd 12\r\nran\r\nend 0\r\n",
      "morv run record 2\r\njob 0000abcd\r\nran\r\nend 0\r\n",
      "morv run record 2\r\njob 0000abcd 12 more\r\nran\r\nend 0\r\n",
      "morv run record 2\r\njob zz 12\r\nran\r\nend 0\r\n",
      "morv run record 2\r\njob 0000abcd 12\r\ndone\r\nend 0\r\n",
  };
  RunRecord record;
  for (const char* text : texts)
    EXPECT_FALSE(parse_record(text, &record)) << text;
  // Each text follows the valid head. In the fourth, a size is left out, so 00000002 is taken as
  // the size, 2 as the next CRC, and C: fails as a decimal number.
  const char* const copies[] = {
      "backup1 00000001 1 00000002 2 C:\\T.TXT\r\nend 1\r\n",  // not in block order
      "backup0 00000001 1 00000002 2\r\nend 1\r\n",            // no file
      "backup0 00000001 1 00000002 2 \r\nend 1\r\n",
      "backup0 00000001 00000002 2 C:\\T.TXT\r\nend 1\r\n",
      "backup0 1 1 2 2 C:\\T.TXT\r\nend 2\r\n",  // a count that is not the copies'
      "backup0 1 1 2 2 C:\\T.TXT\r\nend 1\r\nbackup1 1 1 2 2 C:\\U.TXT\r\n",
      "backup0 1 1 2 2 C:\\T.TXT\r\nend 1 more\r\n",
  };
  for (const char* text : copies)
    EXPECT_FALSE(parse_record(head + text, &record)) << text;
  // The note is dropped before lines are counted: five remain, and five less the four fixed ones
  // matches "end 1".
  EXPECT_TRUE(parse_record(head + "# a note\r\nbackup0 1 1 2 2 C:\\T.TXT\r\nend 1\r\n",
                           &record));
  EXPECT_TRUE(parse_record(head + "end 0\r\n", &record));
}

TEST(RunRecord, FileChecksumIsOfEveryByte) {
  std::string bytes;
  // i * 37 alone repeats every 256 bytes; i / 251 shifts it, so byte 0 is 0 and byte 256 is 1.
  for (int i = 0; bytes.size() < 200003; ++i) bytes += static_cast<char>(i * 37 + i / 251);
  FakeHost host;
  host.add_file("c:\\big.txt", bytes);
  Checksum sum;
  ASSERT_EQ(file_checksum(host, "c:\\big.txt", &sum), 0);
  EXPECT_EQ(sum, checksum_of(bytes));
  EXPECT_EQ(sum.size, bytes.size());
}

}  // namespace
}  // namespace morv
