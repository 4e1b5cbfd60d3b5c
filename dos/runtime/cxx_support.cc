// The few C++ run-time entry points the library headers and the compiler
// call. There are no exceptions: what would throw ends the program with a
// message instead.
#include "runtime.h"

namespace std {

[[noreturn]] void __throw_bad_alloc() { dos_fatal("Cannot allocate memory"); }
[[noreturn]] void __throw_bad_array_new_length() {
  dos_fatal("Cannot allocate memory");
}
[[noreturn]] void __throw_length_error(const char*) {
  dos_fatal("Cannot allocate memory");
}
[[noreturn]] void __throw_logic_error(const char* what) { dos_fatal(what); }
[[noreturn]] void __throw_out_of_range(const char* what) { dos_fatal(what); }
[[noreturn]] void __throw_out_of_range_fmt(const char* what, ...) {
  dos_fatal(what);
}
[[noreturn]] void __throw_invalid_argument(const char* what) { dos_fatal(what); }
[[noreturn]] void __throw_bad_function_call() {
  dos_fatal("call of an empty function");
}

}  // namespace std

extern "C" {

void* __dso_handle = nullptr;

// Static objects are never destroyed: DOS closes the files at exit.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

[[noreturn]] void __cxa_pure_virtual() { dos_fatal("pure virtual call"); }

}  // extern "C"
