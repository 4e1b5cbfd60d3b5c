/*
 * Replaces the global operator new and delete to keep a running total of the bytes held and its
 * high mark, which HeapPeak reads against the total at its start.
 */
#include "testing/heap_peak.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

size_t held;
size_t most;

// Each block keeps its size in front of it, aligned as malloc aligns.
constexpr size_t prefix = alignof(std::max_align_t);

}  // namespace

void* operator new(size_t bytes) {
  void* block = std::malloc(bytes + prefix);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(block) = bytes;
  held += bytes;
  if (held > most) most = held;
  return static_cast<char*>(block) + prefix;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - prefix;
  held -= *static_cast<size_t*>(block);
  std::free(block);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace morv {

// Lowers the high mark all instances share, so measurements must follow one another, not overlap.
HeapPeak::HeapPeak() : start_(held) { most = held; }

size_t HeapPeak::bytes() const { return most - start_; }

}  // namespace morv
