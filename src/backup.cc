#include "backup.h"

#include <memory>
#include <vector>

#include "host/host.h"
#include "host/memory.h"
#include "messages.h"

namespace morv {

namespace {

bool backup_failed(Host& host, const char* message, int err,
                   const std::string& problem_file) {
  error_report(host, message, err);
  host.out(format("Problem file: %s", {problem_file}));
  return false;
}

// Copies every byte of original into copy; a failure is reported.
bool copy_bytes(Host& host, HostFile& original, HostFile& copy,
                const std::string& target, const std::string& backup) {
  std::vector<char> buf(file_block_size());
  int err = 0;
  for (;;) {
    long n = original.read(buf.data(), buf.size(), &err);
    if (n < 0)
      return backup_failed(host, "Unable to read file for backup.", err,
                           target);
    if (n == 0) break;
    if ((err = copy.write(buf.data(), static_cast<size_t>(n))) != 0)
      return backup_failed(host, "Unable to write file for backup.", err,
                           backup);
  }
  if ((err = copy.sync()) != 0 || (err = copy.close()) != 0)
    return backup_failed(host, "Unable to write file for backup.", err, backup);
  return true;
}

// A target that is (or would be) its own backup copy is never written.
bool own_copy(Host& host, const std::string& copy) {
  error_report(host, "Unable to open file for backup.",
               "the file is its own backup copy");
  host.out(format("Problem file: %s", {copy}));
  return false;
}

}  // namespace

// The copy is the target byte for byte, made as "backupN.$$$" and renamed
// over the previous copy only once it is complete and on the disk, so that
// a failure or a crash never leaves a short copy in its place.
bool backup_copy(Host& host, const std::string& target,
                 const std::string& backup) {
  std::unique_ptr<HostFile> original, copy;
  if (int err = host.open_read(target, &original))
    return backup_failed(host, "Unable to open file for backup.", err, target);
  int err = host.check_write(backup, original->stat());
  if (err == same_file_error) return own_copy(host, backup);
  if (err != 0)
    return backup_failed(host, "Unable to open file for backup.", err, backup);
  // A partial copy left by an earlier run is replaced, unless it is the
  // target itself.
  const std::string partial = backup + ".$$$";
  if (host.check_write(partial, original->stat()) == same_file_error)
    return own_copy(host, partial);
  err = host.open_write(partial, original->stat(), WriteMode::new_file, &copy);
  if (err != 0)
    return backup_failed(host, "Unable to open file for backup.", err, backup);

  bool copied = copy_bytes(host, *original, *copy, target, backup);
  original->close();
  copy.reset();
  if (copied && (err = host.replace_file(partial, backup)) != 0)
    copied = backup_failed(host, "Unable to write file for backup.", err,
                           backup);
  if (!copied) {
    host.remove_file(partial);
    return false;
  }
  if ((err = host.sync_dir(backup)) != 0)
    return backup_failed(host, "Unable to write file for backup.", err, backup);
  return true;
}

}  // namespace morv
