/*
 * Puts a fault check in front of the calls of a wrapped host and of the files it opens. Each host
 * method passes its kind and path to check(), and a nonzero answer is returned without the inner
 * call being made. Opened files are wrapped in turn, so their reads, writes, syncs and closes
 * reach the same counters and fault list. The files refer back to the host, which must outlive
 * them.
 */
#include "testing/fault_host.h"

#include <cerrno>
#include <cstdlib>

namespace morv {

namespace {

class FaultFile : public HostFile {
 public:
  FaultFile(FaultHost& host, std::unique_ptr<HostFile> inner, std::string what)
      : host_(host), inner_(std::move(inner)), what_(std::move(what)) {}

  long read(char* buf, size_t n, int* err) override {
    if ((*err = host_.check(FaultHost::read, what_)) != 0) return -1;
    return inner_->read(buf, n, err);
  }
  int write(const char* buf, size_t n) override {
    if (int err = host_.check(FaultHost::write, what_)) return err;
    return inner_->write(buf, n);
  }
  int sync() override {
    if (int err = host_.check(FaultHost::sync, what_)) return err;
    return inner_->sync();
  }
  int close() override {
    // A repeated close returns 0 and is neither counted nor logged, so it cannot shift the numbers
    // of later calls.
    if (closed_) return 0;
    closed_ = true;
    int err = host_.check(FaultHost::close, what_);
    // The inner file is closed even when a fault is due, so a failed close leaves no handle open;
    // the injected error wins over the inner one.
    int inner_err = inner_->close();
    return err != 0 ? err : inner_err;
  }
  const FileStat& stat() const override { return inner_->stat(); }
  // A copy the wrapped files make of one another is one write of the
  // copy, counted once it is made; where they make none, the caller's own
  // reads and writes are counted as ever.
  int copy_into(HostFile& to, bool* copied) override {
    *copied = false;
    auto* copy = dynamic_cast<FaultFile*>(&to);
    if (copy == nullptr) return 0;
    // The inner file is given the other inner file, not its wrapper. A fault found afterwards is
    // returned with copied true and the bytes already moved.
    int err = inner_->copy_into(*copy->inner_, copied);
    if (err != 0 || !*copied) return err;
    return host_.check(FaultHost::write, copy->what_);
  }

 private:
  FaultHost& host_;
  std::unique_ptr<HostFile> inner_;
  std::string what_;
  bool closed_ = false;
};

}  // namespace

const char* FaultHost::name(Call call) {
// The names come from the list that makes the enum, so a Call indexes its own entry; kinds, the
// count, is out of range.
#define MORV_FAULT_KIND_NAME(kind, err) #kind,
  static const char* const names[] = {MORV_FAULT_KINDS(MORV_FAULT_KIND_NAME)};
#undef MORV_FAULT_KIND_NAME
  return names[call];
}

int FaultHost::fitting_error(Call call) {
#define MORV_FAULT_KIND_ERROR(kind, err) err,
  static const int errors[] = {MORV_FAULT_KINDS(MORV_FAULT_KIND_ERROR)};
#undef MORV_FAULT_KIND_ERROR
  return errors[call];
}

int FaultHost::check(Call call, const std::string& what) {
  int n = ++counts_[call];
  int k = ++total_;
  if (before_call_) before_call_(k, what);
  log_.push_back(std::string(name(call)) + " " + what);
  // Numbers start at 1, so the default 0 never crashes. _Exit runs no destructors and the log dies
  // with the process; only before_call_ has seen this call.
  if (k == crash_at_) std::_Exit(99);
  int err = 0;
  for (Fault& f : faults_) {
    if (f.k == k) err = f.err;
    if (f.call != call) continue;
    // A fault on a file counts only calls whose text matches exactly, from when it was added. With
    // nth 2 on A, writes to A, B, A give 1, 0, 2, and the third fails.
    int nth = f.file.empty() ? n : f.file == what ? ++f.seen : 0;
    if (nth == f.nth || (f.lasting && nth > f.nth)) err = f.err;
  }
  // Where several faults match, the one added last decides, as the loop runs through all of them.
  return err;
}

int FaultHost::wrap(int err, const std::string& what,
                    std::unique_ptr<HostFile>* file) {
  // The inner file moves into the wrapper before reset, so nothing is deleted; on error file is
  // left as it was.
  if (err == 0) file->reset(new FaultFile(*this, std::move(*file), what));
  return err;
}

int FaultHost::open_format(const std::string& host_path,
                           std::unique_ptr<HostFile>* file) {
  if (int err = check(open, host_path)) return err;
  return wrap(inner_.open_format(host_path, file), host_path, file);
}

int FaultHost::open_read(const std::string& path,
                         std::unique_ptr<HostFile>* file) {
  if (int err = check(open, path)) return err;
  return wrap(inner_.open_read(path, file), path, file);
}

int FaultHost::open_write(const std::string& path, const FileStat& like,
                          WriteMode mode, std::unique_ptr<HostFile>* file) {
  if (int err = check(open, path)) return err;
  return wrap(inner_.open_write(path, like, mode, file), path, file);
}

int FaultHost::check_write(const std::string& path, const FileStat& like) {
  if (int err = check(probe, path)) return err;
  return inner_.check_write(path, like);
}

int FaultHost::sync_dir(const std::string& path) {
  if (int err = check(syncdir, path)) return err;
  return inner_.sync_dir(path);
}

int FaultHost::lock_run(const std::string& path, bool wait) {
  if (int err = check(lock, path)) return err;
  return inner_.lock_run(path, wait);
}

int FaultHost::make_dir(const std::string& path) {
  if (int err = check(mkdir, path)) return err;
  return inner_.make_dir(path);
}

int FaultHost::remove_file(const std::string& path) {
  if (int err = check(remove, path)) return err;
  return inner_.remove_file(path);
}

int FaultHost::replace_file(const std::string& from, const std::string& to,
                           LinkAtPlace link) {
  if (int err = check(rename, from + " -> " + to)) return err;
  return inner_.replace_file(from, to, link);
}

}  // namespace morv
