// Access rules that a file on Windows keeps beyond its read-only
// attribute: its security descriptor, carried to the file put in its place.
// The host keeps those of each file it opens as a target by the file's
// identity (a FileStat's dev and ino), so that a FileStat stays the plain
// value it is on every host.
#pragma once

#include <string>

#include "host/host.h"

namespace morv {

// A descriptor as the system gives it (self-relative), or why it could not
// be read: a file to be put in that one's place is then not made.
struct AccessRules {
  std::string descriptor;
  int error = 0;
};

// Keeps the rules of the file of stat, in place of any kept before.
void keep_access_rules(const FileStat& stat, AccessRules rules);
// The rules kept for the file of stat; none where none were.
const AccessRules& access_rules_of(const FileStat& stat);

}  // namespace morv
