// Text streams over host files, the same on every host: reading drops every
// carriage return and stops at a Ctrl-Z; writing turns each line feed into
// a carriage return and a line feed. Lines are whole, of any length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morv {

class HostFile;

class TextReader {
 public:
  explicit TextReader(HostFile& file);
  // The next line, its line feed included (a last line may have none).
  // False at the end of the text, and after a read error: see error().
  bool read_line(std::string& line);
  int error() const { return err_; }

 private:
  bool fill();

  HostFile& file_;
  std::vector<char> buf_;
  size_t pos_ = 0, len_ = 0;
  bool end_ = false;
  int err_ = 0;
};

class TextWriter {
 public:
  explicit TextWriter(HostFile& file);
  void write(std::string_view text);
  // Writes a line feed unless what was written so far is empty or ends
  // with one, so that the next text begins a line of its own.
  void start_line();
  // Writes out what is buffered. Returns the first error of any write.
  int flush();
  int error() const { return err_; }

 private:
  void put(const char* data, size_t n);

  HostFile& file_;
  std::vector<char> buf_;
  size_t len_ = 0;
  char last_ = '\n';
  int err_ = 0;
};

}  // namespace morv
