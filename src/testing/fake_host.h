// An in-memory host for tests. Files live in a map keyed by their DOS path
// in capitals; every drive's current directory is its root. Wrap it in a
// FaultHost to make calls fail.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace morv {

class FakeHost : public Host {
 public:
  FakeHost();

  void add_file(const std::string& path, std::string bytes,
                unsigned mode = 0644);
  void add_dir(const std::string& path);
  void add_format(const std::string& host_path, std::string bytes);
  bool exists(const std::string& path) const;
  // Every path held, each with its bytes and bits, in order: two hosts
  // hold the same tree when their listings are equal.
  std::string listing() const;
  std::string contents(const std::string& path) const;
  unsigned mode(const std::string& path) const;

  std::string stdout_text, stderr_text;

  void set_drive(int n) override;
  int get_drive() override { return current_; }
  int open_format(const std::string& host_path,
                  std::unique_ptr<HostFile>* file) override;
  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override;
  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override;
  int check_write(const std::string& path, const FileStat& like) override;
  int sync_dir(const std::string&) override { return 0; }
  int lock_run(const std::string&, bool) override { return 0; }
  int make_dir(const std::string& path) override;
  int remove_file(const std::string& path) override;
  int replace_file(const std::string& from, const std::string& to) override;
  int host_path(const std::string& path, std::string* host_path) override {
    *host_path = key(path);
    return 0;
  }
  void clear_screen() override { stdout_text += "<clear>"; }
  void wait_key() override {}
  void out(std::string_view text) override { stdout_text += text; }
  void err(std::string_view text) override;

  struct Entry {
    bool dir = false;
    std::string bytes;
    unsigned mode = 0644;
    unsigned long long id = 0;
  };

  // The key a DOS path is filed under: capitals, backslashes, "." and ".."
  // resolved, from the root of its drive.
  std::string key(const std::string& path) const;

 private:
  std::string parent(const std::string& key) const;
  std::shared_ptr<Entry> find(const std::string& key) const;

  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::set<int> drives_;
  int current_ = 2;
  unsigned long long next_id_ = 1;
};

}  // namespace morv
