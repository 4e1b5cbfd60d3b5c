// From the start-up code to main and back to DOS: the words of the command
// tail become argv, static constructors run, and at the end the stack is
// checked against the heap before the status goes back to DOS, on the
// drive that was current at the start.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/dos/dos_calls.h"
#include "host/dos/dos_int21.h"
#include "runtime.h"

extern "C" {
extern unsigned char dos_command_tail[128];
extern char __stack_top[], __stack_size[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int main(int argc, char** argv);
}

namespace {

constexpr unsigned char stack_paint = 0xA5;
// The bottom of the stack's room that must stay untouched.
constexpr size_t guard_size = 32;
constexpr int max_args = 64;

char* argv_table[max_args + 2];
char program_name[] = "MORV";
char tail[128];
// DOS shares the current drive with the shell and the batch file that
// started the program: a run leaves it as it found it, however it ends.
int start_drive = -1;

unsigned char* stack_floor() {
  return reinterpret_cast<unsigned char*>(
      reinterpret_cast<uintptr_t>(__stack_top) -
      reinterpret_cast<uintptr_t>(__stack_size));
}

// Fills the stack's room below the current depth with a known byte, so that
// the deepest point the stack reached can be seen at exit.
__attribute__((noinline)) void paint_stack() {
  unsigned char* floor = stack_floor();
  uintptr_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  unsigned char* end = reinterpret_cast<unsigned char*>(sp - 64);
  for (unsigned char* p = floor; p < end; ++p) *p = stack_paint;
}

// How deep the stack went: the bytes from the top to the lowest one that
// lost its paint.
[[maybe_unused]] size_t stack_depth() {
  const unsigned char* p = stack_floor();
  while (*p == stack_paint) ++p;
  return reinterpret_cast<uintptr_t>(__stack_top) - reinterpret_cast<uintptr_t>(p);
}

bool stack_reached_guard() {
  const unsigned char* floor = stack_floor();
  for (size_t i = 0; i < guard_size; ++i)
    if (floor[i] != stack_paint) return true;
  return false;
}

// Splits the command tail into words at blanks and tabs, as DOS programs
// have always read it.
int split_tail() {
  size_t length = dos_command_tail[0];
  if (length > 126) length = 126;
  std::memcpy(tail, dos_command_tail + 1, length);
  tail[length] = 0;
  int argc = 0;
  argv_table[argc++] = program_name;
  char* p = tail;
  while (*p && argc <= max_args) {
    while (*p == ' ' || *p == '\t') *p++ = 0;
    if (!*p || *p == '\r') break;
    argv_table[argc++] = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    if (*p == '\r') *p = 0;
  }
  argv_table[argc] = nullptr;
  return argc;
}

void write_text(const char* text) {
  morv::dos::write_handle(2, text, static_cast<uint16_t>(std::strlen(text)));
}

// A build with -DMORV_DOS_MEMORY_REPORT tells at exit how much of the data
// segment the run used, for measuring; the program proper never does.
[[maybe_unused]] void write_number(size_t n) {
  char digits[12];
  int i = 11;
  digits[i] = 0;
  do {
    digits[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  write_text(digits + i);
}

void report_memory() {
#ifdef MORV_DOS_MEMORY_REPORT
  write_text("heap peak ");
  write_number(dos_heap_peak());
  write_text(", stack depth ");
  write_number(stack_depth());
  write_text("\r\n");
#endif
}

}  // namespace

extern "C" [[noreturn]] void dos_exit(int status) {
  if (start_drive >= 0) morv::dos::select_drive(start_drive);
  report_memory();
  dos_heap_release_far();
  if (stack_reached_guard()) {
    write_text("morv: the stack ran into the heap\r\n");
    morv::dos::exit_program(1);
  }
  morv::dos::exit_program(status);
}

extern "C" [[noreturn]] void dos_fatal(const char* message) {
  write_text("morv: ");
  write_text(message);
  write_text("\r\n");
  dos_exit(1);
}

extern "C" [[noreturn]] void dos_start() {
  paint_stack();
  dos_heap_reach_far();
  start_drive = morv::dos::current_drive();
  for (void (**f)() = __init_array_start; f < __init_array_end; ++f) (*f)();
  int argc = split_tail();
  dos_exit(main(argc, argv_table));
}
