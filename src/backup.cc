#include "backup.h"

#include <memory>
#include <vector>

#include "host/host.h"
#include "messages.h"

namespace morv {

namespace {

bool backup_failed(Host& host, const char* message, int err,
                   const std::string& problem_file) {
  error_report(host, message, err);
  host.out(format("Problem file: %s", {problem_file}));
  return false;
}

}  // namespace

// The copy is the target byte for byte, on the disk before the first edit
// line of its block runs, and reported only once it is complete.
bool backup_copy(Host& host, const std::string& target,
                 const std::string& backup) {
  std::unique_ptr<HostFile> original, copy;
  if (int err = host.open_read(target, &original))
    return backup_failed(host, "Unable to open file for backup.", err, target);
  int err = host.open_write(backup, original->stat(), WriteLock::none, &copy);
  if (err == same_file_error) {
    error_report(host, "Unable to open file for backup.",
                 "the file is its own backup copy");
    host.out(format("Problem file: %s", {backup}));
    return false;
  }
  if (err != 0)
    return backup_failed(host, "Unable to open file for backup.", err, backup);

  std::vector<char> buf(64 * 1024);
  for (;;) {
    long n = original->read(buf.data(), buf.size(), &err);
    if (n < 0)
      return backup_failed(host, "Unable to read file for backup.", err,
                           target);
    if (n == 0) break;
    if ((err = copy->write(buf.data(), static_cast<size_t>(n))) != 0)
      return backup_failed(host, "Unable to write file for backup.", err,
                           backup);
  }
  if ((err = copy->sync()) != 0 || (err = copy->close()) != 0)
    return backup_failed(host, "Unable to write file for backup.", err, backup);
  original->close();
  host.out(format("\n %s has been backed up to %s\n", {target, backup}));
  return true;
}

}  // namespace morv
