#include "host/win32/win32_access_rules.h"

#include <map>
#include <utility>

namespace morv {

namespace {

// Every file read as a target may be replaced: its rules are kept for the
// run, by its identity, as last read (a few hundred bytes a target).
std::map<std::pair<unsigned long long, unsigned long long>, AccessRules>& kept_access_rules() {
  static std::map<std::pair<unsigned long long, unsigned long long>, AccessRules> kept;
  return kept;
}

}  // namespace

void keep_access_rules(const FileStat& stat, AccessRules rules) {
  kept_access_rules()[{stat.dev, stat.ino}] = std::move(rules);
}

const AccessRules& access_rules_of(const FileStat& stat) {
  static const AccessRules none;
  auto kept = kept_access_rules().find({stat.dev, stat.ino});
  return kept == kept_access_rules().end() ? none : kept->second;
}

}  // namespace morv
