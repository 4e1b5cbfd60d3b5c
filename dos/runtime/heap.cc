// The heap: first fit over an address-ordered free list, in two arenas.
// The near one lies between the end of .bss and a line __stack_size bytes
// below the stack top; the far one is the largest memory block DOS gives,
// above the data segment, reached where the start-up raised the segment
// limits. Freed blocks merge with their free neighbours, and a free block
// at the top of an arena gives its room back, so that a long line that was
// read and dropped leaves the space whole for the next one.
#include <cstddef>
#include <cstdint>
#include <new>

#include "host/dos/dos_int21.h"
#include "runtime.h"

extern "C" unsigned char dos_wide_limits;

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
uintptr_t heap_top;  // the first byte past the highest near block
uintptr_t heap_high_water;
// The far arena: its DOS block, and offsets from the data segment.
uint16_t far_segment;
uintptr_t far_base, far_top, far_limit, far_high_water;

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

uintptr_t near_limit() {
  if (heap_top == 0) heap_top = heap_start();
  uintptr_t limit = heap_limit();
  uintptr_t sp = stack_pointer();
  if (sp - stack_margin < limit) limit = sp - stack_margin;
  return limit > heap_top ? limit : heap_top;
}

void* take_from(uintptr_t& top, uintptr_t limit, uintptr_t& high_water,
                size_t need) {
  if (limit - top < need) return nullptr;
  size_t* block = reinterpret_cast<size_t*>(top);
  *block = need;
  top += need;
  if (top > high_water) high_water = top;
  return block + 1;
}

void* take_from_top(size_t need) {
  if (void* p = take_from(heap_top, near_limit(), heap_high_water, need)) return p;
  return take_from(far_top, far_limit, far_high_water, need);
}

}  // namespace

extern "C" void dos_heap_reach_far() {
  if (!dos_wide_limits) return;
  morv::dos::Registers r;
  r.ax = 0x4800;
  r.bx = 0xFFFF;  // more than DOS has: it answers with its largest block
  morv::dos::int21(r);
  uint16_t paragraphs = r.bx;
  r.ax = 0x4800;
  if (paragraphs == 0 || morv::dos::int21(r)) return;
  uint16_t data = morv::dos::segment_of(nullptr);
  far_segment = r.ax;
  if (far_segment <= data) return;  // below the data segment: not an offset
  far_base = far_top = far_high_water = static_cast<uintptr_t>(far_segment - data) << 4;
  far_limit = far_base + (static_cast<uintptr_t>(paragraphs) << 4);
}

extern "C" void dos_heap_release_far() {
  if (!far_segment) return;
  morv::dos::Registers r;
  r.ax = 0x4900;
  r.es = far_segment;
  morv::dos::int21(r);
  far_segment = 0;
}

extern "C" void* dos_heap_allocate(size_t bytes) {
  if (bytes > 0x100000) return nullptr;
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
  // The topmost block of an arena gives its room back to the arena's top.
  uintptr_t* top = end_of(b) == heap_top ? &heap_top
                   : end_of(b) == far_top ? &far_top : nullptr;
  if (top) {
    FreeBlock** link = &free_list;
    while (*link != b) link = &(*link)->next;
    *link = b->next;
    *top = reinterpret_cast<uintptr_t>(b);
  }
}

extern "C" size_t dos_heap_largest_block() {
  size_t largest = near_limit() - heap_top;
  if (far_limit - far_top > largest) largest = far_limit - far_top;
  for (FreeBlock* b = free_list; b; b = b->next)
    if (b->size > largest) largest = b->size;
  return largest > header ? largest - header : 0;
}

extern "C" size_t dos_heap_peak() {
  size_t near_peak = heap_high_water ? heap_high_water - heap_start() : 0;
  return near_peak + (far_high_water - far_base);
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
