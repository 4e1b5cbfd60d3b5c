// The host layer on Linux, macOS and other POSIX systems.
#pragma once

#include "host/host.h"
#include "host/posix_drives.h"

namespace morv {

// Callers use it through Host, so a change to a signature here has to match the base class.
class PosixHost : public Host {
 public:
  PosixHost();

  // This and get_drive go to the same drives_ object, so the number read back comes from the state
  // that was set here.
  void set_drive(int n) override { drives_.set_drive(n); }
  int get_drive() override { return drives_.get_drive(); }
  int open_format(const std::string& host_path,
                  std::unique_ptr<HostFile>* file) override;
  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override;
  int open_write(const std::string& path, const FileStat& like, WriteLock lock,
                 std::unique_ptr<HostFile>* file) override;
  int make_dir(const std::string& path) override;
  int remove_file(const std::string& path) override;
  int replace_file(const std::string& from, const std::string& to) override;
  void clear_screen() override;
  void wait_key() override;
  void out(std::string_view text) override;
  void err(std::string_view text) override;

 private:
  // Held by value: the drive state is created and destroyed with its host.
  PosixDrives drives_;
};

}  // namespace morv
