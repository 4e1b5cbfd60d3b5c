// A host that wraps another and makes chosen calls fail, for tests: the
// in-memory fake in unit tests, the real host in a test-only build of the
// program. Every fallible call (opens, reads, writes, syncs, closes,
// renames, deletes, directory creations) is counted and logged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/proxy_host.h"

namespace morv {

class FaultHost : public ProxyHost {
 public:
  enum Call {
    open, read, write, sync, close, rename, remove, mkdir,
    probe,    // check_write
    syncdir,  // sync_dir
    lock,     // lock_run
    kinds
  };
  static const char* name(Call call);
  // The errno value a failure of that kind of call fits best.
  static int fitting_error(Call call);

  explicit FaultHost(Host& inner) : ProxyHost(inner) {}

  // Fails the nth call (from 1) of that kind with err.
  void fail(Call call, int nth, int err) { faults_.push_back({call, nth, 0, err, ""}); }
  // Fails the nth call (from 1) of that kind on that file (the path it was
  // opened by; for a rename "from -> to").
  void fail_on(Call call, const std::string& file, int nth, int err) {
    faults_.push_back({call, nth, 0, err, file});
  }
  // Fails the kth fallible call of any kind (from 1) with err; with
  // crash, ends the process at once instead, as a power cut would.
  void fail_call(int k, int err) { faults_.push_back({kinds, 0, k, err, ""}); }
  void crash_at(int k) { crash_at_ = k; }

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
  int replace_file(const std::string& from, const std::string& to) override;

 private:
  struct Fault {
    Call call;
    int nth, k, err;
    std::string file;  // empty: any
    int seen = 0;
  };
  int wrap(int err, const std::string& what, std::unique_ptr<HostFile>* file);

  std::vector<Fault> faults_;
  int crash_at_ = 0;
  int total_ = 0;
  int counts_[kinds] = {};
  std::vector<std::string> log_;
};

}  // namespace morv
