// The texts of an image drive's failures (host.h lists them).
#pragma once

#include <string>

namespace morv {

// The journal that image_stale_journal_error's text names from now on.
void name_stale_journal(const std::string& journal);

}  // namespace morv
