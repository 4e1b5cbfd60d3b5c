/*
 * Sets up one file in memory for an edit to run on, then sums up what the edit left as a value to
 * compare with another run's. The constructor puts the file straight into fake_, the edit goes
 * through host_, and result() reads the remains from fake_ and counts the work from host_'s log.
 */
#include "testing/one_target.h"

#include <algorithm>
#include <vector>

namespace morv {

bool TargetResult::operator==(const TargetResult& other) const {
  return outcome == other.outcome && out == other.out && err == other.err &&
         target == other.target && temp_left == other.temp_left;
}

namespace {

// Bytes a terminal would not show, as escapes.
std::string shown(const std::string& text) {
  std::string s = "\"";
  for (char c : text) {
    // A plain char may be signed, and a byte from 0x80 up would then index hex below zero. Byte
    // 0xE9 takes hex[14] and hex[9] and shows as \xE9.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (u < 0x20 || u >= 0x7f) {
      const char hex[] = "0123456789ABCDEF";
      s += "\\x";
      s += hex[u >> 4];
      s += hex[u & 15];
    } else {
      s += c;
    }
  }
  return s + "\"";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const TargetResult& r) {
  return os << static_cast<int>(r.outcome) << " [" << r.out << "][" << r.err << "] "
            << shown(r.target) << (r.temp_left ? " temp.ffp left" : "");
}

OneTarget::OneTarget(const std::string& text, unsigned mode) : host_(fake_) {
  fake_.add_file(path, text, mode);
}

TargetResult OneTarget::result(Outcome outcome) const {
  TargetResult r;
  r.outcome = outcome;
  r.out = console_.stdout_text;
  r.err = console_.stderr_text;
  r.target = fake_.contents(path);
  r.temp_left = fake_.exists("c:\\temp.ffp");
  const std::vector<std::string>& log = host_.log();
  r.rewrites = static_cast<int>(std::count(log.begin(), log.end(), "open temp.ffp"));
  for (const std::string& call : log) {
    // Only a match at position 0 counts, not the word further on in an entry.
    r.syncs += call.rfind("sync", 0) == 0;
    r.renames += call.rfind("rename", 0) == 0;
  }
  return r;
}

}  // namespace morv
