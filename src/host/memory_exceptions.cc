/*
 * Turns bad_alloc and length_error into a false result, lets other exceptions pass, and grants
 * working memory in full.
 */
#include <new>
#include <stdexcept>

#include "host/memory.h"

namespace morv {

bool append_or_fail(std::string& text, const char* data, size_t n) {
  try {
    text.append(data, n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    // A length beyond what a string can hold counts as memory running out.
    return false;
  }
}

bool run_or_fail(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

size_t file_block_size() { return 64 * 1024; }

size_t working_memory(size_t wanted) { return wanted; }

}  // namespace morv
