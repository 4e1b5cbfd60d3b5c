#include "file_arrange.h"

#include <memory>
#include <string>
#include <vector>

#include "delete_line.h"
#include "host.h"
#include "insert_line.h"
#include "job_table.h"
#include "messages.h"
#include "modify_line.h"
#include "rewrite_cycle.h"

namespace morv {

namespace {

// The drive named by a path's first character: 'A' or 'a' is 0. Anything
// but a letter gives a number no drive has.
int drive_of(const std::string& path) {
  int c = path.empty() ? 0 : static_cast<unsigned char>(path[0]);
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  return c - 'A';
}

bool backup_failed(Host& host, const char* message, int err,
                   const std::string& problem_file) {
  error_report(host, message, err);
  host.out(format("Problem file: %s", {problem_file}));
  return false;
}

// The backup copy is the target byte for byte, on the disk before the
// first edit line of its block runs.
bool backup_copy(Host& host, const std::string& target,
                 const std::string& backup) {
  std::unique_ptr<HostFile> fpOrig, fpTemp;
  if (int err = host.open_read(target, &fpOrig))
    return backup_failed(host, "Unable to open file for backup.", err, target);
  int err = host.open_write(backup, fpOrig->stat(), false, &fpTemp);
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
    long n = fpOrig->read(buf.data(), buf.size(), &err);
    if (n < 0)
      return backup_failed(host, "Unable to read file for backup.", err,
                           target);
    if (n == 0) break;
    if ((err = fpTemp->write(buf.data(), static_cast<size_t>(n))) != 0)
      return backup_failed(host, "Unable to write file for backup.", err,
                           backup);
  }
  if ((err = fpTemp->sync()) != 0 || (err = fpTemp->close()) != 0)
    return backup_failed(host, "Unable to write file for backup.", err, backup);
  fpOrig->close();
  host.out(format("\n %s has been backed up to %s\n", {target, backup}));
  return true;
}

// An edit line is told by where its carets stand, exactly as read.
Outcome run_edit_line(RewriteCycle& cycle, const std::string& line, int x) {
  size_t strlength = line.size();
  if (strlength > 0 && line[0] == '^') return insert_line(cycle, line, x);
  if ((strlength >= 1 && line[strlength - 1] == '^') ||
      (strlength >= 2 && line[strlength - 2] == '^'))
    return delete_line(cycle, line, x);
  return modify_line(cycle, line, x);
}

}  // namespace

Outcome file_arrange(Host& host, const JobTable& table) {
  host.make_dir("c:\\dos\\backup");  // an existing directory is fine
  RewriteCycle cycle(host, table);
  Outcome run = Outcome::done;
  for (int x = 0; x < table.filecount; ++x) {
    const std::string& target = table.filelist[x][0];
    int drive = drive_of(target);
    host.set_drive(drive);
    if (host.get_drive() != drive) {
      host.out("\nError! Unable to change drive, check your path line.\n");
      return Outcome::fatal;
    }
    std::string backup =
        format("c:\\dos\\backup\\backup%d", {std::to_string(x)});
    if (!backup_copy(host, target, backup)) return Outcome::fatal;
    for (int y = 1; y <= table.linecount[x]; ++y) {
      run = worst(run, run_edit_line(cycle, table.filelist[x][y], x));
      if (run == Outcome::fatal) return run;
    }
    cycle.close_source();
  }
  return run;
}

}  // namespace morv
