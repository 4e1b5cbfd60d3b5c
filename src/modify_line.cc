#include "modify_line.h"

#include <vector>

#include "rewrite_cycle.h"
#include "text_rules.h"
#include "text_stream.h"

namespace morv {

namespace {

enum Match {
  replace_only = 0,       // no third part, or the append has been made
  replaced = 1,           // a line was written from the replacement text
  fallback_pending = 2,   // a third part, and nothing replaced yet
  insert_after_pass = 9,  // the second pass, no anchor line found yet
};

// With the partial marker (temp_val is the search text's length) a line
// matches when it begins with the search text; without it when it is the
// whole search text or a leading part of it. A blank line never matches.
bool line_matches(std::string_view cmp_line, size_t temp_val,
                  std::string_view text) {
  if (text.empty()) return false;
  return temp_val != 0 ? begins_with(text, cmp_line)
                       : begins_with(cmp_line, text);
}

void write_replacement(TextWriter& out, const std::string& ins_line) {
  out.write(ins_line);
  out.write("\n");
}

}  // namespace

Outcome modify_line(RewriteCycle& cycle, const std::string& line, int x) {
  std::vector<std::string_view> parts = split_parts(line, 3);
  // An edit line without a caret has no replacement text: it changes no
  // line, though the target is still rewritten.
  bool has_replacement = parts.size() >= 2;
  std::string cmp_line(parts.empty() ? "" : strip_trim(parts[0]));
  std::string ins_line(has_replacement ? strip_trim(parts[1]) : "");
  std::string cmp2_line;
  int match = replace_only;
  if (parts.size() == 3) {
    cmp2_line = strip(parts[2]);
    match = fallback_pending;
  }
  bool second_pass = false;
  size_t temp_val = 0;
  if (cmp_line.compare(0, 2, "@@") == 0) {
    cmp_line.erase(0, 2);
    temp_val = cmp_line.size();
  }

  Pass pass;
  pass.line = [&](const std::string& original, TextWriter& out) {
    if (!has_replacement ||
        !line_matches(cmp_line, temp_val, strip_trim(original))) {
      out.write(original);
      return;
    }
    if (second_pass) {
      out.write(original);
      out.start_line();
    }
    write_replacement(out, ins_line);
    match = replaced;
  };
  pass.end = [&](TextWriter& out) {
    if (match == fallback_pending && !cmp2_line.empty() && cmp2_line[0] == '@') {
      out.start_line();
      write_replacement(out, ins_line);
      match = replace_only;
    }
  };

  CycleResult first = cycle.run(x, pass);
  if (match != fallback_pending ||
      (first != CycleResult::replaced && first != CycleResult::rename_error))
    return outcome_of(first);

  // Nothing was replaced: insert after each line that matches the anchor
  // text, by the plain rule.
  match = insert_after_pass;
  second_pass = true;
  cmp_line = trim(cmp2_line);
  temp_val = 0;
  pass.end = nullptr;
  return worst(outcome_of(first), outcome_of(cycle.run(x, pass)));
}

}  // namespace morv
