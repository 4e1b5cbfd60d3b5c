// An interrupt never leaves a partial file behind. The Windows host
// records here each file it writes in the making ("temp.ffp", a backup
// copy's "backupN.$$$") from its creation until it is renamed into place
// or removed. On the console's Ctrl-C, Ctrl-Break and close events the
// handler, on a thread of its own, removes those files and ends the
// program as the system's own handler ends any program on them (exit
// status STATUS_CONTROL_C_EXIT); the run lock goes with the process.
#pragma once

#include <string>

namespace morv::interrupts {

void install();

// While one lives, the handler waits: a file and its record change
// together. The handler never lets go once it has begun, so nothing is
// renamed or made after its removals.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Inside a Hold, lets the handler in while one lives: a wait for another
// run must stay interruptible.
class Allow {
 public:
  Allow();
  ~Allow();
  Allow(const Allow&) = delete;
  Allow& operator=(const Allow&) = delete;
};

// Records and forgets a file in the making, by its system name; called
// inside a Hold.
void add(const std::wstring& name);
void drop(const std::wstring& name);

// Forgets a file when it goes, inside the Hold made before it.
template <class Name>
class Dropped {
 public:
  explicit Dropped(const Name& name) : name_(name) {}
  ~Dropped() { drop(name_); }
  Dropped(const Dropped&) = delete;
  Dropped& operator=(const Dropped&) = delete;

 private:
  const Name& name_;
};

}  // namespace morv::interrupts
