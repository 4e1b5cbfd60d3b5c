// Memory on DOS: the heap is what the 64 KB data segment leaves beside the
// data and the stack, and the block DOS gives above it, and there are no
// exceptions to report a failed allocation. So files move in small blocks,
// and a string grows only after the heap has
// said it holds the new size with room to spare for the copies a run makes
// of a line (a format file line is parsed into the job once it is read).
#include "host/dos/dos_host.h"
#include "host/memory.h"
#include "runtime.h"

namespace morv {

namespace {

// Room kept for what the run allocates besides the line itself.
constexpr size_t working_room = 1024;
constexpr size_t copies = 2;

bool room_for(size_t bytes) {
  size_t largest = dos_heap_largest_block();
  return largest >= working_room && bytes <= (largest - working_room) / copies;
}

// Outside run_or_fail, a failed allocation ends the run: the file it was
// writing goes first, so that no "temp.ffp" or partial backup copy stays.
[[noreturn]] void end_out_of_memory() {
  discard_unfinished_file();
  dos_fatal("Cannot allocate memory");
}

struct OutOfMemoryHandler {
  OutOfMemoryHandler() { dos_out_of_memory = end_out_of_memory; }
} out_of_memory_handler;

// Where run_or_fail resumes when the memory runs out.
void* resume_point[5];

[[noreturn]] void resume_after_failure() { __builtin_longjmp(resume_point, 1); }

}  // namespace

// Without exceptions, a failed allocation inside work jumps straight back
// here: the objects work had made are neither destroyed nor freed. So the
// work may be only what ends the run when it fails, leaving nothing on the
// disk to clean up, as the preview does.
bool run_or_fail(const std::function<void()>& work) {
  void* outer[5];
  for (int i = 0; i < 5; ++i) outer[i] = resume_point[i];
  void (*outer_handler)() = dos_out_of_memory;
  bool done = false;
  if (__builtin_setjmp(resume_point) == 0) {
    dos_out_of_memory = resume_after_failure;
    work();
    done = true;
  }
  for (int i = 0; i < 5; ++i) resume_point[i] = outer[i];
  dos_out_of_memory = outer_handler;
  return done;
}

size_t file_block_size() { return 2 * 1024; }

// The largest block, but the room kept for what the run allocates besides.
size_t working_memory(size_t wanted) {
  size_t largest = dos_heap_largest_block();
  size_t share = largest > working_room ? largest - working_room : 0;
  return wanted < share ? wanted : share;
}

// A string grows by doubling while that fits, and to its exact size when
// only that does.
bool append_or_fail(std::string& text, const char* data, size_t n) {
  size_t need = text.size() + n;
  if (need < text.size()) return false;
  if (need > text.capacity()) {
    size_t doubled = 2 * text.capacity();
    if (doubled > need && room_for(doubled + 1)) {
      text.reserve(doubled);
    } else if (room_for(need + 1)) {
      std::string exact;  // a string reserves exactly only when it starts small
      exact.reserve(need);
      exact.append(text);
      text.swap(exact);
    } else {
      return false;
    }
  }
  text.append(data, n);
  return true;
}

}  // namespace morv
