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
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host/image/image_store.h"
#include "host/interrupts.h"

namespace morv {

class Journal {
 public:
  explicit Journal(ImageStore& store) : store_(store) {}

  // Takes up a journal a crash left: a whole one becomes the pending change
  // (written by the next commit), a torn one is forgotten.
  int recover();

  // The bytes at offset as the image holds them once pending changes are in.
  int read(uint64_t offset, void* buf, size_t n);
  // Collects a write of n bytes at offset for the next commit.
  void write(uint64_t offset, const void* buf, size_t n);
  bool pending() const { return !pending_.empty(); }
  // What the next commit would write.
  const std::map<uint64_t, std::string>& collected() const { return pending_; }

  // Writes what was collected; a failure before the journal is whole
  // forgets it (the image as before), one after keeps it (as after).
  int commit();
  // Forgets what was collected since the last commit.
  void abandon() { pending_ = recovered_; }

  // The record written to the journal for the pending writes, and back.
  static std::string encode(const std::map<uint64_t, std::string>& writes);
  static bool decode(const std::string& record,
                     std::map<uint64_t, std::string>* writes);

 private:
  ImageStore& store_;
  // Offset -> bytes; writes are whole sectors, never overlapping.
  std::map<uint64_t, std::string> pending_;
  std::map<uint64_t, std::string> recovered_;  // from a crash, not yet in place
  std::map<uint64_t, std::string> cache_;      // as on the disk
};

// The change an interrupted run makes in an image before it ends: the
// sectors that take its files in the making out of it, written as a commit
// writes them (journal, in place, journal cleared), by the store's own
// calls, which must be safe where the handler runs (interrupts.h).
class InterruptChange : public interrupts::Change {
 public:
  explicit InterruptChange(ImageStore& store) : store_(store) {}
  ~InterruptChange() { interrupts::drop(this); }
  InterruptChange(const InterruptChange&) = delete;
  InterruptChange& operator=(const InterruptChange&) = delete;

  // In place of the writes set before; none makes no change. Called inside
  // an interrupts::Hold.
  void set(const std::map<uint64_t, std::string>& writes);
  void run() override;

 private:
  ImageStore& store_;
  std::map<uint64_t, std::string> writes_;
  std::string record_;  // their journal record, made beforehand
  bool added_ = false;
};

}  // namespace morv
