// A disk image that is a file of a POSIX host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/host.h"
#include "host/image/image_store.h"
#include "host/image/journal.h"

namespace morv {

namespace {

// An open file description lock on the whole file, as emulators take on
// their images: a running emulator keeps morv out, and morv it.
#ifdef F_OFD_SETLK
constexpr int set_lock = F_OFD_SETLK, set_lock_wait = F_OFD_SETLKW;
#else
// Where open file description locks do not exist, the classic record locks stand in. Those belong
// to the process, so they keep out other processes but not a second store in this one.
constexpr int set_lock = F_SETLK, set_lock_wait = F_SETLKW;
#endif

// The zeroed start and length with SEEK_SET mean from byte 0 to the end, however long the file is.
// A signal during the waiting form only starts it again; other failures come back as errno.
int lock_whole(int fd, short type, int command) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, command, &lock) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// "/c.img" gives "/", "/a/c.img" gives "/a", and a bare "c.img" gives ".", so the result can
// always be opened as a directory.
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file system that cannot sync a directory is no error.
int sync_directory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  // errno is kept before close, which may change it.
  int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return err == EINVAL || err == ENOTSUP || err == EROFS || err == EBADF ? 0 : err;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A write of
// nothing becomes ENOSPC, or the loop would never end.
int write_whole(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : ENOSPC;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return 0;
}

// Its calls that write, the journal's too, allocate nothing: an
// interrupted run makes them in its signal handler.
class PosixImageStore : public ImageStore {
 public:
  PosixImageStore(int fd, uint64_t size, const std::string& path, int write_error)
      : fd_(fd), size_(size), journal_(journal_path(path)),
        directory_(directory_of(journal_)), write_error_(write_error) {}
  ~PosixImageStore() override {
    if (fd_ >= 0) close(fd_);
  }

  int read_at(uint64_t offset, void* buf, size_t n) override {
    char* to = static_cast<char*>(buf);
    while (n > 0) {
      ssize_t got = pread(fd_, to, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // pread gives 0 at the end of the file, which is EIO here because the caller was promised
      // exactly n bytes.
      if (got <= 0) return got < 0 ? errno : EIO;
      to += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return 0;
  }

  int write_at(uint64_t offset, const void* buf, size_t n) override {
    if (write_error_) return write_error_;
    // A write may end exactly at the end: in an image of 1474560 bytes, 512 bytes at 1474048 pass,
    // and at 1474560 they fail before anything is written.
    if (offset + n > size_) return ENOSPC;  // an image never grows
    const char* from = static_cast<const char*>(buf);
    while (n > 0) {
      ssize_t put = pwrite(fd_, from, n, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return put < 0 ? errno : ENOSPC;
      from += put;
      offset += static_cast<uint64_t>(put);
      n -= static_cast<size_t>(put);
    }
    return 0;
  }

  int sync() override { return fsync(fd_) == 0 ? 0 : errno; }
  uint64_t size() const override { return size_; }
  int write_error() const override { return write_error_; }

  int read_journal(std::string* record) override {
    record->clear();
    // A FIFO or a device there never makes the run wait: it is no journal.
    int fd = open(journal_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : not_regular_error;
    if (err != 0) {
      close(fd);
      return err;
    }
    char buf[65536];
    for (;;) {
      ssize_t got = read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) err = errno;
      if (got <= 0) break;
      record->append(buf, static_cast<size_t>(got));
    }
    close(fd);
    return err;
  }

  int write_journal(const std::string& record) override {
    if (write_error_) return write_error_;
    // Always a new file: whatever was at the name (a link, a FIFO, a file
    // another process holds open) is removed first.
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 64; ++attempt) {
      fd = open(journal_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0 && errno != EEXIST) return errno;
      if (fd < 0 && unlink(journal_.c_str()) != 0 && errno != ENOENT) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = write_whole(fd, record.data(), record.size());
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0) err = sync_directory(directory_);
    return err;
  }

  int clear_journal() override {
    if (unlink(journal_.c_str()) != 0) return errno == ENOENT ? 0 : errno;
    // Without this a crash could bring the old journal back, and the next open would lay its
    // sectors over newer ones.
    return sync_directory(directory_);
  }

 private:
  int fd_;
  uint64_t size_;
  // directory_ is initialized from journal_, so journal_ must stay declared before it.
  const std::string journal_, directory_;  // the journal's path, and where it is
  int write_error_;  // why the image cannot be written, or 0
};

}  // namespace

std::unique_ptr<ImageStore> journal_store(const std::string& real_path) {
  return std::make_unique<PosixImageStore>(-1, 0, real_path, 0);
}

namespace {

// Whether errno says the file or folder cannot be written.
bool is_write_refusal(int err) { return err == EACCES || err == EROFS || err == EPERM; }

// Another program's lock on any byte of the file, of either kind.
bool held_by_another(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_GETLK
  int command = F_OFD_GETLK;
#else
  int command = F_GETLK;
#endif
  return fcntl(fd, command, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace

int open_image_store(const std::string& host_path, bool read_only, bool wait,
                     void (*on_wait)(void*), void* context,
                     std::unique_ptr<ImageStore>* store) {
  int write_error = 0;
  int fd = read_only ? -1 : open(host_path.c_str(), O_RDWR | O_CLOEXEC);
  if (read_only && faccessat(AT_FDCWD, host_path.c_str(), W_OK, AT_EACCESS) != 0 &&
      is_write_refusal(errno))
    write_error = errno;  // what a run would meet
  if (fd < 0 && !read_only && is_write_refusal(errno))
    write_error = errno;  // still a drive to read, as a preview does
  if (fd < 0 && (read_only || write_error))
    fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Its journal is made beside it.
  if (write_error == 0 &&
      faccessat(AT_FDCWD, directory_of(host_path).c_str(), W_OK, AT_EACCESS) != 0 &&
      is_write_refusal(errno))
    write_error = errno;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return EINVAL;
  }
  // A file open for reading takes a shared lock only; a preview, which
  // would be kept out by the run's exclusive one, is kept out by any.
  short type = read_only || write_error ? F_RDLCK : F_WRLCK;
  int err = lock_whole(fd, type, set_lock);
  if (err == 0 && read_only && !wait && held_by_another(fd)) err = EAGAIN;
  if ((err == EAGAIN || err == EACCES) && !wait) {
    close(fd);
    return busy_error;
  }
  if (err == EAGAIN || err == EACCES) {
    on_wait(context);
    err = lock_whole(fd, type, set_lock_wait);
  }
  if (err != 0 && err != ENOLCK && err != EINVAL && err != ENOSYS) {
    close(fd);
    return err;
  }
  store->reset(new PosixImageStore(fd, static_cast<uint64_t>(st.st_size), host_path,
                                   write_error));
  return 0;
}

}  // namespace morv
