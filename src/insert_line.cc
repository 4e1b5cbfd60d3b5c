/*
 * Splits the edit line into insert text and anchor text, then makes one rewrite pass that copies
 * each line and adds the insert text after a match.
 */
#include "insert_line.h"

#include <vector>

#include "rewrite_cycle.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

Outcome insert_line(RewriteCycle& cycle, const std::string& line, int x) {
  std::vector<std::string_view> parts = split_parts(line, 2);
  // With fewer than two parts there is no anchor text: nothing matches.
  std::string ins_line(parts.size() > 0 ? strip_trim(parts[0]) : "");
  std::string cmp_line(parts.size() > 1 ? strip_trim(parts[1]) : "");

  Pass pass;
  pass.line = [&](const std::string& original, TextWriter& out) {
    out.write(original);
    std::string_view text = strip_trim(original);
    // The test for empty text keeps a blank line from matching an empty anchor.
    if (!text.empty() && same_text(cmp_line, text)) {
      out.start_line();
      out.write(ins_line);
      out.write("\n");
    }
  };
  return outcome_of(cycle.run(x, pass));
}

}  // namespace morv
