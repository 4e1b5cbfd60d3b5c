/*
 * Splits a DOS path into a drive and names, resolves them against a current directory and joins
 * the result, by string work alone. The directory passed in must be that of the parsed drive,
 * which may differ from the current one.
 */
#include "host/drive_path.h"

namespace morv {

namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

DosPath parse_dos_path(std::string_view path, int current_drive) {
  DosPath parsed;
  parsed.drive = current_drive;
  if (path.size() >= 2 && path[1] == ':' && is_letter(path[0])) {
    // Setting bit 0x20 folds upper case to lower, so "C:" and "c:" both give 2.
    parsed.drive = (path[0] | 0x20) - 'a';
    path.remove_prefix(2);
  }
  parsed.absolute = !path.empty() && is_separator(path[0]);
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = pos;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view name = path.substr(pos, end - pos);
    if (!name.empty() && name != ".") parsed.names.emplace_back(name);
    // After a last name with no separator behind it, pos is size + 1, which still ends the loop.
    pos = end + 1;
  }
  return parsed;
}

std::vector<std::string> names_below_root(const DosPath& path,
                                          const std::vector<std::string>& cwd) {
  std::vector<std::string> names;
  if (!path.absolute) names = cwd;
  for (const std::string& name : path.names) {
    if (name != "..")
      names.push_back(name);
    else if (!names.empty())
      names.pop_back();
  }
  return names;
}

std::string full_dos_path(int drive, const std::vector<std::string>& names) {
  // Nothing checks drive here: only 0 to 25 gives a letter.
  std::string full(1, static_cast<char>('A' + drive));
  full += ":\\";
  for (size_t i = 0; i < names.size(); ++i) full += (i ? "\\" : "") + names[i];
  return full;
}

}  // namespace morv
