// A virtual machine's disk through qemu-nbd and libnbd.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/interrupts.h"
#include "host/image/libnbd_calls.h"
#include "host/image/nbd_requests.h"
#include "host/image/nbd_server.h"
#include "host/image/qemu_tools.h"
#include "host/image/vm_disk.h"

namespace morv {

namespace {

const LibnbdCalls* libnbd = nullptr;  // once a disk is opened

// How long a run waits for a program that holds the image, and how often
// it tries again.
constexpr int wait_seconds = 30;
constexpr long retry_milliseconds = 100;
// The most one request carries; qemu-nbd takes up to 32 MiB.
constexpr size_t request_bytes = 4 << 20;

int nbd_failure() {
  int err = libnbd->get_errno();
  return err != 0 ? err : EIO;
}

class VmDiskStore : public ImageStore {
 public:
  VmDiskStore(nbd_handle* nbd, std::unique_ptr<NbdServer> server, uint64_t size,
              int write_error, std::unique_ptr<ImageStore> journal)
      : nbd_(nbd), server_(std::move(server)), fd_(libnbd->aio_get_fd(nbd)), size_(size),
        write_error_(write_error), journal_(std::move(journal)) {}

  // The end of the connection ends qemu-nbd, which flushes the image and
  // lets its locks go; morv waits for it (server_ goes after this).
  ~VmDiskStore() override {
    StopSignalsHeld held;
    libnbd->shutdown(nbd_, 0);
    libnbd->close(nbd_);
  }

  // Small reads (the sectors of a directory, one after another) are served
  // from whole blocks read once: each request is a trip to qemu-nbd and
  // back, which a raw file's page cache does not cost.
  int read_at(uint64_t offset, void* buf, size_t n) override {
    if (offset > size_ || n > size_ - offset) return EIO;
    if (n >= cache_block_bytes) return read_direct(offset, buf, n);
    char* to = static_cast<char*>(buf);
    while (n > 0) {
      const std::string* block;
      uint64_t start = offset / cache_block_bytes * cache_block_bytes;
      if (int err = cached_block(start, &block)) return err;
      size_t part = std::min(n, static_cast<size_t>(start + block->size() - offset));
      std::memcpy(to, block->data() + (offset - start), part);
      to += part;
      offset += part;
      n -= part;
    }
    return 0;
  }

  int read_direct(uint64_t offset, void* buf, size_t n) {
    uint64_t from = offset / align_ * align_, end = (offset + n + align_ - 1) / align_ * align_;
    if (from == offset && end == offset + n) return transfer(offset, buf, n, false);
    // Whole blocks of the disk around what is asked for.
    std::string blocks(static_cast<size_t>(end - from), '\0');
    if (int err = transfer(from, blocks.data(), blocks.size(), false)) return err;
    std::memcpy(buf, blocks.data() + (offset - from), n);
    return 0;
  }

  int write_at(uint64_t offset, const void* buf, size_t n) override {
    if (write_error_) return write_error_;
    if (offset > size_ || n > size_ - offset) return ENOSPC;  // a disk never grows
    uint64_t from = offset / align_ * align_, end = (offset + n + align_ - 1) / align_ * align_;
    if (interrupts::handling()) {
      // Whole sectors, as a change writes them, in one request each.
      if (from != offset || end != offset + n || n > request_bytes) return EINVAL;
      return nbd_request_write(fd_, offset, buf, static_cast<uint32_t>(n));
    }
    int err;
    if (from == offset && end == offset + n) {
      err = transfer(offset, const_cast<void*>(buf), n, true);
    } else {
      std::string blocks(static_cast<size_t>(end - from), '\0');
      err = read_direct(from, blocks.data(), blocks.size());
      if (err == 0) {
        std::memcpy(blocks.data() + (offset - from), buf, n);
        err = transfer(from, blocks.data(), blocks.size(), true);
      }
    }
    // The cache holds what the disk holds: written through, or forgotten.
    for (CachedBlock& c : cache_) {
      uint64_t lo = std::max(c.start, offset), hi = std::min(c.start + c.bytes.size(), offset + n);
      if (lo >= hi) continue;
      if (err == 0) {
        std::memcpy(c.bytes.data() + (lo - c.start), static_cast<const char*>(buf) + (lo - offset),
                    hi - lo);
      } else {
        c.bytes.clear();
      }
    }
    return err;
  }

  // qemu-nbd makes what it took durable in the image file (and, for qcow2
  // and the others, their tables) before it answers a flush.
  int sync() override {
    if (write_error_) return 0;
    if (interrupts::handling()) return nbd_request_flush(fd_);
    StopSignalsHeld held;
    return libnbd->flush(nbd_, 0) == 0 ? 0 : nbd_failure();
  }

  uint64_t size() const override { return size_; }
  int write_error() const override { return write_error_; }

  // The least block the server takes (a VHDX, a QED: 512 bytes).
  void set_alignment(uint64_t align) { align_ = align > 0 ? align : 1; }

  int read_journal(std::string* record) override { return journal_->read_journal(record); }
  int write_journal(const std::string& record) override {
    return write_error_ ? write_error_ : journal_->write_journal(record);
  }
  int clear_journal() override { return journal_->clear_journal(); }

 private:
  // The last blocks read, a few: enough for a directory and the FAT
  // sectors around it.
  static constexpr uint64_t cache_block_bytes = 64 << 10;
  static constexpr size_t cache_blocks = 16;
  struct CachedBlock {
    uint64_t start = 0;
    std::string bytes;  // empty: none
    uint64_t used = 0;
  };

  int cached_block(uint64_t start, const std::string** block) {
    CachedBlock* oldest = nullptr;
    for (CachedBlock& c : cache_) {
      if (!c.bytes.empty() && c.start == start) {
        c.used = ++uses_;
        *block = &c.bytes;
        return 0;
      }
      if (!oldest || c.used < oldest->used) oldest = &c;
    }
    if (cache_.size() < cache_blocks) {
      cache_.emplace_back();
      oldest = &cache_.back();
    }
    std::string bytes(static_cast<size_t>(std::min(cache_block_bytes, size_ - start)), '\0');
    if (int err = read_direct(start, bytes.data(), bytes.size())) return err;
    oldest->start = start;
    oldest->bytes = std::move(bytes);
    oldest->used = ++uses_;
    *block = &oldest->bytes;
    return 0;
  }

  // n bytes at offset, a multiple of the alignment, in requests it takes.
  int transfer(uint64_t offset, void* buf, size_t n, bool write) {
    char* at = static_cast<char*>(buf);
    StopSignalsHeld held;
    for (size_t done = 0; done < n;) {
      size_t part = std::min(n - done, request_bytes);
      int failed = write ? libnbd->pwrite(nbd_, at + done, part, offset + done, 0)
                         : libnbd->pread(nbd_, at + done, part, offset + done, 0);
      if (failed != 0) return nbd_failure();
      done += part;
    }
    return 0;
  }

  nbd_handle* nbd_;
  std::unique_ptr<NbdServer> server_;
  int fd_;  // its socket, for the interrupt handler's requests
  uint64_t size_;
  std::vector<CachedBlock> cache_;
  uint64_t uses_ = 0;
  int write_error_;  // why the image cannot be written (qemu-nbd serves it read-only)
  uint64_t align_ = 1;
  std::unique_ptr<ImageStore> journal_;  // the file beside the image
};

bool is_lock_failure(const std::string& line) {
  return line.find("lock") != std::string::npos;
}

void sleep_milliseconds(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

// Starts qemu-nbd on the image and connects to it; *error_line is its
// error when it did not serve.
nbd_handle* serve(const std::vector<std::string>& argv, std::unique_ptr<NbdServer>* server,
                  std::string* error_line) {
  nbd_handle* nbd = libnbd->create();
  if (!nbd) return nullptr;
  auto started = std::make_unique<NbdServer>();
  int connected = -1;
  if (int err = started->start(argv)) {
    *error_line = std::strerror(err);
  } else {
    StopSignalsHeld held;
    connected = libnbd->connect_unix(nbd, started->socket_path().c_str());
  }
  started->forget_socket();
  if (connected == 0) {
    *server = std::move(started);
    return nbd;
  }
  if (error_line->empty()) *error_line = started->end();
  if (error_line->empty()) *error_line = libnbd->get_error() ? libnbd->get_error() : "";
  StopSignalsHeld held;
  libnbd->close(nbd);
  return nullptr;
}

}  // namespace

int open_vm_disk_store(const std::string& host_path, const VmDiskFormat& format,
                       bool read_only, int write_error, bool wait, void (*on_wait)(void*),
                       void* context, std::unique_ptr<ImageStore>* store) {
  std::string qemu_nbd = find_program("qemu-nbd"), qemu_img = find_program("qemu-img");
  const char* library;
  std::string load_failure;
  libnbd = libnbd_calls(&library, &load_failure);
  if (!libnbd)
    return vm_disk_refusal(std::string("the drive's image is a ") + format.name +
                           " image, which needs " + library +
                           (load_failure.empty() ? ": install libnbd0"
                                                 : ", and it could not be loaded: " + load_failure));
  if (qemu_nbd.empty() || qemu_img.empty())
    return vm_disk_refusal(std::string("the drive's image is a ") + format.name +
                           " image, which needs qemu-nbd and qemu-img: install qemu-utils");
  if (int err = check_files_named(qemu_img, host_path, format)) return err;
  std::vector<std::string> argv;
  argv.insert(argv.end(), {qemu_nbd, std::string("--format=") + format.driver});
  if (read_only || write_error) argv.push_back("--read-only");
  // A name that begins with a slash is a file to QEMU, never a protocol.
  argv.insert(argv.end(), {"--", host_path[0] == '/' ? host_path : "./" + host_path});
  nbd_handle* nbd = nullptr;
  std::unique_ptr<NbdServer> server;
  std::string error_line;
  bool waited = false;
  for (long tries = 0; !nbd; ++tries) {
    error_line.clear();
    nbd = serve(argv, &server, &error_line);
    if (nbd) break;
    if (!is_lock_failure(error_line))
      return vm_disk_refusal("qemu-nbd could not open the drive's " + std::string(format.name) +
                             " image: " + error_line);
    if (!wait) return busy_error;
    if (tries * retry_milliseconds >= wait_seconds * 1000L)
      return vm_disk_refusal("the drive's image is in use by another program: " + error_line);
    if (!waited) on_wait(context);
    waited = true;
    sleep_milliseconds(retry_milliseconds);
  }
  int64_t size = libnbd->get_size(nbd);
  if (size < 0) {
    int err = nbd_failure();
    libnbd->close(nbd);
    return err;
  }
  auto disk = std::make_unique<VmDiskStore>(nbd, std::move(server),
                                           static_cast<uint64_t>(size), write_error,
                                           journal_store(host_path));
  int64_t align = libnbd->get_block_size(nbd, LIBNBD_SIZE_MINIMUM);
  disk->set_alignment(align > 0 ? static_cast<uint64_t>(align) : 1);
  *store = std::move(disk);
  return 0;
}

}  // namespace morv
