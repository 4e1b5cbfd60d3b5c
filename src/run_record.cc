#include "run_record.h"

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "backup.h"
#include "host/console.h"
#include "host/crc32.h"
#include "host/host.h"
#include "host/memory.h"
#include "messages.h"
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
  for (int i = 0; i < 8; ++i) crc[7 - i] = digits[(sum.crc >> (4 * i)) & 0xF];
  return crc + " " + std::to_string(sum.size);
}

// Reads a number of digits in base from the front of *rest, then the blank
// after it unless it ends the text.
bool take_number(std::string* rest, int base, size_t most_digits,
                 unsigned long long* number) {
  const char* start = rest->c_str();
  char* end = nullptr;
  if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(start[0]))
                 : !std::isdigit(static_cast<unsigned char>(start[0])))
    return false;
  errno = 0;
  *number = std::strtoull(start, &end, base);
  if (errno != 0 || static_cast<size_t>(end - start) > most_digits) return false;
  if (*end != ' ' && *end != '\0') return false;
  rest->erase(0, static_cast<size_t>(end - start) + (*end == ' ' ? 1 : 0));
  return true;
}

// Reads "CRC SIZE " from the front of *rest.
bool take_checksum(std::string* rest, Checksum* sum) {
  unsigned long long crc = 0, size = 0;
  if (!take_number(rest, 16, 8, &crc) || rest->empty() ||
      !take_number(rest, 10, 20, &size))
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
  unsigned long long count = 0;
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
  std::unique_ptr<HostFile> file;
  if (int err = host.open_write(record_temp_path, FileStat(),
                                WriteMode::new_file, &file))
    return err;
  TextWriter out(*file);
  out.write(text);
  int err = out.flush();
  if (err == 0) err = file->sync();
  int closed = file->close();
  if (err == 0) err = closed;
  file.reset();
  if (err == 0) err = host.replace_file(record_temp_path, run_record_path);
  if (err != 0) {
    host.remove_file(record_temp_path);
    return err;
  }
  return host.sync_dir(run_record_path);
}

void record_failed(Console& console, int err) {
  error_report(console, "Unable to write run record.", err);
  console.out(format("\nFilename - %s\n", {run_record_path}));
}

// Notes each backup copy as the run reports it: the file its block's
// header names, resolved while the block's drive is the current one, and
// the sums of the copy and of what the block left.
class RecordingReport : public RunReport {
 public:
  explicit RecordingReport(Host& host) : host_(host) {}
  void backed_up(Console& console, const std::string& target,
                 const std::string& backup) override {
    RunReport::backed_up(console, target, backup);
    copies.emplace_back();
    if (err == 0) err = host_.full_path(target, &copies.back().target);
    if (err == 0) err = file_checksum(host_, backup, &copies.back().copy);
  }
  void block_ends(Host& host, const std::string& target) override {
    if (err == 0) err = file_checksum(host, target, &copies.back().left);
  }
  std::vector<RecordedCopy> copies;
  int err = 0;

 private:
  Host& host_;
};

}  // namespace

bool write_record(Host& host, Console& console, const RunRecord& record) {
  int err = ENOMEM;
  if (run_or_fail([&] { err = write_text(host, record_text(record)); }) &&
      err == 0)
    return true;
  record_failed(console, err);
  return false;
}

Outcome recorded_run(Host& host, Console& console, const Checksum& job,
                     const std::vector<FileBlock>& blocks) {
  RecordingReport report(host);
  Outcome run = run_job(host, console, blocks, report);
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

}  // namespace morv
