/*
 * Copies the target through a rewrite cycle, leaving out each line that begins the edit line.
 */
#include "delete_line.h"

#include <string_view>

#include "rewrite_cycle.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

Outcome delete_line(RewriteCycle& cycle, const std::string& line, int x) {
  Pass pass;
  pass.line = [&line](const std::string& sBuf, TextWriter& out) {
    std::string_view text(sBuf);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // Empty text begins every edit line, so without the first test blank lines would go too.
    if (text.empty() || !begins_with(line, text)) out.write(sBuf);
  };
  return outcome_of(cycle.run(x, pass));
}

}  // namespace morv
