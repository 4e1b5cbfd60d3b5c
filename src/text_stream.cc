#include "text_stream.h"

#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "host/memory.h"

namespace morv {

namespace {
constexpr char ctrl_z = 0x1a;

// Appends the text from begin to end to out, less its carriage returns.
// False when there is not memory enough.
bool append_without_cr(std::string& out, const char* begin, const char* end) {
  while (begin < end) {
    const char* cr =
        static_cast<const char*>(std::memchr(begin, '\r', end - begin));
    const char* stop = cr ? cr : end;
    if (!append_or_fail(out, begin, static_cast<size_t>(stop - begin)))
      return false;
    begin = stop + (cr ? 1 : 0);
  }
  return true;
}
}  // namespace

const char utf8_mark[3] = {'\xEF', '\xBB', '\xBF'};

TextReader::TextReader(HostFile& file)
    : file_(file), buf_(file_block_size()), next_(buf_.data()), text_end_(buf_.data()) {}

// Reads the next block; the text ends at a Ctrl-Z in it. Carriage returns
// stay in the buffer: read_line drops them as it finds the line ends.
bool TextReader::fill() {
  next_ = text_end_ = buf_.data();
  if (end_) return false;
  long n = file_.read(buf_.data(), buf_.size(), &err_);
  if (n <= 0) {
    end_ = true;
    return false;
  }
  size_t size = static_cast<size_t>(n);
  if (const void* z = std::memchr(buf_.data(), ctrl_z, size)) {
    size = static_cast<const char*>(z) - buf_.data();
    end_ = true;  // nothing after a Ctrl-Z is text
  }
  text_end_ = buf_.data() + size;
  return true;
}

bool TextReader::copy_stray(const char* start, const char* lf, TextLine& line) {
  copy_.clear();
  if (!append_without_cr(copy_, start, lf)) return out_of_memory();
  line.body = copy_;
  return true;
}

// A line too long for the memory left is a read error.
bool TextReader::out_of_memory() {
  err_ = ENOMEM;
  end_ = true;
  next_ = text_end_ = buf_.data();
  copy_.clear();
  copy_.shrink_to_fit();
  return false;
}

// The slow path: a line that runs past the end of the block is gathered in
// copy_ block by block, so that it stays whole however long it is.
bool TextReader::read_crossing_line(TextLine& line) {
  copy_.clear();
  for (;;) {
    if (next_ == text_end_ && !fill()) {
      line.body = copy_;
      line.ended = false;
      return !copy_.empty() && err_ == 0;
    }
    const char* lf = static_cast<const char*>(
        std::memchr(next_, '\n', static_cast<size_t>(text_end_ - next_)));
    if (!append_without_cr(copy_, next_, lf ? lf : text_end_))
      return out_of_memory();
    if (lf) {
      next_ = lf + 1;
      line.body = copy_;
      line.ended = true;
      return true;
    }
    next_ = text_end_;
  }
}

bool TextReader::take_utf8_mark() {
  if (next_ == text_end_ && !fill()) return false;
  if (text_end_ - next_ < 3 || std::memcmp(next_, utf8_mark, 3) != 0)
    return false;
  next_ += 3;
  return true;
}

bool TextReader::read_line(std::string& line) {
  TextLine text;
  if (!read_line(text)) {
    line.clear();
    return false;
  }
  line.clear();
  if (!append_or_fail(line, text.body.data(), text.body.size()) ||
      (text.ended && !append_or_fail(line, "\n", 1))) {
    line.clear();
    line.shrink_to_fit();
    return out_of_memory();
  }
  return true;
}

TextWriter::TextWriter(HostFile& file)
    : file_(file),
      buf_(file_block_size()),
      free_(buf_.data()),
      room_end_(buf_.data() + buf_.size()) {}

void TextWriter::put(const char* data, size_t n) {
  while (n > 0) {
    if (free_ == room_end_ && flush() != 0) return;
    size_t room = static_cast<size_t>(room_end_ - free_);
    size_t take = n < room ? n : room;
    std::memcpy(free_, data, take);
    free_ += take;
    data += take;
    n -= take;
  }
}

void TextWriter::write_line_slowly(std::string_view body) {
  if (err_ != 0) return;
  put(body.data(), body.size());
  put("\r\n", 2);
  last_ = '\n';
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

void TextWriter::write_bytes(std::string_view bytes) {
  if (err_ != 0 || bytes.empty()) return;
  put(bytes.data(), bytes.size());
  last_ = bytes.back();
}

void TextWriter::start_line() {
  if (last_ != '\n') write("\n");
}

int TextWriter::flush() {
  size_t n = static_cast<size_t>(free_ - buf_.data());
  if (err_ == 0 && n > 0) err_ = file_.write(buf_.data(), n);
  free_ = buf_.data();
  if (err_ != 0) room_end_ = free_;
  return err_;
}

}  // namespace morv
