// Running out of memory is an error like any other, never an abort: where
// the host's C++ runtime reports it by an exception, this is where it is
// caught.
#pragma once

#include <cstddef>
#include <string>

namespace morv {

// Appends n bytes of data to text. False when there is not memory enough;
// text is then as it was.
bool append_or_fail(std::string& text, const char* data, size_t n);

}  // namespace morv
