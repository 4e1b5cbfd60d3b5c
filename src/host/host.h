// The host layer: drives, DOS paths, files and the console.
//
// Everything that touches the machine goes through Host, so that tests can
// put an in-memory fake in its place and make any call fail on purpose. The
// real implementations are PosixHost (posix_host.cc) and Win32Host
// (win32_host.cc); main owns the one it runs on. Test hosts live in
// src/testing.
//
// Errors are errno values: 0 is success. Files move data in large blocks;
// the text rules (carriage returns, Ctrl-Z, line feeds) live above this
// seam, in text_stream.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace morv {

// Returned by Host::open_write when the file to be written is the very file
// given as the one to copy the permissions from: writing it would empty it.
constexpr int same_file_error = -1;

// Whether a file opened for writing is locked against other runs.
enum class WriteLock {
  none,
  // Waits for an exclusive lock on the file, held until the file object is
  // destroyed (past its close), so that it can be renamed into place first.
  exclusive,
};

// What a new file takes over from the file it stands in for.
struct FileStat {
  unsigned mode = 0644;  // permission bits
  unsigned uid = 0, gid = 0;
  unsigned long long dev = 0, ino = 0;  // identity of the file
};

class HostFile {
 public:
  virtual ~HostFile() = default;
  // Reads up to n bytes into buf. Returns the count, 0 at the end of the
  // file, or -1 with *err set.
  virtual long read(char* buf, size_t n, int* err) = 0;
  // Writes all n bytes, or fails.
  virtual int write(const char* buf, size_t n) = 0;
  // Pushes what was written to the disk.
  virtual int sync() = 0;
  // Closes the file; a locked file keeps its lock until it is destroyed.
  virtual int close() = 0;
  virtual const FileStat& stat() const = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // Drives: 0 is A. An invalid or missing drive leaves the current one.
  virtual void set_drive(int n) = 0;
  virtual int get_drive() = 0;

  // The format file is named by a host path, as given on the command line.
  virtual int open_format(const std::string& host_path,
                          std::unique_ptr<HostFile>* file) = 0;
  // Every other path is a DOS path. A symbolic link is followed.
  virtual int open_read(const std::string& path,
                        std::unique_ptr<HostFile>* file) = 0;
  // Creates or empties path for writing, never through a symbolic link.
  // The file gets like's permission bits with the owner write bit set (and
  // like's owner and group when that is allowed) before it is emptied. A
  // read-only file (owner write bit clear) is refused.
  virtual int open_write(const std::string& path, const FileStat& like,
                         WriteLock lock, std::unique_ptr<HostFile>* file) = 0;
  // Creates one directory level.
  virtual int make_dir(const std::string& path) = 0;
  // Deletes a file as DOS would: a read-only file is not deleted.
  virtual int remove_file(const std::string& path) = 0;
  // Puts from in the place of to in one step. A read-only to is refused as
  // DOS would refuse to delete it; a to that is a symbolic link stays one,
  // and the file it names is replaced.
  virtual int replace_file(const std::string& from, const std::string& to) = 0;

  // Console.
  virtual void clear_screen() = 0;
  virtual void wait_key() = 0;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

// The host the program runs on.
std::unique_ptr<Host> make_native_host();

}  // namespace morv
