// Access rules that a file on Windows keeps beyond its read-only
// attribute: its security descriptor, carried to the file put in its place.
// FileStat names them by number, so that a FileStat stays a plain value.
#pragma once

#include <string>

namespace morv {

// A descriptor as the system gives it (self-relative), or why it could not
// be read: a file to be put in that one's place is then not made.
struct AccessRules {
  std::string descriptor;
  int error = 0;
};

// Keeps rules for the rest of the run; returns their number (never 0).
unsigned keep_access_rules(AccessRules rules);
// The rules of a number; none for 0.
const AccessRules& access_rules_of(unsigned number);

}  // namespace morv
