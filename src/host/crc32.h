// CRC-32 as zip and PNG compute it (reflected, polynomial EDB88320): the
// run record's sums and an image journal's seal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morv {

// The CRC-32 of n more bytes after those crc was taken of (0 for none).
uint32_t crc32_add(uint32_t crc, const void* data, size_t n);

}  // namespace morv
