// The DOS and BIOS services, called by software interrupt. Only the DOS
// build compiles this: the code runs in real mode with DS = ES = SS, so a
// pointer's low 16 bits are its offset in every segment register DOS reads.
#pragma once

#include <cstdint>

namespace morv::dos {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// INT 21h with r; returns true when DOS reports an error (carry set), with
// the DOS error code in r.ax.
inline bool int21(Registers& r) {
  uint8_t carry;
  asm volatile("int $0x21\n\tsetc %[carry]"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
                 "+D"(r.di), [carry] "=m"(carry)
               :
               : "memory", "cc");
  return carry != 0;
}

// INT 10h, the BIOS video services.
inline void int10(Registers& r) {
  asm volatile("int $0x10"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
               :
               : "memory", "cc");
}

inline uint16_t offset_of(const void* p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// Writes n bytes to a DOS handle; returns how many were written, or -1.
inline long write_handle(uint16_t handle, const char* data, uint16_t n) {
  Registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = n;
  r.dx = offset_of(data);
  return int21(r) ? -1 : r.ax;
}

[[noreturn]] inline void exit_program(int status) {
  Registers r;
  r.ax = static_cast<uint16_t>(0x4c00 | (status & 0xff));
  int21(r);
  __builtin_unreachable();
}

}  // namespace morv::dos
