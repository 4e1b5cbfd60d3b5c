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

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/drive_path.h"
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
  int write(const char* buf, size_t n) override {
    int err = write_all(fd_, buf, n);
#ifdef __linux__
    if (err == 0) start_writeback(n);
#endif
    return err;
  }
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
  int lock_fd_;  // keeps the lock and the file after close, until the rename
  FileStat stat_;
#ifdef __linux__
  // A large file goes to the disk while the rest of it is still being
  // made: each 8 MiB written is handed to the disk's writeback at once (no
  // wait), so that the sync at its end finds most of it written. Only the
  // sync makes anything durable, as before; an error here shows there.
  void start_writeback(size_t n) {
    written_ += static_cast<off_t>(n);
    if (written_ - handed_ < writeback_step) return;
    (void)sync_file_range(fd_, handed_, written_ - handed_, SYNC_FILE_RANGE_WRITE);
    handed_ = written_;
  }
  static constexpr off_t writeback_step = off_t{8} << 20;
  off_t written_ = 0;  // bytes this handle wrote, from where it started
  off_t handed_ = 0;   // of them, those handed to the writeback
#endif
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
  // Asked for no more than the file holds: a call asked for more fails
  // under a file-size limit, however small the file.
  struct stat st;
  if (fstat(fd_, &st) != 0) return 0;
  loff_t in_at = 0, out_at = 0;
  ssize_t n = 0;
  while (in_at < st.st_size) {
    n = copy_file_range(fd_, &in_at, out->fd_, &out_at,
                        static_cast<size_t>(std::min<loff_t>(st.st_size - in_at, loff_t{1} << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  // The end of the file is where its size says: a file system that
  // answers 0 for a copy it cannot make is told apart so.
  if (n >= 0 && in_at > 0 && in_at == st.st_size) {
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
int open_target(const DriveDir& dir, std::unique_ptr<HostFile>* file) {
  const char* name = dir.name().c_str();
  int fd = openat(dir.fd(), name,
                  O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    int err = errno;
    // A socket cannot even be opened: it is no regular file either.
    struct stat st;
    if (err == ENXIO && fstatat(dir.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(st.st_mode))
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

// Another program's lock on a file is waited for this long, said on the
// error stream once the wait passes a second (as the Windows host waits
// for a sharing violation), and then the file is in use.
constexpr int lock_wait_ms = 3000;
constexpr int lock_notice_ms = 1000;
constexpr int lock_poll_ms = 50;

// Takes the lock on fd, waiting a bounded time: 0, in_use_error, or the
// error of the lock.
int lock_bounded(int fd, const std::string& shown) {
  bool told = false;
  for (int waited = 0;; waited += lock_poll_ms) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (waited >= lock_wait_ms) return in_use_error;
    if (!told && waited >= lock_notice_ms) {
      std::string notice = "Waiting for another program to let go of " + shown + "...\n";
      if (::write(2, notice.data(), notice.size()) < 0) {
        // the notice is all that is lost
      }
      told = true;
    }
    interrupts::Allow wait;
    usleep(lock_poll_ms * 1000);
  }
}

// Whether the directory's name still names the file open as fd.
bool still_named(const DriveDir& dir, int fd) {
  struct stat by_fd, by_name;
  return fstat(fd, &by_fd) == 0 &&
         fstatat(dir.fd(), dir.name().c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// Removes the "temp.ffp" found at the name, once its lock is free:
// another run holds it from the file's making to its rename into a
// target's place, so a file still at the name once its lock is granted is
// nobody's. 0 when it is removed, or went meanwhile (*again: look anew).
int remove_when_free(const DriveDir& dir, const std::string& shown, bool* again) {
  const char* name = dir.name().c_str();
  *again = true;
  int fd = openat(dir.fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = openat(dir.fd(), name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ELOOP || errno == ENXIO ? 0 : errno;
  // Something else swapped in since it was looked at: look anew.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  int err = lock_bounded(fd, shown);
  // The lock is held across the removal, so no run renames it meanwhile.
  if (err == 0 && still_named(dir, fd)) {
    *again = false;
    if (unlinkat(dir.fd(), name, 0) != 0 && errno != ENOENT) err = errno;
  }
  ::close(fd);
  return err;
}

// A file made new at the directory's name, whatever it held: what was
// there is removed first, so that no other process holds a descriptor of
// the new file. "temp.ffp" takes up only a file it may write (as
// write_refusal says) and is locked; anything but a directory is only a
// name to a backup copy or the record. The name keeps its spelling.
int make_new_file(const DriveDir& dir, const std::string& shown, const FileStat& like,
                  WriteMode mode, std::unique_ptr<HostFile>* file) {
  const bool lock = mode == WriteMode::locked_temp;
  const char* name = dir.name().c_str();
  for (int attempt = 0; attempt < 64; ++attempt) {
    struct stat st;
    if (fstatat(dir.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      int err = lock ? write_refusal(facts_of(st, like), WriteUse::empty_in_place)
                     : S_ISDIR(st.st_mode) ? EISDIR : 0;
      bool again = false;
      if (err == 0)
        err = lock ? remove_when_free(dir, shown, &again)
                   : unlinkat(dir.fd(), name, 0) == 0 || errno == ENOENT ? 0 : errno;
      if (err != 0) return err;
      if (again) continue;
    } else if (errno != ENOENT) {
      return errno;
    }
    int fd = openat(dir.fd(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    if (fd < 0 && errno == EEXIST) continue;  // another made it meanwhile
    if (fd < 0) return errno;
    // Another run that found the new file before its lock may have taken
    // it away: only a locked file still at its name is this run's.
    if (lock) {
      int err = lock_bounded(fd, shown);
      if (err != 0 || !still_named(dir, fd)) {
        ::close(fd);
        if (err != 0) return err;
        continue;
      }
    }
    int err = take_over_mode(fd, like);
    if (err == 0 && fstat(fd, &st) != 0) err = errno;
    // Held past the close until the file object goes: the lock, and the
    // file's identity (a file removed and closed may give its inode number
    // to the next one made), stay until the rename is made.
    int lock_fd = err == 0 ? dup(fd) : -1;
    if (err == 0 && lock_fd < 0) err = errno;
    if (err != 0) {
      ::close(fd);
      unlinkat(dir.fd(), name, 0);  // made here, and empty
      return err;
    }
    file->reset(new PosixFile(fd, st, lock_fd));
    return 0;
  }
  return EEXIST;
}

// Errors of fsync on a directory that mean the file system cannot do it.
bool cannot_sync_directories(int err) {
  return err == EINVAL || err == ENOTSUP || err == EBADF || err == EROFS;
}

int sync_directory(int fd) {
  int err = fsync(fd) == 0 ? 0 : errno;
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

int PosixHost::open_dir(const std::string& path, bool follow_last, DriveDir* dir) {
  std::string host_path, root;
  if (int err = drives_.resolve(path, &host_path, &root)) return err;
  return dir->open(root, host_path, follow_last);
}

int PosixHost::open_read(const std::string& path,
                         std::unique_ptr<HostFile>* file) {
  DriveDir dir;
  if (int err = open_dir(path, true, &dir)) return err;
  return open_target(dir, file);
}

int PosixHost::open_write(const std::string& path, const FileStat& like,
                          WriteMode mode, std::unique_ptr<HostFile>* file) {
  DriveDir dir;
  if (int err = open_dir(path, false, &dir)) return err;
  interrupts::Hold hold;
  int err = make_new_file(dir, path, like, mode, file);
  if (err != 0) return err;
  interrupts::add(dir.path());
  made_[dir.path()] = {(*file)->stat().dev, (*file)->stat().ino};
  return 0;
}

bool PosixHost::still_made(const DriveDir& dir) const {
  auto made = made_.find(dir.path());
  if (made == made_.end()) return true;
  struct stat st;
  return fstatat(dir.fd(), dir.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == made->second.first && st.st_ino == made->second.second;
}

int PosixHost::check_write(const std::string& path, const FileStat& like) {
  DriveDir dir;
  if (int err = open_dir(path, false, &dir)) return err;
  struct stat st;
  if (fstatat(dir.fd(), dir.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : errno;
  return write_refusal(facts_of(st, like), WriteUse::check);
}

// The name that was replaced is where a link at path points.
int PosixHost::sync_dir(const std::string& path) {
  DriveDir dir;
  int err = open_dir(path, true, &dir);
  if (err == EACCES) return 0;
  return err != 0 ? err : sync_directory(dir.fd());
}

int PosixHost::lock_run(const std::string& path, bool wait) {
  if (run_lock_ >= 0) return 0;
  DriveDir dir;
  if (int err = open_dir(path, true, &dir)) return err;
  int fd = openat(dir.fd(), dir.name().c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
  DriveDir dir;
  if (int err = open_dir(path, false, &dir)) return err;
  return mkdirat(dir.fd(), dir.name().c_str(), 0777) == 0 ? 0 : errno;
}

int PosixHost::remove_file(const std::string& path) {
  DriveDir dir;
  if (int err = open_dir(path, false, &dir)) return err;
  const char* name = dir.name().c_str();
  struct stat st;
  if (fstatat(dir.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISREG(st.st_mode) && read_only(st)) return EACCES;
  interrupts::Hold hold;
  interrupts::Dropped<std::string> dropped(dir.path());
  bool ours = still_made(dir);
  made_.erase(dir.path());
  if (!ours) return swapped_error;
  return unlinkat(dir.fd(), name, 0) == 0 ? 0 : errno;
}

// The rename goes from the entry of one directory handle to the entry of
// the other, the entries checked through the same handles: a link swapped
// in at to meanwhile is replaced, never followed.
int PosixHost::replace_file(const std::string& from, const std::string& to,
                            LinkAtPlace link) {
  DriveDir from_dir, to_dir;
  if (int err = open_dir(from, false, &from_dir)) return err;
  // Renamed or not, from is complete now: an interrupt leaves it.
  interrupts::Hold hold;
  interrupts::Dropped<std::string> dropped(from_dir.path());
  bool ours = still_made(from_dir);
  made_.erase(from_dir.path());
  if (!ours) return swapped_error;
  if (int err = open_dir(to, link == LinkAtPlace::followed, &to_dir)) return err;
  struct stat st;
  if (fstatat(to_dir.fd(), to_dir.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode) && read_only(st))
    return EACCES;  // DOS would not delete it
  return renameat(from_dir.fd(), from_dir.name().c_str(), to_dir.fd(),
                  to_dir.name().c_str()) == 0
             ? 0
             : errno;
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

// The target has just been opened: its directory is there to look at,
// the directory of the file a link at the target names.
std::string PosixHost::temp_path(const std::string& target) {
  std::string here, host_target, root, real;
  if (drives_.resolve(".", &here) != 0 ||
      drives_.resolve(target, &host_target, &root) != 0 ||
      follow_links(root, host_target, true, &real) != 0)
    return "temp.ffp";
  std::string there = parent_of(real);
  if (mount_of(here) == mount_of(there)) return "temp.ffp";
  // Beside that file, by its DOS path on the target's drive; one outside
  // the drive (a link root made) has none: beside the link then.
  bool inside = there == root || there.compare(0, root.size() + 1, root + "/") == 0;
  if (root == "/" || !inside) return parent_directory(target) + "\\temp.ffp";
  std::string dos(1, static_cast<char>('A' + parse_dos_path(target, get_drive()).drive));
  dos += ":";
  for (char c : there.substr(root.size())) dos += c == '/' ? '\\' : c;
  return dos + "\\temp.ffp";
}

}  // namespace morv
