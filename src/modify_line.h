// The replace command family:
//   search ^ replacement             every matching line replaced
//   @@search ^ replacement           lines that begin with search replaced
//   search ^ replacement ^ anchor    else inserted after each anchor line
//   search ^ replacement ^ @         else appended as the last line
#pragma once

#include <string>

#include "outcome.h"

namespace morv {

class RewriteCycle;

Outcome modify_line(RewriteCycle& cycle, const std::string& line, int x);

}  // namespace morv
