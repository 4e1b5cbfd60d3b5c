// The heap: first fit over an address-ordered free list, between the end
// of .bss and a line __stack_size bytes below the stack top. Freed blocks
// merge with their free neighbours, and a free block at the top of the
// heap gives its room back, so that a long line that was read and dropped
// leaves the space whole for the next one.
#include <cstddef>
#include <cstdint>
#include <new>

#include "runtime.h"

extern "C" char __bss_end[], __stack_top[], __stack_size[];

namespace {

constexpr size_t header = sizeof(size_t);
constexpr size_t granule = 8;
// What the stack keeps clear below its current depth when the heap grows.
constexpr uintptr_t stack_margin = 512;

struct FreeBlock {
  size_t size;  // the whole block, header included
  FreeBlock* next;
};

FreeBlock* free_list;
uintptr_t heap_top;  // the first byte past the highest block
uintptr_t heap_high_water;

uintptr_t heap_start() { return reinterpret_cast<uintptr_t>(__bss_end); }
uintptr_t heap_limit() {
  return reinterpret_cast<uintptr_t>(__stack_top) -
         reinterpret_cast<uintptr_t>(__stack_size);
}

uintptr_t stack_pointer() {
  uintptr_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  return sp;
}

uintptr_t end_of(const FreeBlock* b) {
  return reinterpret_cast<uintptr_t>(b) + b->size;
}

void* take_from_top(size_t need) {
  if (heap_top == 0) heap_top = heap_start();
  uintptr_t limit = heap_limit();
  uintptr_t sp = stack_pointer();
  if (sp - stack_margin < limit) limit = sp - stack_margin;
  if (heap_top > limit || limit - heap_top < need) return nullptr;
  size_t* block = reinterpret_cast<size_t*>(heap_top);
  *block = need;
  heap_top += need;
  if (heap_top > heap_high_water) heap_high_water = heap_top;
  return block + 1;
}

}  // namespace

extern "C" void* dos_heap_allocate(size_t bytes) {
  if (bytes > heap_limit()) return nullptr;
  size_t need = (bytes + header + granule - 1) & ~(granule - 1);
  if (need < sizeof(FreeBlock)) need = sizeof(FreeBlock);
  for (FreeBlock** link = &free_list; *link; link = &(*link)->next) {
    FreeBlock* b = *link;
    if (b->size < need) continue;
    if (b->size - need >= 2 * sizeof(FreeBlock)) {
      FreeBlock* rest = reinterpret_cast<FreeBlock*>(
          reinterpret_cast<uintptr_t>(b) + need);
      rest->size = b->size - need;
      rest->next = b->next;
      *link = rest;
      b->size = need;
    } else {
      *link = b->next;
    }
    return reinterpret_cast<size_t*>(b) + 1;
  }
  return take_from_top(need);
}

extern "C" void dos_heap_release(void* p) {
  if (!p) return;
  FreeBlock* b = reinterpret_cast<FreeBlock*>(static_cast<size_t*>(p) - 1);
  FreeBlock* prev = nullptr;
  FreeBlock* next = free_list;
  while (next && next < b) {
    prev = next;
    next = next->next;
  }
  if (next && end_of(b) == reinterpret_cast<uintptr_t>(next)) {
    b->size += next->size;
    next = next->next;
  }
  b->next = next;
  if (prev && end_of(prev) == reinterpret_cast<uintptr_t>(b)) {
    prev->size += b->size;
    prev->next = b->next;
    b = prev;
  } else if (prev) {
    prev->next = b;
  } else {
    free_list = b;
  }
  // The topmost block gives its room back to the top of the heap; it is
  // the last of the list.
  if (end_of(b) == heap_top) {
    FreeBlock** link = &free_list;
    while (*link != b) link = &(*link)->next;
    *link = nullptr;
    heap_top = reinterpret_cast<uintptr_t>(b);
  }
}

extern "C" size_t dos_heap_largest_block() {
  if (heap_top == 0) heap_top = heap_start();
  size_t largest = 0;
  for (FreeBlock* b = free_list; b; b = b->next)
    if (b->size > largest) largest = b->size;
  uintptr_t limit = heap_limit();
  uintptr_t sp = stack_pointer();
  if (sp - stack_margin < limit) limit = sp - stack_margin;
  if (limit > heap_top && limit - heap_top > largest) largest = limit - heap_top;
  return largest > header ? largest - header : 0;
}

extern "C" size_t dos_heap_peak() {
  return heap_high_water ? heap_high_water - heap_start() : 0;
}

void (*dos_out_of_memory)() = nullptr;

void* operator new(size_t bytes) {
  void* p = dos_heap_allocate(bytes);
  if (!p) {
    if (dos_out_of_memory) dos_out_of_memory();
    dos_fatal("Cannot allocate memory");
  }
  return p;
}
void* operator new[](size_t bytes) { return operator new(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return dos_heap_allocate(bytes);
}
void operator delete(void* p) noexcept { dos_heap_release(p); }
void operator delete[](void* p) noexcept { dos_heap_release(p); }
void operator delete(void* p, size_t) noexcept { dos_heap_release(p); }
void operator delete[](void* p, size_t) noexcept { dos_heap_release(p); }
