#include "run_record.h"

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "host/console.h"
#include "host/file_replacement.h"
#include "host/host.h"
#include "host/memory.h"
#include "messages.h"
#include "run_report_json.h"
#include "text_stream.h"

namespace morv {

const char run_record_path[] = "c:\\dos\\backup\\backup.lst";

namespace {

// The record in the making, renamed over the last one once it is synced.
const char record_temp_path[] = "c:\\dos\\backup\\backup.$$$";
const char record_title[] = "morv run record";
const char record_columns[] =
    "# backup copy, its CRC-32 and size, the target's CRC-32 and size as "
    "the run left it, the target";

// Sixteen bytes a step, by sixteen tables (the first the byte-at-a-time
// one): a run's record sums every backup copy and target whole.
class Crc32 {
 public:
  Crc32() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[0][n] = c;
    }
    for (int t = 1; t < 16; ++t)
      for (int n = 0; n < 256; ++n)
        table_[t][n] = (table_[t - 1][n] >> 8) ^ table_[0][table_[t - 1][n] & 0xFF];
  }
  void add(Checksum* sum, const char* data, size_t n) const {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    uint32_t c = ~sum->crc;
    sum->size += n;
    for (; n >= 16; p += 16, n -= 16)
      c = by_table(12, c ^ word(p)) ^ by_table(8, word(p + 4)) ^
          by_table(4, word(p + 8)) ^ by_table(0, word(p + 12));
    for (; n != 0; --n) c = table_[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    sum->crc = ~c;
  }

 private:
  // Four bytes, the first the lowest, whatever the machine's byte order.
  static uint32_t word(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  // The four bytes of w, the first by table t + 3 and the last by t.
  uint32_t by_table(int t, uint32_t w) const {
    return table_[t + 3][w & 0xFF] ^ table_[t + 2][(w >> 8) & 0xFF] ^
           table_[t + 1][(w >> 16) & 0xFF] ^ table_[t][w >> 24];
  }
  uint32_t table_[16][256];
};

const Crc32& crc32() {
  static const Crc32 crc;
  return crc;
}

void add(Checksum* sum, const std::string& text) {
  crc32().add(sum, text.data(), text.size());
}

std::string checksum_text(const Checksum& sum) {
  static const char digits[] = "0123456789abcdef";
  std::string crc(8, '0');
  for (int i = 0; i < 8; ++i) crc[7 - i] = digits[(sum.crc >> (4 * i)) & 0xF];
  return crc + " " + std::to_string(sum.size);
}

// Reads "CRC SIZE " from the front of *rest.
bool take_checksum(std::string* rest, Checksum* sum) {
  const char* start = rest->c_str();
  char* end = nullptr;
  if (!std::isxdigit(static_cast<unsigned char>(start[0]))) return false;
  unsigned long crc = std::strtoul(start, &end, 16);
  if (end - start > 8 || *end != ' ') return false;
  const char* size = end + 1;
  if (!std::isdigit(static_cast<unsigned char>(size[0]))) return false;
  unsigned long long bytes = std::strtoull(size, &end, 10);
  if (*end != ' ') return false;
  sum->crc = static_cast<uint32_t>(crc);
  sum->size = bytes;
  rest->erase(0, static_cast<size_t>(end + 1 - start));
  return true;
}

bool parse_copy(std::string line, size_t place, RecordedCopy* copy) {
  const std::string name = "backup" + std::to_string(place) + " ";
  if (line.compare(0, name.size(), name) != 0) return false;
  line.erase(0, name.size());
  if (!take_checksum(&line, &copy->copy) || !take_checksum(&line, &copy->left) ||
      line.empty())
    return false;
  copy->backup = "c:\\dos\\backup\\" + name.substr(0, name.size() - 1);
  copy->target = line;
  return true;
}

}  // namespace

Checksum checksum_of(const std::string& bytes) {
  Checksum sum;
  add(&sum, bytes);
  return sum;
}

namespace {

int checksum_of_file(std::unique_ptr<HostFile> file, Checksum* sum) {
  *sum = Checksum();
  std::vector<char> buf(file_block_size());
  for (;;) {
    int err = 0;
    long n = file->read(buf.data(), buf.size(), &err);
    if (n < 0) return err;
    if (n == 0) break;
    crc32().add(sum, buf.data(), static_cast<size_t>(n));
  }
  return file->close();
}

}  // namespace

int file_checksum(Host& host, const std::string& path, Checksum* sum) {
  std::unique_ptr<HostFile> file;
  if (int err = host.open_read(path, &file)) return err;
  return checksum_of_file(std::move(file), sum);
}

int job_checksum(Host& host, const std::string& format_file, Checksum* sum) {
  std::unique_ptr<HostFile> file;
  if (int err = host.open_format(format_file, &file)) return err;
  return checksum_of_file(std::move(file), sum);
}

std::string record_text(const RunRecord& record) {
  std::string text = std::string(record_title) + "\n";
  text += "job " + checksum_text(record.job) + "\n";
  text += record.undone ? "undone\n" : "ran\n";
  text += std::string(record_columns) + "\n";
  for (size_t i = 0; i < record.copies.size(); ++i) {
    const RecordedCopy& copy = record.copies[i];
    text += "backup" + std::to_string(i) + " " + checksum_text(copy.copy) +
            " " + checksum_text(copy.left) + " " + copy.target + "\n";
  }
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
  if (lines.size() < 3 || lines[0] != record_title) return false;
  std::string job = lines[1];
  if (job.compare(0, 4, "job ") != 0) return false;
  job = job.substr(4) + " ";
  if (!take_checksum(&job, &record->job) || !job.empty()) return false;
  if (lines[2] != "ran" && lines[2] != "undone") return false;
  record->undone = lines[2] == "undone";
  for (size_t i = 3; i < lines.size(); ++i) {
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

// Notes each backup copy as the run reports it.
class RecordingReport : public RunReport {
 public:
  void backed_up(Console& console, const std::string& target,
                 const std::string& backup) override {
    RunReport::backed_up(console, target, backup);
    copies.push_back({backup, target, {}, {}});
  }
  std::vector<RecordedCopy> copies;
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

namespace {

// The run, told to report as well where watch is given.
Outcome recorded_run(Host& host, Console& console, const std::string& format_file,
                     const std::vector<FileBlock>& blocks, RunReport* watch) {
  RunRecord record;
  // Before the run: on Windows a drive's selection moves the directory a
  // relative name of the format file is found in.
  int err = job_checksum(host, format_file, &record.job);
  RecordingReport report;
  Outcome run;
  if (watch) {
    TeeReport both(report, *watch);
    run = run_job(host, console, blocks, both);
  } else {
    run = run_job(host, console, blocks, report);
  }
  // A run that backed nothing up changed nothing: the record of the run
  // before it still tells what the disk holds.
  if (report.copies.empty()) return run;
  for (RecordedCopy& copy : report.copies) {
    if (err == 0) err = file_checksum(host, copy.backup, &copy.copy);
    if (err == 0) err = file_checksum(host, copy.target, &copy.left);
    if (err != 0) {
      record_failed(console, err);
      return worst(run, Outcome::failed);
    }
  }
  record.copies = std::move(report.copies);
  if (!write_record(host, console, record)) return worst(run, Outcome::failed);
  return run;
}

}  // namespace

Outcome recorded_run(Host& host, Console& console, const std::string& format_file,
                     const std::vector<FileBlock>& blocks) {
  return recorded_run(host, console, format_file, blocks, nullptr);
}

Outcome recorded_run(Host& host, Console& console, const std::string& format_file,
                     const std::vector<FileBlock>& blocks, RunReport& watch) {
  return recorded_run(host, console, format_file, blocks, &watch);
}

}  // namespace morv
