/*
 * Turns a UTF-16 file into an in-memory UTF-8 file to be read in its place. read_utf16_text joins
 * the bytes already taken to the rest of the file, utf16_to_utf8 decodes them through append_utf8,
 * and a TextFile hands out the result. Invalid text or lack of memory is returned at once, with
 * *text left as it was; a read error is kept in the TextFile and comes out at its first read.
 */
#include "utf16_text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/memory.h"
#include "text_stream.h"

namespace morv {

namespace {

// A text held in memory, read as a file.
class TextFile : public HostFile {
 public:
  TextFile(std::string text, const FileStat& stat, int read_error = 0)
      : text_(std::move(text)), stat_(stat), read_error_(read_error) {}
  long read(char* buf, size_t n, int* err) override {
    if (read_error_ != 0) {
      *err = read_error_;
      // Reported once: read_utf16_text pairs an error with an empty text, so the next read returns
      // 0, the end.
      read_error_ = 0;
      return -1;
    }
    // done_ never passes the size, so the subtraction cannot wrap.
    size_t take = n < text_.size() - done_ ? n : text_.size() - done_;
    std::memcpy(buf, text_.data() + done_, take);
    done_ += take;
    return static_cast<long>(take);
  }
  int write(const char*, size_t) override { return EBADF; }
  int sync() override { return 0; }
  int close() override { return 0; }
  const FileStat& stat() const override { return stat_; }

 private:
  std::string text_;
  FileStat stat_;
  int read_error_;
  size_t done_ = 0;
};

bool append_utf8(std::string& out, unsigned long c) {
  char bytes[4];
  size_t n;
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | c >> 6);
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    bytes[0] = static_cast<char>(0xE0 | c >> 12);
    bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | c >> 18);
    bytes[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  return append_or_fail(out, bytes, n);
}

int utf16_to_utf8(std::string_view units, bool big_endian,
                  std::string* text) {
  // An even size also keeps units[i + 1] in range below.
  if (units.size() % 2 != 0) return EILSEQ;
  auto unit = [&](size_t i) -> unsigned long {
    unsigned char a = static_cast<unsigned char>(units[i]);
    unsigned char b = static_cast<unsigned char>(units[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i < units.size(); i += 2) {
    unsigned long c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return EILSEQ;  // a second half first
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A first half at the very end gets 0, which the range test refuses.
      unsigned long low = i + 2 < units.size() ? unit(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return EILSEQ;  // no second half
      // D83D DE00 gives 10000 + F400 + 200 = 1F600, all in hex.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (!append_utf8(*text, c)) return ENOMEM;
  }
  return 0;
}

}  // namespace

// Decoded whole, so that text that is not valid is refused before any of
// it is taken for a job.
int read_utf16_text(std::unique_ptr<HostFile> file, std::string_view first,
                    bool big_endian, std::unique_ptr<HostFile>* text) {
  std::string units;
  if (!append_or_fail(units, first.data(), first.size())) return ENOMEM;
  if (int err = read_all(*file, &units)) {
    text->reset(new TextFile(std::string(), file->stat(), err));
    return 0;
  }
  // Copied while the file is open, since the TextFile outlives it.
  FileStat stat = file->stat();
  file->close();  // only read: its data are all in
  std::string utf8(utf8_mark, sizeof utf8_mark);
  if (int err = utf16_to_utf8(units, big_endian, &utf8)) return err;
  text->reset(new TextFile(std::move(utf8), stat));
  return 0;
}

}  // namespace morv
