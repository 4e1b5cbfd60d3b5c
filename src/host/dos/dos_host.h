// The host layer on DOS, over the INT 21h services.
//
// DOS has no links, no permission bits but the read-only attribute, no
// locks (one program runs at a time) and no rename over an existing file:
// a file is replaced by deleting it and renaming the new one into place.
// A target must be a file on a disk, never a device. Its console is
// dos_console.cc.
#pragma once

#include "host/host.h"

namespace morv {

class DosHost : public Host {
 public:
  void set_drive(int n) override;
  int get_drive() override;
  int open_format(const std::string& path,
                  std::unique_ptr<HostFile>* file) override;
  int open_read(const std::string& path,
                std::unique_ptr<HostFile>* file) override;
  int open_write(const std::string& path, const FileStat& like,
                 WriteMode mode, std::unique_ptr<HostFile>* file) override;
  int check_write(const std::string& path, const FileStat& like) override;
  int sync_dir(const std::string& path) override;
  int lock_run(const std::string& path, bool wait) override;
  int host_path(const std::string& path, std::string* host_path) override;
  // DOS's own: its true name.
  int full_path(const std::string& path, std::string* full) override {
    return host_path(path, full);
  }
  int make_dir(const std::string& path) override;
  int remove_file(const std::string& path) override;
  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override;
};

// Closes and deletes the file a run is writing and has not put in its place
// yet ("temp.ffp" or a backup copy in the making), if there is one. Without
// exceptions, a failed allocation ends the program where it stands: this
// is what it must not leave behind. Allocates nothing.
void discard_unfinished_file();

}  // namespace morv
