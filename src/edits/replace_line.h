// The replace command family:
//   search ^ replacement             every matching line replaced
//   @@search ^ replacement           lines that begin with search replaced
//   search ^ replacement ^ anchor    else inserted after each anchor line
//   search ^ replacement ^ @         else appended as the last line
#pragma once

#include <string>

#include "edit_line.h"
#include "outcome.h"

namespace morv {

class Host;

Outcome replace_line(Host& host, const std::string& target,
                     const EditLine& edit);

// The same as a first rewrite and, with the insert-after fallback when it
// replaced nothing, a second one: the plain way, which replace_line leaves
// only where the result is provably the same, and the reference its tests
// compare with.
Outcome replace_line_twice(Host& host, const std::string& target,
                           const EditLine& edit);

}  // namespace morv
