/*
 * Refuses any UTF-16 text with EILSEQ, reading nothing and leaving *text untouched.
 */
#include <cerrno>

#include "utf16_text.h"

namespace morv {

int read_utf16_text(std::unique_ptr<HostFile>, std::string_view, bool,
                    std::unique_ptr<HostFile>*) {
  return EILSEQ;
}

}  // namespace morv
