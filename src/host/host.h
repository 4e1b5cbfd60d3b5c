// The host layer: drives, DOS paths and files. The console is apart
// (console.h).
//
// Every file and drive the program touches goes through Host, so that tests
// can put an in-memory fake in its place and make any call fail on purpose.
// The real implementations are PosixHost (posix_host.cc), Win32Host
// (win32_host.cc) and DosHost (dos_host.cc); main owns the one it runs on.
// Test hosts live in src/testing.
//
// Errors are errno values: 0 is success. Files move data in large blocks;
// the text rules (carriage returns, Ctrl-Z, line feeds) live above this
// seam, in text_stream.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace morv {

class Console;

// Failures of the host layer's own, beside errno values; error_text
// (messages.h) gives their system texts.
// The file to be written is the very file given as the one to copy the
// permissions from: writing it would empty it.
constexpr int same_file_error = -1;
// A target that is a device, a FIFO or a socket: "not a regular file".
constexpr int not_regular_error = -2;
// A "temp.ffp" with more than one hard link: writing it would change a
// file of another name ("the file has other links").
constexpr int other_links_error = -3;
// Host::lock_run without waiting: another run holds the lock.
constexpr int busy_error = -4;
// Another program holds a lock on a file the program is to write, and
// kept it through a bounded wait: "the file is in use by another program".
constexpr int in_use_error = -5;
// A file the host made was taken from its name and another put there
// before its rename or removal: "the file was replaced by another program".
constexpr int swapped_error = -6;
// A drive that is a disk image whose file system cannot be a drive: what
// the image holds instead, or that it must be checked first.
constexpr int image_not_fat_error = -10;
constexpr int image_exfat_error = -11;
constexpr int image_ntfs_error = -12;
constexpr int image_qcow2_error = -13;
constexpr int image_dynamic_vhd_error = -14;
constexpr int image_no_partition_error = -15;
constexpr int image_check_error = -16;
// A journal beside the image that another program's writes since make no
// longer of this image; and an image another program holds.
constexpr int image_stale_journal_error = -17;
constexpr int image_busy_error = -18;
// Formats of virtual machine disks and what a partition table may hold.
constexpr int image_qed_error = -19;
constexpr int image_vdi_error = -20;
constexpr int image_vmdk_error = -21;
constexpr int image_vhdx_error = -22;
constexpr int image_parallels_error = -23;
constexpr int image_no_fat_partition_error = -24;
// The text of an image drive's failure, or null for any other error. A
// host without image drives (DOS) knows none.
const char* image_error_text(int err);
// A failure that the host's system words itself, beyond what errno values
// say (a Windows error code): system_error(code), whose text is the
// system's own, system_error_text(code). Each host defines that function.
constexpr int system_error_base = -0x10000;
constexpr int system_error(unsigned code) {
  return system_error_base - static_cast<int>(code);
}
std::string system_error_text(unsigned code);

// How a file is opened for writing. Either way the file is a new one that
// the host makes exclusively, never through a link: a file already at the
// name is removed first (the new file keeps its spelling), so that no
// other process holds a descriptor of what the program writes.
enum class WriteMode {
  // (The DOS and Windows hosts still take an existing "temp.ffp" up and
  // empty it in place, and follow a link at a replaced place either way:
  // they come to this contract with their handles.)
  // "temp.ffp": what is at the name must be a file the program may
  // write (not read-only, not of other hard links, not a link, a
  // directory or a device; those are refused as write_refusal says), and
  // another run's lock on it is waited for, a bounded time (then
  // in_use_error). The new file is locked until the file object is
  // destroyed (past its close), so that it is renamed into place first.
  locked_temp,
  // A backup copy, the run record in the making: a new file whatever the
  // name held before (a link, a FIFO: only names).
  new_file,
};

// Whether Host::replace_file follows a symbolic link at the place it
// replaces: a target is edited where its link points; any other name the
// program replaces (a backup copy, the run record) is only a name.
enum class LinkAtPlace { followed, replaced };

// What a new file takes over from the file it stands in for.
struct FileStat {
  unsigned mode = 0644;  // permission bits
  unsigned uid = 0, gid = 0;
  unsigned long long dev = 0, ino = 0;  // identity of the file
};

// What a DOS path names on the host, the path itself not followed when it
// is a symbolic link.
struct PathInfo {
  enum Kind { missing, file, directory, link, other };
  Kind kind = missing;
  // What the path reaches, a link followed (never link), and its bits and
  // identity when that exists.
  Kind reaches = missing;
  FileStat stat;
  unsigned long long links = 1;  // hard links of what it reaches
};

// What a run would meet at a DOS path, told without changing anything, so
// that a preview fails where the run fails.
struct Prospect {
  // The host's name for the path, the links of its directories followed
  // (two spellings of one name are one), and the name a replace of the
  // path replaces: a link at the path followed too; the name itself when
  // the path is no link or its link names nothing.
  std::string name, reached;
  // What making or removing a name in the directory of name (of reached)
  // would meet, and what opening reached for writing would meet: EACCES,
  // EROFS, EPERM; 0 where nothing stands in the way, or nothing can be
  // told beforehand.
  int name_dir_error = 0, reached_dir_error = 0, write_error = 0;
  // The file systems of those two directories: a rename from one into the
  // other fails with EXDEV.
  unsigned long long name_fs = 0, reached_fs = 0;
  // What is at the path, as inspect tells.
  PathInfo now;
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
  // Makes to, a file just opened as a new one and still empty, hold every
  // byte of this file, from its first one whatever has been read, without
  // the bytes passing through the program: the host's own copy, where it
  // has one for these two files. *copied tells whether it made it. Where
  // it did not, to is empty again and the caller copies through its own
  // buffer, which meets any read or write error itself. The error
  // returned is one of emptying to. By default the host has no such copy.
  virtual int copy_into(HostFile& /*to*/, bool* copied) {
    *copied = false;
    return 0;
  }
};

// from.copy_into(to, copied) where the program has the host's own copy.
// MORV.EXE, whose DOS has no copy of its own, links host_copy_left_out.cc
// in the place of host_copy.cc (sources.cmake): it always copies through
// its own buffer.
int copy_by_host(HostFile& from, HostFile& to, bool* copied);

class Host {
 public:
  virtual ~Host() = default;

  // Drives: 0 is A. An invalid or missing drive leaves the current one.
  virtual void set_drive(int n) = 0;
  virtual int get_drive() = 0;

  // The format file is named by a host path, as given on the command line.
  virtual int open_format(const std::string& host_path,
                          std::unique_ptr<HostFile>* file) = 0;
  // Every other path is a DOS path. A symbolic link is followed. Only a
  // regular file opens (decided from the open file, never waiting for a
  // FIFO's writer); a directory fails with EISDIR.
  virtual int open_read(const std::string& path,
                        std::unique_ptr<HostFile>* file) = 0;
  // Makes path new for writing (WriteMode), never through a symbolic link.
  // The file gets like's permission bits with the owner write bit set (and
  // like's owner and group when that is allowed) before a byte is written.
  // Writers go through FileReplacement (file_replacement.h), never here.
  virtual int open_write(const std::string& path, const FileStat& like,
                         WriteMode mode, std::unique_ptr<HostFile>* file) = 0;
  // Whether a file could be written at path in place of like, without
  // touching it, as write_refusal (write_rule.h) decides for every host:
  // 0 when there is none or a writable regular file, same_file_error when
  // it is like's file, ELOOP for a symbolic link, EISDIR, not_regular_error
  // for anything else but a regular file, EACCES when read-only.
  virtual int check_write(const std::string& path, const FileStat& like) = 0;
  // Creates one directory level.
  virtual int make_dir(const std::string& path) = 0;
  // Deletes a file as DOS would: a read-only file is not deleted.
  virtual int remove_file(const std::string& path) = 0;
  // Puts from in the place of to in one step. A read-only to is refused as
  // DOS would refuse to delete it. A to that is a symbolic link stays one,
  // and the file it names is replaced, when link is followed; otherwise
  // the link itself is replaced. A host with handles renames the
  // directory entry it checked, never a name looked up again.
  virtual int replace_file(const std::string& from, const std::string& to,
                           LinkAtPlace link) = 0;
  // Makes the name path durable: syncs the directory that holds it. A file
  // system that cannot sync a directory is no error.
  virtual int sync_dir(const std::string& path) = 0;
  // Takes an exclusive lock on the directory path for the rest of the run.
  // Without wait, fails with busy_error while another run holds it.
  virtual int lock_run(const std::string& path, bool wait) = 0;
  // Why a run cannot use drive (0 is A) at all, told before its first
  // change: a disk image is opened and its file system checked whole. An
  // image another program holds is no error here (the change that needs
  // it waits for it, or a preview says it is in use). By default 0.
  virtual int drive_error(int /*drive*/) { return 0; }
  // The format file began with a UTF-8 mark, so its paths are UTF-8: a host
  // that reads paths in a code page of its own (Windows) reads every DOS
  // path as UTF-8 from here on.
  virtual void paths_are_utf8() {}
  // This run changes nothing (a preview): what the host opens from here on
  // (a disk image's drive) it opens for reading only.
  virtual void reads_only() {}
  // True where drive letters are mapped by MORV_DRIVE_X variables, so that
  // a missing drive deserves a hint.
  virtual bool maps_drives() const { return false; }
  // The path the variable of an unmapped drive names, where nothing is
  // (a mistyped directory or image), or "".
  virtual std::string missing_drive_path(int /*drive*/) const { return ""; }

  // The host's own name for a DOS path, as a person would type it there.
  // By default the DOS path itself.
  virtual int host_path(const std::string& path, std::string* host_path) {
    *host_path = path;
    return 0;
  }
  // The path from its drive's root that path names now, the current drive
  // and that drive's current directory taken in: "X:\NAME\NAME", or "X:\"
  // for the root (names spelt as given; a DOS host's own spelling where it
  // has one). ENOENT where its drive does not exist. By default the DOS
  // path itself.
  virtual int full_path(const std::string& path, std::string* full) {
    *full = path;
    return 0;
  }
  // What path names, without changing anything. By default told by an
  // attempt to read it, which cannot see links.
  virtual int inspect(const std::string& path, PathInfo* info);
  // By default the host path and what inspect tells; the rest of
  // *prospect, nothing in the way where it is fresh, is left as it is.
  virtual int prospect(const std::string& path, Prospect* prospect);
  // Where "temp.ffp" is made for target (the target's drive current): in
  // the current directory of that drive, unless that directory is on
  // another file system than the target's own (a mount inside the drive;
  // for a target that is a link, the file system of the file it names):
  // no rename crosses file systems, so it is then made beside that file.
  // By default "temp.ffp": one file system for all.
  virtual std::string temp_path(const std::string& /*target*/) { return "temp.ffp"; }
};

// The DOS path of the directory that holds path.
std::string parent_directory(const std::string& path);

// Reads the rest of file into bytes.
int read_all(HostFile& file, std::string* bytes);

// The host the program runs on. Where it has to wait for another run (for
// a disk image that run holds), it says so on console.
std::unique_ptr<Host> make_native_host(Console& console);

// The program's arguments (without its name) as bytes in the encoding the
// host reads paths in.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace morv
