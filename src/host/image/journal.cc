#include "host/image/journal.h"

#include <cerrno>
#include <cstring>

#include "host/crc32.h"

namespace morv {

namespace {

constexpr char magic[8] = {'M', 'O', 'R', 'V', 'J', 'R', 'N', '1'};
constexpr char commit_mark[8] = {'C', 'O', 'M', 'M', 'I', 'T', 'T', 'D'};
constexpr size_t max_cached = 4096;

uint32_t crc32(const std::string& bytes, size_t n) {
  return crc32_add(0, bytes.data(), n);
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

}  // namespace

// magic, count, then per write: offset (8 bytes), length (4), the bytes;
// then the CRC-32 of all before it and the commit mark.
std::string Journal::encode(const std::map<uint64_t, std::string>& writes) {
  std::string record(magic, sizeof magic);
  put_number(&record, writes.size(), 4);
  for (const auto& [offset, bytes] : writes) {
    put_number(&record, offset, 8);
    put_number(&record, bytes.size(), 4);
    record += bytes;
  }
  put_number(&record, crc32(record, record.size()), 4);
  record.append(commit_mark, sizeof commit_mark);
  return record;
}

bool Journal::decode(const std::string& record,
                     std::map<uint64_t, std::string>* writes) {
  writes->clear();
  size_t tail = 4 + sizeof commit_mark;
  if (record.size() < sizeof magic + 4 + tail) return false;
  if (std::memcmp(record.data(), magic, sizeof magic) != 0) return false;
  size_t body = record.size() - tail;
  if (std::memcmp(record.data() + body + 4, commit_mark, sizeof commit_mark) != 0)
    return false;
  if (number_at(record, body, 4) != crc32(record, body)) return false;
  uint64_t count = number_at(record, sizeof magic, 4);
  size_t at = sizeof magic + 4;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 12 > body) return false;
    uint64_t offset = number_at(record, at, 8);
    size_t length = static_cast<size_t>(number_at(record, at + 8, 4));
    at += 12;
    if (length > body - at) return false;
    (*writes)[offset] = record.substr(at, length);
    at += length;
  }
  return at == body;
}

int Journal::recover() {
  std::string record;
  if (int err = store_.read_journal(&record)) return err;
  if (record.empty() || !decode(record, &recovered_)) recovered_.clear();
  for (const auto& [offset, bytes] : recovered_)
    if (offset + bytes.size() > store_.size()) recovered_.clear();  // not this image's
  pending_ = recovered_;
  return 0;
}

int Journal::read(uint64_t offset, void* buf, size_t n) {
  auto found = pending_.find(offset);
  if (found != pending_.end() && found->second.size() == n) {
    std::memcpy(buf, found->second.data(), n);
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

void Journal::write(uint64_t offset, const void* buf, size_t n) {
  pending_[offset].assign(static_cast<const char*>(buf), n);
}

int Journal::commit() {
  if (pending_.empty()) return 0;
  // The data of new clusters is on the disk before anything refers to it.
  int err = store_.sync();
  if (err == 0) err = store_.write_journal(encode(pending_));
  if (err != 0) {
    abandon();
    return err;
  }
  // From here the change is made: a failure below is mended by the journal
  // at the next open.
  std::map<uint64_t, std::string> writes;
  writes.swap(pending_);
  recovered_.clear();
  for (const auto& [offset, bytes] : writes) {
    if ((err = store_.write_at(offset, bytes.data(), bytes.size())) != 0) break;
    cache_[offset] = bytes;
  }
  if (err == 0) err = store_.sync();
  if (err == 0) err = store_.clear_journal();
  if (err != 0) recovered_ = pending_ = writes;  // still read as written
  return err;
}

void InterruptChange::set(const std::map<uint64_t, std::string>& writes) {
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
  for (const auto& [offset, bytes] : writes_)
    if (store_.write_at(offset, bytes.data(), bytes.size()) != 0) return;
  if (store_.sync() == 0) store_.clear_journal();
}

}  // namespace morv
