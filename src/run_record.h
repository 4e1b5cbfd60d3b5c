// The record a run keeps beside its backup copies, c:\dos\backup\backup.lst:
// which file each copy was taken of, as the run resolved its block's
// header, and what the copy and the file held. The undo puts files back
// from it, and only where the bytes on the disk are still the ones it
// names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job.h"
#include "load_job.h"
#include "outcome.h"
#include "run_job.h"

namespace morv {

class Console;
class Host;

// What a file holds, as far as the record tells it apart.
struct Checksum {
  uint32_t crc = 0;  // CRC-32, as zip and PNG compute it
  uint64_t size = 0;
  void add(const char* bytes, size_t n);
  bool operator==(const Checksum& o) const {
    return crc == o.crc && size == o.size;
  }
  bool operator!=(const Checksum& o) const { return !(*this == o); }
};

Checksum checksum_of(const std::string& bytes);
// Of the bytes of a file. Fails as the open or the read fails.
int file_checksum(Host& host, const std::string& path, Checksum* sum);

// The job's sum: of every byte of its format file, as it is loaded.
class JobSum : public FormatBytes {
 public:
  void add(const char* bytes, size_t n) override;
  // What the loader shows the bytes to: none where no record is kept.
  FormatBytes* seen();
  Checksum sum;
};

struct RecordedCopy {
  // The file the block's header named, from its drive's root, as the run
  // resolved it at the block (Host::full_path).
  std::string target;
  Checksum copy;  // the file before its block, as its backup copy holds it
  Checksum left;  // the file as its block left it
};

struct RunRecord {
  Checksum job;
  bool undone = false;
  // One per block that was backed up, in block order: the one of block N
  // names c:\dos\backup\backupN.
  std::vector<RecordedCopy> copies;
};

// The record's text, and back: false for a text that is no record of a
// run (a record cut short, or of another version, among them).
std::string record_text(const RunRecord& record);
bool parse_record(const std::string& text, RunRecord* record);

// Writes the record in place of the last one, through a temporary file
// renamed over it once synced; a failure is reported and false returned.
bool write_record(Host& host, Console& console, const RunRecord& record);

// A run over the job that records it once it ends, after a fatal error too
// (the blocks backed up until then). A record that cannot be written makes
// a run that went well one that failed.
Outcome recorded_run(Host& host, Console& console, const Checksum& job,
                     const std::vector<FileBlock>& blocks);
// The same, each call of the run's report told to watch as well.
Outcome recorded_run(Host& host, Console& console, const Checksum& job,
                     const std::vector<FileBlock>& blocks, RunReport& watch);

}  // namespace morv
