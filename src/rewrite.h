// The rewrite that every edit command runs around its pass: the target is
// read line by line, the pass writes the result to "temp.ffp", and
// "temp.ffp" then takes the target's place in one atomic rename. The target
// is never missing and never short: on any failure it stays as it was.
#pragma once

#include <string>

#include "outcome.h"
#include "text_stream.h"

namespace morv {

class Console;
class Host;

// What an edit command writes to "temp.ffp". A pass is called once per
// rewrite and runs its own loop over the lines (see each_line), so that the
// work for one line is a plain call the compiler can inline.
class Pass {
 public:
  virtual ~Pass() = default;
  // Reads the target's lines from in and writes the new text to temp. The
  // rewrite looks at both streams' errors afterwards.
  virtual void run(TextReader& in, TextWriter& temp) = 0;
  // True when the pass gave the rewrite up: "temp.ffp" is removed and the
  // target stays as it is (only in try_rewrite).
  virtual bool given_up() const { return false; }
  // False for a pass that writes the whole file as bytes, a UTF-8 mark
  // included where its bytes have one (a target put back from its copy).
  virtual bool writes_text() const { return true; }
};

// Calls on_line(line, temp) for each line of the target, until the text
// ends or a write fails. True when the whole text was read: only then may
// a pass add text after the last line.
template <class OnLine>
bool each_line(TextReader& in, TextWriter& temp, OnLine&& on_line) {
  TextLine line;
  while (temp.error() == 0 && in.read_line(line)) on_line(line, temp);
  return in.error() == 0;
}

enum class RewriteResult {
  replaced,      // the target now holds what the pass wrote
  no_temp,       // "temp.ffp" could not be made; nothing happened
  io_error,      // reading or writing failed; "temp.ffp" is gone
  rename_error,  // the target is unchanged; the text stays in "temp.ffp"
  not_durable,   // replaced, but its directory could not be synced
  no_target,     // the target could not be opened: the run ends
  given_up,      // try_rewrite: nothing done, nothing reported
};

Outcome outcome_of(RewriteResult result);

// A look at a target that writes nothing.
class Scan {
 public:
  virtual ~Scan() = default;
  // Reads lines from in; true as soon as what it looks for is found.
  virtual bool run(TextReader& in) = 0;
};

enum class ScanResult { found, not_found, no_target, read_error };

// Reads target through scan. A failure to open or to read it is reported
// as a rewrite of it reports it.
ScanResult scan(Host& host, Console& console, const std::string& target,
                Scan& scan);

// One rewrite of target through pass; every failure is reported here.
RewriteResult rewrite(Host& host, Console& console, const std::string& target,
                      Pass& pass);

// A rewrite that reports nothing when it fails before the new text is in
// place: the result is given_up, so that the caller can take the way that
// reports, the rewrites one by one. "temp.ffp" is removed, after a failed
// rename too. Once the new text is in place, a failed directory sync is
// reported as rewrite reports it.
RewriteResult try_rewrite(Host& host, Console& console,
                          const std::string& target, Pass& pass);

}  // namespace morv
