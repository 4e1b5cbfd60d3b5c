// An interrupt never leaves a partial file behind. The host records here
// each file it writes in the making ("temp.ffp", a backup copy's
// "backupN.$$$") from its creation until it is renamed into place or
// removed. When the run is interrupted, the handler removes those files
// and the program ends as the interrupt ends any program; the run lock
// goes with the process. A file in the making inside a disk image is no
// file of the host: the image drive records instead the change that takes
// it out of the image, which the handler makes first.
//   POSIX (posix_interrupts.cc): SIGINT, SIGTERM and SIGHUP; the signal's
//   default action is raised again, so a shell sees 128 + its number.
//   SIGXFSZ is ignored: a write past a file-size limit fails with EFBIG.
//   Windows (win32_interrupts.cc): the console's Ctrl-C, Ctrl-Break and
//   close events, handled on a thread of their own; the exit status is
//   STATUS_CONTROL_C_EXIT, as the system's own handler gives.
#pragma once

#include <string>

namespace morv::interrupts {

// Once, at the start. A signal the program was started to ignore stays
// ignored (a run started by nohup keeps ignoring SIGHUP).
void install();

// While one lives, the handler waits: a file and its record change
// together (a file made and not yet recorded, or renamed and still
// recorded, would be left behind or removed from its new place). Holds do
// not nest.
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

// Records and forgets a file in the making by the host's name for it: a
// host path on POSIX, a system name on Windows. Called inside a Hold.
void add(const std::string& host_path);
void drop(const std::string& host_path);
void add(const std::wstring& name);
void drop(const std::wstring& name);

// A change the handler makes before it removes the files. run does only
// what is safe there: on POSIX, in a signal handler (no allocation, no
// lock; system calls that are async-signal-safe). Added inside a Hold;
// dropped before it goes.
class Change {
 public:
  virtual void run() = 0;

 protected:
  ~Change() = default;
};
void add(Change* change);
void drop(Change* change);
// A process of the program's own that holds something until it ends (a
// qemu-nbd holds a disk image's locks). After the changes, the handler
// asks each to end and waits for it, a bounded time, then kills it: what
// it held is free once the program's end is seen. POSIX only.
void add_helper(int pid);
void drop_helper(int pid);
// Whether the handler is running the changes now: a store reached through
// a library that is not safe there writes by calls that are (vm_disk.h).
bool handling();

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
