// The host layer on Linux, macOS and other POSIX systems; its console is
// posix_console.cc.
#pragma once

#include <map>
#include <utility>

#include "host/host.h"
#include "host/posix/posix_dir.h"
#include "host/posix/posix_drives.h"

namespace morv {

class PosixHost : public Host {
 public:
  PosixHost();
  ~PosixHost() override;

  void set_drive(int n) override { drives_.set_drive(n); }
  int get_drive() override { return drives_.get_drive(); }
  int open_format(const std::string& host_path,
                  std::unique_ptr<HostFile>* file) override;
  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override;
  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override;
  int check_write(const std::string& path, const FileStat& like) override;
  int sync_dir(const std::string& path) override;
  int lock_run(const std::string& path, bool wait) override;
  bool maps_drives() const override { return true; }
  std::string missing_drive_path(int drive) const override {
    return drive >= 0 && drive < 26 ? drives_.missing(drive) : std::string();
  }
  int make_dir(const std::string& path) override;
  int remove_file(const std::string& path) override;
  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override;
  int host_path(const std::string& path, std::string* host_path) override;
  int full_path(const std::string& path, std::string* full) override {
    return drives_.full_path(path, full);
  }
  int inspect(const std::string& path, PathInfo* info) override;
  int prospect(const std::string& path, Prospect* prospect) override;
  std::string temp_path(const std::string& target) override;

 private:
  // Opens the directory that holds the DOS path, the path's links followed
  // as the link rule allows (its last name's too when follow_last).
  int open_dir(const std::string& path, bool follow_last, DriveDir* dir);

  // Whether the entry of dir is the file this host made there (or one it
  // did not make): a file swapped in at the name of one it made is never
  // renamed into a place, nor removed.
  bool still_made(const DriveDir& dir) const;

  PosixDrives drives_;
  int run_lock_ = -1;  // held until the run ends
  // The files this host made and has not yet renamed or removed, by their
  // real path: their device and inode.
  std::map<std::string, std::pair<unsigned long long, unsigned long long>> made_;
};

}  // namespace morv
