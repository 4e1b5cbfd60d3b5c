/*
 * Runs the reader and writer over an in-memory file and compares exact lines and bytes. Reader
 * tests load the fake file with bytes, and its chunk size decides where each block ends, so the
 * same text can take the one-block path or the block-crossing one. Writer tests start from an
 * empty file and compare what has reached it, which is complete only after flush. Preset error
 * numbers make a read or write fail, to show that the streams keep them.
 */
#include "text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"

namespace morv {
namespace {

// A file that hands out its bytes in chunks of a chosen size, so that the
// reader's block boundaries fall everywhere.
class ChunkFile : public HostFile {
 public:
  ChunkFile(std::string bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  long read(char* buf, size_t n, int* err) override {
    // Zero means that no read fails. Otherwise reads succeed until pos_ has reached the mark, so a
    // failure can follow good data.
    if (fail_read_at_ && pos_ >= fail_read_at_) {
      *err = 5;
      return -1;
    }
    // At the end of the bytes this is 0, which the reader takes as the end of the file.
    size_t take = std::min({n, chunk_, bytes_.size() - pos_});
    bytes_.copy(buf, take, pos_);
    pos_ += take;
    return static_cast<long>(take);
  }
  int write(const char* buf, size_t n) override {
    if (write_error_) return write_error_;
    written.append(buf, n);
    return 0;
  }
  int sync() override { return 0; }
  int close() override { return 0; }
  const FileStat& stat() const override { return stat_; }

  std::string written;
  size_t fail_read_at_ = 0;
  int write_error_ = 0;

 private:
  std::string bytes_;
  size_t chunk_;
  size_t pos_ = 0;
  FileStat stat_;
};

std::vector<std::string> lines_of(const std::string& bytes, size_t chunk) {
  ChunkFile file(bytes, chunk);
  TextReader in(file);
  std::vector<std::string> lines;
  std::string line;
  while (in.read_line(line)) lines.push_back(line);
  // read_line returns false both at the end and on an error; only error() tells them apart.
  EXPECT_EQ(in.error(), 0);
  return lines;
}

TEST(TextReader, AppliesTheTextRulesAtEveryBlockBoundary) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a\n", "b\n"}},
      {"a\nb", {"a\n", "b"}},
      {"x\ry\r\r\n", {"xy\n"}},        // every carriage return goes
      {"a\nb\x1a" "c\nd\n", {"a\n", "b"}},  // nothing after a Ctrl-Z
      {"\x1a" "a\n", {}},
      {"\n\n", {"\n", "\n"}},
      {"\r", {}},
      {"\r\n\r\n", {"\n", "\n"}},
      {"a\rb\r\nc\r\r\n", {"ab\n", "c\n"}},  // stray ones too
      {"a\rb", {"ab"}},
      {"\ra\n", {"a\n"}},
      {"ab\r\r", {"ab"}},
  };
  // Chunk 1 parts each CR from its LF; chunk 1000 holds a whole case in one block.
  for (const Case& c : cases)
    for (size_t chunk : {1, 2, 3, 1000})
      EXPECT_EQ(lines_of(c.bytes, chunk), c.lines) << c.bytes << " / " << chunk;
}

TEST(TextReader, ReadsLongLinesWhole) {
  // With at most 70000 bytes a read, the first line needs at least three blocks.
  std::string longline(200000, 'x');
  EXPECT_EQ(lines_of(longline + "\r\nend", 70000),
            (std::vector<std::string>{longline + "\n", "end"}));
}

TEST(TextReader, HandsOutBodiesWithoutLineEnds) {
  ChunkFile file("one\r\ntwo\nth\rree", 1000);
  TextReader in(file);
  std::vector<std::pair<std::string, bool>> got;
  // The body is copied at once, as the view lasts only until the next read_line.
  for (TextLine line; in.read_line(line);)
    got.emplace_back(std::string(line.body), line.ended);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"one", true}, {"two", true}, {"three", false}}));
}

TEST(TextReader, StopsAtAReadErrorAndSaysSo) {
  ChunkFile file("one\ntwo\nthree\n", 4);
  // The first read hands out "one\n" and moves pos_ to 4, so the second one fails.
  file.fail_read_at_ = 4;
  TextReader in(file);
  std::string line;
  EXPECT_TRUE(in.read_line(line));
  EXPECT_EQ(line, "one\n");
  EXPECT_FALSE(in.read_line(line));
  EXPECT_EQ(in.error(), 5);
}

TEST(TextWriter, WritesLineFeedsAsCrLfAndStartsLines) {
  ChunkFile file("", 1);
  TextWriter out(file);
  out.start_line();  // nothing written yet: no line feed
  out.write("a\nb");
  out.start_line();
  out.write("c\n");
  out.start_line();
  out.write(std::string(100000, 'y'));
  EXPECT_EQ(out.flush(), 0);
  EXPECT_EQ(file.written, "a\r\nb\r\nc\r\n" + std::string(100000, 'y'));
}

// Lines written around the end of the writer's buffer, which holds 64 KiB.
TEST(TextWriter, WritesLinesWholeAtTheBufferEnd) {
  const size_t buffer = 64 * 1024;
  // With buffer - 4 bytes written, a body of 2 and its CR LF fit exactly, while a body of 3 takes
  // the slow path.
  for (size_t before : {buffer - 5, buffer - 4, buffer - 3, buffer - 2, buffer})
    for (size_t body : {0, 1, 2, 3, 200000}) {
      ChunkFile file("", 1);
      TextWriter out(file);
      out.write(std::string(before, 'a'));
      out.write_line(std::string(body, 'b'));
      out.write_line(TextLine{"end", false});
      out.start_line();
      EXPECT_EQ(out.flush(), 0);
      EXPECT_EQ(file.written, std::string(before, 'a') + std::string(body, 'b') +
                                  "\r\nend\r\n")
          << before << " / " << body;
    }
}

TEST(TextWriter, KeepsTheFirstWriteError) {
  ChunkFile file("", 1);
  file.write_error_ = 28;
  TextWriter out(file);
  // The text must outgrow the buffer, so that put has to flush, and fail, before the test calls
  // flush itself.
  out.write(std::string(200000, 'z'));
  EXPECT_EQ(out.error(), 28);
  out.write_line("more");
  EXPECT_EQ(out.error(), 28);
  EXPECT_EQ(out.flush(), 28);
}

}  // namespace
}  // namespace morv
