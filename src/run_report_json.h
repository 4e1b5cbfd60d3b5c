// The report of a run or a preview for programs (--report=FILE): what each
// block and each edit line did, as JSON. docs/format.md describes the
// file. The run tells it through ReportWatch, a RunReport with a host and a
// console beside it that watch the calls a report needs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "edit_line.h"
#include "host/console.h"
#include "host/proxy_host.h"
#include "job.h"
#include "outcome.h"
#include "run_job.h"

namespace morv {

// What one edit line did.
enum class EditResult {
  not_run,    // its block was not reached, or ended before it
  changed,    // it changed the text
  in_place,   // it found its change there already (a delete whose lines are gone)
  unmatched,  // it matched no line (no search text, no anchor)
  failed,     // it failed with a reported error
};

struct ReportedEditLine {
  EditResult result = EditResult::not_run;
  std::string messages;  // what the run wrote while it ran
};

struct ReportedBlock {
  bool reached = false;     // its drive was selected
  std::string host_path;    // the file a replace of the target replaces
  std::string drive_root;   // the host's name of the drive's root
  std::string backup;       // its backup copy's DOS path, once made
  std::string backup_host_path;
  bool replaced = false;    // a new text was renamed over the target
  bool changed = false;     // the target as the run left it is not its backup copy
  Outcome outcome = Outcome::done;
  bool one_rewrite = false;  // written once for the block: no edit line was told apart
  std::string messages;      // what the run wrote in the block outside its edit lines
  std::vector<ReportedEditLine> edit_lines;
};

// Everything a report holds.
struct RunFacts {
  const char* command = "run";  // "run" or "preview"
  std::string format_file;
  bool planned = false;       // a plan in memory came first
  bool would_change = false;  // the plan: some file would change
  bool ran = false;           // the run wrote to the disk
  bool lock_timed_out = false;
  int exit_status = 0;
  std::string messages;  // every line the program wrote after its banner, in order
  std::vector<ReportedBlock> blocks;
};

// Watches one run (or one plan, or one preview) of the job's blocks. Give
// the run host() and console() in place of the host and console, and this
// as its report (or told by one, see TeeReport).
class ReportWatch : public RunReport {
 public:
  // plan: the run goes over an overlay (a plan or a preview), where each
  // edit line's text is compared before and after it; a run on the disk
  // tells each edit line's outcome only, and its changes come from the
  // plan (merged_blocks).
  ReportWatch(Host& host, Console& console, const std::vector<FileBlock>& blocks,
              bool plan);
  ~ReportWatch() override;

  Host& host();
  Console& console();

  void block_starts(Host& host, const std::string& target) override;
  void block_passed_over() override { note_drive_selected(); }
  void backed_up(Console& console, const std::string& target,
                 const std::string& backup) override;
  void edit_line_starts(Host& host, const std::string& target) override;
  void edit_line_ran(Host& host, const std::string& target, Outcome outcome) override;

  // Once the run is over, with host the one it ran over (an overlay holds
  // what a plan wrote): whether each block's target differs from its
  // backup copy.
  void run_ended(Host& host, Outcome run);

  // Whether the run, or the plan, changed some target.
  bool some_target_changed() const;
  std::vector<ReportedBlock>& blocks() { return blocks_; }
  // Every line written, in order.
  const std::string& messages() const { return messages_; }

  // What the host and the console tell the watch: a drive selected (a
  // block begins), a file replaced, a text written.
  void note_drive_selected();
  void note_replaced(const std::string& to);
  void note_written(std::string_view text);

 private:
  class WatchedHost;
  class WatchedConsole;
  std::unique_ptr<WatchedHost> host_;
  std::unique_ptr<WatchedConsole> console_;
  const std::vector<FileBlock>& job_;
  std::vector<ReportedBlock> blocks_;
  std::string messages_;
  size_t block_ = 0;       // the block running, from 1; 0 before the first
  size_t edit_line_ = 0;   // the edit line running in it, from 1; 0 between
  size_t edit_lines_begun_ = 0;  // of the block
  bool backed_up_ = false;
  // A plan's: each edit line's text is compared before and after, from
  // this open file of the text it starts from.
  bool plan_;
  std::unique_ptr<HostFile> before_, before_scan_;
};

// Tells two reports: the run's own first (which writes what it reports),
// then the watch.
class TeeReport : public RunReport {
 public:
  TeeReport(RunReport& first, RunReport& second) : first_(first), second_(second) {}
  void block_starts(Host& host, const std::string& target) override;
  void block_passed_over() override {
    first_.block_passed_over();
    second_.block_passed_over();
  }
  void backed_up(Console& console, const std::string& target,
                 const std::string& backup) override;
  void restored(Console& console, const std::string& target,
                const std::string& backup) override;
  void edit_line_starts(Host& host, const std::string& target) override;
  void edit_line_ran(Host& host, const std::string& target, Outcome outcome) override;
  void block_ends(Host& host, const std::string& target) override;

 private:
  RunReport& first_;
  RunReport& second_;
};

// A run's blocks, told by the run itself, with each edit line's result
// taken from the plan that came before it under the same lock wherever the
// run wrote the block once and told no edit line apart.
std::vector<ReportedBlock> merged_blocks(std::vector<ReportedBlock> run,
                                         const std::vector<ReportedBlock>& plan);

// The report's text.
std::string report_json(const RunFacts& facts, const std::vector<FileBlock>& job);

}  // namespace morv
