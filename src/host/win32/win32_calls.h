// What the Windows host's calls to the system share: the errno that a
// failure of the system is told as, and the most that one ReadFile or
// WriteFile moves (its count is a DWORD).
#pragma once

#include <windows.h>

#include <cstddef>

namespace morv {

int errno_of(DWORD error);
// The errno of the calling thread's last error.
inline int last_error() { return errno_of(GetLastError()); }

constexpr DWORD max_chunk = 1u << 30;

inline DWORD chunk_of(size_t n) {
  return n > max_chunk ? max_chunk : static_cast<DWORD>(n);
}

}  // namespace morv
