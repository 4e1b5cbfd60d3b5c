// The power-cut sweep: the fault sweep's reference runs on the in-memory
// host, with the power cut before every fallible host call and once more
// after the run ends. A cut keeps only what was synced: the disk it leaves
// is any one the host's model allows (writes since a file's last sync lost
// or torn, names changed in a directory since its last sync taken back),
// and every one of them is checked:
// - every target exists and holds the text it held before its last rename
//   or after it; the text before is allowed only until the call after that
//   rename (the sync of its directory): once the run goes on, a rename is
//   never taken back, and once it has ended nothing is;
// - every backup copy is the copy the run found there (or missing, as it
//   was) or the exact new one;
// - a target that holds text written by its block, or by a later one, has
//   that block's backup copy exact: a backup is on the disk before its
//   target changes; after the run every copy it made is exact.
// A kill of the process keeps what the operating system has cached; only
// a model like this one tests the order of the syncs.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/fault_host.h"

namespace {

using morv::FakeHost;
using morv::FaultHost;

struct File {
  std::string path;
  std::string bytes;
  unsigned mode = 0644;
};

struct Reference {
  const char* name;
  std::string format;
  std::vector<File> files;
};

const std::string autoexec =
    "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS;C:\\WINDOWS\r\nLH MOUSE.COM\r\n"
    "SET TEMP=C:\\TEMP\r\n";
const std::string config =
    "FILES=20\nBUFFERS=15\nDEVICE=C:\\DOS\\HIMEM.SYS\nDOS=HIGH\n";

std::string big_file() {
  std::string text;
  char line[80];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(line, sizeof line,
                  "line %05d of a larger file, with some text on it\r\n", i);
    text += line;
  }
  return text;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// The fault sweep's reference runs (tests/fault_sweep.py), but the one that
// starts below a drive's root (every drive's current directory is its root
// here), and one that takes up a "temp.ffp" left by an earlier run.
// "C:\DOS" always exists; "C:\DOS\BACKUP" only where a file is in it.
std::vector<Reference> references() {
  const File autoexec_bat{"C:\\AUTOEXEC.BAT", autoexec};
  const File config_sys{"C:\\CONFIG.SYS", config};
  const File big{"D:\\DATA\\BIG.TXT", big_file()};
  const std::vector<File> earlier = {
      {"C:\\DOS\\BACKUP\\BACKUP0", "an earlier run's backup0\r\n"},
      {"C:\\DOS\\BACKUP\\BACKUP1", repeated("an earlier run's backup1\r\n", 40)},
      {"C:\\DOS\\BACKUP\\BACKUP1.$$$", "an earlier run's backup1, half wri"}};
  std::vector<File> with_earlier = earlier;
  with_earlier.push_back(autoexec_bat);
  with_earlier.push_back(big);
  return {
      {"delete", "~c:\\autoexec.bat~\nlh mouse.com ^\n#end\n", {autoexec_bat}},
      {"replace and partial",
       "~c:\\autoexec.bat~\nprompt $p$g ^ prompt $p$g$_\n@@path ^ path c:\\dos\n#end\n",
       {autoexec_bat}},
      {"replace or insert, second pass",
       "~c:\\config.sys~\nlastdrive=z ^ lastdrive=z ^ files=20\n#end\n", {config_sys}},
      {"replace or append", "~c:\\config.sys~\nstacks=9,256 ^ stacks=9,256 ^ @\n#end\n",
       {config_sys}},
      {"insert after", "~c:\\autoexec.bat~\n^ set tmp=c:\\temp ^ set temp=c:\\temp\n#end\n",
       {autoexec_bat}},
      {"several blocks, one target twice",
       "~c:\\autoexec.bat~\nlh mouse.com ^\n~c:\\config.sys~\nfiles=20 ^ files=40\n"
       "~c:\\autoexec.bat~\n^ rem done ^ @echo off\n#end\n",
       {autoexec_bat, config_sys}},
      {"second drive",
       "~c:\\config.sys~\ndos=high ^ dos=high,umb\n~d:\\data\\big.txt~\nline 00007 ^\n"
       "@@line 0001 ^ changed\n#end\n",
       {config_sys, big}},
      {"every kind in one block",
       "~c:\\autoexec.bat~\n# a comment\nlh mouse.com ^\necho on ^ echo off ^ @\n"
       "@@set temp ^ set temp=d:\\tmp\n^ rem path set ^ path c:\\dos;c:\\windows\n"
       "missing ^ found ^ prompt $p$g\nnone ^ here\n#end\n",
       {autoexec_bat}},
      {"read-only target",
       "~c:\\config.sys~\nfiles=20 ^\n~c:\\autoexec.bat~\nlh mouse.com ^\n#end\n",
       {{"C:\\CONFIG.SYS", config, 0444}, autoexec_bat}},
      {"stale temp.ffp of an earlier run", "~c:\\autoexec.bat~\nlh mouse.com ^\n#end\n",
       {autoexec_bat, {"C:\\TEMP.FFP", "half a text an earlier run was wri"}}},
      {"backup copies of an earlier run",
       "~c:\\autoexec.bat~\nlh mouse.com ^\n~d:\\data\\big.txt~\nline 00007 ^\n#end\n",
       with_earlier},
  };
}

void set_up(FakeHost& fake, const Reference& ref) {
  fake.add_dir("C:\\DOS");
  for (const File& file : ref.files) {
    if (file.path[0] != 'C') fake.add_drive(file.path[0]);
    for (size_t slash = file.path.find('\\', 3); slash != std::string::npos;
         slash = file.path.find('\\', slash + 1))
      if (!fake.exists(file.path.substr(0, slash)))
        fake.add_dir(file.path.substr(0, slash));
    fake.add_file(file.path, file.bytes, file.mode);
  }
  fake.add_format("job.fmt", ref.format);
}

const std::string temp_key = "C:\\TEMP.FFP";
// The record a run keeps beside its backups: never torn, whatever is cut.
const std::string record_key = "C:\\DOS\\BACKUP\\BACKUP.LST";

bool is_backup(const std::string& key) {
  return key.compare(0, 14, "C:\\DOS\\BACKUP\\") == 0;
}

// The targets of the blocks, in order, as the host files them.
std::vector<std::string> block_targets(const FakeHost& fake, const std::string& format) {
  std::vector<std::string> targets;
  for (size_t at = 0; (at = format.find('~', at)) != std::string::npos;) {
    size_t end = format.find('~', at + 1);
    targets.push_back(fake.key(format.substr(at + 1, end - at - 1)));
    at = format.find('\n', end);
  }
  return targets;
}

// What the clean run did: each file's texts in order with the call that
// renamed each into place, and for each block how many renames of its
// target came before its backup copy.
struct History {
  struct State {
    int renamed_at;  // 0 for the file as the run found it
    std::string bytes;
  };
  std::map<std::string, std::vector<State>> files;
  std::map<std::string, std::string> backups;  // each block's new copy
  std::string record;                          // the run's record
  std::vector<size_t> renames_before_backup;
};

// Passes every call on and notes what History needs.
class Recorder : public morv::ProxyHost {
 public:
  // counter is passed on as a Host: given as itself, it would make a copy
  // of it, which forwards to its inner host.
  Recorder(FaultHost& counter, FakeHost& fake, const std::vector<std::string>& targets,
           History& history)
      : ProxyHost(static_cast<morv::Host&>(counter)),
        counter_(counter),
        fake_(fake),
        targets_(targets),
        history_(history) {}

  int replace_file(const std::string& from, const std::string& to,
                   morv::LinkAtPlace link) override {
    int err = inner_.replace_file(from, to, link);
    if (err != 0) return err;
    std::string key = fake_.key(to);
    if (key == record_key) return 0;
    std::vector<size_t>& before = history_.renames_before_backup;
    if (is_backup(key))
      before.push_back(history_.files[targets_[before.size()]].size() - 1);
    else
      history_.files[key].push_back({counter_.total(), fake_.contents(to)});
    return 0;
  }

 private:
  FaultHost& counter_;
  FakeHost& fake_;
  const std::vector<std::string>& targets_;
  History& history_;
};

class Sweep {
 public:
  explicit Sweep(const Reference& ref) : ref_(ref) {}

  void run();
  size_t calls = 0, disks = 0;
  std::vector<std::string> problems;

 private:
  void record();
  void check_cut(const FakeHost& fake, int k, bool ended);
  void check_disk(const FakeHost& image, int k, bool ended);
  void problem(int k, const std::string& what);

  const Reference& ref_;
  History history_;
  std::vector<std::string> targets_;
  std::map<std::string, std::string> earlier_;  // the backups found
};

void Sweep::problem(int k, const std::string& what) {
  if (problems.size() < 10)
    problems.push_back("cut before call " + std::to_string(k) + ": " + what);
}

void Sweep::record() {
  FakeHost fake;
  set_up(fake, ref_);
  targets_ = block_targets(fake, ref_.format);
  for (const File& file : ref_.files) {
    std::string key = fake.key(file.path);
    if (is_backup(key))
      earlier_[key] = file.bytes;
    else if (key != temp_key)  // taken up by the first rewrite
      history_.files[key].push_back({0, file.bytes});
  }
  FaultHost counter(fake);
  Recorder recorder(counter, fake, targets_, history_);
  morv::FakeConsole console;
  morv::morv_main(recorder, console, {"job.fmt"});
  calls = static_cast<size_t>(counter.total());
  for (size_t n = 0; n < targets_.size(); ++n) {
    std::string backup = "C:\\DOS\\BACKUP\\BACKUP" + std::to_string(n);
    if (fake.exists(backup)) history_.backups[backup] = fake.contents(backup);
  }
  if (fake.exists(record_key)) history_.record = fake.contents(record_key);
}

void Sweep::check_disk(const FakeHost& image, int k, bool ended) {
  if (image.exists(record_key) && image.contents(record_key) != history_.record)
    problem(k, record_key + " is not the run's whole record");
  // Which of its texts each file holds.
  std::map<std::string, size_t> holds;
  for (const auto& [key, states] : history_.files) {
    size_t j = 0;
    while (j + 1 < states.size() && states[j + 1].renamed_at < k) ++j;
    size_t oldest = j > 0 && k <= states[j].renamed_at + 1 && !ended ? j - 1 : j;
    if (!image.exists(key)) {
      problem(k, key + " is missing");
      continue;
    }
    std::string bytes = image.contents(key);
    size_t i = oldest;
    while (i <= j && states[i].bytes != bytes) ++i;
    if (i > j)
      problem(k, key + " holds a text the run had not left there (" +
                     std::to_string(bytes.size()) + " bytes)");
    holds[key] = i;
  }
  for (size_t n = 0; n < targets_.size(); ++n) {
    std::string backup = "C:\\DOS\\BACKUP\\BACKUP" + std::to_string(n);
    auto earlier = earlier_.find(backup);
    auto made = history_.backups.find(backup);
    bool exact = made != history_.backups.end() && image.exists(backup) &&
                 image.contents(backup) == made->second;
    bool as_found = earlier == earlier_.end() ? !image.exists(backup)
                                              : image.exists(backup) &&
                                                    image.contents(backup) == earlier->second;
    if (!exact && !as_found)
      problem(k, backup + " is neither the copy found nor the exact new one");
    if (!exact && ended && made != history_.backups.end())
      problem(k, backup + " is lost after the run ended");
    auto held = holds.find(targets_[n]);
    if (!exact && n < history_.renames_before_backup.size() && held != holds.end() &&
        held->second > history_.renames_before_backup[n])
      problem(k, targets_[n] + " has changed but " + backup + " is not its copy");
  }
}

void Sweep::check_cut(const FakeHost& fake, int k, bool ended) {
  size_t ways = fake.power_cuts();
  for (size_t way = 0; way < ways; ++way) {
    FakeHost image;
    fake.power_cut(way, &image);
    check_disk(image, k, ended);
  }
  disks += ways;
}

void Sweep::run() {
  record();
  FakeHost fake;
  set_up(fake, ref_);
  FaultHost cutter(fake);
  cutter.watch([&](int k, const std::string&) { check_cut(fake, k, false); });
  morv::FakeConsole console;
  morv::morv_main(cutter, console, {"job.fmt"});
  if (static_cast<size_t>(cutter.total()) != calls)
    problem(cutter.total(), "the run made other calls than the first time");
  check_cut(fake, cutter.total() + 1, true);
}

}  // namespace

int main() {
  size_t runs = 0, cuts = 0, disks = 0, failed = 0;
  for (const Reference& ref : references()) {
    Sweep sweep(ref);
    sweep.run();
    ++runs;
    cuts += sweep.calls + 1;
    disks += sweep.disks;
    std::printf("%s %s: %zu cuts, %zu disks after them\n",
                sweep.problems.empty() ? "ok  " : "FAIL", ref.name, sweep.calls + 1,
                sweep.disks);
    for (const std::string& p : sweep.problems) std::printf("    %s\n", p.c_str());
    failed += !sweep.problems.empty();
  }
  std::printf("%zu runs, %zu power cuts, %zu disks checked: %zu failed\n", runs, cuts,
              disks, failed);
  return failed == 0 ? 0 : 1;
}
