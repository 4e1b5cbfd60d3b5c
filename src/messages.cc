#include "messages.h"

#include <cerrno>
#include <cstring>

#include "host/host.h"

namespace morv {

std::string format(std::string_view fmt,
                   std::initializer_list<std::string_view> args) {
  std::string text;
  auto arg = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() &&
        (fmt[i + 1] == 's' || fmt[i + 1] == 'd') && arg != args.end()) {
      text += *arg++;
      ++i;
    } else {
      text += fmt[i];
    }
  }
  return text;
}

std::string error_text(int err) {
  switch (err) {
    case not_regular_error:
      return "not a regular file";
    case other_links_error:
      return "the file has other links";
    case image_not_fat_error:
      return "the drive's image holds no FAT file system";
    case image_exfat_error:
      return "the drive's image holds an exFAT file system, not FAT";
    case image_ntfs_error:
      return "the drive's image holds an NTFS file system, not FAT";
    case image_qcow2_error:
      return "the drive's image is a qcow2 image, not a raw disk";
    case image_dynamic_vhd_error:
      return "the drive's image is a dynamic VHD, not a fixed one";
    case image_no_partition_error:
      return "the drive's image has no such partition";
    case image_check_error:
      return "the drive's FAT file system needs checking (fsck.fat or CHKDSK) first";
    case ELOOP:  // a link refused; not every C library has a text for it
      return "Too many levels of symbolic links";
    default:
      return std::strerror(err);
  }
}

void error_report(Host& host, std::string_view message,
                  std::string_view system_text) {
  std::string line(message);
  line += ": ";
  line += system_text;
  line += '\n';
  host.err(line);
}

void error_report(Host& host, std::string_view message, int err) {
  error_report(host, message, error_text(err));
}

}  // namespace morv
