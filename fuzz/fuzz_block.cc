// Fuzzes the two ways a block of edit lines can run: written once (the
// chain of block_rewrite, which gives way to the edit lines one by one when
// it cannot finish), and line by line, each edit line its own rewrite. The
// input and the drive are those of run_input.h; the job's first block runs
// on its target, no backup copy made, both ways on drives of their own.
//
// The last two input bytes pick a fault: a kind of host call, on any file,
// on "temp.ffp" or on the target, failing once (its nth call, n from 1 to
// 4) or from its first call on, for good. Without the fault, and with it,
// both ways must leave the same files (every byte, every bit, "temp.ffp"
// included) and write the same messages, with these differences by design:
// - a block that cannot finish leaves no trace (checked at once: the files
//   as they were, nothing said) and gives way to its edit lines, which
//   then meet a fault that fails once where its count has got to: used up,
//   or later than it would have come without the block's attempt;
// - a fault that fails once may come later than the block's calls and so
//   never meet it;
// - a lasting failure to sync the target's directory, met after the new
//   text is in place, is reported once by the block and once per rewrite
//   by the edit lines;
// - under lasting write failures (a full disk) a block whose last text is
//   empty writes nothing and ends well, where the edit lines before its
//   last, which had text to write, each report their failure (the files
//   end the same).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "block_rewrite.h"
#include "edit_line.h"
#include "host/host.h"
#include "job.h"
#include "load_job.h"
#include "messages.h"
#include "run_input.h"
#include "run_job.h"
#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/fault_host.h"

namespace {

using morv::FakeConsole;
using morv::FakeHost;
using morv::FaultHost;
using morv::Outcome;
using fuzz::require;

enum class Way { block, lines };

struct Fault {
  FaultHost::Call call;
  std::string file;  // empty: any
  int nth;
  bool lasting;
};

Fault fault_of(unsigned pick, const std::string& target) {
  Fault fault;
  fault.call = static_cast<FaultHost::Call>(pick % FaultHost::kinds);
  pick /= FaultHost::kinds;
  fault.lasting = pick % 2 != 0;
  pick /= 2;
  const std::string files[] = {"", "temp.ffp", target};
  fault.file = files[pick % 3];
  pick /= 3;
  fault.nth = fault.lasting ? 1 : 1 + static_cast<int>(pick % 4);
  return fault;
}

struct Ending {
  Outcome outcome = Outcome::done;
  std::string out, err, files;
  // Whether the block gave way to its edit lines, and how many calls the
  // fault counts its attempt made.
  bool gave_way = false;
  int attempt_calls = 0;

  bool operator==(const Ending& other) const {
    return outcome == other.outcome && out == other.out && err == other.err &&
           files == other.files;
  }
};

// The listing of the drive, without "temp.ffp" when temp_stays.
std::string files_but_temp(const FakeHost& fake, bool temp_stays) {
  std::string files = fake.listing();
  const std::string temp = "C:\\TEMP.FFP";
  if (!temp_stays || !fake.exists(temp)) return files;
  std::string entry =
      temp + " " + std::to_string(fake.mode(temp)) + " " + fake.contents(temp) + "\n";
  return files.erase(files.find(entry), entry.size());
}

// The calls in log that the fault counts.
int counted(const Fault& fault, const std::vector<std::string>& log) {
  std::string kind = std::string(FaultHost::name(fault.call)) + " ";
  int n = 0;
  for (const std::string& line : log)
    n += line.compare(0, kind.size(), kind) == 0 &&
         (fault.file.empty() || line.substr(kind.size()) == fault.file);
  return n;
}

Ending run(const fuzz::Input& in, const std::string& target,
           const std::vector<morv::EditLine>& edits, Way way, const Fault* fault) {
  FakeHost fake;
  FakeConsole console;
  fuzz::set_up(fake, in);
  FaultHost host(fake);
  if (fault) {
    int err = FaultHost::fitting_error(fault->call);
    if (fault->lasting)
      host.fail_from(fault->call, fault->file, fault->nth, err);
    else
      host.fail_on(fault->call, fault->file, fault->nth, err);
  }
  morv::RunReport report;
  Ending end;
  bool written_once = false;
  if (way == Way::block) {
    // Where "temp.ffp" cannot be removed it stays, unreported, as after
    // any rewrite that fails; the next rewrite takes it up. After a failed
    // rename it stays for the edit lines to take up by the name it has.
    std::string before[] = {files_but_temp(fake, false), files_but_temp(fake, true)};
    written_once = morv::rewrite_block(host, console, target, edits, &end.outcome);
    end.gave_way = !written_once;
    end.attempt_calls = fault ? counted(*fault, host.log()) : 0;
    bool renamed = false;
    for (const std::string& line : host.log()) renamed |= line.rfind("rename ", 0) == 0;
    bool temp_stays = renamed || (fault && fault->call == FaultHost::remove);
    if (end.gave_way)
      require(files_but_temp(fake, temp_stays) == before[temp_stays] &&
                  console.stdout_text.empty() &&
                  console.stderr_text.empty(),
              "a block that gave way left a trace");
  }
  if (!written_once)
    end.outcome = morv::run_edit_lines(host, console, target, edits, report);
  end.out = console.stdout_text;
  end.err = console.stderr_text;
  end.files = fake.listing();
  return end;
}

void remove_all(std::string& text, const std::string& part) {
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

// Equal once every copy of the report "Unable to write temp file." with the
// system text of call's failure is taken out of both, whatever the
// outcomes.
bool equal_but_reports(Ending block, Ending lines, FaultHost::Call call) {
  const std::string err = "Unable to write temp file.: " +
                          morv::error_text(FaultHost::fitting_error(call)) + "\n";
  const std::string out = "\nFilename - temp.ffp\n";
  for (Ending* end : {&block, &lines}) {
    remove_all(end->err, err);
    remove_all(end->out, out);
  }
  return block.out == lines.out && block.err == lines.err && block.files == lines.files;
}

// The differences a lasting fault makes by design, when the block was
// written once.
bool lasting_difference(const Fault& fault, const Ending& block, const Ending& lines) {
  // A failure to sync the directory, met once the new text is in place:
  // the block meets it once, the edit lines once per rewrite.
  if (fault.call == FaultHost::syncdir)
    return block.outcome == lines.outcome && block.attempt_calls > 0 &&
           equal_but_reports(block, lines, fault.call);
  // Writes that fail (a full disk): the block writes only its last text,
  // and when that is empty it writes nothing and so meets no failure,
  // where the edit lines before its last had text to write and failed.
  if (fault.call == FaultHost::write)
    return block.outcome == Outcome::done && block.attempt_calls == 0 &&
           equal_but_reports(block, lines, fault.call);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in = fuzz::split_input(data, size);
  FakeHost loader;
  FakeConsole loader_console;
  fuzz::set_up(loader, in);
  std::vector<morv::FileBlock> blocks;
  if (!morv::load_job(loader, loader_console, fuzz::format_name, &blocks)) return 0;
  const std::string& target = blocks[0].target;
  const std::vector<morv::EditLine>& edits = blocks[0].edit_lines;

  Ending clean = run(in, target, edits, Way::lines, nullptr);
  require(run(in, target, edits, Way::block, nullptr) == clean,
          "the block and its edit lines end otherwise");

  Fault fault = fault_of(in.pick, target);
  Ending block = run(in, target, edits, Way::block, &fault);
  Ending lines = run(in, target, edits, Way::lines, &fault);
  if (block == lines) return 0;
  if (fault.lasting) {
    require(!block.gave_way && lasting_difference(fault, block, lines),
            "under a lasting fault the block and its edit lines end otherwise");
  } else if (block.gave_way) {
    Fault rest = fault;
    rest.nth -= block.attempt_calls;
    require(block == (rest.nth > 0 ? run(in, target, edits, Way::lines, &rest) : clean),
            "the edit lines after a block that gave way end otherwise");
  } else {
    require(block == clean, "under a fault the block and its edit lines end otherwise");
  }
  return 0;
}
