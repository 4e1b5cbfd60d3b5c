// Text streams over host files, the same on every host: reading drops every
// carriage return and stops at a Ctrl-Z; writing turns each line feed into
// a carriage return and a line feed. Lines are whole, of any length.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace morv {

class HostFile;

extern const char utf8_mark[3];  // EF BB BF

// One line of text as read: its characters without the line feed, and
// whether a line feed ended it (only the last line may have none).
struct TextLine {
  std::string_view body;
  bool ended = true;
};

class TextReader {
 public:
  explicit TextReader(HostFile& file);
  // The next line. Its body is a view that stays valid until the next
  // call: into the read buffer for a line that lies in one block, a copy
  // only for a line that crosses a block or holds a stray carriage return.
  // False at the end of the text, and after a read error: see error().
  bool read_line(TextLine& line) {
    const char* lf = static_cast<const char*>(
        std::memchr(next_, '\n', static_cast<size_t>(text_end_ - next_)));
    if (!lf) return read_crossing_line(line);
    const char* start = next_;
    next_ = lf + 1;
    line.ended = true;
    // The one carriage return of a CR LF line stands right before its line
    // feed; any other is stray and needs the copy.
    const char* cr = static_cast<const char*>(
        std::memchr(start, '\r', static_cast<size_t>(lf - start)));
    if (cr && cr != lf - 1) return copy_stray(start, lf, line);
    line.body = std::string_view(start, static_cast<size_t>((cr ? cr : lf) - start));
    return true;
  }
  // The same, as a string with its line feed.
  bool read_line(std::string& line);
  // Before the first line: skips a UTF-8 byte order mark at the very start
  // of the text, which is then no part of its first line. True when there
  // was one.
  bool take_utf8_mark();
  int error() const { return err_; }

 private:
  bool fill();
  bool read_crossing_line(TextLine& line);
  bool copy_stray(const char* start, const char* lf, TextLine& line);
  bool out_of_memory();

  HostFile& file_;
  std::vector<char> buf_;
  // The text of the block not handed out yet.
  const char* next_ = nullptr;
  const char* text_end_ = nullptr;
  bool end_ = false;
  int err_ = 0;
  std::string copy_;  // the body of a line that needed a copy
};

class TextWriter {
 public:
  explicit TextWriter(HostFile& file);
  // Writes body, which holds no line feed, and then CR LF.
  void write_line(std::string_view body) {
    if (body.size() + 2 <= static_cast<size_t>(room_end_ - free_)) {
      body.copy(free_, body.size());
      free_ += body.size();
      free_[0] = '\r';
      free_[1] = '\n';
      free_ += 2;
      last_ = '\n';
    } else {
      write_line_slowly(body);
    }
  }
  // Writes a line as it was read.
  void write_line(const TextLine& line) {
    if (line.ended)
      write_line(line.body);
    else
      write(line.body);
  }
  void write(std::string_view text);
  // Before the first line: a UTF-8 byte order mark, which is not text (it
  // begins no line, so start_line writes no line feed after it alone).
  void write_utf8_mark() { put(utf8_mark, 3); }
  // Writes bytes as they are, with no line ends made: a file put back
  // from its byte-exact copy.
  void write_bytes(std::string_view bytes);
  // Writes a line feed unless what was written so far is empty or ends
  // with one, so that the next text begins a line of its own.
  void start_line();
  // Writes out what is buffered. Returns the first error of any write.
  int flush();
  int error() const { return err_; }

 private:
  void put(const char* data, size_t n);
  void write_line_slowly(std::string_view body);

  HostFile& file_;
  std::vector<char> buf_;
  // Where the next byte goes, and the end of the room for it: no room at
  // all after a write error, so that the fast path need not look.
  char* free_;
  char* room_end_;
  char last_ = '\n';
  int err_ = 0;
};

}  // namespace morv
