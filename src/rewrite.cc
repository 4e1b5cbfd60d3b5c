#include "rewrite.h"

#include <memory>

#include "host/console.h"
#include "host/host.h"
#include "messages.h"
#include "text_stream.h"

namespace morv {

namespace {

const char temp_name[] = "temp.ffp";

// "temp.ffp" from its opening to its rename or removal. Its lock stays
// until the object goes, so a run waiting for it never takes up a
// half-written file nor one that is about to be renamed.
class TempFile {
 public:
  TempFile(Host& host, const std::string& path, std::unique_ptr<HostFile> file)
      : host_(host), path_(path), file_(std::move(file)) {}
  ~TempFile() {
    if (file_) abort();
  }
  HostFile& file() { return *file_; }

  // Puts "temp.ffp" in the target's place.
  int commit(const std::string& target) {
    int err = host_.replace_file(path_, target);
    file_.reset();
    return err;
  }
  // Removes "temp.ffp" while the lock is still held.
  void abort() {
    file_->close();
    host_.remove_file(path_);
    file_.reset();
  }

 private:
  Host& host_;
  const std::string path_;
  std::unique_ptr<HostFile> file_;
};

void report(Console& console, const char* message, int err,
            const std::string& file) {
  error_report(console, message, err);
  console.out(format("\nFilename - %s\n", {file}));
}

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
    report(console, "Unable to open text file.", err, target);
    return ScanResult::no_target;
  }
  TextReader in(*source);
  in.take_utf8_mark();
  bool found = scan.run(in);
  source->close();  // only read: its data are all in
  if (!found && in.error() != 0) {
    report(console, "Unable to read text file.", in.error(), target);
    return ScanResult::read_error;
  }
  return found ? ScanResult::found : ScanResult::not_found;
}

namespace {

RewriteResult rewrite_through(Host& host, Console& console,
                              const std::string& target, Pass& pass,
                              bool quiet) {
  std::unique_ptr<HostFile> source, temp_file;
  if (int err = host.open_read(target, &source)) {
    if (quiet) return RewriteResult::given_up;
    report(console, "Unable to open text file.", err, target);
    return RewriteResult::no_target;
  }
  const std::string temp_at = host.temp_path(target);
  // A "temp.ffp" that was there before a rewrite that gives way keeps its
  // name (a "TEMP.FFP" in capitals stays so), as the rewrites one by one
  // that follow would find it; one the rewrite made is removed again.
  PathInfo before;
  bool temp_was_there = quiet && host.inspect(temp_at, &before) == 0 &&
                        before.kind != PathInfo::missing;
  int err = host.open_write(temp_at, source->stat(), WriteMode::locked_temp,
                            &temp_file);
  if (err != 0) {
    source->close();
    if (quiet) return RewriteResult::given_up;
    if (err == same_file_error)
      error_report(console, "Unable to open temp file.",
                   "temp.ffp is the file being edited");
    else
      error_report(console, "Unable to open temp file.", err);
    console.out(format("\nFilename - %s\n", {temp_name}));
    return RewriteResult::no_temp;
  }
  TempFile temp(host, temp_at, std::move(temp_file));

  TextReader in(*source);
  TextWriter out(temp.file());
  // A target's UTF-8 mark stays first, outside the lines the pass sees.
  if (pass.writes_text() && in.take_utf8_mark()) out.write_utf8_mark();
  pass.run(in, out);
  if (pass.given_up()) {
    source->close();
    temp.abort();
    return RewriteResult::given_up;
  }

  int write_err = out.flush();
  if (write_err == 0) write_err = temp.file().sync();
  if (write_err == 0) write_err = temp.file().close();
  int read_err = in.error();
  source->close();
  if (read_err != 0 || write_err != 0) {
    temp.abort();
    if (quiet) return RewriteResult::given_up;
    if (read_err != 0)
      report(console, "Unable to read text file.", read_err, target);
    else
      report(console, "Unable to write temp file.", write_err, temp_name);
    return RewriteResult::io_error;
  }

  if ((err = temp.commit(target)) != 0) {
    // Nothing new of a rewrite that gives way is left: the rewrites one by
    // one that follow write "temp.ffp" again, or end before it with a
    // report of their own.
    if (quiet) {
      if (!temp_was_there) host.remove_file(temp_at);
      return RewriteResult::given_up;
    }
    error_report(console, "Rename Error!", err);
    console.out(format("Unable to rename 'temp.ffp' to %s\n", {target}));
    return RewriteResult::rename_error;
  }
  // The new text is in place; a crash must not take its name back.
  if ((err = host.sync_dir(target)) != 0) {
    report(console, "Unable to write temp file.", err, temp_name);
    return RewriteResult::not_durable;
  }
  return RewriteResult::replaced;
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
