// The record a run keeps beside its backup copies, c:\dos\backup\backup.lst:
// which target each copy was taken of, and what the copy and the target
// held when the run ended. The undo puts targets back from it, and only
// where the bytes on the disk are still the ones it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job.h"
#include "outcome.h"
#include "run_job.h"

namespace morv {

class Console;
class Host;

extern const char run_record_path[];

// What a file holds, as far as the record tells it apart.
struct Checksum {
  uint32_t crc = 0;  // CRC-32, as zip and PNG compute it
  uint64_t size = 0;
  bool operator==(const Checksum& o) const {
    return crc == o.crc && size == o.size;
  }
  bool operator!=(const Checksum& o) const { return !(*this == o); }
};

Checksum checksum_of(const std::string& bytes);
// Of the bytes of a file. Fails as the open or the read fails.
int file_checksum(Host& host, const std::string& path, Checksum* sum);

// The job: the bytes of its format file (a host path, as given on the
// command line).
int job_checksum(Host& host, const std::string& format_file, Checksum* sum);

struct RecordedCopy {
  std::string backup;  // c:\dos\backup\backupN, N the block's place
  std::string target;  // as the format file names it
  Checksum copy;       // the backup copy as the run made it
  Checksum left;       // the target as the run left it
};

struct RunRecord {
  Checksum job;
  bool undone = false;
  std::vector<RecordedCopy> copies;  // one per block that was backed up
};

// The record's text, and back: false for a text that is no record.
std::string record_text(const RunRecord& record);
bool parse_record(const std::string& text, RunRecord* record);

// Writes the record in place of the last one, through a temporary file
// renamed over it once synced; a failure is reported and false returned.
bool write_record(Host& host, Console& console, const RunRecord& record);

// A run over the job that records it once it ends, after a fatal error too
// (the blocks backed up until then). A record that cannot be written makes
// a run that went well one that failed.
Outcome recorded_run(Host& host, Console& console, const std::string& format_file,
                     const std::vector<FileBlock>& blocks);
// The same, each call of the run's report told to watch as well.
Outcome recorded_run(Host& host, Console& console, const std::string& format_file,
                     const std::vector<FileBlock>& blocks, RunReport& watch);

}  // namespace morv
