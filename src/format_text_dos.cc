#include "format_text.h"

#include "host/host.h"

namespace morv {

// DOS reads no UTF-16 at all: its host refuses such a format file at its
// open (dos_host.cc), and every other is read as it is.
int open_format_text(Host& host, const std::string& host_path,
                     std::unique_ptr<HostFile>* file) {
  return host.open_format(host_path, file);
}

}  // namespace morv
