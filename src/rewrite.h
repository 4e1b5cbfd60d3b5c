// The rewrite that every edit command runs around its pass: the target is
// read line by line, the pass writes the result to "temp.ffp", and
// "temp.ffp" then takes the target's place in one atomic rename. The target
// is never missing and never short: on any failure it stays as it was.
#pragma once

#include <string>

#include "outcome.h"

namespace morv {

class Host;
class TextWriter;

// What an edit command writes to "temp.ffp".
class Pass {
 public:
  virtual ~Pass() = default;
  // Called for each line of the target as read, line feed included.
  virtual void line(const std::string& original, TextWriter& temp) = 0;
  // Called after the last line, unless reading failed.
  virtual void end(TextWriter& /*temp*/) {}
};

enum class RewriteResult {
  replaced,      // the target now holds what the pass wrote
  no_temp,       // "temp.ffp" could not be made; nothing happened
  io_error,      // reading or writing failed; "temp.ffp" is gone
  rename_error,  // the target is unchanged; the text stays in "temp.ffp"
  not_durable,   // replaced, but its directory could not be synced
  no_target,     // the target could not be opened: the run ends
};

Outcome outcome_of(RewriteResult result);

// One rewrite of target through pass; every failure is reported here.
RewriteResult rewrite(Host& host, const std::string& target, Pass& pass);

}  // namespace morv
