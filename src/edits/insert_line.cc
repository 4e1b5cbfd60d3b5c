/*
 * Runs the insert step over the target in one rewrite and returns its result as an outcome.
 */
#include "edits/insert_line.h"

#include "edits/step_pass.h"
#include "rewrite.h"

namespace morv {

Outcome insert_line(Host& host, Console& console, const std::string& target,
                    const EditLine& edit) {
  StepPass<InsertStep> pass(edit);
  return outcome_of(rewrite(host, console, target, pass));
}

}  // namespace morv
