#include "host/crc32.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MORV_CRC32_FOLDS 1
// 512 bits at a time, but not on Windows, whose compilers here do not align
// the stack for a spilled 512-bit register.
#ifndef _WIN32
#define MORV_CRC32_FOLDS_WIDE 1
#endif
#endif

namespace morv {

namespace {

#ifdef MORV_CRC32_FOLDS
// x times k's halves, folded onto next.
__attribute__((target("pclmul"))) inline __m128i fold_onto(__m128i x, __m128i k,
                                                           __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next),
                       _mm_clmulepi64_si128(x, k, 0x00));
}

// The fold constants of a distance of D bits: x^(D+32) and x^(D-32) modulo
// the polynomial, bits reflected, for the low and the high half of a lane.
alignas(16) const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};  // 64 bytes
alignas(16) const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};  // 16 bytes

// The 64 bytes at p, the register c folded into the first.
struct Lanes {
  __m128i x1, x2, x3, x4;
};

#ifdef MORV_CRC32_FOLDS_WIDE
alignas(16) const uint64_t k256[] = {0x011542778a, 0x01322d1430};  // 256 bytes

// Where the processor multiplies 512 bits at once (VPCLMULQDQ): 256 bytes
// a step in four registers of four lanes, folded into one register and
// handed on as the four lanes of the 64-byte loop, the last 64 bytes read
// not yet folded. n is at least 256; on return p and n are past what was
// folded.
#define MORV_WIDE __attribute__((target("avx512f,vpclmulqdq")))
MORV_WIDE inline __m512i load_wide(const unsigned char* at) { return _mm512_loadu_si512(at); }
// x times k's halves, lane by lane, folded onto next (a three-way xor).
MORV_WIDE inline __m512i onto(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x11),
                                   _mm512_clmulepi64_epi128(x, k, 0x00), next, 0x96);
}
MORV_WIDE inline __m512i in_every_lane(const uint64_t* k) {
  return _mm512_set_epi64(static_cast<long long>(k[1]), static_cast<long long>(k[0]),
                          static_cast<long long>(k[1]), static_cast<long long>(k[0]),
                          static_cast<long long>(k[1]), static_cast<long long>(k[0]),
                          static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}
MORV_WIDE Lanes fold_wide(const unsigned char*& p, size_t& n, uint32_t c) {
  __m512i z1 = _mm512_xor_si512(load_wide(p), _mm512_maskz_set1_epi32(1, static_cast<int>(c)));
  __m512i z2 = load_wide(p + 64), z3 = load_wide(p + 128), z4 = load_wide(p + 192);
  __m512i k = in_every_lane(k256);
  for (p += 256, n -= 256; n >= 256; p += 256, n -= 256) {
    z1 = onto(z1, k, load_wide(p));
    z2 = onto(z2, k, load_wide(p + 64));
    z3 = onto(z3, k, load_wide(p + 128));
    z4 = onto(z4, k, load_wide(p + 192));
  }
  k = in_every_lane(k1k2);
  z2 = onto(z1, k, z2);
  z3 = onto(z2, k, z3);
  z4 = onto(z3, k, z4);
  unsigned char lanes[64];
  _mm512_storeu_si512(lanes, z4);
  auto lane = [&](int i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i));
  };
  return {lane(0), lane(1), lane(2), lane(3)};
}
#undef MORV_WIDE

bool can_fold_wide() {
  static const bool can =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  return can;
}
#endif

// Where the processor multiplies without carries (PCLMULQDQ): 64 bytes a
// step, folded four lanes at once, then into one and reduced (Barrett) to
// the 32 bits. n is a multiple of 16, at least 64; c is the register as the
// tables keep it (inverted).
__attribute__((target("sse4.1,pclmul"))) uint32_t fold(const unsigned char* p,
                                                      size_t n, uint32_t c) {
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  Lanes x;
#ifdef MORV_CRC32_FOLDS_WIDE
  if (n >= 256 && can_fold_wide()) {
    x = fold_wide(p, n, c);
  } else
#endif
  {
    x = {_mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c))), load(p + 16),
         load(p + 32), load(p + 48)};
    p += 64;
    n -= 64;
  }
  __m128i x1 = x.x1, x2 = x.x2, x3 = x.x3, x4 = x.x4;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  for (; n >= 64; p += 64, n -= 64) {
    x1 = fold_onto(x1, k, load(p));
    x2 = fold_onto(x2, k, load(p + 16));
    x3 = fold_onto(x3, k, load(p + 32));
    x4 = fold_onto(x4, k, load(p + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold_onto(x1, k, x2);
  x1 = fold_onto(x1, k, x3);
  x1 = fold_onto(x1, k, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = fold_onto(x1, k, load(p));
  // 128 bits to 64.
  __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
  // 64 bits to 32.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(x1, low32);
  x2 = _mm_clmulepi64_si128(x2, k, 0x10);
  x2 = _mm_and_si128(x2, low32);
  x2 = _mm_clmulepi64_si128(x2, k, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}

bool can_fold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}
#endif

// Sixteen bytes a step, by sixteen tables (the first the byte-at-a-time
// one): a run sums every byte of every target it reads and writes.
class Tables {
 public:
  Tables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[0][n] = c;
    }
    for (int t = 1; t < 16; ++t)
      for (int n = 0; n < 256; ++n)
        table_[t][n] = (table_[t - 1][n] >> 8) ^ table_[0][table_[t - 1][n] & 0xFF];
  }
  uint32_t add(uint32_t crc, const unsigned char* p, size_t n) const {
    uint32_t c = ~crc;
#ifdef MORV_CRC32_FOLDS
    if (n >= 64 && can_fold()) {
      size_t folded = n & ~static_cast<size_t>(15);
      c = fold(p, folded, c);
      p += folded;
      n -= folded;
    }
#endif
    for (; n >= 16; p += 16, n -= 16)
      c = by_table(12, c ^ word(p)) ^ by_table(8, word(p + 4)) ^
          by_table(4, word(p + 8)) ^ by_table(0, word(p + 12));
    for (; n != 0; --n) c = table_[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
  }

 private:
  // Four bytes, the first the lowest, whatever the machine's byte order.
  static uint32_t word(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  // The four bytes of w, the first by table t + 3 and the last by t.
  uint32_t by_table(int t, uint32_t w) const {
    return table_[t + 3][w & 0xFF] ^ table_[t + 2][(w >> 8) & 0xFF] ^
           table_[t + 1][(w >> 16) & 0xFF] ^ table_[t][w >> 24];
  }
  uint32_t table_[16][256];
};

}  // namespace

uint32_t crc32_add(uint32_t crc, const void* data, size_t n) {
  static const Tables tables;
  return tables.add(crc, static_cast<const unsigned char*>(data), n);
}

}  // namespace morv
