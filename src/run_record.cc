#include "run_record.h"

#include <cerrno>
#include <memory>

#include "backup.h"
#include "host/console.h"
#include "host/crc32.h"
#include "host/file_replacement.h"
#include "host/host.h"
#include "host/memory.h"
#include "host/proxy_host.h"
#include "messages.h"
#include "run_report_json.h"
#include "text_stream.h"

namespace morv {

namespace {

// The record's first line names its version: a record of another one is
// not read as this one.
const char record_title[] = "morv run record 2";
const char record_columns[] =
    "# copy, CRC-32 and size before and after its block, the file";
// The last line counts the copies: a record cut short has none.
const char record_end[] = "end ";

std::string checksum_text(const Checksum& sum) {
  static const char digits[] = "0123456789abcdef";
  std::string crc(8, '0');
  // Digit i counts from the low end and lands at place 7 - i, so 0xabcd comes out as "0000abcd",
  // always eight digits.
  for (int i = 0; i < 8; ++i) crc[7 - i] = digits[(sum.crc >> (4 * i)) & 0xF];
  return crc + " " + std::to_string(sum.size);
}

// The value of a digit in base (16 or 10), or -1.
int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a number of at most most_digits digits in base from the front of
// *rest, then the blank after it unless it ends the text.
bool take_number(std::string* rest, int base, size_t most_digits, uint64_t* number) {
  size_t n = 0;
  *number = 0;
  for (int d; n < rest->size() && (d = digit_value((*rest)[n], base)) >= 0; ++n)
    *number = *number * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  if (n == 0 || n > most_digits) return false;
  if (n < rest->size() && (*rest)[n] != ' ') return false;
  rest->erase(0, n < rest->size() ? n + 1 : n);
  return true;
}

// Reads "CRC SIZE " from the front of *rest.
bool take_checksum(std::string* rest, Checksum* sum) {
  uint64_t crc = 0, size = 0;
  if (!take_number(rest, 16, 8, &crc) || rest->empty() ||
      !take_number(rest, 10, 19, &size))
    return false;
  sum->crc = static_cast<uint32_t>(crc);
  sum->size = size;
  return true;
}

bool parse_copy(std::string line, size_t place, RecordedCopy* copy) {
  const std::string name = backup_file_name(place) + " ";
  if (line.compare(0, name.size(), name) != 0) return false;
  line.erase(0, name.size());
  if (!take_checksum(&line, &copy->copy) || line.empty() ||
      !take_checksum(&line, &copy->left) || line.empty())
    return false;
  copy->target = line;
  return true;
}

bool starts_with(const std::string& text, const char* start) {
  return text.compare(0, std::char_traits<char>::length(start), start) == 0;
}

}  // namespace

void Checksum::add(const char* bytes, size_t n) {
  crc = crc32_add(crc, bytes, n);
  size += n;
}

void JobSum::add(const char* bytes, size_t n) { sum.add(bytes, n); }

FormatBytes* JobSum::seen() { return this; }

Checksum checksum_of(const std::string& bytes) {
  Checksum sum;
  sum.add(bytes.data(), bytes.size());
  return sum;
}

int file_checksum(Host& host, const std::string& path, Checksum* sum) {
  std::unique_ptr<HostFile> file;
  if (int err = host.open_read(path, &file)) return err;
  *sum = Checksum();
  std::vector<char> buf(file_block_size());
  for (;;) {
    int err = 0;
    long n = file->read(buf.data(), buf.size(), &err);
    if (n < 0) return err;
    if (n == 0) break;
    sum->add(buf.data(), static_cast<size_t>(n));
  }
  return file->close();
}

std::string record_text(const RunRecord& record) {
  std::string text = std::string(record_title) + "\n";
  text += "job " + checksum_text(record.job) + "\n";
  text += record.undone ? "undone\n" : "ran\n";
  text += std::string(record_columns) + "\n";
  for (size_t i = 0; i < record.copies.size(); ++i) {
    const RecordedCopy& copy = record.copies[i];
    text += backup_file_name(i) + " " + checksum_text(copy.copy) + " " +
            checksum_text(copy.left) + " " + copy.target + "\n";
  }
  text += record_end + std::to_string(record.copies.size()) + "\n";
  return text;
}

bool parse_record(const std::string& text, RunRecord* record) {
  *record = RunRecord();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != '#') lines.push_back(line);
    start = end + 1;
  }
  if (lines.size() < 4 || lines[0] != record_title) return false;
  std::string job = lines[1];
  if (!starts_with(job, "job ")) return false;
  job.erase(0, 4);
  if (!take_checksum(&job, &record->job) || !job.empty()) return false;
  if (lines[2] != "ran" && lines[2] != "undone") return false;
  record->undone = lines[2] == "undone";
  std::string end = lines.back();
  uint64_t count = 0;
  if (!starts_with(end, record_end)) return false;
  end.erase(0, std::char_traits<char>::length(record_end));
  if (!take_number(&end, 10, 2, &count) || !end.empty() ||
      count != lines.size() - 4)
    return false;
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
    RecordedCopy copy;
    if (!parse_copy(lines[i], i - 3, &copy)) return false;
    record->copies.push_back(copy);
  }
  return true;
}

namespace {

int write_text(Host& host, const std::string& text) {
  FileReplacement record(host, record_temp_path, ReplaceRules());
  if (int err = record.open(FileStat())) return err;
  TextWriter out(record.file());
  out.write(text);
  return record.commit(run_record_path, out.flush());
}

void record_failed(Console& console, int err) {
  filename_report(console, "Unable to write run record.", err, run_record_path);
}

// What a block's target held, summed from the bytes the run reads and
// writes as they pass: the first whole read of it in its block (the backup
// copy's, or where the host copied that without the bytes passing, the
// first rewrite's under the same run lock), and the bytes of the last
// "temp.ffp" renamed over it.
struct BlockSums {
  std::string target;  // as the block's header names it
  bool read = false, replaced = false;
  Checksum before, after;
};

// A file read for its block's sum: every byte read is summed, and one
// closed before its end is read to the end for the sum (a text cut at a
// Ctrl-Z, a scan that found what it looked for).
class ReadSum : public ProxyFile {
 public:
  ReadSum(std::unique_ptr<HostFile> file, BlockSums& block)
      : ProxyFile(std::move(file)), block_(block) {}
  long read(char* buf, size_t n, int* err) override {
    long got = inner_->read(buf, n, err);
    if (got > 0) sum_.add(buf, static_cast<size_t>(got));
    if (got < 0) failed_ = true;
    if (got == 0) ended_ = true;
    return got;
  }
  int close() override {
    if (!failed_ && !block_.read) {
      std::vector<char> buf(ended_ ? 0 : file_block_size());
      int err = 0;
      while (!ended_ && !failed_) read(buf.data(), buf.size(), &err);
      if (!failed_) {
        block_.read = true;
        block_.before = sum_;
      }
    }
    return inner_->close();
  }
  // The host's own copy passes no byte through the program: this read
  // gives no sum.
  int copy_into(HostFile& to, bool* copied) override {
    int err = inner_->copy_into(to, copied);
    if (*copied) failed_ = true;
    return err;
  }

 private:
  BlockSums& block_;
  Checksum sum_;
  bool failed_ = false, ended_ = false;
};

// A "temp.ffp" whose bytes are summed as they are written.
class WriteSum : public ProxyFile {
 public:
  WriteSum(std::unique_ptr<HostFile> file, Checksum& sum)
      : ProxyFile(std::move(file)), sum_(sum) {
    sum_ = Checksum();
  }
  int write(const char* buf, size_t n) override {
    sum_.add(buf, n);
    return inner_->write(buf, n);
  }

 private:
  Checksum& sum_;
};

// The run's host, watched for the sums of each block's target.
class SummingHost : public ProxyHost {
 public:
  explicit SummingHost(Host& inner) : ProxyHost(inner) {}
  void begin_block(const std::string& target) {
    block = BlockSums();
    block.target = target;
  }
  int open_read(const std::string& path, std::unique_ptr<HostFile>* file) override {
    int err = ProxyHost::open_read(path, file);
    if (err == 0 && !block.read && path == block.target)
      file->reset(new ReadSum(std::move(*file), block));
    return err;
  }
  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override {
    int err = ProxyHost::open_write(path, like, mode, file);
    if (err == 0 && mode == WriteMode::locked_temp) {
      temp_ = path;
      file->reset(new WriteSum(std::move(*file), temp_sum_));
    }
    return err;
  }
  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override {
    int err = ProxyHost::replace_file(from, to, link);
    if (err == 0 && from == temp_ && to == block.target) {
      block.replaced = true;
      block.after = temp_sum_;
    }
    return err;
  }
  BlockSums block;

 private:
  std::string temp_;
  Checksum temp_sum_;
};

// Notes each backup copy as the run reports it: the file its block's
// header names, resolved while the block's drive is the current one, and
// the sums of what it held before and after its block.
class RecordingReport : public RunReport {
 public:
  explicit RecordingReport(SummingHost& host) : host_(host) {}
  void block_starts(Host&, const std::string& target) override {
    host_.begin_block(target);
  }
  void backed_up(Console& console, const std::string& target,
                 const std::string& backup) override {
    RunReport::backed_up(console, target, backup);
    copies.emplace_back();
    if (err == 0) err = host_.full_path(target, &copies.back().target);
  }
  void block_ends(Host&, const std::string&) override {
    BlockSums& block = host_.block;
    RecordedCopy& copy = copies.back();
    // A block that read nothing of its target (no edit line reached it):
    // its copy is summed.
    if (err == 0 && !block.read)
      err = file_checksum(host_, backup_name(copies.size() - 1), &block.before);
    copy.copy = block.before;
    copy.left = block.replaced ? block.after : block.before;
  }
  std::vector<RecordedCopy> copies;
  int err = 0;

 private:
  SummingHost& host_;
};

}  // namespace

bool write_record(Host& host, Console& console, const RunRecord& record) {
  // If the lambda stops before it sets err, this value is what gets reported.
  int err = ENOMEM;
  if (run_or_fail([&] { err = write_text(host, record_text(record)); }) &&
      err == 0)
    return true;
  record_failed(console, err);
  return false;
}

namespace {

// The run, told to report as well where watch is given.
Outcome recorded_run(Host& host, Console& console, const Checksum& job,
                     const std::vector<FileBlock>& blocks, RunReport* watch) {
  SummingHost summing(host);
  RecordingReport report(summing);
  Outcome run;
  if (watch) {
    TeeReport both(report, *watch);
    run = run_job(summing, console, blocks, both);
  } else {
    run = run_job(summing, console, blocks, report);
  }
  // A run that backed nothing up changed nothing: the record of the run
  // before it still tells what the disk holds.
  if (report.copies.empty()) return run;
  if (report.err != 0) {
    record_failed(console, report.err);
    return worst(run, Outcome::failed);
  }
  RunRecord record;
  record.job = job;
  record.copies = std::move(report.copies);
  if (!write_record(host, console, record)) return worst(run, Outcome::failed);
  return run;
}

}  // namespace

Outcome recorded_run(Host& host, Console& console, const Checksum& job,
                     const std::vector<FileBlock>& blocks) {
  return recorded_run(host, console, job, blocks, nullptr);
}

Outcome recorded_run(Host& host, Console& console, const Checksum& job,
                     const std::vector<FileBlock>& blocks, RunReport& watch) {
  return recorded_run(host, console, job, blocks, &watch);
}

}  // namespace morv
