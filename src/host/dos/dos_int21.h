// The DOS and BIOS services, called by software interrupt. Only the DOS
// build compiles this: the code runs in real mode with DS = ES = SS, the
// data segment. A pointer is an offset from that segment's start, which
// may lie past its 64 KB when the heap reaches memory above it, so DOS is
// given every buffer as a segment of its own and an offset below 16.
#pragma once

#include <cstdint>

namespace morv::dos {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  uint16_t ds = 0, es = 0;  // 0: the data segment

  void point_dx(const void* p);  // DS:DX
  void point_si(const void* p);  // DS:SI
  void point_di(const void* p);  // ES:DI
};

extern "C" bool dos_int21(Registers* r);  // dos/runtime/start.S

// INT 21h with r; returns true when DOS reports an error (carry set), with
// the DOS error code in r.ax.
inline bool int21(Registers& r) { return dos_int21(&r); }

inline uint16_t segment_of(const void* p) {
  uint16_t data;
  asm("movw %%ss, %0" : "=r"(data));
  return static_cast<uint16_t>(data + (reinterpret_cast<uintptr_t>(p) >> 4));
}

inline uint16_t offset_of(const void* p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p) & 15);
}

inline void Registers::point_dx(const void* p) {
  ds = segment_of(p);
  dx = offset_of(p);
}
inline void Registers::point_si(const void* p) {
  ds = segment_of(p);
  si = offset_of(p);
}
inline void Registers::point_di(const void* p) {
  es = segment_of(p);
  di = offset_of(p);
}

// INT 10h, the BIOS video services.
inline void int10(Registers& r) {
  asm volatile("int $0x10"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
               :
               : "memory", "cc");
}

// Writes n bytes to a DOS handle; returns how many were written, or -1.
inline long write_handle(uint16_t handle, const char* data, uint16_t n) {
  Registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = n;
  r.point_dx(data);
  return int21(r) ? -1 : r.ax;
}

[[noreturn]] inline void exit_program(int status) {
  Registers r;
  r.ax = static_cast<uint16_t>(0x4c00 | (status & 0xff));
  int21(r);
  __builtin_unreachable();
}

}  // namespace morv::dos
