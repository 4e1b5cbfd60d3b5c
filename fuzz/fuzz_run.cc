// Fuzzes a whole run on the in-memory host. The input and the drive are
// those of run_input.h.
//
// The run is made twice: once as it is, once with one host call failing
// (the k-th fallible call, k taken from the last two input bytes). Both
// runs must keep the promises of the program:
// - the exit status is 0, 1 or 2; status 0 writes nothing to the error
//   stream, status 2 always reports an error, status 1 always says why;
// - a target is never missing afterwards, a read-only one is never
//   changed, a replaced one is text with CR LF line ends, and "temp.ffp"
//   is left only after a "Rename Error!";
// - a backup copy, when it is reported, is its target byte for byte, and
//   the target's original bytes when no earlier block has replaced it;
// - when the failed call ends the run, each target is as the clean run had
//   it at some point (nothing is undone, nothing half done);
// - a run that had a call fail ends with status 1 or 2, unless the call
//   was the close of a file opened for reading, which changes nothing, or
//   the run took another way and ended exactly as the clean run did.
// The preview of the job (--dry-run) changes nothing at all, and ends with
// the clean run's status and error reports.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run_input.h"
#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/fault_host.h"
#include "host/console.h"
#include "host/host.h"
#include "host/proxy_host.h"
#include "job.h"
#include "load_job.h"
#include "command_line.h"

namespace {

using morv::Console;
using morv::FakeConsole;
using morv::FakeHost;
using morv::FaultHost;
using morv::Host;

using fuzz::Input;
using fuzz::read_only_target;
using fuzz::require;
using fuzz::set_up;
using fuzz::target_count;
using fuzz::target_names;

const char backed_up[] = " has been backed up to ";

int target_index(const FakeHost& fake, const std::string& path) {
  std::string key = fake.key(path);
  for (int i = 0; i < target_count; ++i)
    if (key == target_names[i]) return i;
  return -1;
}

// What a text stream writes: a carriage return only before a line feed,
// each line feed after one, and no Ctrl-Z (the reader stopped at it).
bool is_written_text(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\x1a') return false;
    if (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
    if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}

// Passes every call of the host and the console on, watches the backup
// reports as they are written and keeps every state each target has been
// in.
class Watcher : public morv::ProxyHost, public morv::ProxyConsole {
 public:
  Watcher(Host& inner, Console& console, FakeHost& fake, const Input& in)
      : ProxyHost(inner), ProxyConsole(console), fake_(fake), original_(in.target) {
    for (int i = 0; i < target_count; ++i) {
      replaced_[i] = false;
      if (in.has_target) states_[i].insert(in.target);
    }
  }

  std::set<std::string> states_[target_count];

  int replace_file(const std::string& from, const std::string& to,
                   morv::LinkAtPlace link) override {
    int err = ProxyHost::inner_.replace_file(from, to, link);
    if (err == 0) {
      int i = target_index(fake_, to);
      if (i >= 0) {
        replaced_[i] = true;
        require(is_written_text(fake_.contents(target_names[i])),
                "a replaced target is not text as the program writes it");
      }
      for (int t = 0; t < target_count; ++t)
        if (fake_.exists(target_names[t]))
          states_[t].insert(fake_.contents(target_names[t]));
    }
    return err;
  }
  void out(std::string_view text) override {
    check_backup_report(text);
    ProxyConsole::inner_.out(text);
  }

 private:
  // "\n %s has been backed up to %s\n": written right after the copy.
  void check_backup_report(std::string_view text) {
    if (text.size() < 3 || text.substr(0, 2) != "\n " || text.back() != '\n')
      return;
    size_t at = text.rfind(backed_up);
    if (at == std::string_view::npos) return;
    std::string target(text.substr(2, at - 2));
    size_t from = at + std::strlen(backed_up);
    std::string backup(text.substr(from, text.size() - 1 - from));
    require(fake_.exists(target) && fake_.exists(backup),
            "a reported backup copy or its target does not exist");
    require(fake_.contents(backup) == fake_.contents(target),
            "a backup copy is not its target byte for byte");
    int i = target_index(fake_, target);
    if (i >= 0 && !replaced_[i])
      require(fake_.contents(backup) == original_,
              "a backup copy is not the target's original bytes");
  }

  FakeHost& fake_;
  std::string original_;
  bool replaced_[target_count];
};

struct Run {
  int status = 0;
  std::string out, err;
};

const std::vector<std::string> args = {fuzz::format_name};

// What every run writes first.
const std::string& banner() {
  static const std::string text = [] {
    FakeHost fake;
    FakeConsole console;
    morv::morv_main(fake, console, {"--version"});
    return console.stdout_text;
  }();
  return text;
}

void check_run(const Run& run, const FakeHost& fake, const Input& in) {
  require(run.status == morv::exit_ok || run.status == morv::exit_fatal ||
              run.status == morv::exit_failures,
          "exit status not 0, 1 or 2");
  if (run.status == morv::exit_ok)
    require(run.err.empty(), "status 0 with an error report");
  if (run.status == morv::exit_failures)
    require(!run.err.empty(), "status 2 without an error report");
  if (run.status == morv::exit_fatal)
    require(!run.err.empty() || run.out.size() > banner().size(),
            "status 1 without a message");
  if (in.has_target) {
    for (const char* name : target_names)
      require(fake.exists(name), "a target is missing after the run");
    require(fake.contents(target_names[read_only_target]) == in.target &&
                fake.mode(target_names[read_only_target]) == 0444,
            "a read-only target was changed");
  }
  if (fake.exists("C:\\TEMP.FFP"))
    require(run.err.find("Rename Error!") != std::string::npos,
            "temp.ffp left without a rename error");
}

// The kind of a logged call: the word before the first blank.
FaultHost::Call kind_of(const std::string& logged) {
  std::string word = logged.substr(0, logged.find(' '));
  for (int c = 0; c < FaultHost::kinds; ++c) {
    auto call = static_cast<FaultHost::Call>(c);
    if (word == FaultHost::name(call)) return call;
  }
  require(false, "unknown call kind in the fault log");
  return FaultHost::kinds;
}

// The failures a run may pass over with status 0, the same rule as the
// fault sweep's: a failed close of a file it only reads (the format file or
// a target: its data are all in by then), a failed creation of the backup
// directory (it may exist already), or a lock the file system cannot give
// (the run goes on without it).
bool ignored_on_purpose(const std::string& logged, const Input& in) {
  if (logged.compare(0, 6, "mkdir ") == 0 || logged.compare(0, 5, "lock ") == 0)
    return true;
  const std::string close = "close ";
  if (logged.compare(0, close.size(), close) != 0) return false;
  std::string what = logged.substr(close.size());
  if (what == args[0]) return true;
  FakeHost fake;
  set_up(fake, in);
  FakeConsole console;
  std::vector<morv::FileBlock> blocks;
  if (!morv::load_job(fake, console, args[0], &blocks)) return false;
  for (const morv::FileBlock& block : blocks)
    if (what == block.target) return true;
  return false;
}

// A failure may also pass unreported when the run took another way that
// reports failures (a block written once gives way to its edit lines one
// by one) and so ended exactly as the clean run did.
bool same_end(const Run& clean, const FakeHost& clean_host, const Run& failed,
              const FakeHost& failed_host) {
  if (clean.out != failed.out || clean.err != failed.err) return false;
  for (const char* name : target_names)
    if (clean_host.exists(name) != failed_host.exists(name) ||
        clean_host.contents(name) != failed_host.contents(name))
      return false;
  return clean_host.exists("C:\\TEMP.FFP") == failed_host.exists("C:\\TEMP.FFP");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in = fuzz::split_input(data, size);

  // The clean run, its calls counted.
  FakeHost fake;
  set_up(fake, in);
  FaultHost counter(fake);
  FakeConsole console;
  Watcher clean_watch(counter, console, fake, in);
  Run clean;
  clean.status = morv::morv_main(clean_watch, clean_watch, args);
  clean.out = console.stdout_text;
  clean.err = console.stderr_text;
  check_run(clean, fake, in);

  FakeHost preview, untouched;
  set_up(preview, in);
  set_up(untouched, in);
  FakeConsole preview_console;
  int preview_status =
      morv::morv_main(preview, preview_console, {"--dry-run", args[0]});
  require(preview.listing() == untouched.listing(), "the preview changed a file");
  require(preview_status == clean.status, "the preview ends otherwise than the run");
  require(preview_console.stderr_text == clean.err, "the preview reports otherwise than the run");
  if (counter.total() == 0) return 0;

  // The same run with the k-th fallible call failing.
  int k = 1 + static_cast<int>(in.pick % static_cast<unsigned>(counter.total()));
  const std::string& logged = counter.log()[static_cast<size_t>(k - 1)];
  FakeHost faulty;
  set_up(faulty, in);
  FaultHost fault(faulty);
  fault.fail_call(k, FaultHost::fitting_error(kind_of(logged)));
  FakeConsole faulty_console;
  Watcher fault_watch(fault, faulty_console, faulty, in);
  Run failed;
  failed.status = morv::morv_main(fault_watch, fault_watch, args);
  failed.out = faulty_console.stdout_text;
  failed.err = faulty_console.stderr_text;
  require(fault.total() >= k, "the run with a fault made fewer calls");
  require(fault.log()[static_cast<size_t>(k - 1)] == logged,
          "the run with a fault took another road before the fault");
  check_run(failed, faulty, in);
  if (failed.status == morv::exit_ok)
    require(ignored_on_purpose(logged, in) || same_end(clean, fake, failed, faulty),
            "a failed call went unnoticed");
  // A run that ends at the failed call (or one call later, as the loader
  // still closes the format file) has had no time to go another way than
  // the clean run: each target is as the clean run had it at that point.
  bool ended_by_fault = fault.total() <= k + 1;
  if (ended_by_fault && in.has_target)
    for (int t = 0; t < target_count; ++t)
      require(clean_watch.states_[t].count(faulty.contents(target_names[t])) != 0,
              "after the fault a target is in a state the run never made");
  return 0;
}
