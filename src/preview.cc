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
// host's name of the file a run replaces, its bytes on the disk before the
// run.
struct Target {
  std::string path;
  std::string host_path;
  std::string before;
};

// The text of a file as the edit commands read it.
bool read_text(Host& host, const std::string& path, std::string* text) {
  std::unique_ptr<HostFile> file;
  if (host.open_read(path, &file) != 0) return false;
  TextReader reader(*file);
  std::string line;
  while (reader.read_line(line)) *text += line;
  return reader.error() == 0;
}

class PreviewReport : public RunReport {
 public:
  PreviewReport(Host& real, OverlayHost& overlay)
      : real_(real), overlay_(overlay) {}

  // Every name of a file (a link and the file it names, two spellings)
  // is one target: one diff, from the disk to the end of its last block.
  void block_starts(Host&, const std::string& target) override {
    text_known_ = false;
    std::string host_path;
    if (overlay_.replaced_name(target, &host_path) != 0) return;
    for (const Target& seen : targets_)
      if (seen.host_path == host_path) return;
    std::unique_ptr<HostFile> file;
    std::string bytes;
    if (real_.open_read(target, &file) != 0 || read_all(*file, &bytes) != 0)
      return;
    targets_.push_back({target, host_path, bytes});
  }
  // No copy is made on the disk, nor a target put back: neither is
  // reported.
  void backed_up(Console&, const std::string&, const std::string&) override {}
  void restored(Console&, const std::string&, const std::string&) override {}
  // The text an edit line starts from is the one the edit line before it
  // in the block left: it is read only at the start of a block.
  void edit_line_starts(Host& host, const std::string& target) override {
    if (text_known_) return;
    text_.clear();
    text_known_ = read_text(host, target, &text_);
  }
  // An edit line that took effect and left the text as it was: most often
  // a search text that matches no line.
  void edit_line_ran(Host& host, const std::string& target,
                     Outcome outcome) override {
    std::string after;
    bool known = read_text(host, target, &after);
    if (outcome == Outcome::done && known && text_known_ && after == text_)
      ++lines_without_change_;
    text_.swap(after);
    text_known_ = known;
  }

  const std::vector<Target>& targets() const { return targets_; }
  int lines_without_change() const { return lines_without_change_; }

 private:
  Host& real_;
  OverlayHost& overlay_;
  std::vector<Target> targets_;
  std::string text_;  // the target's text as the last edit line left it
  bool text_known_ = false;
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

std::string header(const char* mark, const Target& target, bool colour) {
  std::string line = mark + (" " + target.path) + "\t" + target.host_path;
  return colour ? colour_header + line + colour_end + "\n" : line + "\n";
}

void show_diff(Console& console, const Target& target, const std::string& after,
               bool colour) {
  DiffLines old_lines = diff_lines(target.before);
  DiffLines new_lines = diff_lines(after);
  if (old_lines == new_lines) {
    console.out(format("morv: only the line ends of %s change (to CR LF)\n",
                       {target.path}));
    return;
  }
  console.out(header("---", target, colour) + header("+++", target, colour) +
              unified_hunks(old_lines, new_lines, colour));
}

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A template, so that a build that previews runs only (MORV.EXE) carries
// no std::function for it.
template <class Work>
Outcome preview_in_memory(Host& host, Console& console, bool colour, Work& work) {
  OverlayHost overlay(host);
  PreviewReport report(host, overlay);
  LineWatch run_console(console);
  Outcome run = work(overlay, run_console, report);
  // Some reports end without a line feed ("Problem file: %s"): what the
  // preview adds begins a line of its own.
  if (!run_console.at_line_start()) console.out("\n");
  int changed = 0;
  for (const Target& target : report.targets()) {
    std::string after;
    bool removed = false;
    if (!overlay.held(target.host_path, &after, &removed) || removed ||
        after == target.before)
      continue;
    ++changed;
    show_diff(console, target, after, colour);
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
// file too large for it ends the preview with a read error.
template <class Work>
Outcome preview_guarded(Host& host, Console& console, bool colour, Work& work) {
  Outcome run = Outcome::fatal;
  if (!run_or_fail([&] { run = preview_in_memory(host, console, colour, work); })) {
    error_report(console, "Unable to read text file.", ENOMEM);
    return Outcome::fatal;
  }
  return run;
}

}  // namespace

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
