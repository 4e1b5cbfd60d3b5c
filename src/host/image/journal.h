// The sectors one change of an image writes, made atomic by a redo journal.
//
// A change (creating a file, replacing one, growing a directory) collects
// the sectors it writes here. commit makes the data written so far durable,
// then writes every collected sector into the journal and syncs it, then
// writes them in place and syncs, then clears the journal. A crash before
// the journal is whole leaves the image as it was; one after leaves a
// journal that the next open finds and that holds the whole change: its
// sectors are read as the image's until the next commit writes them. A
// torn journal (its checksum or commit mark wrong) is no change at all.
//
// A journal belongs to one state of its image: beside each sector's new
// bytes it holds a sum of what the sector held before. It is taken up only
// where every such sector holds its old bytes or its new ones; an image
// another program wrote since (a guest, a copy tool) is refused whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host/image/image_store.h"
#include "host/interrupts.h"

namespace morv {

// The new bytes of a sector, and the CRC-32 of what it held before.
struct SectorWrite {
  std::string bytes;
  uint32_t before = 0;
  bool before_known = false;
};
using SectorWrites = std::map<uint64_t, SectorWrite>;

// The journal of the image whose real path (links followed) is given: a
// file beside it.
std::string journal_path(const std::string& image_real_path);

class Journal {
 public:
  explicit Journal(ImageStore& store) : store_(store) {}
  ImageStore& store() const { return store_; }

  // Takes up a journal a crash left: a whole one becomes the pending change
  // (written by the next commit), a torn one is forgotten; one that is not
  // of the image as it is now fails image_stale_journal_error.
  int recover();

  // The bytes at offset as the image holds them once pending changes are in.
  int read(uint64_t offset, void* buf, size_t n);
  // Collects a write of n bytes at offset for the next commit.
  void write(uint64_t offset, const void* buf, size_t n);
  bool pending() const { return !pending_.empty(); }
  // The bytes at offset as the image holds them, pending changes in, for a
  // read of many sectors at once that is not kept.
  int read_through(uint64_t offset, void* buf, size_t n);
  // What the next commit would write.
  int collected(SectorWrites* writes);

  // Writes what was collected; a failure before the journal is whole
  // forgets it (the image as before), one after keeps it (as after).
  int commit();
  // Forgets what was collected since the last commit.
  void abandon() { pending_ = recovered_; }

  // The record written to the journal for the pending writes, and back.
  // Every write's before must be known.
  static std::string encode(const SectorWrites& writes);
  // False for a record that is torn, and for one of the older form without
  // sums (*old then set), which cannot tell whether it is of this image.
  static bool decode(const std::string& record, SectorWrites* writes, bool* old = nullptr);

 private:
  // Sums what each pending write's sector holds on the disk now, where not
  // known yet.
  int sum_before();

  ImageStore& store_;
  // Offset -> bytes; writes are whole sectors, never overlapping.
  SectorWrites pending_;
  SectorWrites recovered_;                 // from a crash, not yet in place
  std::map<uint64_t, std::string> cache_;  // as on the disk
};

// The change an interrupted run makes in an image before it ends: the
// sectors that take its files in the making out of it, written as a commit
// writes them (journal, in place, journal cleared), by the store's own
// calls, which must be safe where the handler runs (interrupts.h).
class InterruptChange final : public interrupts::Change {
 public:
  explicit InterruptChange(ImageStore& store) : store_(store) {}
  ~InterruptChange() { interrupts::drop(this); }
  InterruptChange(const InterruptChange&) = delete;
  InterruptChange& operator=(const InterruptChange&) = delete;

  // In place of the writes set before; none makes no change. Called inside
  // an interrupts::Hold.
  void set(const SectorWrites& writes);
  void run() override;

 private:
  ImageStore& store_;
  SectorWrites writes_;
  std::string record_;  // their journal record, made beforehand
  bool added_ = false;
};

}  // namespace morv
