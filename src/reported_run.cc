#include "reported_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "host/win32/win32_paths.h"
#else
#include <time.h>
#endif

#include "backup.h"
#include "command_line.h"
#include "host/console.h"
#include "host/host.h"
#include "host/memory.h"
#include "host/overlay_host.h"
#include "load_job.h"
#include "messages.h"
#include "preview.h"
#include "run_job.h"
#include "run_record.h"
#include "run_report_json.h"

namespace morv {

const bool reports_built_in = true;

const char reported_options_help[] =
    " --report=FILE    write what the run or preview did to FILE, as JSON.\n"
    " --if-needed      plan the run first, under its lock, and run only\n"
    "                  when some file would change and no edit line would\n"
    "                  fail; otherwise touch nothing.\n"
    " --lock-wait=SECONDS  wait at most that long for another run to\n"
    "                  finish (0: not at all); then end with status 3.\n";

namespace {

// A console that passes everything on and keeps a copy, in order.
class KeptConsole : public ProxyConsole {
 public:
  explicit KeptConsole(Console& inner) : ProxyConsole(inner) {}
  void out(std::string_view text) override {
    kept.append(text.data(), text.size());
    inner_.out(text);
  }
  void err(std::string_view text) override {
    kept.append(text.data(), text.size());
    inner_.err(text);
  }
  std::string kept;
};

// A console that holds what is written until it is let out, or dropped.
class HeldConsole : public Console {
 public:
  void clear_screen() override {}
  void wait_key() override {}
  void out(std::string_view text) override { held_.emplace_back(false, std::string(text)); }
  void err(std::string_view text) override { held_.emplace_back(true, std::string(text)); }
  // Whether what was written ends a line (or nothing was).
  bool at_line_start() const {
    for (auto text = held_.rbegin(); text != held_.rend(); ++text)
      if (!text->second.empty()) return text->second.back() == '\n';
    return true;
  }
  void let_out(Console& to) const {
    for (const auto& text : held_) {
      if (text.first)
        to.err(text.second);
      else
        to.out(text.second);
    }
  }

 private:
  std::vector<std::pair<bool, std::string>> held_;  // (error stream, text)
};

void sleep_for_ms(long ms) {
#ifdef _WIN32
  Sleep(static_cast<DWORD>(ms));
#else
  struct timespec span = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&span, nullptr);
#endif
}

// Tries for the lock until it is had or seconds have passed, saying so
// once when it has to wait. False when the time ran out; any error but
// another run's lock is left for the run to meet.
bool try_lock(Host& host, Console& console, long seconds, bool* told) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // An image drive's lock is its image's, which the image's first use
    // takes: a look that changes nothing opens it without waiting (the
    // image's lock call waits for it, saying so itself).
    PathInfo info;
    if (host.inspect(backup_dir, &info) != image_busy_error &&
        host.lock_run(backup_dir, false) != busy_error)
      return true;
    Clock::time_point now = Clock::now();
    if (now >= end) return false;
    if (!*told) console.err("Waiting for another run of morv to finish...\n");
    *told = true;
    long left = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
    sleep_for_ms(left < 50 ? left + 1 : 50);
  }
}

// The run's lock as the run takes it, waiting at most seconds when
// seconds is 0 or more: asked for before c:\dos\backup is made (an image
// drive's first use opens the image), and again once it is there. False
// when the time ran out.
bool lock_within(Host& host, Console& console, long seconds) {
  if (seconds < 0) {
    host.make_dir(backup_dir);
    lock_run(host, console, backup_dir);
    return true;
  }
  bool told = false;
  if (!try_lock(host, console, seconds, &told)) return false;
  host.make_dir(backup_dir);  // an existing directory is fine
  return try_lock(host, console, seconds, &told);
}

int write_file(const std::string& path, const std::string& text) {
#ifdef _WIN32
  std::FILE* file = _wfopen(widen(path, path_code_page()).c_str(), L"wb");
#else
  std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
  if (!file) return errno;
  int err = std::fwrite(text.data(), 1, text.size(), file) == text.size() ? 0 : errno;
  if (std::fclose(file) != 0 && err == 0) err = errno;
  return err == 0 ? 0 : err;
}

// The plan: the job run over an overlay, which holds every change in
// memory, its messages held back. False when the memory ran out.
struct Plan {
  Outcome outcome = Outcome::fatal;
  bool would_change = false;
  std::vector<ReportedBlock> blocks;
  HeldConsole console;
};

bool make_plan(Host& host, const std::vector<FileBlock>& blocks, Plan* plan) {
  return run_or_fail([&] {
    OverlayHost overlay(host);
    ReportWatch watch(overlay, plan->console, blocks, true);
    plan->outcome =
        run_job(watch.host(), watch.console(), blocks, watch, Rewrites::per_edit_line);
    watch.run_ended(overlay, plan->outcome);
    plan->would_change = watch.some_target_changed();
    plan->blocks = std::move(watch.blocks());
  });
}

// The preview, as --dry-run shows it, watched.
Outcome watched_preview(Host& host, Console& console, const ReportedCommand& command,
                        const std::vector<FileBlock>& blocks, RunFacts* facts) {
  auto work = [&](Host& overlay, Console& run_console, RunReport& report) {
    ReportWatch watch(overlay, run_console, blocks, true);
    TeeReport both(report, watch);
    Outcome run = run_job(watch.host(), watch.console(), blocks, both,
                          Rewrites::per_edit_line);
    watch.run_ended(overlay, run);
    facts->would_change = watch.some_target_changed();
    facts->blocks = std::move(watch.blocks());
    facts->messages = watch.messages();
    return run;
  };
  facts->planned = true;
  return preview_of(host, console, command.colour, work);
}

// The run, with the plan first where one is asked for or a report needs
// it; false in *ran where the plan found no run needed.
Outcome watched_run(Host& host, Console& console, const ReportedCommand& command,
                    const Checksum& job, const std::vector<FileBlock>& blocks,
                    RunFacts* facts) {
  // A drive the run cannot use is refused before c:\dos\backup is made.
  int unusable = 0;
  bool refused = first_unusable_drive(host, blocks, &unusable) < blocks.size();
  if (!refused && !lock_within(host, console, command.lock_wait)) {
    console.err(format("morv: another run of morv (or a program that holds its "
                       "disk image) still holds %s after %d seconds "
                       "(--lock-wait); nothing was done\n",
                       {backup_dir, std::to_string(command.lock_wait)}));
    facts->lock_timed_out = true;
    return Outcome::fatal;
  }
  Plan plan;
  facts->planned = (command.if_needed || !command.report_file.empty()) &&
                   make_plan(host, blocks, &plan);
  if (command.if_needed && !facts->planned) {
    error_report(console, "Unable to read text file.", ENOMEM);
    return Outcome::fatal;
  }
  facts->would_change = plan.would_change;
  if (command.if_needed && (!plan.would_change || plan.outcome != Outcome::done)) {
    plan.console.let_out(console);
    // Some reports end without a line feed ("Problem file: %s").
    if (!plan.console.at_line_start()) console.out("\n");
    console.out(plan.outcome != Outcome::done
                    ? "morv: the run would end with errors; nothing was run\n"
                    : "morv: no file would change; nothing was run\n");
    facts->blocks = std::move(plan.blocks);
    return plan.outcome;
  }
  facts->ran = true;
  ReportWatch watch(host, console, blocks, false);
  Outcome run = recorded_run(watch.host(), watch.console(), job, blocks, watch);
  watch.run_ended(host, run);
  facts->blocks = facts->planned ? merged_blocks(std::move(watch.blocks()), plan.blocks)
                                 : std::move(watch.blocks());
  return run;
}

}  // namespace

bool parse_lock_wait(const std::string& text, long* seconds) {
  if (text.empty() || text.size() > 5) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > 86400) return false;
  *seconds = n;
  return true;
}

int reported_main(Host& host, Console& console, const ReportedCommand& command) {
  KeptConsole kept(console);
  RunFacts facts;
  facts.command = command.preview ? "preview" : "run";
  facts.format_file = command.format_file;
  std::vector<FileBlock> blocks;
  Outcome outcome = Outcome::fatal;
  JobSum job;
  bool loaded = load_job(host, kept, command.format_file, &blocks, job.seen());
  if (loaded) {
    if (command.preview)
      outcome = watched_preview(host, kept, command, blocks, &facts);
    else
      outcome = watched_run(host, kept, command, job.sum, blocks, &facts);
  }
  int status = facts.lock_timed_out ? exit_lock_timeout : exit_status(outcome);
  if (command.report_file.empty()) return status;
  facts.exit_status = status;
  // A preview's lines are the run's, without its diffs; a run's are
  // every line after the banner but its backup reports.
  if (!command.preview || !loaded) facts.messages = kept.kept;
  for (size_t x = 0; x < facts.blocks.size() && !command.preview; ++x) {
    if (facts.blocks[x].backup.empty() || !facts.ran) continue;
    std::string report = format("\n %s has been backed up to %s\n",
                                {blocks[x].target, facts.blocks[x].backup});
    size_t at = facts.messages.find(report);
    if (at != std::string::npos) facts.messages.erase(at, report.size());
  }
  facts.blocks.resize(blocks.size());
  for (size_t x = 0; x < blocks.size(); ++x)
    facts.blocks[x].edit_lines.resize(blocks[x].edit_lines.size());
  int err = ENOMEM;
  std::string text;
  if (run_or_fail([&] { text = report_json(facts, blocks); })) err = 0;
  if (err == 0) err = write_file(command.report_file, text);
  if (err != 0) {
    error_report(console, "morv: the report could not be written", err);
    if (status == exit_ok) status = exit_failures;
  }
  return status;
}

}  // namespace morv
