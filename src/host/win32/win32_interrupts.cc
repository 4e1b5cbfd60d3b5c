#include "host/interrupts.h"

#include <windows.h>

#include <vector>

namespace morv::interrupts {

namespace {

// Ready before main: an image drive holds it off in a host that installs
// no handler too (the tests' own hosts).
struct Section {
  CRITICAL_SECTION section;
  Section() { InitializeCriticalSection(&section); }
} making_section;
CRITICAL_SECTION& making = making_section.section;
std::vector<std::wstring> in_making;
std::vector<Change*> changes;

BOOL WINAPI remove_in_making(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT &&
      event != CTRL_CLOSE_EVENT)
    return FALSE;
  EnterCriticalSection(&making);  // held until the process ends
  for (Change* change : changes) change->run();
  // Each was opened with delete sharing: it goes once its handle closes,
  // at the latest when the process ends.
  for (const std::wstring& name : in_making) DeleteFileW(name.c_str());
  // As the system's own handler ends a program on these events (not every
  // system's default gives this status).
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void install() {
  SetConsoleCtrlHandler(remove_in_making, TRUE);
}

Hold::Hold() { EnterCriticalSection(&making); }
Hold::~Hold() { LeaveCriticalSection(&making); }

Allow::Allow() { LeaveCriticalSection(&making); }
Allow::~Allow() { EnterCriticalSection(&making); }

void add(const std::wstring& name) { in_making.push_back(name); }

void drop(const std::wstring& name) {
  for (size_t i = in_making.size(); i-- > 0;)
    if (in_making[i] == name) in_making.erase(in_making.begin() + static_cast<long>(i));
}

void add(Change* change) { changes.push_back(change); }

// No store of Windows needs to know.
bool handling() { return false; }

// The handler runs a change on a thread of its own, holding the section to
// the end: a change is never dropped while it runs.
void drop(Change* change) {
  EnterCriticalSection(&making);
  for (size_t i = changes.size(); i-- > 0;)
    if (changes[i] == change) changes.erase(changes.begin() + static_cast<long>(i));
  LeaveCriticalSection(&making);
}

}  // namespace morv::interrupts
