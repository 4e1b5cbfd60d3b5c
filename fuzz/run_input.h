// What the harnesses that run a job read from their input, and the drive
// they run it on.
//
// Input: the format file, a zero byte, then the bytes of the target. Drive C
// holds the directory C:\DOS, the target C:\A.TXT, a second target
// C:\B.TXT and a read-only one, C:\R.TXT, all three with the same bytes;
// the format file is "job.fmt". Nothing is added to the format file: the
// input writes its own header lines ("~c:\a.txt~"). Without a zero byte
// the whole input is the format file and there is no target at all. The
// last two bytes of the input pick a fault to inject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "testing/fake_host.h"

namespace fuzz {

const char* const target_names[] = {"C:\\A.TXT", "C:\\B.TXT", "C:\\R.TXT"};
const unsigned target_modes[] = {0644, 0644, 0444};
constexpr int target_count = 3;
constexpr int read_only_target = 2;
const char format_name[] = "job.fmt";

inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken invariant: %s\n", what);
  __builtin_trap();
}

struct Input {
  std::string format;
  bool has_target = false;
  std::string target;
  unsigned pick = 0;  // from the last two bytes
};

inline Input split_input(const uint8_t* data, size_t size) {
  Input in;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (size >= 2) in.pick = data[size - 1] * 256u + data[size - 2];
  const void* zero = std::memchr(bytes, 0, size);
  if (!zero) {
    in.format.assign(bytes, size);
    return in;
  }
  size_t cut = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  in.format.assign(bytes, cut);
  in.has_target = true;
  in.target.assign(bytes + cut + 1, size - cut - 1);
  return in;
}

inline void set_up(morv::FakeHost& fake, const Input& in) {
  fake.add_dir("C:\\DOS");
  if (in.has_target)
    for (int t = 0; t < target_count; ++t)
      fake.add_file(target_names[t], in.target, target_modes[t]);
  fake.add_format(format_name, in.format);
}

}  // namespace fuzz
