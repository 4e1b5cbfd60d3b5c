#include "preview.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/host.h"
#include "host/memory.h"
#include "host/overlay_host.h"
#include "messages.h"
#include "run_job.h"
#include "text_stream.h"
#include "unified_diff.h"

namespace morv {

namespace {

const char colour_header[] = "\033[1m";
const char colour_end[] = "\033[m";

// A target as the preview shows it: named as in its first block and by the
// host's name of the file a run replaces, and its bytes on the disk before
// the run where the overlay holds them (the backup copy of its first
// block), else null: they are read from the disk when it is shown.
struct Target {
  std::string path;
  std::string host_path;
  std::shared_ptr<const std::string> before;
};

// The target the preview is busy with, so that a preview that runs out of
// memory names it: a name that outlives the work (a block's target, a
// target as the preview shows it), or null.
using WorkingOn = const std::string*;

class PreviewReport : public RunReport {
 public:
  PreviewReport(OverlayHost& overlay, WorkingOn& working_on)
      : overlay_(overlay), working_on_(working_on) {}

  // Every name of a file (a link and the file it names, two spellings)
  // is one target: one diff, from the disk to the end of its last block.
  void block_starts(Host&, const std::string& target) override {
    working_on_ = &target;
    copied_from_disk_ = false;
    std::string host_path;
    if (overlay_.replaced_name(target, &host_path) != 0) return;
    for (const Target& seen : targets_)
      if (seen.host_path == host_path) return;
    std::shared_ptr<const std::string> held;
    copied_from_disk_ = !overlay_.held(host_path, &held);
    targets_.push_back({target, host_path, nullptr});
  }
  // No copy is made on the disk: none is reported. The backup copy of a
  // target's first block, when the overlay has not written the target
  // before, is its bytes on the disk.
  void backed_up(Console&, const std::string&, const std::string& backup) override {
    std::string copy;
    if (copied_from_disk_ && overlay_.replaced_name(backup, &copy) == 0)
      overlay_.held(copy, &targets_.back().before);
    copied_from_disk_ = false;
  }
  // An edit line that took effect and left the text as it was: most often
  // a search text that matches no line. The text it starts from is held
  // open, not copied: on the disk, which a preview leaves as it is, or in
  // the overlay, which keeps the bytes a file was opened with.
  void edit_line_starts(Host& host, const std::string& target) override {
    if (host.open_read(target, &before_) != 0) before_.reset();
  }
  void edit_line_ran(Host& host, const std::string& target,
                     Outcome outcome) override {
    std::unique_ptr<HostFile> after;
    if (outcome == Outcome::done && before_ &&
        host.open_read(target, &after) == 0 && same_text(*before_, *after))
      ++lines_without_change_;
    before_.reset();
  }

  const std::vector<Target>& targets() const { return targets_; }
  int lines_without_change() const { return lines_without_change_; }

 private:
  OverlayHost& overlay_;
  WorkingOn& working_on_;
  std::vector<Target> targets_;
  std::unique_ptr<HostFile> before_;  // the text the edit line starts from
  // The block is the first of its target, which is as it is on the disk.
  bool copied_from_disk_ = false;
  int lines_without_change_ = 0;
};

// The console as the run writes to it, watched for whether what it wrote
// so far ends a line.
class LineWatch : public ProxyConsole {
 public:
  explicit LineWatch(Console& console) : ProxyConsole(console) {}
  bool at_line_start() const { return at_line_start_; }
  void out(std::string_view text) override {
    if (!text.empty()) at_line_start_ = text.back() == '\n';
    inner_.out(text);
  }

 private:
  bool at_line_start_ = true;
};

void write_header(Console& console, const char* mark, const Target& target,
                  bool colour) {
  std::string line = mark + (" " + target.path) + "\t" + target.host_path;
  if (!colour) {
    console.out(line + "\n");
    return;
  }
  console.out_control(colour_header);
  console.out(line);
  console.out_control(colour_end);
  console.out("\n");
}

// The hunks, written to the console as they are made.
class OutputOf : public DiffOutput {
 public:
  explicit OutputOf(Console& console) : console_(console) {}
  void write(std::string_view text) override { console_.out(text); }
  void write_colour(std::string_view sequence) override { console_.out_control(sequence); }

 private:
  Console& console_;
};

// The line ends a text has: a rewrite always writes CR LF; an undo puts
// back the copy's own, which may be LF alone or a mix.
const char* line_ends_of(const std::string& text) {
  size_t feeds = 0, with_cr = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    ++feeds;
    if (at > 0 && text[at - 1] == '\r') ++with_cr;
  }
  if (with_cr == feeds) return "to CR LF";
  if (with_cr == 0 && text.find('\r') == std::string::npos) return "to LF";
  return "as in its copy";
}

void show_diff(Console& console, const Target& target, const std::string& before,
               const std::string& after, bool colour) {
  UnifiedDiff diff(before, after);
  if (diff.same_lines()) {
    console.out(format("morv: only the line ends of %s change (%s)\n",
                       {target.path, line_ends_of(after)}));
    return;
  }
  write_header(console, "---", target, colour);
  write_header(console, "+++", target, colour);
  OutputOf out(console);
  diff.write_hunks(colour, out);
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A template, so that a build that previews runs only (MORV.EXE) carries
// no std::function for it.
template <class Work>
Outcome preview_in_memory(Host& host, Console& console, bool colour, Work& work,
                          WorkingOn& working_on) {
  OverlayHost overlay(host);
  PreviewReport report(overlay, working_on);
  LineWatch run_console(console);
  Outcome run = work(overlay, run_console, report);
  working_on = nullptr;  // the work's own names may be gone
  // Some reports end without a line feed ("Problem file: %s"): what the
  // preview adds begins a line of its own.
  if (!run_console.at_line_start()) console.out("\n");
  int changed = 0;
  for (const Target& target : report.targets()) {
    working_on = &target.path;
    std::shared_ptr<const std::string> after;
    if (!overlay.held(target.host_path, &after) || !after) continue;
    std::string on_disk;
    const std::string* before = target.before.get();
    if (!before) {
      host.set_drive(drive_of(target.path));  // where a relative name lies
      std::unique_ptr<HostFile> file;
      if (host.open_read(target.path, &file) != 0 || read_all(*file, &on_disk) != 0)
        continue;
      before = &on_disk;
    }
    if (*after == *before) continue;
    ++changed;
    show_diff(console, target, *before, *after, colour);
  }
  console.out("morv: " + counted(changed, "file", "files") + " would change; " +
              counted(report.lines_without_change(), "edit line", "edit lines") +
              " changed nothing\n");
  if (int err = console.output_error()) {
    error_report(console, "morv: the preview could not be written", err);
    return Outcome::fatal;
  }
  return run;
}

// The preview holds whole files in memory, where a run holds one line: a
// file too large for it ends the preview with a read error that names it.
template <class Work>
Outcome preview_guarded(Host& host, Console& console, bool colour, Work& work) {
  Outcome run = Outcome::fatal;
  WorkingOn working_on = nullptr;
  if (!run_or_fail([&] {
        run = preview_in_memory(host, console, colour, work, working_on);
      })) {
    error_report(console, "Unable to read text file.", ENOMEM);
    if (working_on) console.out(format("\nFilename - %s\n", {*working_on}));
    return Outcome::fatal;
  }
  return run;
}

}  // namespace

bool same_text(HostFile& a, HostFile& b) {
  TextReader first(a), second(b);
  TextLine x, y;
  for (;;) {
    bool more = first.read_line(x);
    if (more != second.read_line(y)) return false;
    if (!more) return first.error() == 0 && second.error() == 0;
    if (x.body != y.body || x.ended != y.ended) return false;
  }
}

Outcome preview_of(Host& host, Console& console, bool colour,
                   const PreviewedWork& work) {
  return preview_guarded(host, console, colour, work);
}

Outcome preview(Host& host, Console& console, const std::vector<FileBlock>& blocks,
                bool colour) {
  // The report tells what each edit line did, so each is a rewrite of its
  // own.
  auto run = [&](Host& overlay, Console& run_console, RunReport& report) {
    return run_job(overlay, run_console, blocks, report, Rewrites::per_edit_line);
  };
  return preview_guarded(host, console, colour, run);
}

}  // namespace morv
