// Running out of memory is an error like any other, never an abort: where
// the host's C++ runtime reports it by an exception, this is where it is
// caught; on DOS, with no exceptions, the heap is asked first. Files move
// in blocks sized for the host: large where memory is virtual, small in
// the one 64 KB data segment of DOS.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace morv {

// Appends n bytes of data to text. False when there is not memory enough;
// text is then as it was.
bool append_or_fail(std::string& text, const char* data, size_t n);

// Runs work to its end. False when the memory ran out on the way: work
// stopped there, and what it did until then stays done.
bool run_or_fail(const std::function<void()>& work);

// The size of the blocks files are read, written and copied in.
size_t file_block_size();

// The bytes a piece of work that can do with less (the preview's diff
// search) may take for itself: all it wants where memory is virtual; on
// DOS no more than the largest free block holds, less a little room for
// what the run allocates beside it.
size_t working_memory(size_t wanted);

}  // namespace morv
