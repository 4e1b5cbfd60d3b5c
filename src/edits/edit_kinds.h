// The one place that tells the kinds of edit line apart. An edit line runs
// as a rewrite of its own (run_job.cc) or as a stage of a block written once
// (block_rewrite.cc); both take what a kind does from here, so that the two
// cannot part.
#pragma once

#include <string>

#include "edit_line.h"
#include "edits/delete_line.h"
#include "edits/insert_line.h"
#include "edits/replace_line.h"
#include "outcome.h"

namespace morv {

class Console;
class Host;

// A kind of edit line, as a type: its Step, which does what the edit line
// does with each line of a text, and run_alone, the edit line's own rewrite
// (a replace runs its step once or twice: replace_line.h).
template <class StepType, Outcome (*run)(Host&, Console&, const std::string&, const EditLine&)>
struct EditKind {
  using Step = StepType;
  static Outcome run_alone(Host& host, Console& console, const std::string& target,
                           const EditLine& edit) {
    return run(host, console, target, edit);
  }
};

// Calls visit with the EditKind of edit, as a value.
template <class Visit>
decltype(auto) visit_edit_kind(const EditLine& edit, Visit&& visit) {
  switch (edit.kind) {
    case EditLine::Kind::insert:
      return visit(EditKind<InsertStep, insert_line>{});
    case EditLine::Kind::remove:
      return visit(EditKind<DeleteStep, delete_line>{});
    case EditLine::Kind::replace:
      break;
  }
  return visit(EditKind<ReplaceStep, replace_line>{});
}

}  // namespace morv
