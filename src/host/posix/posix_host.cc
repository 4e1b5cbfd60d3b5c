#include "host/posix/posix_host.h"
#include "host/image/image_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/interrupts.h"
#include "host/write_rule.h"

namespace morv {

namespace {

// "" when the start directory cannot be found (it was removed).
std::string start_directory() { return canonical("."); }

FileStat file_stat(const struct stat& st) {
  FileStat fs;
  fs.mode = st.st_mode & 07777;
  fs.uid = st.st_uid;
  fs.gid = st.st_gid;
  fs.dev = st.st_dev;
  fs.ino = st.st_ino;
  return fs;
}

int write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

class PosixFile : public HostFile {
 public:
  PosixFile(int fd, const struct stat& st, int lock_fd = -1)
      : fd_(fd), lock_fd_(lock_fd), stat_(file_stat(st)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

  long read(char* buf, size_t n, int* err) override {
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r >= 0) return static_cast<long>(r);
      if (errno != EINTR) {
        *err = errno;
        return -1;
      }
    }
  }
  int write(const char* buf, size_t n) override { return write_all(fd_, buf, n); }
  int sync() override { return fsync(fd_) == 0 ? 0 : errno; }
  int close() override {
    if (fd_ < 0) return 0;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0 || errno == EINTR ? 0 : errno;
  }
  const FileStat& stat() const override { return stat_; }
#ifdef __linux__
  int copy_into(HostFile& to, bool* copied) override;
#endif

 private:
  int fd_;
  int lock_fd_;  // keeps the lock after close, until the rename is made
  FileStat stat_;
};

#ifdef __linux__
// A file system that shares blocks takes a clone, which costs nothing
// whatever the size; any other copies in the kernel. Both go by offsets
// of their own, so that the file positions stay where the caller left
// them. Whatever the kernel does not copy whole (another file system, a
// file system or kernel without the call, a read or write error) is left
// to the caller's own loop, which tells a read error from a write error.
int PosixFile::copy_into(HostFile& to, bool* copied) {
  *copied = false;
  auto* out = dynamic_cast<PosixFile*>(&to);
  if (out == nullptr || fd_ < 0 || out->fd_ < 0) return 0;
  if (ioctl(out->fd_, FICLONE, fd_) == 0) {
    *copied = true;
    return 0;
  }
  loff_t in_at = 0, out_at = 0;
  ssize_t n;
  do {
    n = copy_file_range(fd_, &in_at, out->fd_, &out_at, size_t{1} << 30, 0);
  } while (n > 0 || (n < 0 && errno == EINTR));
  // The end of the file is where its size says: a file system that
  // answers 0 for a copy it cannot make is told apart so.
  struct stat st;
  if (n == 0 && in_at > 0 && fstat(fd_, &st) == 0 && in_at == st.st_size) {
    *copied = true;
    return 0;
  }
  // A call that failed may have written part of its bytes all the same.
  return ftruncate(out->fd_, 0) == 0 ? 0 : errno;
}
#endif

int kind_error(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : not_regular_error;
}

// The format file may be anything that reads, a pipe included.
int open_format_file(const std::string& host_path,
                     std::unique_ptr<HostFile>* file) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err != 0) {
    ::close(fd);
    return err;
  }
  file->reset(new PosixFile(fd, st));
  return 0;
}

// A target is a regular file or nothing: a device is never read, and the
// open of a FIFO does not wait for a writer.
int open_target(const std::string& host_path, std::unique_ptr<HostFile>* file) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    // A socket cannot even be opened: it is no regular file either.
    struct stat st;
    if (err == ENXIO && stat(host_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      return not_regular_error;
    return err;
  }
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : kind_error(st);
  int flags = err == 0 ? fcntl(fd, F_GETFL) : -1;
  if (err == 0 && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
    err = errno;
  if (err != 0) {
    ::close(fd);
    return err;
  }
  file->reset(new PosixFile(fd, st));
  return 0;
}

// Opens an existing file, or makes a new one, for writing without
// following a symbolic link and without emptying it yet.
int open_no_follow(const std::string& path, int* fd, bool* created) {
  *created = false;
  for (;;) {
    *fd = ::open(path.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (*fd >= 0) {
      *created = true;
      return 0;
    }
    if (errno != EEXIST) return errno;
    *fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (*fd >= 0) {
      *created = false;
      return 0;
    }
    int err = errno;
    // A FIFO without a reader, or a socket, does not open for writing: it
    // is refused as any other file that is not a regular one.
    struct stat st;
    if (err == ENXIO && lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return EINVAL;
    if (err != ENOENT) return err;
  }
}

// Waits for the lock on fd and makes sure that fd is still the file at
// path: a run that held it may have renamed it into a target's place.
int lock_at(const std::string& path, int fd, bool* still_there) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return errno;
    interrupts::Allow wait;
    while (flock(fd, LOCK_EX) != 0)
      if (errno != EINTR) return errno;
  }
  struct stat by_fd, by_name;
  if (fstat(fd, &by_fd) != 0) return errno;
  *still_there = lstat(path.c_str(), &by_name) == 0 &&
                 by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
  return 0;
}

PathInfo::Kind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return PathInfo::file;
  if (S_ISDIR(st.st_mode)) return PathInfo::directory;
  if (S_ISLNK(st.st_mode)) return PathInfo::link;
  return PathInfo::other;
}

bool read_only(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

// What the write rule needs of a file (by lstat or fstat) that a file in
// place of like is to be written over.
PathFacts facts_of(const struct stat& st, const FileStat& like) {
  PathFacts facts;
  facts.kind = kind_of(st);
  facts.read_only = read_only(st);
  facts.same_file = st.st_dev == like.dev && st.st_ino == like.ino;
  facts.links = st.st_nlink;
  return facts;
}

// Takes over like's permissions (and owner, for root) before any content,
// so that no edit makes a file readable by more users than before.
int take_over_mode(int fd, const FileStat& like) {
  if (geteuid() == 0 && fchown(fd, like.uid, like.gid) != 0) return errno;
  if (fchmod(fd, (like.mode & 07777) | S_IWUSR) != 0) return errno;
  return 0;
}

int empty_for_writing(int fd) {
  if (ftruncate(fd, 0) != 0) return errno;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

int prepare_for_writing(int fd, bool created, const FileStat& like,
                        struct stat* st) {
  if (fstat(fd, st) != 0) return errno;
  // A file this open made was not there before: nothing in it to refuse.
  PathFacts found = created ? PathFacts() : facts_of(*st, like);
  if (int err = write_refusal(found, WriteUse::empty_in_place)) return err;
  if (int err = take_over_mode(fd, like)) return err;
  return empty_for_writing(fd);
}

// A new file at path, whatever the name held before (a link of any kind
// is only a name, and goes).
int create_new(const std::string& path, int* fd) {
  for (;;) {
    *fd = ::open(path.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (*fd >= 0) return 0;
    if (errno != EEXIST) return errno;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  }
}

int open_for_writing(const std::string& path, const FileStat& like,
                     WriteMode mode, std::unique_ptr<HostFile>* file) {
  bool lock = mode == WriteMode::locked_temp;
  for (;;) {
    int fd = -1;
    bool created = false;
    if (int err = lock ? open_no_follow(path, &fd, &created)
                       : create_new(path, &fd))
      return err;
    created = created || !lock;
    if (lock) {
      bool still_there = false;
      if (int err = lock_at(path, fd, &still_there)) {
        ::close(fd);
        return err;
      }
      if (!still_there) {
        ::close(fd);
        continue;
      }
    }
    struct stat st;
    if (int err = prepare_for_writing(fd, created, like, &st)) {
      ::close(fd);
      return err;
    }
    int lock_fd = lock ? dup(fd) : -1;
    if (lock && lock_fd < 0) {
      int err = errno;
      ::close(fd);
      return err;
    }
    file->reset(new PosixFile(fd, st, lock_fd));
    return 0;
  }
}

// Errors of fsync on a directory that mean the file system cannot do it.
bool cannot_sync_directories(int err) {
  return err == EINVAL || err == ENOTSUP || err == EBADF || err == EROFS;
}

int sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? 0 : errno;
  int err = fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return cannot_sync_directories(err) ? 0 : err;
}

std::string parent_of(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

// The file system (the mount: two mounts of one device are two) that
// holds the host directory dir, or the nearest one above it that exists.
unsigned long long mount_of(std::string dir) {
  for (;;) {
#ifdef STATX_MNT_ID
    struct statx sx;
    if (statx(AT_FDCWD, dir.c_str(), 0, STATX_MNT_ID, &sx) == 0 &&
        (sx.stx_mask & STATX_MNT_ID))
      return sx.stx_mnt_id;
#endif
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return st.st_dev;
    if (dir == "/" || dir == ".") return 0;
    dir = parent_of(dir);
  }
}

// The host directory dir with its links followed; the part of it that
// does not exist (yet) is kept as written below the nearest one that does.
std::string real_directory(const std::string& dir) {
  std::string real = canonical(dir);
  if (!real.empty() || dir == "/" || dir.find('/') == std::string::npos)
    return real.empty() ? dir : real;
  std::string above = real_directory(parent_of(dir));
  return (above == "/" ? "" : above) + dir.substr(dir.rfind('/'));
}

std::string real_name(const std::string& host_path) {
  if (host_path == "/") return host_path;
  std::string dir = real_directory(parent_of(host_path));
  return (dir == "/" ? "" : dir) + host_path.substr(host_path.rfind('/'));
}

// What making or removing a name in dir would meet; a directory that does
// not exist makes the call itself fail.
int change_error(const std::string& dir) {
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return 0;
  return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
}

// What opening the regular file at host_path for writing and taking over
// a file's permission bits in it would meet.
int write_error(const std::string& host_path) {
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (faccessat(AT_FDCWD, host_path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return geteuid() != 0 && st.st_uid != geteuid() ? EPERM : 0;
}

// What the host path names, a link at it not followed.
int inspect_host_path(const std::string& host_path, PathInfo* info) {
  struct stat st;
  if (lstat(host_path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  info->kind = kind_of(st);
  if (stat(host_path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  info->reaches = kind_of(st);
  info->stat = file_stat(st);
  info->links = st.st_nlink;
  return 0;
}

}  // namespace

PosixHost::PosixHost() : drives_(&std::getenv, start_directory()) {
  interrupts::install();
}

PosixHost::~PosixHost() {
  if (run_lock_ >= 0) ::close(run_lock_);
}

std::unique_ptr<Host> make_native_host(Console& console) {
  return with_image_drives(std::make_unique<PosixHost>(),
                           image_drives_from([](const char* name) -> const char* { return std::getenv(name); },
                                             start_directory()),
                           console);
}

// Every failure of this host is an errno value.
std::string system_error_text(unsigned) { return std::string(); }

// Paths are bytes: the arguments are taken as they are.
std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

int PosixHost::open_format(const std::string& host_path,
                           std::unique_ptr<HostFile>* file) {
  return open_format_file(host_path, file);
}

int PosixHost::open_read(const std::string& path,
                         std::unique_ptr<HostFile>* file) {
  std::string host_path;
  if (int err = drives_.resolve(path, &host_path)) return err;
  return open_target(host_path, file);
}

int PosixHost::open_write(const std::string& path, const FileStat& like,
                          WriteMode mode, std::unique_ptr<HostFile>* file) {
  std::string host_path;
  if (int err = drives_.resolve(path, &host_path)) return err;
  interrupts::Hold hold;
  int err = open_for_writing(host_path, like, mode, file);
  if (err == 0) interrupts::add(host_path);
  return err;
}

int PosixHost::check_write(const std::string& path, const FileStat& like) {
  std::string host_path;
  if (int err = drives_.resolve(path, &host_path)) return err;
  struct stat st;
  if (lstat(host_path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  return write_refusal(facts_of(st, like), WriteUse::check);
}

int PosixHost::sync_dir(const std::string& path) {
  std::string host_path;
  if (int err = drives_.resolve(path, &host_path)) return err;
  // The name that was replaced is where a link at path points.
  std::string real = canonical(host_path);
  return sync_directory(parent_of(real.empty() ? host_path : real));
}

int PosixHost::lock_run(const std::string& path, bool wait) {
  if (run_lock_ >= 0) return 0;
  std::string host_path;
  if (int err = drives_.resolve(path, &host_path)) return err;
  int fd = ::open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  while (flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EINTR) continue;
    int err = errno == EWOULDBLOCK ? busy_error : errno;
    ::close(fd);
    return err;
  }
  run_lock_ = fd;
  return 0;
}

int PosixHost::make_dir(const std::string& path) {
  std::string host_path;
  if (int err = drives_.resolve(path, &host_path)) return err;
  return mkdir(host_path.c_str(), 0777) == 0 ? 0 : errno;
}

int PosixHost::remove_file(const std::string& path) {
  std::string host_path;
  if (int err = drives_.resolve(path, &host_path)) return err;
  struct stat st;
  if (lstat(host_path.c_str(), &st) != 0) return errno;
  if (S_ISREG(st.st_mode) && read_only(st)) return EACCES;
  interrupts::Hold hold;
  interrupts::Dropped<std::string> dropped(host_path);
  return unlink(host_path.c_str()) == 0 ? 0 : errno;
}

int PosixHost::replace_file(const std::string& from, const std::string& to,
                           LinkAtPlace link) {
  std::string from_path, to_path;
  if (int err = drives_.resolve(from, &from_path)) return err;
  if (int err = drives_.resolve(to, &to_path)) return err;
  // Renamed or not, from is complete now: an interrupt leaves it.
  interrupts::Hold hold;
  interrupts::Dropped<std::string> dropped(from_path);
  struct stat st;
  bool follow = link == LinkAtPlace::followed;
  if ((follow ? stat(to_path.c_str(), &st) : lstat(to_path.c_str(), &st)) == 0) {
    if (S_ISREG(st.st_mode) && read_only(st)) return EACCES;  // DOS would not delete it
    // A link stays a link: the file it names is replaced.
    if (follow) to_path = canonical(to_path);
    if (to_path.empty()) return errno;
  }
  return rename(from_path.c_str(), to_path.c_str()) == 0 ? 0 : errno;
}

int PosixHost::host_path(const std::string& path, std::string* host_path) {
  return drives_.resolve(path, host_path);
}

int PosixHost::inspect(const std::string& path, PathInfo* info) {
  *info = PathInfo();
  std::string host_path;
  if (int err = drives_.resolve(path, &host_path)) return err == ENOENT ? 0 : err;
  return inspect_host_path(host_path, info);
}

int PosixHost::prospect(const std::string& path, Prospect* prospect) {
  std::string host_path;
  if (int err = drives_.resolve(path, &host_path)) return err;
  prospect->name = real_name(host_path);
  // The name a replace renames onto, as replace_file finds it.
  struct stat st;
  std::string real = stat(host_path.c_str(), &st) == 0 ? canonical(host_path) : "";
  prospect->reached = real.empty() ? prospect->name : real;
  std::string name_dir = parent_of(prospect->name);
  std::string reached_dir = parent_of(prospect->reached);
  prospect->name_dir_error = change_error(name_dir);
  prospect->reached_dir_error = change_error(reached_dir);
  prospect->write_error = write_error(prospect->reached);
  prospect->name_fs = mount_of(name_dir);
  prospect->reached_fs = mount_of(reached_dir);
  prospect->now = PathInfo();
  return inspect_host_path(host_path, &prospect->now);
}

// The target has just been opened: its directory is there to look at.
std::string PosixHost::temp_path(const std::string& target) {
  std::string dir = parent_directory(target);
  std::string here, there;
  if (drives_.resolve(".", &here) != 0 || drives_.resolve(dir, &there) != 0 ||
      mount_of(here) == mount_of(there))
    return "temp.ffp";
  return dir + "\\temp.ffp";
}

}  // namespace morv
