#include "edits/replace_line.h"

#include <string_view>

#include "edits/step_pass.h"
#include "rewrite.h"

namespace morv {

namespace {

using ReplacePass = StepPass<ReplaceStep>;
using InsertAfterPass = StepPass<InsertAfterStep>;

// Looks for a line the first pass would replace.
class SearchScan : public Scan {
 public:
  explicit SearchScan(const EditLine& edit) : search_(edit.search, edit.partial) {}
  bool run(TextReader& in) override {
    for (TextLine line; in.read_line(line);)
      if (search_(line.body)) return true;
    return false;
  }

 private:
  LineMatch search_;
};

// Writes every line as read.
class CopyPass : public Pass {
 public:
  void run(TextReader& in, TextWriter& temp) override {
    each_line(in, temp, [](const TextLine& line, TextWriter& out) {
      out.write_line(line);
    });
  }
};

// The two rewrites of a line that replaces nothing, in one: the first of
// them only writes the lines it reads, so the second may read the target
// itself. What the first one would have done after a failure is done too:
// after a failed rename the second reads the unchanged target again, and
// after a failed directory sync it rewrites the lines already in place.
Outcome insert_after_in_one(Host& host, Console& console,
                            const std::string& target, const EditLine& edit) {
  InsertAfterPass insert(edit);
  RewriteResult result = rewrite(host, console, target, insert);
  if (result == RewriteResult::rename_error)
    return worst(Outcome::failed,
                 outcome_of(rewrite(host, console, target, insert)));
  if (result == RewriteResult::not_durable) {
    CopyPass copy;
    return worst(Outcome::failed,
                 outcome_of(rewrite(host, console, target, copy)));
  }
  return outcome_of(result);
}

}  // namespace

Outcome replace_line_twice(Host& host, Console& console,
                           const std::string& target, const EditLine& edit) {
  ReplacePass first(edit);
  RewriteResult result = rewrite(host, console, target, first);
  // A second pass follows only when the first one went through (a failed
  // rename leaves the same lines at the target).
  if (first.step().replaced() || edit.fallback != EditLine::Fallback::insert_after ||
      (result != RewriteResult::replaced &&
       result != RewriteResult::rename_error &&
       result != RewriteResult::not_durable))
    return outcome_of(result);
  InsertAfterPass second(edit);
  return worst(outcome_of(result),
               outcome_of(rewrite(host, console, target, second)));
}

Outcome replace_line(Host& host, Console& console, const std::string& target,
                     const EditLine& edit) {
  if (!is_replace_or_insert(edit))
    return replace_line_twice(host, console, target, edit);
  // A look first: when no line is to be replaced, one rewrite does.
  SearchScan search(edit);
  switch (scan(host, console, target, search)) {
    case ScanResult::found:
      break;
    case ScanResult::not_found:
      return insert_after_in_one(host, console, target, edit);
    case ScanResult::no_target:
      return Outcome::fatal;
    case ScanResult::read_error:
      return Outcome::failed;
  }
  return replace_line_twice(host, console, target, edit);
}

}  // namespace morv
