// What the DOS run-time support offers the rest of the DOS build.
#pragma once

#include <cstddef>

extern "C" {
// The heap: in the data segment between .bss and the stack, and above it.
void* dos_heap_allocate(size_t bytes);
void dos_heap_release(void* block);
// The far arena: DOS's largest free block, taken at the start where the
// segment limits reach it, and given back to DOS at the end.
void dos_heap_reach_far();
void dos_heap_release_far();
// The largest block that can be allocated now.
size_t dos_heap_largest_block();
// The most the heap has held at once, headers included.
size_t dos_heap_peak();

// Called when the heap cannot give what operator new asks for; while it is
// unset, that ends the program with a message. A handler does not return.
extern void (*dos_out_of_memory)();

// Ends the program: checks that the stack stayed clear of the heap, then
// returns to DOS with status.
[[noreturn]] void dos_exit(int status);

// Writes a fatal message to the error stream and ends with status 1.
[[noreturn]] void dos_fatal(const char* message);
}
