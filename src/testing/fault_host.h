// A host that wraps another and makes chosen calls fail, for tests: the
// in-memory fake in unit tests, the real host in a test-only build of the
// program. Every fallible call (opens, reads, writes, syncs, closes,
// renames, deletes, directory creations) is counted and logged.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/proxy_host.h"

namespace morv {

// The kinds of call a FaultHost can fail, each with the errno value a
// failure of that kind fits best. The fault sweep reads this list from the
// fault-injecting build of the program (MORV_FAULT=kinds), so the two
// never disagree about what can fail. probe is check_write, syncdir
// sync_dir, lock lock_run; a copy the wrapped host's files make of one
// another (copy_into) is one write of the copy.
#define MORV_FAULT_KINDS(X) \
  X(open, EACCES)           \
  X(read, EIO)              \
  X(write, ENOSPC)          \
  X(sync, EIO)              \
  X(close, EIO)             \
  X(rename, EXDEV)          \
  X(remove, EACCES)         \
  X(mkdir, EACCES)          \
  X(probe, EACCES)          \
  X(syncdir, EIO)           \
  X(lock, ENOLCK)

class FaultHost : public ProxyHost {
 public:
#define MORV_FAULT_KIND_ENUM(kind, err) kind,
  enum Call { MORV_FAULT_KINDS(MORV_FAULT_KIND_ENUM) kinds };
#undef MORV_FAULT_KIND_ENUM
  static const char* name(Call call);
  static int fitting_error(Call call);

  explicit FaultHost(Host& inner) : ProxyHost(inner) {}

  // Fails the nth call (from 1) of that kind with err.
  void fail(Call call, int nth, int err) { faults_.push_back({call, nth, 0, err, ""}); }
  // Fails the nth call (from 1) of that kind on that file (the path it was
  // opened by; for a rename "from -> to").
  void fail_on(Call call, const std::string& file, int nth, int err) {
    faults_.push_back({call, nth, 0, err, file});
  }
  // Fails every call of that kind from the nth on (on that file, or on any
  // when file is empty): a fault that lasts, as a full disk does.
  void fail_from(Call call, const std::string& file, int nth, int err) {
    faults_.push_back({call, nth, 0, err, file, true});
  }
  // Fails the kth fallible call of any kind (from 1) with err; with
  // crash, ends the process at once instead, as a power cut would.
  void fail_call(int k, int err) { faults_.push_back({kinds, 0, k, err, ""}); }
  void crash_at(int k) { crash_at_ = k; }
  // Has before_call(k, what) called before the kth fallible call is made
  // (and before it is failed), k from 1, with what the call was given (as
  // the log names it).
  void watch(std::function<void(int, const std::string&)> before_call) {
    before_call_ = std::move(before_call);
  }

  int total() const { return total_; }
  // One line per fallible call: its kind and what it was given.
  const std::vector<std::string>& log() const { return log_; }

  // Counts a call; returns the error it is to fail with, or 0.
  int check(Call call, const std::string& what);

  int open_format(const std::string& host_path,
                  std::unique_ptr<HostFile>* file) override;
  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override;
  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override;
  int check_write(const std::string& path, const FileStat& like) override;
  int sync_dir(const std::string& path) override;
  int lock_run(const std::string& path, bool wait) override;
  int make_dir(const std::string& path) override;
  int remove_file(const std::string& path) override;
  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override;

 private:
  struct Fault {
    Call call;
    int nth, k, err;
    std::string file;  // empty: any
    bool lasting = false;
    int seen = 0;
  };
  int wrap(int err, const std::string& what, std::unique_ptr<HostFile>* file);

  std::vector<Fault> faults_;
  int crash_at_ = 0;
  std::function<void(int, const std::string&)> before_call_;
  int total_ = 0;
  int counts_[kinds] = {};
  std::vector<std::string> log_;
};

}  // namespace morv
