// One target, c:\t.txt, on the in-memory host behind a fault host: what a
// test of the edit commands runs an edit on, and what the run left there.
// The tests of the edit lines run alone and of the block written once
// compare two ways of editing by it.
#pragma once

#include <ostream>
#include <string>

#include "outcome.h"
#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/fault_host.h"

namespace morv {

// What a run left: what a user could tell apart (the outcome, the
// messages, the target's bytes, a "temp.ffp" left behind), and the work it
// took, counted from the fault host's log.
struct TargetResult {
  Outcome outcome = Outcome::done;
  std::string out, err, target;
  bool temp_left = false;
  int rewrites = 0;  // "temp.ffp" opened
  int syncs = 0;     // files and directories synced
  int renames = 0;

  // Equal in what a user could tell apart; the work may differ.
  bool operator==(const TargetResult& other) const;
};

std::ostream& operator<<(std::ostream& os, const TargetResult& result);

class OneTarget {
 public:
  static constexpr const char* path = "c:\\t.txt";

  explicit OneTarget(const std::string& text, unsigned mode = 0644);
  OneTarget(const OneTarget&) = delete;
  OneTarget& operator=(const OneTarget&) = delete;

  // The host to edit through, whose calls may be made to fail.
  FaultHost& host() { return host_; }
  FakeConsole& console() { return console_; }
  // What the run left, which ended with outcome.
  TargetResult result(Outcome outcome) const;

 private:
  FakeHost fake_;
  FaultHost host_;
  FakeConsole console_;
};

}  // namespace morv
