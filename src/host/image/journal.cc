#include "host/image/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/crc32.h"
#include "host/host.h"

namespace morv {

namespace {

constexpr char magic[8] = {'M', 'O', 'R', 'V', 'J', 'R', 'N', '2'};
constexpr char old_magic[8] = {'M', 'O', 'R', 'V', 'J', 'R', 'N', '1'};
constexpr char commit_mark[8] = {'C', 'O', 'M', 'M', 'I', 'T', 'T', 'D'};
constexpr size_t max_cached = 4096;

uint32_t crc32(const char* bytes, size_t n) {
  return crc32_add(0, bytes, n);
}

void put_number(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

uint64_t number_at(const std::string& in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  return value;
}

uint32_t crc32(const std::string& bytes) { return crc32(bytes.data(), bytes.size()); }

}  // namespace

std::string journal_path(const std::string& image_real_path) {
  return image_real_path + ".morv-journal";
}

// magic, count, then per write: offset (8 bytes), length (4), the CRC-32
// of the sector before (4), the bytes; then the CRC-32 of all before it and
// the commit mark.
std::string Journal::encode(const SectorWrites& writes) {
  std::string record(magic, sizeof magic);
  put_number(&record, writes.size(), 4);
  for (const auto& [offset, write] : writes) {
    put_number(&record, offset, 8);
    put_number(&record, write.bytes.size(), 4);
    put_number(&record, write.before, 4);
    record += write.bytes;
  }
  put_number(&record, crc32(record), 4);
  record.append(commit_mark, sizeof commit_mark);
  return record;
}

bool Journal::decode(const std::string& record, SectorWrites* writes, bool* old) {
  writes->clear();
  size_t tail = 4 + sizeof commit_mark;
  if (record.size() < sizeof magic + 4 + tail) return false;
  if (old) *old = std::memcmp(record.data(), old_magic, sizeof old_magic) == 0;
  if (std::memcmp(record.data(), magic, sizeof magic) != 0) return false;
  size_t body = record.size() - tail;
  if (std::memcmp(record.data() + body + 4, commit_mark, sizeof commit_mark) != 0)
    return false;
  if (number_at(record, body, 4) != crc32(record.data(), body)) return false;
  uint64_t count = number_at(record, sizeof magic, 4);
  size_t at = sizeof magic + 4;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 16 > body) return false;
    uint64_t offset = number_at(record, at, 8);
    size_t length = static_cast<size_t>(number_at(record, at + 8, 4));
    SectorWrite& write = (*writes)[offset];
    write.before = static_cast<uint32_t>(number_at(record, at + 12, 4));
    write.before_known = true;
    at += 16;
    if (length > body - at) return false;
    write.bytes = record.substr(at, length);
    at += length;
  }
  return at == body;
}

// Each sector of the journal must hold what it held before the change or
// what the change writes: a crash stops a commit between the two, anything
// else is another program's write since.
int Journal::recover() {
  recovered_.clear();
  std::string record;
  if (int err = store_.read_journal(&record)) return err;
  bool old = false;
  if (!record.empty() && decode(record, &recovered_, &old)) {
    std::string now;
    for (const auto& [offset, write] : recovered_) {
      if (offset + write.bytes.size() > store_.size()) return image_stale_journal_error;
      now.resize(write.bytes.size());
      if (int err = store_.read_at(offset, &now[0], now.size())) return err;
      if (now != write.bytes && crc32(now) != write.before) {
        recovered_.clear();
        return image_stale_journal_error;
      }
    }
  } else if (old) {
    return image_stale_journal_error;
  } else {
    recovered_.clear();
  }
  pending_ = recovered_;
  return 0;
}

int Journal::read_through(uint64_t offset, void* buf, size_t n) {
  if (int err = store_.read_at(offset, buf, n)) return err;
  char* bytes = static_cast<char*>(buf);
  for (auto it = pending_.lower_bound(offset); it != pending_.end() && it->first < offset + n;
       ++it) {
    size_t count = std::min<size_t>(it->second.bytes.size(), offset + n - it->first);
    std::memcpy(bytes + (it->first - offset), it->second.bytes.data(), count);
  }
  return 0;
}

int Journal::read(uint64_t offset, void* buf, size_t n) {
  auto found = pending_.find(offset);
  if (found != pending_.end() && found->second.bytes.size() == n) {
    std::memcpy(buf, found->second.bytes.data(), n);
    return 0;
  }
  auto cached = cache_.find(offset);
  if (cached != cache_.end() && cached->second.size() == n) {
    std::memcpy(buf, cached->second.data(), n);
    return 0;
  }
  if (int err = store_.read_at(offset, buf, n)) return err;
  // Directories and the FAT are read again and again; a bound keeps a
  // large FAT from being held whole.
  if (cache_.size() >= max_cached) cache_.clear();
  cache_[offset].assign(static_cast<const char*>(buf), n);
  return 0;
}

// A sector written twice in one change keeps the sum of what it held
// before the first write.
void Journal::write(uint64_t offset, const void* buf, size_t n) {
  pending_[offset].bytes.assign(static_cast<const char*>(buf), n);
}

int Journal::sum_before() {
  std::string now;
  for (auto& [offset, write] : pending_) {
    if (write.before_known) continue;
    auto cached = cache_.find(offset);
    if (cached != cache_.end() && cached->second.size() == write.bytes.size()) {
      write.before = crc32(cached->second);
    } else {
      now.resize(write.bytes.size());
      if (int err = store_.read_at(offset, &now[0], now.size())) return err;
      write.before = crc32(now);
    }
    write.before_known = true;
  }
  return 0;
}

int Journal::collected(SectorWrites* writes) {
  if (int err = sum_before()) return err;
  *writes = pending_;
  return 0;
}

int Journal::commit() {
  if (pending_.empty()) return 0;
  // The data of new clusters is on the disk before anything refers to it.
  int err = sum_before();
  if (err == 0) err = store_.sync();
  if (err == 0) err = store_.write_journal(encode(pending_));
  if (err != 0) {
    abandon();
    return err;
  }
  // From here the change is made: a failure below is mended by the journal
  // at the next open.
  SectorWrites writes;
  writes.swap(pending_);
  recovered_.clear();
  for (const auto& [offset, write] : writes) {
    if ((err = store_.write_at(offset, write.bytes.data(), write.bytes.size())) != 0) break;
    cache_[offset] = write.bytes;
  }
  if (err == 0) err = store_.sync();
  if (err == 0) err = store_.clear_journal();
  if (err != 0) recovered_ = pending_ = writes;  // still read as written
  return err;
}

void InterruptChange::set(const SectorWrites& writes) {
  writes_ = writes;
  record_ = writes.empty() ? std::string() : Journal::encode(writes);
  // The handler has room for a few: only a drive with a file in the
  // making holds one.
  if (added_ == writes.empty()) {
    if (added_)
      interrupts::drop(this);
    else
      interrupts::add(this);
    added_ = !added_;
  }
}

// A journal that is not whole is no change at the next open; one whose
// writes in place did not all get through is made again there.
void InterruptChange::run() {
  if (writes_.empty() || store_.write_journal(record_) != 0) return;
  for (const auto& [offset, write] : writes_)
    if (store_.write_at(offset, write.bytes.data(), write.bytes.size()) != 0) return;
  if (store_.sync() == 0) store_.clear_journal();
}

}  // namespace morv
