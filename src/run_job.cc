#include "run_job.h"

#include <string>

#include "backup.h"
#include "edit_line.h"
#include "edits/delete_line.h"
#include "edits/insert_line.h"
#include "edits/replace_line.h"
#include "host/host.h"
#include "messages.h"

namespace morv {

namespace {

// The drive named by a target's first character: 'A' or 'a' is 0. Anything
// but a letter gives a number no drive has.
int drive_of(const std::string& target) {
  int c = target.empty() ? 0 : static_cast<unsigned char>(target[0]);
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  return c - 'A';
}

Outcome run_edit_line(Host& host, const std::string& target,
                      const EditLine& edit) {
  switch (edit.kind) {
    case EditLine::Kind::insert:
      return insert_line(host, target, edit);
    case EditLine::Kind::remove:
      return delete_line(host, target, edit);
    case EditLine::Kind::replace:
      break;
  }
  return replace_line(host, target, edit);
}

}  // namespace

Outcome run_job(Host& host, const std::vector<FileBlock>& blocks) {
  std::vector<std::vector<EditLine>> edits = parse_job(blocks);
  host.make_dir("c:\\dos\\backup");  // an existing directory is fine
  Outcome run = Outcome::done;
  for (size_t x = 0; x < blocks.size(); ++x) {
    const std::string& target = blocks[x].target;
    int drive = drive_of(target);
    host.set_drive(drive);
    if (host.get_drive() != drive) {
      host.out("\nError! Unable to change drive, check your path line.\n");
      return Outcome::fatal;
    }
    std::string backup =
        format("c:\\dos\\backup\\backup%d", {std::to_string(x)});
    if (!backup_copy(host, target, backup)) return Outcome::fatal;
    for (const EditLine& edit : edits[x]) {
      run = worst(run, run_edit_line(host, target, edit));
      if (run == Outcome::fatal) return run;
    }
  }
  return run;
}

}  // namespace morv
