/*
 * Parses raw edit lines into a job's blocks, and writes blocks out as text so that two jobs can be
 * compared as strings.
 */
#include "testing/raw_job.h"

#include "edit_line.h"

namespace morv {

std::vector<FileBlock> parsed_job(const std::vector<RawBlock>& blocks) {
  std::vector<FileBlock> job;
  for (const RawBlock& raw : blocks) {
    job.push_back({raw.target, {}});
    for (const std::string& line : raw.edit_lines)
      job.back().edit_lines.push_back(parse_edit_line(line));
  }
  return job;
}

std::string describe(const std::vector<FileBlock>& blocks) {
  // Both tables are indexed by enum value, so their order must follow the enums of EditLine. The
  // text is shown only when has_text is set, which tells an empty text, "text []", from none.
  static const char* const kinds[] = {"insert", "remove", "replace"};
  static const char* const fallbacks[] = {"", " else insert after",
                                          " else append"};
  std::string text;
  for (const FileBlock& block : blocks) {
    text += "~" + block.target + "~\n";
    for (const EditLine& e : block.edit_lines)
      text += std::string(kinds[static_cast<int>(e.kind)]) + " [" + e.search +
              "]" + (e.partial ? " partial" : "") +
              (e.has_text ? " text [" + e.text + "]" : "") + " anchor [" +
              e.anchor + "]" + fallbacks[static_cast<int>(e.fallback)] + "\n";
  }
  return text;
}

}  // namespace morv
