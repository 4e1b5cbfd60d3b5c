// A host that passes every call to another one. Hosts that change a few
// calls (the preview's overlay; test hosts that fail or watch calls)
// derive from it and override only those.
#pragma once

#include <memory>
#include <utility>

#include "host/host.h"

namespace morv {

// A file that passes every call to another one, which it owns: files that
// watch the bytes read or written derive from it.
class ProxyFile : public HostFile {
 public:
  // Takes over the file; inner must not be null, since the calls below use it unchecked.
  explicit ProxyFile(std::unique_ptr<HostFile> inner) : inner_(std::move(inner)) {}
  // A derived file that counts bytes must go by the returned count, not n, as a read may give
  // fewer.
  long read(char* buf, size_t n, int* err) override { return inner_->read(buf, n, err); }
  int write(const char* buf, size_t n) override { return inner_->write(buf, n); }
  int sync() override { return inner_->sync(); }
  int close() override { return inner_->close(); }
  // The reference is the inner file's own, so it must not be used after this proxy is destroyed.
  const FileStat& stat() const override { return inner_->stat(); }
  // The inner file copies by itself and never comes back to this object's read(), so a derived
  // file that watches bytes must override this as well.
  int copy_into(HostFile& to, bool* copied) override {
    return inner_->copy_into(to, copied);
  }

 protected:
  // Destroyed with the proxy. On Windows a locked temp file keeps its handle until destruction, so
  // the proxy's lifetime is then the lock's too.
  std::unique_ptr<HostFile> inner_;
};

// Overrides act only on calls made through the proxy: when the inner host calls one of its own
// methods, a derived class does not see it.
class ProxyHost : public Host {
 public:
  // Only a reference is kept, so the inner host must outlive this one.
  explicit ProxyHost(Host& inner) : inner_(inner) {}

  void set_drive(int n) override { inner_.set_drive(n); }
  int get_drive() override { return inner_.get_drive(); }
  int open_format(const std::string& host_path,
                  std::unique_ptr<HostFile>* file) override {
    return inner_.open_format(host_path, file);
  }
  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override {
    return inner_.open_read(path, file);
  }
  // The caller gets the inner host's file itself; a derived host that watches writes has to wrap
  // *file in a ProxyFile after a 0 return.
  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override {
    return inner_.open_write(path, like, mode, file);
  }
  int check_write(const std::string& path, const FileStat& like) override {
    return inner_.check_write(path, like);
  }
  int sync_dir(const std::string& path) override {
    return inner_.sync_dir(path);
  }
  // The lock belongs to the inner host, so proxies over the same host share it.
  int lock_run(const std::string& path, bool wait) override {
    return inner_.lock_run(path, wait);
  }
  int drive_error(int drive) override { return inner_.drive_error(drive); }
  void paths_are_utf8() override { inner_.paths_are_utf8(); }
  void reads_only() override { inner_.reads_only(); }
  bool maps_drives() const override { return inner_.maps_drives(); }
  std::string missing_drive_path(int drive) const override {
    return inner_.missing_drive_path(drive);
  }
  int make_dir(const std::string& path) override {
    return inner_.make_dir(path);
  }
  int remove_file(const std::string& path) override {
    return inner_.remove_file(path);
  }
  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override {
    return inner_.replace_file(from, to, link);
  }
  int host_path(const std::string& path, std::string* host_path) override {
    return inner_.host_path(path, host_path);
  }
  int full_path(const std::string& path, std::string* full) override {
    return inner_.full_path(path, full);
  }
  int inspect(const std::string& path, PathInfo* info) override {
    return inner_.inspect(path, info);
  }
  int prospect(const std::string& path, Prospect* prospect) override {
    return inner_.prospect(path, prospect);
  }
  std::string temp_path(const std::string& target) override {
    return inner_.temp_path(target);
  }

 protected:
  Host& inner_;
};

}  // namespace morv
