#include "text_stream.h"

#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "host/memory.h"

namespace morv {

namespace {
constexpr size_t block_size = 64 * 1024;
constexpr char ctrl_z = 0x1a;
}  // namespace

TextReader::TextReader(HostFile& file) : file_(file), buf_(block_size) {}

// Reads the next block and applies the text rules to it in place.
bool TextReader::fill() {
  if (end_) return false;
  pos_ = 0;
  len_ = 0;
  long n = file_.read(buf_.data(), buf_.size(), &err_);
  if (n <= 0) {
    end_ = true;
    return false;
  }
  char* data = buf_.data();
  size_t size = static_cast<size_t>(n);
  if (const void* z = std::memchr(data, ctrl_z, size)) {
    size = static_cast<const char*>(z) - data;
    end_ = true;  // nothing after a Ctrl-Z is text
  }
  char* cr = static_cast<char*>(std::memchr(data, '\r', size));
  if (cr) {
    char* dst = cr;
    for (const char* src = cr; src < data + size; ++src)
      if (*src != '\r') *dst++ = *src;
    size = dst - data;
  }
  len_ = size;
  return true;
}

bool TextReader::read_line(std::string& line) {
  line.clear();
  for (;;) {
    if (pos_ == len_ && !fill()) return !line.empty() && err_ == 0;
    const char* start = buf_.data() + pos_;
    size_t avail = len_ - pos_;
    const void* lf = std::memchr(start, '\n', avail);
    size_t n = lf ? static_cast<const char*>(lf) - start + 1 : avail;
    if (!append_or_fail(line, start, n)) {
      err_ = ENOMEM;  // a line too long for the memory left
      end_ = true;
      pos_ = len_ = 0;
      line.clear();
      line.shrink_to_fit();
      return false;
    }
    pos_ += n;
    if (lf) return true;
  }
}

TextWriter::TextWriter(HostFile& file) : file_(file), buf_(block_size) {}

void TextWriter::put(const char* data, size_t n) {
  while (n > 0) {
    if (len_ == buf_.size() && flush() != 0) return;
    size_t room = buf_.size() - len_;
    size_t take = n < room ? n : room;
    std::memcpy(buf_.data() + len_, data, take);
    len_ += take;
    data += take;
    n -= take;
  }
}

void TextWriter::write(std::string_view text) {
  if (err_ != 0 || text.empty()) return;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (!lf) {
      put(p, end - p);
      break;
    }
    put(p, lf - p);
    put("\r\n", 2);
    p = lf + 1;
  }
  last_ = text.back();
}

void TextWriter::start_line() {
  if (last_ != '\n') write("\n");
}

int TextWriter::flush() {
  if (err_ == 0 && len_ > 0) err_ = file_.write(buf_.data(), len_);
  len_ = 0;
  return err_;
}

}  // namespace morv
