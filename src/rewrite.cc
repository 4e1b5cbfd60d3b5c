#include "rewrite.h"

#include <memory>

#include "host/console.h"
#include "host/file_replacement.h"
#include "host/host.h"
#include "messages.h"
#include "text_stream.h"

namespace morv {

namespace {

const char temp_name[] = "temp.ffp";

}  // namespace

Outcome outcome_of(RewriteResult result) {
  switch (result) {
    case RewriteResult::replaced:
      return Outcome::done;
    case RewriteResult::no_target:
      return Outcome::fatal;
    default:
      return Outcome::failed;
  }
}

ScanResult scan(Host& host, Console& console, const std::string& target,
                Scan& scan) {
  std::unique_ptr<HostFile> source;
  if (int err = host.open_read(target, &source)) {
    filename_report(console, "Unable to open text file.", err, target);
    return ScanResult::no_target;
  }
  TextReader in(*source);
  in.take_utf8_mark();
  bool found = scan.run(in);
  source->close();  // only read: its data are all in
  if (!found && in.error() != 0) {
    filename_report(console, "Unable to read text file.", in.error(), target);
    return ScanResult::read_error;
  }
  return found ? ScanResult::found : ScanResult::not_found;
}

namespace {

RewriteResult rewrite_through(Host& host, Console& console,
                              const std::string& target, Pass& pass,
                              bool quiet) {
  std::unique_ptr<HostFile> source;
  if (int err = host.open_read(target, &source)) {
    if (quiet) return RewriteResult::given_up;
    filename_report(console, "Unable to open text file.", err, target);
    return RewriteResult::no_target;
  }
  const std::string temp_at = host.temp_path(target);
  // A "temp.ffp" that was there before a rewrite that gives way keeps its
  // name after a failed rename (a "TEMP.FFP" in capitals stays so), as the
  // rewrites one by one that follow would find it; one the rewrite made
  // is removed again.
  PathInfo before;
  bool temp_was_there = quiet && host.inspect(temp_at, &before) == 0 &&
                        before.kind != PathInfo::missing;
  ReplaceRules rules;
  rules.mode = WriteMode::locked_temp;
  rules.link = LinkAtPlace::followed;
  rules.keep_after_failed_rename = !quiet || temp_was_there;
  FileReplacement temp(host, temp_at, rules);
  if (int err = temp.open(source->stat())) {
    source->close();
    if (quiet) return RewriteResult::given_up;
    if (err == same_file_error)
      filename_report(console, "Unable to open temp file.",
                      "temp.ffp is the file being edited", temp_name);
    else
      filename_report(console, "Unable to open temp file.", err, temp_name);
    return RewriteResult::no_temp;
  }

  TextReader in(*source);
  TextWriter out(temp.file());
  // A target's UTF-8 mark stays first, outside the lines the pass sees.
  if (pass.writes_text() && in.take_utf8_mark()) out.write_utf8_mark();
  pass.run(in, out);
  if (pass.given_up()) {
    source->close();
    temp.abandon();
    return RewriteResult::given_up;
  }

  int write_err = out.flush();
  int read_err = in.error();
  source->close();
  // A read error ends the rewrite before "temp.ffp" goes anywhere.
  if (read_err != 0) {
    temp.abandon();
    if (quiet) return RewriteResult::given_up;
    filename_report(console, "Unable to read text file.", read_err, target);
    return RewriteResult::io_error;
  }
  int err = temp.commit(target, write_err);
  switch (temp.failed_step()) {
    case ReplaceStep::none:
      return RewriteResult::replaced;
    case ReplaceStep::sync_dir:
      // The new text is in place; a crash could take its name back.
      filename_report(console, "Unable to write temp file.", err, temp_name);
      return RewriteResult::not_durable;
    default:
      break;
  }
  // Nothing new of a rewrite that gives way is left: the rewrites one by
  // one that follow write "temp.ffp" again, or end before it with a report
  // of their own.
  if (quiet) return RewriteResult::given_up;
  if (temp.failed_step() == ReplaceStep::write) {
    filename_report(console, "Unable to write temp file.", err, temp_name);
    return RewriteResult::io_error;
  }
  error_report(console, "Rename Error!", err);
  console.out(format("Unable to rename 'temp.ffp' to %s\n", {target}));
  return RewriteResult::rename_error;
}

}  // namespace

RewriteResult rewrite(Host& host, Console& console, const std::string& target,
                      Pass& pass) {
  return rewrite_through(host, console, target, pass, false);
}

RewriteResult try_rewrite(Host& host, Console& console,
                          const std::string& target, Pass& pass) {
  return rewrite_through(host, console, target, pass, true);
}

}  // namespace morv
