// The bytes of the format file as the loader reads them. Most format files
// are 8-bit text and are read as they are; one saved as UTF-16, as some
// Windows shells write text (FF FE or FE FF first), is read as its text
// (utf16_text.h).
#pragma once

#include <memory>
#include <string>

namespace morv {

class Host;
class HostFile;

// Opens the format file named by host_path. UTF-16 that is not valid, or
// any UTF-16 on DOS, fails with EILSEQ before a line is read.
int open_format_text(Host& host, const std::string& host_path,
                     std::unique_ptr<HostFile>* file);

}  // namespace morv
