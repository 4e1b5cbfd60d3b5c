// A disk image that is a file of a Windows host.
#include <windows.h>

#include <cerrno>

#include "host/host.h"
#include "host/image/image_store.h"
#include "host/image/journal.h"

namespace morv {

namespace {

// The first call only counts the characters and the second converts them. The path's length is
// passed, so no terminating zero is counted.
std::wstring wide(const std::string& path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &w[0], n);
  return w;
}

// A code with no case of its own becomes EIO.
int error_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

int last_error() { return error_of(GetLastError()); }

// Each read or write carries its own position, split in two halves: 5 GiB, 0x140000000, gives
// Offset 0x40000000 and OffsetHigh 1.
OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED o = {};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Owns the open handle, and with it the lock on the image, until it is destroyed. The size is the
// one found at opening. A write_error_ other than 0 is what write_at and write_journal return
// without touching the disk, while reads go on working.
class Win32ImageStore : public ImageStore {
 public:
  Win32ImageStore(HANDLE h, uint64_t size, const std::string& path, int write_error)
      : h_(h), size_(size), journal_(wide(journal_path(path))), write_error_(write_error) {}
  ~Win32ImageStore() override { CloseHandle(h_); }

  int read_at(uint64_t offset, void* buf, size_t n) override {
    char* to = static_cast<char*>(buf);
    while (n > 0) {
      OVERLAPPED o = at_offset(offset);
      // ReadFile counts in 32 bits, so a longer read goes in pieces of up to 1 GiB: 2.5 GiB takes
      // at least three.
      DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n), got = 0;
      if (!ReadFile(h_, to, want, &got, &o)) return last_error();
      // Without this, a read that makes no progress would repeat for ever. A result of 0 therefore
      // means the whole buffer was filled.
      if (got == 0) return EIO;
      to += got;
      offset += got;
      n -= got;
    }
    return 0;
  }

  int write_at(uint64_t offset, const void* buf, size_t n) override {
    // Tested before the size, so an image that cannot be written gives that reason even for a
    // write past its end.
    if (write_error_) return write_error_;
    if (offset + n > size_) return ENOSPC;  // an image never grows
    const char* from = static_cast<const char*>(buf);
    while (n > 0) {
      OVERLAPPED o = at_offset(offset);
      DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n), put = 0;
      if (!WriteFile(h_, from, want, &put, &o)) return last_error();
      // A write that puts nothing counts as a full disk, which also ends the loop.
      if (put == 0) return ENOSPC;
      from += put;
      offset += put;
      n -= put;
    }
    return 0;
  }

  int sync() override { return FlushFileBuffers(h_) ? 0 : last_error(); }
  uint64_t size() const override { return size_; }
  int write_error() const override { return write_error_; }

  int read_journal(std::string* record) override {
    record->clear();
    HANDLE j = CreateFileW(journal_.c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (j == INVALID_HANDLE_VALUE) {
      int err = last_error();
      // No journal file means nothing was recorded: that is success, with record left empty.
      return err == ENOENT ? 0 : err;
    }
    char buf[65536];
    DWORD got = 0;
    int err = 0;
    while (ReadFile(j, buf, sizeof buf, &got, nullptr) && got > 0) record->append(buf, got);
    if (GetLastError() != ERROR_SUCCESS && got != 0) err = last_error();
    CloseHandle(j);
    return err;
  }

  int write_journal(const std::string& record) override {
    if (write_error_) return write_error_;
    // CREATE_ALWAYS drops any earlier record, and with no sharing nobody can open the journal
    // while it is half written.
    HANDLE j = CreateFileW(journal_.c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                           nullptr);
    if (j == INVALID_HANDLE_VALUE) return last_error();
    DWORD put = 0;
    int err = 0;
    if (!WriteFile(j, record.data(), static_cast<DWORD>(record.size()), &put, nullptr) ||
        put != record.size())
      err = last_error();
    // The record must have reached the disk before 0 is returned, since a journal is of use only
    // if it outlives a crash.
    if (err == 0 && !FlushFileBuffers(j)) err = last_error();
    // The handle is closed after a failure too, and the first error is the one kept.
    if (!CloseHandle(j) && err == 0) err = last_error();
    return err;
  }

  int clear_journal() override {
    if (DeleteFileW(journal_.c_str())) return 0;
    int err = last_error();
    // A journal that is already gone counts as cleared, so this can be called again.
    return err == ENOENT ? 0 : err;
  }

 private:
  HANDLE h_;
  uint64_t size_;
  std::wstring journal_;
  int write_error_;
};

}  // namespace

// Another program that holds the image without sharing it is waited for
// as a held file is, for a bounded time, and then reported in the system's
// words.
constexpr ULONGLONG sharing_wait_ms = 3000;

// The whole file locked: another program that locks or shares no writing
// keeps morv out, and morv it.
// A preview (read_only) opens it as a run does: whether it can be written
// is only told by opening it for writing, and it writes nothing.
int open_image_store(const std::string& host_path, bool /*read_only*/, bool wait,
                     void (*on_wait)(void*), void* context,
                     std::unique_ptr<ImageStore>* store) {
  int write_error = 0;
  std::wstring name = wide(host_path);
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that may only be read still opens. The refusal is kept in write_error and comes back
  // when something is written.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    write_error = EACCES;
    h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // Only a sharing violation is worth waiting for, as it passes when the other program closes
    // the file.
    if (code != ERROR_SHARING_VIOLATION) return error_of(code);
    if (!wait) return busy_error;
    on_wait(context);
    ULONGLONG start = GetTickCount64();
    // Tries again every 50 ms, so about 60 times in the 3000 ms allowed. Any other error ends the
    // loop at once.
    while ((h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) ==
               INVALID_HANDLE_VALUE &&
           GetLastError() == ERROR_SHARING_VIOLATION &&
           GetTickCount64() - start < sharing_wait_ms)
      Sleep(50);
    if (h == INVALID_HANDLE_VALUE) {
      code = GetLastError();
      return code == ERROR_SHARING_VIOLATION ? system_error(code) : error_of(code);
    }
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // No store owns the handle yet, so each failure from here on has to close it.
    CloseHandle(h);
    return EINVAL;
  }
  OVERLAPPED whole = {};
  // Without the exclusive flag the lock is a shared one: several runs that can only read the image
  // may hold it together, but none beside a writer.
  DWORD flags = write_error ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
  // The first try returns at once, so on_wait is called only when there is something to wait for.
  // The second, without the flag, blocks until the lock is free and has no time limit.
  if (!LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    if (!wait) {
      CloseHandle(h);
      return busy_error;
    }
    on_wait(context);
    whole = OVERLAPPED();
    if (!LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
      CloseHandle(h);
      return last_error();
    }
  }
  uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // From here the store owns the handle and closes it.
  store->reset(new Win32ImageStore(h, size, host_path, write_error));
  return 0;
}

}  // namespace morv
