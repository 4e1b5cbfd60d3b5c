// The whole volume checked before anything is written into it: every chain
// that a directory entry starts, every directory, and the FAT they stand in,
// as fsck.fat checks them. A cluster that two chains hold (a cross-link, or
// a loop, which comes back to a cluster already held), a chain that runs
// into a free, reserved or bad cluster, a first cluster outside the volume,
// a size that does not fit its chain, FAT copies that differ: each is a
// file system to mend first,
// and a run that freed or reused such a cluster would lose the other file.
//
// The cost is one read of each copy of the FAT, in large pieces, and one of
// the directories, with two bits of memory a cluster.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/image/fat_volume.h"

namespace morv {

namespace {

class Bits {
 public:
  explicit Bits(uint64_t n) : words_((n + 63) / 64, 0) {}
  bool test(uint32_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
  void set(uint32_t i) { words_[i / 64] |= uint64_t{1} << (i % 64); }
  // Whether a bit is set in both.
  bool meets(const Bits& other) const {
    for (size_t w = 0; w < words_.size(); ++w)
      if (words_[w] & other.words_[w]) return true;
    return false;
  }

 private:
  std::vector<uint64_t> words_;
};

uint32_t entry_at(const uint8_t* fat, uint32_t cluster, int type) {
  if (type == 12) {
    uint32_t at = cluster + cluster / 2;
    uint32_t pair = fat[at] | (uint32_t{fat[at + 1]} << 8);
    return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
  }
  if (type == 16) return fat[2 * cluster] | (uint32_t{fat[2 * cluster + 1]} << 8);
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | fat[4 * cluster + i];
  return value & 0x0FFFFFFF;
}

// Takes first as a chain's first cluster: false when it is outside the
// volume, unusable, or held already.
bool take(Bits& held, const Bits& unusable, uint32_t last, uint32_t first) {
  if (first < 2 || first > last || held.test(first) || unusable.test(first)) return false;
  held.set(first);
  return true;
}

}  // namespace

int FatVolume::check_whole() {
  const uint32_t last = g_.clusters + 1;
  const uint32_t bad = end_of_chain() - 8;  // marks above it end a chain
  // held: a chain leads into the cluster; unusable: the cluster's entry is
  // free, reserved, bad or outside the volume, so no chain may hold it.
  Bits held(uint64_t{last} + 1), unusable(uint64_t{last} + 1);
  int bits = g_.type == 12 ? 12 : g_.type;
  // Pieces of whole entries: FAT12's are read at once (it is small).
  uint64_t piece_sectors = g_.type == 12 ? g_.fat_sectors : std::max(1u, 1048576 / g_.sector_size);
  uint64_t per_sector = uint64_t{g_.sector_size} * 8 / static_cast<uint64_t>(bits);
  std::string piece, copy;
  for (uint64_t s = 0; s < g_.fat_sectors; s += piece_sectors) {
    uint64_t n = std::min<uint64_t>(piece_sectors, g_.fat_sectors - s);
    piece.resize(n * g_.sector_size + 1);  // one byte over for FAT12's last pair
    if (int err = journal_.read_through(fat_sector_offset(g_.active_fat, s), &piece[0],
                                        n * g_.sector_size))
      return err;
    // Mirrored copies must be the same.
    for (uint32_t k = 0; g_.mirrored && k < g_.fats; ++k) {
      if (k == g_.active_fat) continue;
      copy.resize(piece.size());
      if (int err = journal_.read_through(fat_sector_offset(k, s), &copy[0], n * g_.sector_size))
        return err;
      if (std::memcmp(copy.data(), piece.data(), n * g_.sector_size) != 0)
        return image_check_error;
    }
    const uint8_t* fat = reinterpret_cast<const uint8_t*>(piece.data());
    uint64_t first = s * per_sector, end = std::min<uint64_t>((s + n) * per_sector, last + 1);
    for (uint64_t c = std::max<uint64_t>(first, 2); c < end; ++c) {
      uint32_t cluster = static_cast<uint32_t>(c);
      uint32_t value = entry_at(fat, static_cast<uint32_t>(c - first), g_.type);
      if (value > bad) continue;  // the end of a chain
      if (value < 2 || value > last) {
        unusable.set(cluster);
        continue;
      }
      if (held.test(value)) return image_check_error;  // two chains lead into it
      held.set(value);
    }
  }
  if (held.meets(unusable)) return image_check_error;

  // Every entry's first cluster is one no chain leads into and no other
  // entry names; a file's chain is as long as its size; directories are
  // walked in turn.
  struct Walk {
    FatVolume& volume;
    Bits& held;
    Bits& unusable;
    std::vector<FatEntry> directories;
    int err = 0;
  } walk_state{*this, held, unusable, {}, 0};
  FatEntry root;
  if (g_.type == 32 && !take(held, unusable, last, g_.root_cluster)) return image_check_error;
  walk_state.directories.push_back(root);
  auto visit = [](void* context, const Slot& slot) {
    Walk& w = *static_cast<Walk*>(context);
    const uint8_t* raw = slot.raw;
    if (raw[0] == 0) return true;  // the end of the directory
    if (raw[0] == 0xE5 || (raw[11] & 0x3F) == 0x0F || (raw[11] & fat_label) || raw[0] == '.')
      return false;
    FatEntry entry;
    entry.at = slot.at;
    entry.attributes = raw[11];
    entry.first_cluster = (uint32_t{raw[21]} << 24) | (uint32_t{raw[20]} << 16) |
                          (uint32_t{raw[27]} << 8) | raw[26];
    entry.size = uint32_t{raw[28]} | (uint32_t{raw[29]} << 8) | (uint32_t{raw[30]} << 16) |
                 (uint32_t{raw[31]} << 24);
    if (entry.directory()) {
      if (!take(w.held, w.unusable, w.volume.g_.clusters + 1, entry.first_cluster))
        w.err = image_check_error;
      w.directories.push_back(entry);
    } else if (entry.first_cluster != 0 || entry.size != 0) {
      std::vector<uint32_t> chain;
      if (!take(w.held, w.unusable, w.volume.g_.clusters + 1, entry.first_cluster))
        w.err = image_check_error;
      if (w.err == 0) w.err = w.volume.chain_of(entry.first_cluster, &entry.size, &chain);
    }
    return w.err != 0;
  };
  while (!walk_state.directories.empty()) {
    FatEntry dir = walk_state.directories.back();
    walk_state.directories.pop_back();
    if (int err = walk(dir, visit, &walk_state)) return err;
    if (walk_state.err) return walk_state.err;
  }
  return 0;
}

}  // namespace morv
