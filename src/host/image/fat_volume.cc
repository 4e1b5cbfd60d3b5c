/*
 * Opens a FAT12, FAT16 or FAT32 volume inside a disk image and finds, reads, creates, replaces and
 * removes its files and directories. A path goes through find and find_in to walk, which follows a
 * directory's chain through the FAT and shows each entry to a callback. Changes to the FAT and to
 * directories are collected in the journal by set_fat and write_entry, until commit writes them or
 * abandon forgets them; the bytes of files go straight to the store. The operations share
 * next_free_, where the search for a free cluster starts, reserved_, the clusters that open
 * writers hold, and free_change_, the free clusters gained or lost in the current change. Readers
 * and writers refer to the volume, so it must outlive them.
 */
#include "host/image/fat_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "host/image/fat_names.h"

namespace morv {

namespace {

uint32_t little(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

void put_little(uint8_t* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

const uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// Now in the DOS form of a directory entry, local time.
void dos_now(uint16_t* date, uint16_t* time) {
  std::time_t now = std::time(nullptr);
  std::tm local = *std::localtime(&now);
  int year = local.tm_year + 1900;
  // The date keeps years since 1980 above four bits of month and five of day, and the time counts
  // seconds in twos. 5 March 2024 gives (44 << 9) | (3 << 5) | 5 = 0x5865, and 13:45:30 gives
  // 0x6DAF. An earlier year would turn negative here, so it is raised to 1980.
  if (year < 1980) year = 1980;
  *date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                local.tm_mday);
  *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                (local.tm_sec / 2));
}

// Sets the access date and the time of the last write; the creation time only for a new entry, so
// that an entry filled again keeps its own.
void stamp(uint8_t raw[32], bool created) {
  uint16_t date, time;
  dos_now(&date, &time);
  if (created) {
    put_little(raw + 14, time, 2);
    put_little(raw + 16, date, 2);
  }
  put_little(raw + 18, date, 2);
  put_little(raw + 22, time, 2);
  put_little(raw + 24, date, 2);
}

// The number is split in the entry: its high half stands at byte 20, its low half at byte 26.
uint32_t first_cluster_of(const uint8_t raw[32]) {
  return (little(raw + 20, 2) << 16) | little(raw + 26, 2);
}

void set_first_cluster(uint8_t raw[32], uint32_t cluster) {
  put_little(raw + 20, cluster >> 16, 2);
  put_little(raw + 26, cluster & 0xFFFF, 2);
}

}  // namespace

// The mark set_fat writes for the last cluster. When reading, next_cluster takes the seven values
// below it as an end too.
uint32_t FatVolume::end_of_chain() const {
  return g_.type == 12 ? 0xFFF : g_.type == 16 ? 0xFFFF : 0x0FFFFFFF;
}

// The layout a boot sector gives, checked as fsck.fat checks it, in sums
// that cannot overflow; the FAT type decided as fsck.fat decides it.
int FatVolume::read_geometry(const uint8_t* boot, const VolumeLocation& at, Geometry* g,
                             bool* dirty) {
  if (!is_fat_boot_sector(boot)) return image_not_fat_error;
  g->base = at.offset;
  g->sector_size = little(boot + 11, 2);
  g->cluster_sectors = boot[13];
  g->reserved = little(boot + 14, 2);
  g->fats = boot[16];
  uint32_t root_entries = little(boot + 17, 2);
  uint64_t total = little(boot + 19, 2);
  // The 16-bit count of sectors is 0 when the volume is counted in the 32-bit field instead.
  if (total == 0) total = little(boot + 32, 4);
  uint32_t short_length = little(boot + 22, 2), long_length = little(boot + 36, 4);
  // Only FAT32 leaves the 16-bit FAT length at 0 and gives the 32-bit one. For the other types
  // bytes 36 to 39 belong to other fields, so long_length means nothing there.
  bool fat32 = short_length == 0 && long_length != 0;
  g->fat_sectors = fat32 ? long_length : short_length;
  if (g->fat_sectors == 0) return image_not_fat_error;
  if (g->fats > 2) return image_check_error;
  // The root directory is whole sectors; FAT32 keeps it in clusters.
  uint32_t per_sector = g->sector_size / 32;
  if (root_entries % per_sector != 0 || (!fat32 && root_entries == 0))
    return image_check_error;
  g->root_sectors = root_entries / per_sector;
  g->root_sector = g->reserved + uint64_t{g->fats} * g->fat_sectors;
  g->data_sector = g->root_sector + g->root_sectors;
  // A volume without a data sector would make the subtraction below wrap, and one longer than its
  // place in the image would lead reads and writes outside it.
  if (total <= g->data_sector || total * g->sector_size > at.length)
    return image_check_error;
  uint64_t clusters = (total - g->data_sector) / g->cluster_sectors;
  // A floppy of 2880 sectors with 1 reserved, two FATs of 9 and 224 root entries (14 sectors)
  // starts its data at sector 33. With one sector a cluster that leaves 2847 clusters, below 4085,
  // so it is FAT12.
  g->type = fat32 ? 32 : clusters >= 4085 ? 16 : 12;
  // Cluster numbers stay below the marks of the type, and the FAT holds an
  // entry for each.
  uint64_t marks = g->type == 12 ? 0xFF7 : g->type == 16 ? 0xFFF7 : 0x0FFFFFF7;
  // Counted in bits because a FAT12 entry is one and a half bytes: 9 sectors of 512 bytes hold
  // 36864 / 12 = 3072 entries. Entries 0 and 1 belong to no cluster, hence the 2 added to clusters
  // below.
  uint64_t entries = uint64_t{g->fat_sectors} * g->sector_size * 8 /
                     static_cast<uint64_t>(g->type == 12 ? 12 : g->type);
  if (clusters == 0 || clusters + 2 > marks || entries < clusters + 2) return image_check_error;
  g->clusters = static_cast<uint32_t>(clusters);
  // A boot sector that names one type while its layout is another is read
  // one way here and another by the next program.
  const uint8_t* label = boot + (fat32 ? 82 : 54);
  // Only "FAT12" and "FAT16", padded with blanks, are held against the layout; any other label
  // decides nothing.
  if (boot[fat32 ? 66 : 38] == 0x29 && std::memcmp(label, "FAT1", 4) == 0 &&
      std::memcmp(label + 5, "   ", 3) == 0 &&
      (label[4] == '2' ? 12 : label[4] == '6' ? 16 : g->type) != g->type)
    return image_check_error;
  if (g->type == 32) {
    g->root_cluster = little(boot + 44, 4);
    g->fsinfo_sector = little(boot + 48, 2);
    // From here on 0 stands for no FSInfo sector, which open and count_free both test. A sector
    // outside the reserved area would lie in a FAT or in the data, so it is not used.
    if (g->fsinfo_sector == 0xFFFF || g->fsinfo_sector >= g->reserved) g->fsinfo_sector = 0;
    uint32_t flags = little(boot + 40, 2);
    g->mirrored = (flags & 0x80) == 0;
    if (!g->mirrored) g->active_fat = flags & 0x0F;
    // This also refuses a FAT32 volume that gives no FAT at all, since active_fat is then not
    // below fats.
    if (g->active_fat >= g->fats) return image_check_error;
    *dirty = boot[65] & 1;
  } else {
    *dirty = boot[37] & 1;
  }
  return 0;
}

// Opens a volume that owns its journal. The journal recovers before a byte of the volume is read,
// so the checks see the image as recovery leaves it.
int FatVolume::open(ImageStore& store, const VolumeLocation& at,
                    std::unique_ptr<FatVolume>* volume) {
  auto journal = std::make_unique<Journal>(store);
  if (int err = journal->recover()) return err;
  std::unique_ptr<FatVolume> v;
  if (int err = open(*journal, at, &v)) return err;
  // Only the pointer moves, not the Journal itself, so the volume goes on using the same object.
  v->own_journal_ = std::move(journal);
  *volume = std::move(v);
  return 0;
}

// Opens a volume on a journal the caller keeps, which must live as long as the volume. *volume is
// set only when all checks have passed.
int FatVolume::open(Journal& journal, const VolumeLocation& at,
                    std::unique_ptr<FatVolume>* volume) {
  uint8_t boot[512];
  if (int err = journal.store().read_at(at.offset, boot, sizeof boot)) return err;
  Geometry g;
  bool dirty_flag = false;
  if (int err = read_geometry(boot, at, &g, &dirty_flag)) return err;
  if (dirty_flag) return image_check_error;
  // Made before the checks end, because reading the FAT needs the geometry in place.
  std::unique_ptr<FatVolume> v(new FatVolume(journal, g));
  // The "shut down cleanly" bit of FAT entry 1, where the type has one.
  uint32_t second;
  if (int err = v->get_fat(1, &second)) return err;
  if ((g.type == 16 && !(second & 0x8000)) || (g.type == 32 && !(second & 0x08000000)))
    return image_check_error;
  if (g.type == 32 && (g.root_cluster < 2 || g.root_cluster > g.clusters + 1))
    return image_check_error;
  // FAT32 says where its free clusters begin, so that a search for one
  // need not read the FAT from its start.
  if (g.fsinfo_sector != 0) {
    std::string info;
    if (int err = v->read_sector(v->sector_offset(g.fsinfo_sector), &info)) return err;
    uint32_t hint = little(bytes_of(info) + 492, 4);
    if (little(bytes_of(info), 4) == 0x41615252 && hint >= 2 && hint <= g.clusters + 1)
      v->next_free_ = hint;
  }
  // The costly check comes last: it goes over the FAT and the directories, and by now the geometry
  // and the root cluster are known to be in range.
  if (int err = v->check_whole()) return err;
  *volume = std::move(v);
  return 0;
}

// Reads through the journal, so that a step sees the sectors earlier steps of the same change have
// written. set_fat and write_entry depend on this: they read a sector, alter a few bytes and write
// it whole.
int FatVolume::read_sector(uint64_t offset, std::string* bytes) {
  bytes->resize(g_.sector_size);
  return journal_.read(offset, &(*bytes)[0], g_.sector_size);
}

// Bytes of the FAT in use (the copies were found the same at the open).
int FatVolume::fat_byte_range(uint64_t at, size_t n, uint8_t* bytes) {
  std::string sector;
  uint32_t held = g_.fat_sectors;  // the index of the sector in hand: none
  // Goes byte by byte because a FAT12 entry may lie across two sectors: with sectors of 512 bytes,
  // cluster 341 has its entry at bytes 511 and 512.
  for (size_t i = 0; i < n; ++i) {
    uint32_t index = static_cast<uint32_t>((at + i) / g_.sector_size);
    if (index >= g_.fat_sectors) return image_check_error;
    if (index != held) {
      held = index;
      if (int err = read_sector(fat_sector_offset(g_.active_fat, index), &sector)) return err;
    }
    bytes[i] = bytes_of(sector)[(at + i) % g_.sector_size];
  }
  return 0;
}

int FatVolume::get_fat(uint32_t cluster, uint32_t* value) {
  uint8_t b[4] = {};
  if (g_.type == 12) {
    // Two FAT12 entries share three bytes. Clusters 4 and 5 start at bytes 6 and 7: the even one
    // takes the low 12 bits of its pair, the odd one the high 12.
    if (int err = fat_byte_range(cluster + cluster / 2, 2, b)) return err;
    uint32_t pair = little(b, 2);
    *value = (cluster & 1) ? pair >> 4 : pair & 0xFFF;
  } else if (g_.type == 16) {
    if (int err = fat_byte_range(uint64_t{cluster} * 2, 2, b)) return err;
    *value = little(b, 2);
  } else {
    if (int err = fat_byte_range(uint64_t{cluster} * 4, 4, b)) return err;
    *value = little(b, 4) & 0x0FFFFFFF;
  }
  return 0;
}

// Every copy of the FAT, or the one in use where they are not mirrored,
// through the journal.
int FatVolume::set_fat(uint32_t cluster, uint32_t value) {
  uint64_t at;
  size_t n;
  uint8_t b[4] = {};
  if (g_.type == 12) {
    at = cluster + cluster / 2;
    n = 2;
    if (int err = fat_byte_range(at, n, b)) return err;
    uint32_t pair = little(b, 2);
    // Keeps the four bits of the pair that belong to the neighbouring entry: for an odd cluster,
    // pair 0x1234 and value 0xFFF give 0xFFF4.
    pair = (cluster & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF);
    put_little(b, pair, 2);
  } else if (g_.type == 16) {
    at = uint64_t{cluster} * 2;
    n = 2;
    put_little(b, value, 2);
  } else {
    at = uint64_t{cluster} * 4;
    n = 4;
    if (int err = fat_byte_range(at, n, b)) return err;
    // The top four bits of a FAT32 entry are no part of the cluster number and stay as they were.
    put_little(b, (little(b, 4) & 0xF0000000) | (value & 0x0FFFFFFF), 4);
  }
  std::string sector;
  for (uint32_t k = 0; k < g_.fats; ++k) {
    if (!g_.mirrored && k != g_.active_fat) continue;
    // The sector is read anew for each byte, as the entry may go on in the next one. The second
    // read must give back the first byte's change, or that byte would be lost.
    for (size_t i = 0; i < n; ++i) {
      uint64_t offset = fat_sector_offset(k, (at + i) / g_.sector_size);
      if (int err = read_sector(offset, &sector)) return err;
      sector[(at + i) % g_.sector_size] = static_cast<char>(b[i]);
      journal_.write(offset, sector.data(), sector.size());
    }
  }
  return 0;
}

// A chain ends at any of the top eight values, 0xFF8 to 0xFFF for FAT12. Otherwise the value must
// be a cluster of the volume; free, reserved and bad marks are errors. At the end *next holds the
// mark, not a cluster.
int FatVolume::next_cluster(uint32_t cluster, uint32_t* next, bool* end) {
  uint32_t value;
  if (int err = get_fat(cluster, &value)) return err;
  *end = value >= (end_of_chain() & ~7u);
  *next = value;
  if (!*end && (value < 2 || value > g_.clusters + 1)) return image_check_error;
  return 0;
}

// Collects the clusters of a chain in order. With size, for a file, the chain must have exactly
// the clusters that size needs; a null size is for a directory, whose length is stored nowhere. A
// first cluster of 0 gives an empty chain, right for an empty file, while walk refuses it for a
// directory.
int FatVolume::chain_of(uint32_t first, const uint32_t* size, std::vector<uint32_t>* chain) {
  chain->clear();
  uint64_t needed = size ? clusters_for(*size) : 0;
  if (first == 0) return needed == 0 ? 0 : image_check_error;
  if (first < 2 || first > g_.clusters + 1) return image_check_error;
  // A file's chain is as long as its size says; a directory's must not
  // come back to a cluster it holds.
  std::unordered_set<uint32_t> seen;
  for (uint32_t c = first;;) {
    // For a file the count alone stops a loop: 5000 bytes in clusters of 2048 need 3, so a fourth
    // is refused.
    if (size ? chain->size() >= needed : !seen.insert(c).second) return image_check_error;
    chain->push_back(c);
    bool end;
    if (int err = next_cluster(c, &c, &end)) return err;
    if (end) return !size || chain->size() == needed ? 0 : image_check_error;
  }
}

// Finds a free cluster but does not mark it in the FAT. The caller must set its entry or put it in
// reserved_ before the next search, which could otherwise come round to it again.
int FatVolume::allocate(uint32_t* cluster) {
  uint32_t last = g_.clusters + 1;
  for (uint32_t i = 0; i < g_.clusters; ++i) {
    uint32_t c = next_free_ + i;
    // Wraps from the last cluster to cluster 2: with 100 clusters, numbered 2 to 101, 102 becomes
    // 2. Each cluster is thus tried once before ENOSPC.
    if (c > last) c -= g_.clusters;
    // A writer's clusters still read as free in the FAT until its chain is linked, so the FAT
    // alone would give them out twice.
    if (reserved_.count(c)) continue;
    uint32_t value;
    if (int err = get_fat(c, &value)) return err;
    if (value == 0) {
      *cluster = c;
      next_free_ = c < last ? c + 1 : 2;
      return 0;
    }
  }
  return ENOSPC;
}

// Checks the whole chain before it frees the first cluster. An error after that leaves part of the
// change collected, which the caller must abandon.
int FatVolume::free_chain(const FatEntry& file) {
  std::vector<uint32_t> chain;
  if (int err = chain_of(file.first_cluster, &file.size, &chain)) return err;
  for (uint32_t c : chain)
    if (int err = set_fat(c, 0)) return err;
  free_change_ += static_cast<long long>(chain.size());
  return 0;
}

// FAT32 keeps a count of free clusters in its FSInfo sector, which must
// stay true: the change collected so far writes it.
int FatVolume::count_free() {
  if (free_change_ == 0 || g_.fsinfo_sector == 0) return 0;
  std::string info;
  uint64_t offset = sector_offset(g_.fsinfo_sector);
  if (int err = read_sector(offset, &info)) return err;
  uint8_t* p = reinterpret_cast<uint8_t*>(&info[0]);
  if (little(p, 4) == 0x41615252 && little(p + 484, 4) == 0x61417272) {
    uint32_t count = little(p + 488, 4);
    // 0xFFFFFFFF says that the count is not known, so there is nothing to correct. free_change_ is
    // negative when the change took clusters.
    if (count != 0xFFFFFFFF) put_little(p + 488, static_cast<uint32_t>(count + free_change_), 4);
    put_little(p + 492, next_free_, 4);
    journal_.write(offset, info.data(), info.size());
  }
  return 0;
}

// Ends a change. The count of free clusters joins the same journal commit as the entries it
// counts, so the two cannot part.
int FatVolume::commit() {
  if (int err = count_free()) return abandon(err);
  free_change_ = 0;
  return journal_.commit();
}

// Collected as remove_file collects its change, then forgotten.
int FatVolume::removal(const std::vector<Names>& files, SectorWrites* writes) {
  int err = 0;
  for (size_t i = 0; i < files.size() && err == 0; ++i) {
    FatEntry entry;
    err = find(files[i], &entry);
    if (err == 0) err = free_chain(entry);
    if (err == 0) err = erase_entry(entry);
    // A file that is not there needs no removal, and neither does one named twice: its entry is
    // already erased in the collected change.
    if (err == ENOENT) err = 0;
  }
  if (err == 0) err = count_free();
  if (err == 0) err = journal_.collected(writes);
  // Reached with err 0 too: the writes are in the caller's hands by then, and the volume itself
  // must stay unchanged.
  return abandon(err);
}

// Forgets the change collected so far; returns err.
int FatVolume::abandon(int err) {
  // next_free_ is not put back. It only says where a search starts, and the search wraps, so
  // clusters it has passed are still found.
  free_change_ = 0;
  journal_.abandon();
  return err;
}

// Calls visit for each 32-byte entry of dir, in order, until it returns true. A dir whose at is 0
// is the root, as a fresh FatEntry is. The slot's raw bytes lie in a buffer that the next sector
// overwrites, so visit must copy what it wants to keep.
int FatVolume::walk(const FatEntry& dir, bool (*visit)(void*, const Slot&),
                    void* context) {
  std::string sector;
  auto visit_sector = [&](uint64_t sector_number, uint32_t cluster, bool* stop) {
    uint64_t offset = sector_offset(sector_number);
    if (int err = read_sector(offset, &sector)) return err;
    for (uint32_t i = 0; i < g_.sector_size && !*stop; i += 32)
      *stop = visit(context, Slot{offset + i, bytes_of(sector) + i, cluster});
    return 0;
  };
  bool stop = false;
  if (dir.at == 0 && g_.type != 32) {
    // The fixed root of FAT12 and FAT16 lies before the data and has no clusters; cluster 0 in its
    // slots tells free_slot that it cannot grow.
    for (uint32_t s = 0; s < g_.root_sectors && !stop; ++s)
      if (int err = visit_sector(g_.root_sector + s, 0, &stop)) return err;
    return 0;
  }
  uint32_t first = dir.at == 0 ? g_.root_cluster : dir.first_cluster;
  std::vector<uint32_t> chain;
  if (int err = chain_of(first, nullptr, &chain)) return err;
  if (chain.empty()) return image_check_error;  // a directory always has one
  for (uint32_t c : chain) {
    for (uint32_t s = 0; s < g_.cluster_sectors && !stop; ++s)
      if (int err = visit_sector(g_.data_sector + uint64_t{c - 2} * g_.cluster_sectors + s,
                                 c, &stop))
        return err;
    if (stop) break;
  }
  return 0;
}

// Looks for name in one directory, by its short name or its long one. *found is changed only on a
// hit.
int FatVolume::find_in(const FatEntry& dir, const std::string& name, FatEntry* found) {
  struct Search {
    const std::string& name;
    uint8_t short_name[11];
    bool has_short;
    LongNameParts long_name;
    FatEntry* found;
    bool hit = false;
  } search{name, {}, false, {}, found};
  search.has_short = to_short_name(name, search.short_name);
  auto visit = [](void* context, const Slot& slot) {
    Search& s = *static_cast<Search*>(context);
    const uint8_t* raw = slot.raw;
    if (raw[0] == 0) return true;  // the end of the directory
    if (raw[0] == 0xE5) {
      // A removed entry parts the long-name entries before it from any short entry after it.
      s.long_name.clear();
      return false;
    }
    // Must come before the label test, since a long-name entry has the label bit set as well.
    if ((raw[11] & 0x3F) == 0x0F) {
      s.long_name.add(raw, slot.at);
      return false;
    }
    bool label = (raw[11] & fat_label) != 0;
    bool dots = raw[0] == '.';
    std::string long_name = s.long_name.name_for(raw);
    // Copied before clear empties the list. The offsets go into *found only when the long name
    // belongs to this entry, so that erase_entry never removes entries that are not its own.
    std::vector<uint64_t> long_at = s.long_name.offsets();
    s.long_name.clear();
    if (label || dots) return false;
    bool same = (s.has_short && short_name_matches(raw, s.short_name)) ||
                (!long_name.empty() && same_long_name(long_name, s.name));
    if (!same) return false;
    s.found->at = slot.at;
    if (!long_name.empty()) s.found->long_name = long_at;
    s.found->attributes = raw[11];
    s.found->first_cluster = first_cluster_of(raw);
    s.found->size = little(raw + 28, 4);
    s.found->short_name = short_name_text(raw);
    s.hit = true;
    return true;
  };
  if (int err = walk(dir, visit, &search)) return err;
  return search.hit ? 0 : ENOENT;
}

// Starts at the root and goes down one name at a time; no names at all give the root itself. A
// name below a file gives ENOTDIR.
int FatVolume::find(const Names& names, FatEntry* entry) {
  *entry = FatEntry();
  for (const std::string& name : names) {
    if (!entry->directory()) return ENOTDIR;
    FatEntry next;
    if (int err = find_in(*entry, name, &next)) return err;
    *entry = next;
  }
  return 0;
}

// Looks up everything but the last name, which may be missing. Callers use names.back() only after
// this has succeeded, which proves that names is not empty.
int FatVolume::find_parent(const Names& names, FatEntry* parent) {
  if (names.empty()) return EISDIR;  // the root itself
  Names up(names.begin(), names.end() - 1);
  if (int err = find(up, parent)) return err;
  return parent->directory() ? 0 : ENOTDIR;
}

int FatVolume::read_entry(uint64_t at, uint8_t raw[32]) {
  std::string sector;
  // Sectors are counted from the volume's base, which need not be a multiple of the sector size.
  // With base 32256 and sectors of 4096 bytes, the entry at 36416 is 4160 bytes in, 64 past a
  // sector that starts at 36352.
  uint64_t start = at - (at - g_.base) % g_.sector_size;
  if (int err = read_sector(start, &sector)) return err;
  std::memcpy(raw, sector.data() + (at - start), 32);
  return 0;
}

int FatVolume::write_entry(uint64_t at, const uint8_t raw[32]) {
  std::string sector;
  uint64_t start = at - (at - g_.base) % g_.sector_size;
  if (int err = read_sector(start, &sector)) return err;
  std::memcpy(&sector[at - start], raw, 32);
  journal_.write(start, sector.data(), sector.size());
  return 0;
}

// A removed entry, and its long name with it.
int FatVolume::erase_entry(const FatEntry& entry) {
  std::vector<uint64_t> all = entry.long_name;
  all.push_back(entry.at);
  for (uint64_t at : all) {
    uint8_t raw[32];
    if (int err = read_entry(at, raw)) return err;
    // Only the first byte changes; 0xE5 there makes the entry free for free_slot to give out
    // again.
    raw[0] = 0xE5;
    if (int err = write_entry(at, raw)) return err;
  }
  return 0;
}

// A free entry of dir; a directory in clusters grows by one when full.
int FatVolume::free_slot(const FatEntry& dir, uint64_t* at) {
  struct Search {
    uint64_t at = 0;
    uint32_t last_cluster = 0;
  } search;
  auto visit = [](void* context, const Slot& slot) {
    Search& s = *static_cast<Search*>(context);
    // When no slot is free the walk reaches the end, so this is left as the directory's last
    // cluster, the one to link a new cluster to.
    s.last_cluster = slot.cluster;
    if (slot.raw[0] != 0 && slot.raw[0] != 0xE5) return false;
    s.at = slot.at;
    return true;
  };
  if (int err = walk(dir, visit, &search)) return err;
  if (search.at != 0) {
    *at = search.at;
    return 0;
  }
  if (search.last_cluster == 0) return ENOSPC;  // a full fixed root
  uint32_t added;
  if (int err = allocate(&added)) return err;
  // The cluster may hold bytes of an old file, which would be read as entries. Zeros make every
  // entry free, and the first one ends the directory.
  std::string zeros(g_.sector_size, '\0');
  for (uint32_t s = 0; s < g_.cluster_sectors; ++s)
    journal_.write(cluster_offset(added) + uint64_t{s} * g_.sector_size, zeros.data(),
                   zeros.size());
  if (int err = set_fat(search.last_cluster, added)) return err;
  if (int err = set_fat(added, end_of_chain())) return err;
  --free_change_;
  *at = cluster_offset(added);
  return 0;
}

// Writes an entry that points to cluster, which may be 0 for an empty file. It commits nothing,
// and after an error the caller must abandon, since free_slot may already have grown the
// directory.
int FatVolume::new_entry(const FatEntry& dir, const std::string& name,
                         uint8_t attributes, uint32_t cluster, uint32_t size,
                         uint64_t* at) {
  uint8_t raw[32] = {};
  // New names are 8.3 names: DOS makes no others.
  if (!to_short_name(name, raw)) return EINVAL;
  if (int err = free_slot(dir, at)) return err;
  raw[11] = attributes;
  stamp(raw, true);
  set_first_cluster(raw, cluster);
  put_little(raw + 28, size, 4);
  return write_entry(*at, raw);
}

// Spells a path with the short names the volume has. From the first name that cannot be found, the
// rest is taken as given, so a file yet to be made gets a path too. It returns 0 in every case.
int FatVolume::short_path(const Names& names, std::string* path) {
  path->clear();
  FatEntry entry;
  for (const std::string& name : names) {
    FatEntry next;
    if (entry.directory() && find_in(entry, name, &next) == 0) {
      entry = next;
      *path += "\\" + entry.short_name;
    } else {
      entry.attributes = 0;  // below a missing name: as written
      *path += "\\" + name;
    }
  }
  if (path->empty()) *path = "\\";
  return 0;
}

// --- files --------------------------------------------------------------

class FatVolume::Reader : public HostFile {
 public:
  Reader(FatVolume& volume, std::vector<uint32_t> chain, uint32_t size, const FileStat& stat)
      : volume_(volume), chain_(std::move(chain)), size_(size), stat_(stat) {}

  // Gives at most the rest of one cluster, so a short count is not the end of the file. At
  // position 3000 of 5000 bytes, with clusters of 2048, it reads from chain_[1], 952 bytes in, up
  // to 1096 bytes. An empty file returns before chain_ is used.
  long read(char* buf, size_t n, int* err) override {
    if (pos_ >= size_) return 0;
    uint32_t bytes = volume_.cluster_bytes();
    uint32_t within = pos_ % bytes;
    size_t count = std::min<size_t>({n, bytes - within, size_ - pos_});
    uint64_t at = volume_.cluster_offset(chain_[pos_ / bytes]) + within;
    // File data is read from the store, where Writer puts it, and not through the journal.
    if ((*err = volume_.store_.read_at(at, buf, count)) != 0) return -1;
    pos_ += static_cast<uint32_t>(count);
    return static_cast<long>(count);
  }
  int write(const char*, size_t) override { return EBADF; }
  int sync() override { return 0; }
  int close() override { return 0; }
  const FileStat& stat() const override { return stat_; }

 private:
  FatVolume& volume_;
  std::vector<uint32_t> chain_;
  uint32_t size_, pos_ = 0;
  FileStat stat_;
};

// Takes the whole chain now, so that reading needs no further look at the FAT.
int FatVolume::open_file(const FatEntry& file, const FileStat& stat,
                         std::unique_ptr<HostFile>* reader) {
  if (file.directory()) return EISDIR;
  // A size that does not fit its chain is a broken file.
  std::vector<uint32_t> chain;
  if (int err = chain_of(file.first_cluster, &file.size, &chain)) return err;
  reader->reset(new Reader(*this, std::move(chain), file.size, stat));
  return 0;
}

// Data goes into clusters taken from the free ones and held back from other
// writers; the chain and the size are written when the file is synced.
class FatVolume::Writer : public HostFile {
 public:
  Writer(FatVolume& volume, uint64_t entry_at, const FileStat& stat)
      : volume_(volume), entry_at_(entry_at), stat_(stat),
        tail_(volume.cluster_bytes(), '\0') {}
  // Gives back the clusters that never got into the file's chain. The FAT still has them as free,
  // so nothing on the disk needs undoing.
  ~Writer() override {
    for (size_t i = linked_; i < chain_.size(); ++i) volume_.reserved_.erase(chain_[i]);
  }

  long read(char*, size_t, int* err) override {
    *err = EBADF;
    return -1;
  }

  int write(const char* buf, size_t n) override {
    // An entry holds the size in 32 bits, so a file ends at 4294967295 bytes. The call is refused
    // before any of its bytes is taken.
    if (uint64_t{size_} + n > 0xFFFFFFFFu) return EFBIG;
    uint32_t bytes = volume_.cluster_bytes();
    while (n > 0) {
      uint32_t within = size_ % bytes;
      size_t count = std::min<size_t>(n, bytes - within);
      std::memcpy(&tail_[within], buf, count);
      size_ += static_cast<uint32_t>(count);
      buf += count;
      n -= count;
      changed_ = true;
      if (size_ % bytes == 0) {
        if (int err = put_tail()) {
          // The file holds what has a cluster: its size keeps to its chain.
          size_ -= static_cast<uint32_t>(count);
          std::fill(tail_.begin(), tail_.end(), '\0');
          return err;
        }
      }
    }
    return 0;
  }

  int sync() override { return link(); }
  int close() override { return link(); }
  const FileStat& stat() const override { return stat_; }

 private:
  // The cluster being filled, written where it belongs.
  int put_tail() {
    uint32_t bytes = volume_.cluster_bytes();
    // The cluster of the last byte, so size_ must be above 0: with clusters of 4096 bytes, size
    // 4096 gives index 0 and 4097 gives 1. A partly filled cluster that an earlier sync wrote is
    // already in chain_ and is written again in place.
    size_t index = (size_ - 1) / bytes;
    bool added = index >= chain_.size();
    if (added) {
      uint32_t cluster;
      if (int err = volume_.allocate(&cluster)) return err;
      volume_.reserved_.insert(cluster);
      chain_.push_back(cluster);
    }
    int err = volume_.store_.write_at(volume_.cluster_offset(chain_[index]), tail_.data(),
                                      tail_.size());
    if (err != 0 && added) {
      volume_.reserved_.erase(chain_.back());
      chain_.pop_back();
    }
    // A full cluster is done with; zeros keep its bytes from following the end of the file in the
    // next one. A partial tail stays, for later writes to add to.
    if (err == 0 && size_ % bytes == 0) std::fill(tail_.begin(), tail_.end(), '\0');
    return err;
  }

  // The chain and the entry, in one change.
  int link() {
    if (!changed_) return 0;
    // The last data goes out before the change is collected, so no chain is committed that leads
    // to a cluster not yet written.
    if (size_ % volume_.cluster_bytes() != 0)
      if (int err = put_tail()) return err;
    // Starts one cluster back: the last linked one holds an end mark and must now lead on. With 2
    // of 3 clusters linked, chain_[1] is set to chain_[2] and chain_[2] gets the mark.
    size_t from = linked_ > 0 ? linked_ - 1 : 0;
    for (size_t i = from; i < chain_.size(); ++i) {
      uint32_t next = i + 1 < chain_.size() ? chain_[i + 1] : volume_.end_of_chain();
      if (int err = volume_.set_fat(chain_[i], next)) return volume_.abandon(err);
    }
    uint8_t raw[32];
    if (int err = volume_.read_entry(entry_at_, raw)) return volume_.abandon(err);
    set_first_cluster(raw, chain_.empty() ? 0 : chain_[0]);
    put_little(raw + 28, size_, 4);
    raw[11] |= fat_archive;
    stamp(raw, false);
    if (int err = volume_.write_entry(entry_at_, raw)) return volume_.abandon(err);
    volume_.free_change_ -= static_cast<long long>(chain_.size() - linked_);
    if (int err = volume_.commit()) return err;
    // Released only after the commit, when the FAT itself shows the clusters as taken. After a
    // failed commit they stay reserved, and the next sync links them again.
    for (size_t i = linked_; i < chain_.size(); ++i) volume_.reserved_.erase(chain_[i]);
    linked_ = chain_.size();
    changed_ = false;
    return 0;
  }

  FatVolume& volume_;
  uint64_t entry_at_;
  FileStat stat_;
  std::string tail_;  // the last cluster's bytes
  std::vector<uint32_t> chain_;
  size_t linked_ = 0;  // clusters of chain_ in the FAT
  uint32_t size_ = 0;
  bool changed_ = true;  // a new file is written at its first sync too
};

// Makes names an empty file and commits that before any data comes. With fresh, an existing file
// loses its entry, read-only or not, and a new one is made; without it, the entry stays with its
// name, attributes and creation time and is only emptied.
int FatVolume::create_file(const Names& names, bool fresh, const FileStat& stat,
                           std::unique_ptr<HostFile>* writer) {
  FatEntry parent, existing;
  if (int err = find_parent(names, &parent)) return err;
  int err = find_in(parent, names.back(), &existing);
  if (err != 0 && err != ENOENT) return err;
  uint64_t at = 0;
  if (err == 0) {
    if (existing.directory()) return EISDIR;
    if (existing.read_only() && !fresh) return EACCES;
    err = free_chain(existing);
    if (err == 0 && fresh) {
      err = erase_entry(existing);
    } else if (err == 0) {
      uint8_t raw[32];
      if ((err = read_entry(existing.at, raw)) == 0) {
        set_first_cluster(raw, 0);
        put_little(raw + 28, 0, 4);
        stamp(raw, false);
        err = write_entry(existing.at, raw);
        at = existing.at;
      }
    }
  } else {
    err = 0;
  }
  // at is still 0 when there was no file or its entry was erased; an entry kept in place has set
  // it.
  if (err == 0 && at == 0) err = new_entry(parent, names.back(), fat_archive, 0, 0, &at);
  if (err != 0) return abandon(err);
  if ((err = commit()) != 0) return err;
  FileStat own = stat;
  // The entry's offset in the image serves as the file's identity.
  own.ino = at;
  writer->reset(new Writer(*this, at, own));
  return 0;
}

int FatVolume::make_directory(const Names& names) {
  FatEntry parent, existing;
  if (int err = find_parent(names, &parent)) return err;
  int err = find_in(parent, names.back(), &existing);
  if (err == 0) return EEXIST;
  if (err != ENOENT) return err;
  uint32_t cluster;
  if ((err = allocate(&cluster)) != 0) return err;
  // The new directory's cluster: "." and "..", then free entries.
  std::string sector(g_.sector_size, '\0');
  uint8_t* raw = reinterpret_cast<uint8_t*>(&sector[0]);
  std::memset(raw, ' ', 11);
  raw[0] = '.';
  raw[11] = fat_directory;
  stamp(raw, true);
  set_first_cluster(raw, cluster);
  // ".." starts as a copy of "." and differs in its second dot and its cluster. That cluster is 0
  // when the parent is the root, even on FAT32, where the root has a cluster number.
  std::memcpy(raw + 32, raw, 32);
  raw[33] = '.';
  set_first_cluster(raw + 32, parent.at == 0 ? 0 : parent.first_cluster);
  journal_.write(cluster_offset(cluster), sector.data(), sector.size());
  std::string zeros(g_.sector_size, '\0');
  for (uint32_t s = 1; s < g_.cluster_sectors; ++s)
    journal_.write(cluster_offset(cluster) + uint64_t{s} * g_.sector_size, zeros.data(),
                   zeros.size());
  uint64_t at;
  // Marked as used before new_entry runs, because a full parent grows by a cluster of its own and
  // its search must not find this one free.
  err = set_fat(cluster, end_of_chain());
  if (err == 0) {
    --free_change_;
    err = new_entry(parent, names.back(), fat_directory, cluster, 0, &at);
  }
  if (err != 0) return abandon(err);
  return commit();
}

int FatVolume::remove_file(const Names& names) {
  FatEntry entry;
  if (int err = find(names, &entry)) return err;
  // This catches the root too, which empty names give and which has no entry to erase.
  if (entry.directory() || entry.read_only()) return EACCES;  // as DOS refuses
  int err = free_chain(entry);
  if (err == 0) err = erase_entry(entry);
  if (err != 0) return abandon(err);
  return commit();
}

// Moves no data: the target's entry takes over the source's first cluster and size, and the
// source's entry is erased without freeing its chain. Freeing the old target belongs to the same
// change, so the commit covers all of it.
int FatVolume::replace_file(const Names& from, const Names& to) {
  FatEntry source, parent, target;
  if (int err = find(from, &source)) return err;
  if (source.directory()) return EISDIR;
  if (int err = find_parent(to, &parent)) return err;
  int err = find_in(parent, to.back(), &target);
  if (err != 0 && err != ENOENT) return err;
  // Both names are one entry. Going on would free the very chain that is to be kept.
  if (err == 0 && target.at == source.at) return 0;
  if (err == 0) {
    if (target.directory()) return EISDIR;
    if (target.read_only()) return EACCES;
    uint8_t raw[32];
    if ((err = read_entry(target.at, raw)) == 0 &&
        (err = free_chain(target)) == 0) {
      set_first_cluster(raw, source.first_cluster);
      put_little(raw + 28, source.size, 4);
      // The replaced file's hidden and system bits stay with the name, as do its spelling, long
      // name and creation time.
      raw[11] = static_cast<uint8_t>((raw[11] & (fat_hidden | fat_system)) | fat_archive);
      stamp(raw, false);
      err = write_entry(target.at, raw);
    }
  } else {
    uint64_t at;
    err = new_entry(parent, to.back(), fat_archive, source.first_cluster, source.size, &at);
  }
  if (err == 0) err = erase_entry(source);
  if (err != 0) return abandon(err);
  return commit();
}

}  // namespace morv
