// The bytes of a disk image that is a drive, and the journal kept beside it.
//
// Abstract so that the FAT layer runs over an in-memory image in tests, one
// that can lose what was not synced. The real one is a file of the host
// (posix_image_store.cc); errors are errno values, 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace morv {

class ImageStore {
 public:
  virtual ~ImageStore() = default;

  // Exactly n bytes at offset, or an error (EIO past the end).
  virtual int read_at(uint64_t offset, void* buf, size_t n) = 0;
  virtual int write_at(uint64_t offset, const void* buf, size_t n) = 0;
  // Every write so far on the disk.
  virtual int sync() = 0;
  virtual uint64_t size() const = 0;

  // The journal: one record, written whole and synced (its name made
  // durable) before write_journal returns, read back whole, cleared.
  // read_journal gives "" when there is none. An interrupted run writes
  // the journal, the image and syncs in its interrupt handler (journal.h).
  virtual int read_journal(std::string* record) = 0;
  virtual int write_journal(const std::string& record) = 0;
  virtual int clear_journal() = 0;

  // Why the image cannot be written (EACCES, EROFS, EPERM: the file's
  // permissions, a read-only file system, a folder where its journal
  // cannot be made), or 0: what a preview predicts of a run.
  virtual int write_error() const { return 0; }
};

// Opens the image file at real_path (its links followed: the journal lies
// beside it, journal.h) for reading and writing under an exclusive lock
// held until the store is destroyed. When another program holds a lock on
// it: with wait, calls on_wait once and waits for it; without, fails with
// busy_error. With read_only (a preview) the file is opened for reading
// under a shared lock, and write_error still tells what a run would meet;
// another program's lock on it of either kind makes it busy.
int open_image_store(const std::string& real_path, bool read_only, bool wait,
                     void (*on_wait)(void*), void* context, std::unique_ptr<ImageStore>* store);

// The journal beside the image at real_path alone, for a store that
// reaches the image's sectors another way (vm_disk.h): its calls of the
// sectors fail. POSIX hosts.
std::unique_ptr<ImageStore> journal_store(const std::string& real_path);

}  // namespace morv
