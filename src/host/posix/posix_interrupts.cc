#include "host/interrupts.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morv::interrupts {

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The files in the making: "temp.ffp" and a backup copy are never written
// at once, so a few places are plenty. Each path is a copy of its own,
// made before it is put here, so that the handler only reads.
char* volatile in_making[4];
// The changes of image drives that hold files in the making: as few.
Change* volatile changes[4];
// The helper processes to end: a qemu-nbd for each disk a run opens, one
// a drive letter at most.
volatile pid_t helpers[26];
// How long a helper is given to end before it is killed.
constexpr int helper_end_milliseconds = 10000;

sigset_t mask_before_hold;
volatile sig_atomic_t in_handler = 0;

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : stop_signals) sigaddset(&set, sig);
  return set;
}

// Asks pid to end and reaps it, or kills it once the time is up.
void end_helper(pid_t pid) {
  kill(pid, SIGTERM);
  int status;
  for (int waited = 0; waited < helper_end_milliseconds; waited += 10) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    struct timespec pause = {0, 10 * 1000000};
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Only async-signal-safe calls: unlink, kill, waitpid, nanosleep, signal,
// raise, and what a change runs.
extern "C" void remove_and_reraise(int sig) {
  int saved_errno = errno;
  in_handler = 1;
  for (Change* change : changes)
    if (change) change->run();
  for (char* path : in_making)
    if (path) unlink(path);
  for (pid_t pid : helpers)
    if (pid > 0) end_helper(pid);
  errno = saved_errno;
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, with its default action, once this returns
}

}  // namespace

void install() {
  struct sigaction action = {};
  action.sa_handler = remove_and_reraise;
  action.sa_mask = stop_set();  // one handler at a time
  for (int sig : stop_signals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &action, nullptr);
  }
  // A file-size limit is a write error like any other ("File too large"),
  // never the end of a run that leaves a partial file behind.
  signal(SIGXFSZ, SIG_IGN);
}

Hold::Hold() {
  sigset_t set = stop_set();
  sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
}

Hold::~Hold() { sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr); }

Allow::Allow() {
  sigset_t set = stop_set();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

Allow::~Allow() {
  sigset_t set = stop_set();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void add(const std::string& host_path) {
  for (char* volatile& slot : in_making)
    if (!slot) {
      char* copy = new char[host_path.size() + 1];
      std::memcpy(copy, host_path.c_str(), host_path.size() + 1);
      slot = copy;
      return;
    }
}

void drop(const std::string& host_path) {
  for (char* volatile& slot : in_making)
    if (slot && host_path == slot) {
      char* path = slot;
      slot = nullptr;
      delete[] path;
    }
}

bool handling() { return in_handler != 0; }

void add(Change* change) {
  for (Change* volatile& slot : changes)
    if (!slot) {
      slot = change;
      return;
    }
}

// One store of a pointer: the handler sees the change whole or not at all.
void drop(Change* change) {
  for (Change* volatile& slot : changes)
    if (slot == change) slot = nullptr;
}

void add_helper(int pid) {
  for (volatile pid_t& slot : helpers)
    if (slot <= 0) {
      slot = pid;
      return;
    }
}

void drop_helper(int pid) {
  for (volatile pid_t& slot : helpers)
    if (slot == pid) slot = 0;
}

}  // namespace morv::interrupts
