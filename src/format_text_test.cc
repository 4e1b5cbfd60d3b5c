/*
 * Checks how a format file's first bytes decide the way it is read, by loading whole jobs from
 * bytes held in memory. The load helpers store the bytes as job.fmt, run the loader and keep its
 * blocks and console text. Good input is compared with the blocks expected for the same job, bad
 * input by its exact messages.
 */
#include "format_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job.h"
#include "load_job.h"
#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/fault_host.h"
#include "testing/raw_job.h"

namespace morv {
namespace {

// The second half is the C library's text for EILSEQ, so this match depends on its wording.
const char invalid[] =
    "Unable to open text file.: Invalid or incomplete multibyte or wide "
    "character\n";

// text (ASCII and UTF-8) as UTF-16 code units after their mark.
std::string utf16(const std::u16string& text, bool big_endian = false) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    // U+20AC splits into 20 and AC, which little-endian order writes as AC 20.
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

struct Loaded {
  bool ok;
  std::vector<FileBlock> blocks;
  std::string out, err;
};

// The file goes into fake while the loader reads through host, so host must be fake itself or a
// wrapper around it.
Loaded load(Host& host, FakeHost& fake, const std::string& bytes) {
  fake.add_format("job.fmt", bytes);
  FakeConsole console;
  Loaded l;
  l.ok = load_job(host, console, "job.fmt", &l.blocks);
  l.out = console.stdout_text;
  l.err = console.stderr_text;
  return l;
}

Loaded load(const std::string& bytes) {
  FakeHost host;
  return load(host, host, bytes);
}

// U+1F600 is the pair D83D DE00 and must become the four bytes F0 9F 98 80, not two separate
// sequences.
TEST(FormatText, ReadsUtf16AsItsText) {
  struct Case {
    std::string bytes, target, edit_line;
  } cases[] = {
      // as a Windows shell writes it: little-endian, CR LF
      {utf16(u"~c:\\t.txt~\r\nb ^\r\n#end\r\n"), "c:\\t.txt", "b ^\n"},
      {utf16(u"~c:\\t.txt~\nb ^\n#end\n", true), "c:\\t.txt", "b ^\n"},
      // names beyond ASCII become UTF-8, a pair of surrogates one character
      {utf16(u"~c:\\za\u017c\u00f3\u0142\u0107.txt~\n\U0001F600 ^ \u20ac\n#end\n"),
       "c:\\za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.txt",
       "\xF0\x9F\x98\x80 ^ \xE2\x82\xAC\n"},
  };
  for (const Case& c : cases) {
    Loaded l = load(c.bytes);
    ASSERT_TRUE(l.ok) << l.out << l.err;
    EXPECT_EQ(describe(l.blocks), describe(parsed_job({{c.target, {c.edit_line}}})));
  }
}

TEST(FormatText, LongUtf16TextIsWhole) {
  // The comment alone takes 600,000 bytes, and the edit line after it must still arrive.
  std::u16string comment(300000, u'x');
  Loaded l = load(utf16(u"~a~\n#" + comment + u"\nb ^\n#end\n"));
  ASSERT_TRUE(l.ok) << l.out;
  EXPECT_EQ(describe(l.blocks), describe(parsed_job({{"a", {"b ^\n"}}})));
}

TEST(FormatText, RefusesUtf16ThatIsNotValid) {
  std::string good = utf16(u"~a~\nb ^\n#end\n");
  const std::string cases[] = {
      good + "\n",                          // an odd number of bytes
      utf16(u"~a~\nb ^\n#end\n\xD800"),     // a first half at the end
      utf16(u"~a~\n\xD800z ^\n#end\n"),     // a first half before a character
      utf16(u"~a~\n\xDC00 ^\n#end\n"),      // a second half alone
      utf16(u"~a~\n\xD800\xD800\xDC00 ^\n#end\n"),
      std::string("\xFF\xFE", 2) + "~",     // one byte after the mark
  };
  for (const std::string& bytes : cases) {
    Loaded l = load(bytes);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.err, invalid);
    // The refusal comes before a line is read, so the loader has no complaint about missing
    // directories to print.
    EXPECT_EQ(l.out, "");
  }
}

TEST(FormatText, ReadsEightBitTextAsItIs) {
  struct Case {
    std::string bytes;
    bool ok;
    std::string out;
  } cases[] = {
      {"", false, "\n ~directories~ not detected in JOB.FMT, aborting!\n"},
      {"\xFF", false, "\n ~directories~ not detected in JOB.FMT, aborting!\n"},
      {"\xFE\n~a~\n#end\n", true, ""},
      {"~a~\n\xFF\xFE ^\n#end\n", true, ""},
  };
  for (const Case& c : cases) {
    Loaded l = load(c.bytes);
    EXPECT_EQ(l.ok, c.ok) << c.bytes;
    EXPECT_EQ(l.out, c.out);
    EXPECT_EQ(l.err, "");
  }
}

TEST(FormatText, ReadErrorsAfterTheMarkAreReadErrors) {
  // The first read fails before a mark is seen and its error is handed on to the loader; the
  // second fails after the mark. Both must report a read error, not a failed open.
  for (int nth : {1, 2}) {
    FakeHost fake;
    FaultHost host(fake);
    host.fail(FaultHost::read, nth, EIO);
    Loaded l = load(host, fake, utf16(u"~a~\n#end\n"));
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.err, "Unable to read text file.: Input/output error\n") << nth;
  }
}

}  // namespace
}  // namespace morv
