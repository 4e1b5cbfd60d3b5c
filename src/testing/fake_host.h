// An in-memory host for tests. Files live in a map keyed by their DOS path
// in capitals; every drive's current directory is its root. Wrap it in a
// FaultHost to make calls fail. What a run writes to its console goes to a
// FakeConsole (fake_console.h).
//
// It also keeps what a power cut would leave: as a crash-testing file
// system does, it knows which bytes of each file were written since that
// file's last sync, and which names were made, replaced or removed in each
// directory since that directory's last sync_dir. power_cut() builds every
// disk that a power failure at this moment may leave behind.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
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
  // Makes drive letter exist, with an empty root.
  void add_drive(char letter);
  bool exists(const std::string& path) const;
  // Every path held, each with its bytes and bits, in order: two hosts
  // hold the same tree when their listings are equal.
  std::string listing() const;
  std::string contents(const std::string& path) const;
  unsigned mode(const std::string& path) const;

  void set_drive(int n) override;
  int get_drive() override { return current_; }
  int open_format(const std::string& host_path,
                  std::unique_ptr<HostFile>* file) override;
  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override;
  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override;
  int check_write(const std::string& path, const FileStat& like) override;
  int sync_dir(const std::string& path) override;
  int lock_run(const std::string&, bool) override { return 0; }
  int make_dir(const std::string& path) override;
  int remove_file(const std::string& path) override;
  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override;
  int full_path(const std::string& path, std::string* full) override {
    *full = key(path);
    return 0;
  }
  int host_path(const std::string& path, std::string* host_path) override {
    *host_path = key(path);
    return 0;
  }

  // The disks a power cut now may leave, numbered from 0: each directory
  // not synced since its last change holds the names it held at its last
  // sync_dir or after any change since, in order (directories apart from
  // one another); each file written since its last sync holds its synced
  // bytes, all it was given, or a torn state between the two (the first
  // half of the unsynced bytes; or its whole length, the unsynced part
  // zeros). Setting up the host (add_file, add_dir, add_format, add_drive)
  // is all synced.
  size_t power_cuts() const;
  // Fills image (a new host) with the disk numbered way.
  void power_cut(size_t way, FakeHost* image) const;

  struct Entry {
    bool dir = false;
    std::string bytes;
    std::string synced;  // the bytes on the disk after the last sync
    unsigned mode = 0644;
    unsigned long long id = 0;
  };

  // The key a DOS path is filed under: capitals, backslashes, "." and ".."
  // resolved, from the root of its drive.
  std::string key(const std::string& path) const;

 private:
  std::string parent(const std::string& key) const;
  std::shared_ptr<Entry> find(const std::string& key) const;

  using Names = std::map<std::string, std::shared_ptr<Entry>>;
  Names children(const std::string& dir) const;
  // Around a change of the names in dir: keeps what dir held before it, if
  // dir was synced until then, and what it holds after it.
  void changing(const std::string& dir);
  void changed(const std::string& dir);
  // Each file written since its last sync, with every state of its bytes
  // a power cut may leave.
  using TornFile = std::pair<std::shared_ptr<Entry>, std::vector<std::string>>;
  std::vector<TornFile> unsynced_files() const;

  std::map<std::string, std::shared_ptr<Entry>> entries_;
  // Each directory changed since its last sync_dir: what it held then, and
  // after each change since.
  std::map<std::string, std::vector<Names>> unsynced_dirs_;
  std::set<int> drives_;
  int current_ = 2;
  unsigned long long next_id_ = 1;
};

}  // namespace morv
