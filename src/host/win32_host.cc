// The host layer on Windows: the system's own drives, current directories
// and paths are used as they are.
#include <conio.h>
#include <direct.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "host/host.h"

namespace morv {

namespace {

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return EISDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

// Call it straight after the failing call, since another system call may overwrite the thread's
// error.
int last_error() { return errno_of(GetLastError()); }

// If the handle cannot be queried, the FileStat keeps its defaults. The file index comes in two
// halves: high 1 and low 2 give ino 0x100000002.
FileStat file_stat(HANDLE h) {
  FileStat fs;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    fs.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    fs.dev = info.dwVolumeSerialNumber;
    fs.ino = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
             info.nFileIndexLow;
  }
  return fs;
}

// Owns the handle from construction on. The stat is taken once, at opening, and does not follow
// later changes to the file.
class Win32File : public HostFile {
 public:
  explicit Win32File(HANDLE h) : h_(h), stat_(file_stat(h)) {}
  ~Win32File() override { close(); }

  // Returns 0 at the end of the file; err is set only when -1 is returned.
  long read(char* buf, size_t n, int* err) override {
    DWORD got = 0;
    if (!ReadFile(h_, buf, static_cast<DWORD>(n), &got, nullptr)) {
      *err = last_error();
      return -1;
    }
    return static_cast<long>(got);
  }
  int write(const char* buf, size_t n) override {
    while (n > 0) {
      DWORD put = 0;
      // WriteFile takes a 32-bit count, so a larger buffer goes out in pieces: 2.5 GiB as 1, 1 and
      // 0.5 GiB.
      DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
      if (!WriteFile(h_, buf, chunk, &put, nullptr)) return last_error();
      buf += put;
      n -= put;
    }
    return 0;
  }
  int sync() override { return FlushFileBuffers(h_) ? 0 : last_error(); }
  int close() override {
    if (h_ == INVALID_HANDLE_VALUE) return 0;
    BOOL ok = CloseHandle(h_);
    // Marks the file closed, so that the destructor after an explicit close does not close the
    // handle twice; a second close returns 0.
    h_ = INVALID_HANDLE_VALUE;
    return ok ? 0 : last_error();
  }
  const FileStat& stat() const override { return stat_; }

 private:
  HANDLE h_;
  FileStat stat_;
};

// False for a missing path and for a directory, so callers go on to the system call and report its
// own error for those.
bool is_read_only(const std::string& path) {
  DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY) &&
         (attr & FILE_ATTRIBUTE_READONLY);
}

int open_for_reading(const std::string& path, std::unique_ptr<HostFile>* file) {
  // Without this test CreateFileA would refuse a directory as access denied, and the caller would
  // get EACCES instead of EISDIR. A missing path passes on to CreateFileA, which reports it.
  DWORD attr = GetFileAttributesA(path.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY))
    return EISDIR;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  file->reset(new Win32File(h));
  return 0;
}

// Writes at most 65536 bytes at a time, going on after a short write: 150000 bytes go as 65536,
// 65536 and 18928. On an error the rest is dropped and nobody is told.
void write_all(int fd, std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    int w = _write(fd, p, static_cast<unsigned>(n > 65536 ? 65536 : n));
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Keeps no state of its own: the current drive belongs to the process, and each open file to the
// HostFile handed out.
class Win32Host : public Host {
 public:
  void set_drive(int n) override {
    // Drives count from 0 here and from 1 in the C library: 2 becomes 3, drive C. A number outside
    // 0 to 25 is ignored.
    if (n >= 0 && n < 26) _chdrive(n + 1);
  }
  int get_drive() override { return _getdrive() - 1; }

  int open_format(const std::string& host_path,
                  std::unique_ptr<HostFile>* file) override {
    return open_for_reading(host_path, file);
  }
  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override {
    return open_for_reading(path, file);
  }

  // Another run holding the file makes the open wait: the file is opened
  // without sharing for writing until it is closed.
  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override {
    DWORD attr = GetFileAttributesA(path.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
      if (attr & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
      if (attr & FILE_ATTRIBUTE_REPARSE_POINT) return ELOOP;  // no links
      if (attr & FILE_ATTRIBUTE_READONLY) return EACCES;
    }
    HANDLE h;
    for (;;) {
      // OPEN_ALWAYS leaves the content of an existing file alone, where CREATE_ALWAYS would empty
      // it before the comparison with like below. The reparse flag opens a link itself, not its
      // target.
      h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      // Only a locked_temp open waits, without limit, and only on a sharing violation; any other
      // mode returns that as EACCES at once.
      if (h != INVALID_HANDLE_VALUE || mode != WriteMode::locked_temp ||
          GetLastError() != ERROR_SHARING_VIOLATION)
        break;
      Sleep(50);
    }
    if (h == INVALID_HANDLE_VALUE) return last_error();
    // From here on the handle has an owner, so the early returns below close it.
    auto opened = std::make_unique<Win32File>(h);
    // Volume and file index are compared, not names, so the source is recognised under another
    // spelling of its path too.
    if (opened->stat().dev == like.dev && opened->stat().ino == like.ino)
      return same_file_error;
    // The file pointer is still at 0 after opening, so this empties the file. It must come after
    // the comparison above, or the file to copy from would be lost.
    if (!SetEndOfFile(h)) return last_error();
    *file = std::move(opened);
    return 0;
  }

  // Looks at attributes alone, in the same order as open_write, and neither opens nor creates
  // anything.
  int check_write(const std::string& path, const FileStat&) override {
    DWORD attr = GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return 0;
    if (attr & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    if (attr & FILE_ATTRIBUTE_REPARSE_POINT) return ELOOP;
    return attr & FILE_ATTRIBUTE_READONLY ? EACCES : 0;
  }
  // MOVEFILE_WRITE_THROUGH makes the rename durable itself.
  int sync_dir(const std::string&) override { return 0; }
  int lock_run(const std::string&, bool) override { return 0; }

  int make_dir(const std::string& path) override {
    return _mkdir(path.c_str()) == 0 ? 0 : errno;
  }
  int remove_file(const std::string& path) override {
    if (is_read_only(path)) return EACCES;
    return DeleteFileA(path.c_str()) ? 0 : last_error();
  }
  int replace_file(const std::string& from, const std::string& to) override {
    if (is_read_only(to)) return EACCES;  // DOS would not delete it
    // Copying is not allowed as a fallback, so a move to another volume fails and comes back as
    // EXDEV.
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : last_error();
  }

  void clear_screen() override {
    // Keeps the escape sequences out of a redirected file or pipe.
    if (!_isatty(1)) return;
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // _isatty is also true for devices such as NUL, where GetConsoleMode fails and there is no
    // mode to change.
    if (GetConsoleMode(console, &mode))
      SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    out("\033[2J\033[H");
  }
  void wait_key() override {
    // At a console one key is enough, without Enter. From redirected input one byte is consumed,
    // and at its end the call returns without waiting.
    if (_isatty(0)) {
      _getch();
      return;
    }
    char key;
    _read(0, &key, 1);
  }
  void out(std::string_view text) override { write_all(1, text); }
  void err(std::string_view text) override { write_all(2, text); }
};

}  // namespace

std::unique_ptr<Host> make_native_host() { return std::make_unique<Win32Host>(); }

}  // namespace morv
