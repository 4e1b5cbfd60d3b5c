#include "host/dos/dos_host.h"

#include <cerrno>
#include <cstdint>

#include "host/dos/dos_calls.h"
#include "host/write_rule.h"

namespace morv {

namespace {

// The most one DOS read or write moves.
constexpr size_t max_transfer = 0xFE00;

// A file's identity on DOS is its fully qualified name: the drive and a
// hash of the name stand in for the device and inode of other hosts.
int identity_of(const std::string& path, FileStat* stat) {
  std::string name;
  if (int err = dos::true_name(path, &name)) return err;
  uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  stat->dev = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
  stat->ino = hash;
  return 0;
}

class DosFile;

// The file being written and not yet in its place, by its fully qualified
// name, kept in a fixed buffer so that discarding it needs no memory.
struct UnfinishedFile {
  char name[128] = "";
  DosFile* file = nullptr;  // while it is open
} unfinished;

void forget_if_unfinished(const std::string& path) {
  std::string name;
  if (dos::true_name(path, &name) == 0 && name == unfinished.name)
    unfinished = UnfinishedFile();
}

class DosFile : public HostFile {
 public:
  DosFile(uint16_t handle, const FileStat& stat) : handle_(handle), stat_(stat) {}
  ~DosFile() override {
    if (unfinished.file == this) unfinished.file = nullptr;
    if (open_) dos::close_file(handle_);
  }

  long read(char* buf, size_t n, int* err) override {
    uint16_t got = 0;
    uint16_t want = static_cast<uint16_t>(n < max_transfer ? n : max_transfer);
    if ((*err = dos::read_file(handle_, buf, want, &got)) != 0) return -1;
    return got;
  }
  int write(const char* buf, size_t n) override {
    // A write of no bytes would cut the file at the current position.
    while (n > 0) {
      uint16_t want = static_cast<uint16_t>(n < max_transfer ? n : max_transfer);
      uint16_t put = 0;
      if (int err = dos::write_file(handle_, buf, want, &put)) return err;
      if (put < want) return ENOSPC;  // DOS writes short on a full disk
      buf += put;
      n -= put;
    }
    return 0;
  }
  int sync() override { return dos::commit_file(handle_); }
  int close() override {
    if (unfinished.file == this) unfinished.file = nullptr;
    if (!open_) return 0;
    open_ = false;
    return dos::close_file(handle_);
  }
  const FileStat& stat() const override { return stat_; }

 private:
  uint16_t handle_;
  bool open_ = true;
  FileStat stat_;
};

bool is_device(uint16_t handle) {
  return (dos::device_information(handle) & dos::device_is_device) != 0;
}

// DOS refuses to open a directory as it refuses a file it may not read;
// the attributes tell which.
int open_error(const std::string& path, int err) {
  uint16_t attributes = 0;
  if (dos::get_attributes(path, &attributes) == 0 &&
      (attributes & dos::attribute_directory))
    return EISDIR;
  return err;
}

// Opens an existing file for reading; a device opens only where
// device_allowed.
int open_existing(const std::string& path, bool device_allowed,
                  std::unique_ptr<HostFile>* file) {
  FileStat stat;
  if (int err = identity_of(path, &stat)) return err;
  // The read-only attribute is all DOS has of permission bits; a wrapper
  // that answers for the host (the preview's) reads it from here.
  uint16_t attributes = 0;
  if (dos::get_attributes(path, &attributes) == 0 &&
      (attributes & dos::attribute_read_only))
    stat.mode = 0444;
  uint16_t handle = 0;
  if (int err = dos::open_file(path, &handle)) return open_error(path, err);
  if (!device_allowed && is_device(handle)) {
    dos::close_file(handle);
    return not_regular_error;
  }
  file->reset(new DosFile(handle, stat));
  return 0;
}

// Whether path names a device (CON, NUL, PRN...): DOS finds those under
// any directory and with any extension, so only opening tells.
bool names_device(const std::string& path) {
  uint16_t handle = 0;
  if (dos::open_file(path, &handle) != 0) return false;
  bool device = is_device(handle);
  dos::close_file(handle);
  return device;
}

// What the write rule needs of path, where a file in place of like is to
// be written. DOS has no links: every file has one name.
int facts_of(const std::string& path, const FileStat& like, PathFacts* facts) {
  FileStat stat;
  if (int err = identity_of(path, &stat)) return err;
  facts->same_file = stat.dev == like.dev && stat.ino == like.ino;
  uint16_t attributes = 0;
  int err = dos::get_attributes(path, &attributes);
  if (err != 0 && err != ENOENT) return err;
  if (err == 0 && (attributes & dos::attribute_directory))
    facts->kind = PathInfo::directory;
  else if (names_device(path))
    facts->kind = PathInfo::other;
  else if (err == 0)
    facts->kind = PathInfo::file;
  facts->read_only = err == 0 && (attributes & dos::attribute_read_only);
  return 0;
}

}  // namespace

// DOS has no image drives: nothing of a run waits for another.
std::unique_ptr<Host> make_native_host(Console&) { return std::make_unique<DosHost>(); }

// DOS has no image drives.
const char* image_error_text(int) { return nullptr; }
// Every failure of this host is an errno value.
std::string system_error_text(unsigned) { return std::string(); }

// The command tail is bytes in the machine's code page: taken as it is.
std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void DosHost::set_drive(int n) {
  if (n >= 0 && n <= 25) dos::select_drive(n);
}

int DosHost::get_drive() { return dos::current_drive(); }

// A format file saved as UTF-16 is refused at its open: DOS names have no
// Unicode form. Its first bytes are read through a handle of their own, so
// that the format file is read from its start; a device is not looked at.
int DosHost::open_format(const std::string& path,
                         std::unique_ptr<HostFile>* file) {
  if (int err = open_existing(path, true, file)) return err;
  uint16_t handle = 0, got = 0;
  unsigned char mark[2] = {0, 0};
  if (dos::open_file(path, &handle) != 0) return 0;
  if (!is_device(handle))
    dos::read_file(handle, reinterpret_cast<char*>(mark), 2, &got);
  dos::close_file(handle);
  if (got == 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) ||
                   (mark[0] == 0xFE && mark[1] == 0xFF))) {
    file->reset();
    return EILSEQ;
  }
  return 0;
}

int DosHost::open_read(const std::string& path,
                       std::unique_ptr<HostFile>* file) {
  return open_existing(path, false, file);
}

int DosHost::check_write(const std::string& path, const FileStat& like) {
  PathFacts found;
  if (int err = facts_of(path, like, &found)) return err;
  return write_refusal(found, WriteUse::check);
}

// "temp.ffp" is taken up and emptied; a backup copy in the making is always
// a new file: what held its name goes first. No locks: DOS runs one
// program at a time.
int DosHost::open_write(const std::string& path, const FileStat& like,
                        WriteMode mode, std::unique_ptr<HostFile>* file) {
  FileStat stat;
  if (int err = check_write(path, like)) return err;
  if (int err = identity_of(path, &stat)) return err;
  if (mode == WriteMode::new_file) {
    int err = dos::delete_file(path);
    if (err != 0 && err != ENOENT) return err;
  }
  std::string name;
  if (int err = dos::true_name(path, &name)) return err;
  uint16_t handle = 0;
  if (int err = dos::create_file(path, &handle)) return open_error(path, err);
  if (is_device(handle)) {
    dos::close_file(handle);
    return not_regular_error;
  }
  DosFile* opened = new DosFile(handle, stat);
  file->reset(opened);
  unfinished = UnfinishedFile();
  if (name.size() < sizeof unfinished.name) {
    name.copy(unfinished.name, name.size());
    unfinished.file = opened;
  }
  return 0;
}

// Names are on the disk once DOS has written its buffers.
int DosHost::sync_dir(const std::string&) {
  dos::flush_buffers();
  return 0;
}

int DosHost::lock_run(const std::string&, bool) { return 0; }

// The fully qualified name, as DOS itself spells it: drive, the path from
// the root, capitals.
int DosHost::host_path(const std::string& path, std::string* host_path) {
  return dos::true_name(path, host_path);
}

int DosHost::make_dir(const std::string& path) {
  return dos::make_directory(path);
}

// DOS itself refuses to delete a read-only file.
int DosHost::remove_file(const std::string& path) {
  int err = dos::delete_file(path);
  if (err == 0) forget_if_unfinished(path);
  return err;
}

namespace {

// DOS renames only to a free name. A target is therefore first renamed
// aside, to "TEMP.OLD" in its own directory (a rename in one directory,
// which never crosses a file system), then the new text is renamed to the
// target's name, and only then is the old text deleted. A rename of the new
// text that fails (a target in a directory that is another file system, a
// critical error answered Fail) renames the old text back: the target is
// as it was, and the new text stays where it was written. So at every
// moment the target's name holds a complete text, the old one or the new,
// but between the two renames, when the old text is "TEMP.OLD" beside it
// and the new one complete where it was written.
const char aside_name[] = "TEMP.OLD";

// The "TEMP.OLD" this run renamed aside and could not delete once the new
// text was in place, by its fully qualified name: stale, so the next
// replace in that directory deletes it. Any other "TEMP.OLD" may hold the
// only old text of a target and is never deleted.
char left_aside[128] = "";

int aside_of(const std::string& target, std::string* aside) {
  std::string name;
  if (int err = dos::true_name(target, &name)) return err;
  *aside = name.substr(0, name.rfind('\\') + 1) + aside_name;
  // A target that is itself called so is put aside under another name.
  if (*aside == name) aside->back() = '$';
  return 0;
}

int put_aside(const std::string& target, const std::string& aside) {
  if (aside == left_aside) {
    int err = dos::delete_file(aside);
    if (err == 0 || err == ENOENT) left_aside[0] = 0;
  }
  uint16_t attributes = 0;
  if (dos::get_attributes(aside, &attributes) == 0) return EEXIST;
  return dos::rename_file(target, aside);
}

// The old text, no longer needed: it is deleted as a plain file.
void drop_aside(const std::string& aside) {
  dos::set_attributes(aside, 0);
  if (dos::delete_file(aside) != 0 && aside.size() < sizeof left_aside) {
    aside.copy(left_aside, aside.size());
    left_aside[aside.size()] = 0;
  }
}

}  // namespace

// Every check that can refuse is made before anything is renamed.
int DosHost::replace_file(const std::string& from, const std::string& to,
                          LinkAtPlace /*link: DOS has none*/) {
  FileStat from_id, to_id;
  if (int err = identity_of(from, &from_id)) return err;
  if (int err = identity_of(to, &to_id)) return err;
  if (from_id.dev != to_id.dev) return EXDEV;
  uint16_t attributes = 0;
  if (int err = dos::get_attributes(from, &attributes)) return err;
  // The file put in the target's place is the target still: it stays hidden
  // or system, and it has changed since it was last archived.
  uint16_t kept = dos::attribute_archive;
  std::string aside;
  int err = dos::get_attributes(to, &attributes);
  if (err == 0) {
    if (attributes & dos::attribute_directory) return EISDIR;
    if (attributes & dos::attribute_read_only) return EACCES;
    kept |= attributes & (dos::attribute_hidden | dos::attribute_system);
    if ((err = aside_of(to, &aside)) != 0 || (err = put_aside(to, aside)) != 0)
      return err;
  } else if (err != ENOENT) {
    return err;
  }
  if ((err = dos::rename_file(from, to)) != 0) {
    if (!aside.empty()) dos::rename_file(aside, to);
    return err;
  }
  forget_if_unfinished(from);
  // The new text is in place whatever this answers; a drive that keeps no
  // attributes (a host directory mounted as one) has nothing to lose.
  dos::set_attributes(to, kept);
  if (!aside.empty()) drop_aside(aside);
  return 0;
}

void discard_unfinished_file() {
  if (unfinished.file) unfinished.file->close();
  if (unfinished.name[0]) dos::delete_name(unfinished.name);
  unfinished = UnfinishedFile();
}

}  // namespace morv
