#include "backup.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "host/console.h"
#include "host/file_replacement.h"
#include "host/host.h"
#include "host/memory.h"
#include "messages.h"

namespace morv {

const char backup_dir[] = "c:\\dos\\backup";
const char run_record_path[] = "c:\\dos\\backup\\backup.lst";
const char record_temp_path[] = "c:\\dos\\backup\\backup.$$$";

std::string backup_file_name(size_t block) {
  return "backup" + std::to_string(block);
}

std::string backup_name(size_t block) {
  return std::string(backup_dir) + "\\" + backup_file_name(block);
}

namespace {

bool backup_failed(Console& console, const char* message,
                   std::string_view system_text,
                   const std::string& problem_file) {
  error_report(console, message, system_text);
  console.out(format("Problem file: %s", {problem_file}));
  return false;
}

bool backup_failed(Console& console, const char* message, int err,
                   const std::string& problem_file) {
  return backup_failed(console, message, error_text(err), problem_file);
}

// Copies every byte of original into copy: by the host's own copy where
// it makes one, else through buf, beginning with the n bytes already read
// into it. Returns the error of a write to the copy; a read error of the
// original is *read_err.
int copy_bytes(HostFile& original, HostFile& copy, std::vector<char>& buf,
               long n, int* read_err) {
  int err = 0;
  bool copied = false;
  if ((err = copy_by_host(original, copy, &copied)) != 0) return err;
  if (copied) n = 0;
  for (; n != 0; n = original.read(buf.data(), buf.size(), &err)) {
    if (n < 0) {
      *read_err = err;
      return 0;
    }
    if ((err = copy.write(buf.data(), static_cast<size_t>(n))) != 0) return err;
  }
  return 0;
}

// UTF-16 and UTF-32 text, told by its byte order mark (FF FE, FE FF, and
// UTF-32's 00 00 FE FF): the text rules would drop its carriage-return
// bytes and destroy it, so such a target is never rewritten.
bool wide_text(const std::vector<char>& buf, long n) {
  auto starts = [&](const char* mark, long size) {
    return n >= size && std::memcmp(buf.data(), mark, size) == 0;
  };
  return starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2) ||
         starts("\0\0\xFE\xFF", 4);
}

// A target that is (or would be) its own backup copy is never written.
bool own_copy(Console& console, const std::string& copy) {
  return backup_failed(console, "Unable to open file for backup.",
                       "the file is its own backup copy", copy);
}

}  // namespace

bool backup_refused(Console& console, const std::string& target, int err) {
  return backup_failed(console, "Unable to open file for backup.", err, target);
}

// The copy is the target byte for byte, made as "backupN.$$$" and renamed
// over the previous copy only once it is complete and on the disk, so that
// a failure or a crash never leaves a short copy in its place.
bool backup_copy(Host& host, Console& console, const std::string& target,
                 const std::string& backup, int dir_error) {
  std::unique_ptr<HostFile> original;
  if (int err = host.open_read(target, &original)) return backup_refused(console, target, err);
  // The first block tells UTF-16 text before anything is written.
  std::vector<char> buf(file_block_size());
  int err = 0;
  long n = original->read(buf.data(), buf.size(), &err);
  if (n < 0)
    return backup_failed(console, "Unable to read file for backup.", err, target);
  if (wide_text(buf, n))
    return backup_failed(console, "Unable to open file for backup.",
                         "the file is UTF-16 or UTF-32 text", target);
  err = host.check_write(backup, original->stat());
  if (err == ENOENT && dir_error != 0) err = dir_error;
  if (err == same_file_error) return own_copy(console, backup);
  if (err != 0)
    return backup_failed(console, "Unable to open file for backup.", err, backup);
  // A partial copy left by an earlier run is replaced, unless it is the
  // target itself.
  const std::string partial = backup + ".$$$";
  if (host.check_write(partial, original->stat()) == same_file_error)
    return own_copy(console, partial);
  // The copy's name is made durable, and so is the name of the directory
  // that holds it, which the run may have just created: a power cut after
  // the target is replaced must not take the copy away.
  ReplaceRules rules;
  rules.also_sync = backup.substr(0, backup.rfind('\\'));
  FileReplacement copy(host, partial, rules);
  if ((err = copy.open(original->stat())) == ENOENT && dir_error != 0) err = dir_error;
  if (err != 0)
    return backup_failed(console, "Unable to open file for backup.", err, backup);

  int read_err = 0;
  err = copy_bytes(*original, copy.file(), buf, n, &read_err);
  original->close();
  if (read_err != 0) {
    copy.abandon();
    return backup_failed(console, "Unable to read file for backup.", read_err,
                         target);
  }
  if ((err = copy.commit(backup, err)) != 0)
    return backup_failed(console, "Unable to write file for backup.", err, backup);
  return true;
}

}  // namespace morv
