// The rewrite cycle that every edit command runs around its pass: the
// target is read line by line, the pass writes the result to "temp.ffp",
// and "temp.ffp" then takes the target's place in one atomic rename. The
// target is never missing and never short: on any failure it stays as it
// was.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "outcome.h"

namespace morv {

class Host;
class HostFile;
class TextWriter;
struct JobTable;

// What a command writes to "temp.ffp": line is called for each line of the
// target as read, end after the last one.
struct Pass {
  std::function<void(const std::string& original, TextWriter& out)> line;
  std::function<void(TextWriter& out)> end;
};

enum class CycleResult {
  replaced,      // the target now holds what the pass wrote
  no_temp,       // "temp.ffp" could not be made; nothing happened
  io_error,      // reading or writing failed; "temp.ffp" is gone
  rename_error,  // the target is unchanged; the text stays in "temp.ffp"
  fatal,         // the target could not be opened
};

Outcome outcome_of(CycleResult result);

// The DOS delete: a read-only file is not deleted.
int delete_file(Host& host, const std::string& filename);

class RewriteCycle {
 public:
  RewriteCycle(Host& host, const JobTable& table);
  ~RewriteCycle();

  // One rewrite of the target of file block x.
  CycleResult run(int x, const Pass& pass);
  // At the end of a block: the target may still be open when the last
  // command could not make its "temp.ffp".
  void close_source();

 private:
  void discard_temp();

  Host& host_;
  const JobTable& table_;
  std::unique_ptr<HostFile> fpSrc, fpDest;
};

}  // namespace morv
