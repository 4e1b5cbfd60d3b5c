#include "format_text.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/memory.h"
#include "utf16_text.h"

namespace morv {

namespace {

// A file read from its first block, already read (or its read error), and
// then from the file.
class ReadAgain : public HostFile {
 public:
  ReadAgain(std::unique_ptr<HostFile> file, std::vector<char> first, long n,
            int err)
      : file_(std::move(file)), first_(std::move(first)), first_size_(n),
        first_err_(err) {}
  long read(char* buf, size_t n, int* err) override {
    if (first_size_ < 0) {
      first_size_ = 0;
      *err = first_err_;
      return -1;
    }
    size_t left = static_cast<size_t>(first_size_) - done_;
    if (left == 0) return file_->read(buf, n, err);
    size_t take = n < left ? n : left;
    std::memcpy(buf, first_.data() + done_, take);
    done_ += take;
    return static_cast<long>(take);
  }
  int write(const char*, size_t) override { return EBADF; }
  int sync() override { return 0; }
  int close() override { return file_->close(); }
  const FileStat& stat() const override { return file_->stat(); }

 private:
  std::unique_ptr<HostFile> file_;
  std::vector<char> first_;
  long first_size_;
  int first_err_;
  size_t done_ = 0;
};

}  // namespace

// An 8-bit format file is read a block at a time, as any text.
int open_format_text(Host& host, const std::string& host_path,
                     std::unique_ptr<HostFile>* file) {
  std::unique_ptr<HostFile> raw;
  if (int err = host.open_format(host_path, &raw)) return err;
  std::vector<char> first(file_block_size());
  int err = 0;
  long n = raw->read(first.data(), first.size(), &err);
  bool little = n >= 2 && std::memcmp(first.data(), "\xFF\xFE", 2) == 0;
  bool big = n >= 2 && std::memcmp(first.data(), "\xFE\xFF", 2) == 0;
  // A read error is the loader's to report, as on any later line.
  if (!little && !big) {
    file->reset(new ReadAgain(std::move(raw), std::move(first), n, err));
    return 0;
  }
  std::string_view units(first.data() + 2, static_cast<size_t>(n) - 2);
  return read_utf16_text(std::move(raw), units, big, file);
}

}  // namespace morv
