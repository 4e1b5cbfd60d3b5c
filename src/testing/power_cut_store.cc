/*
 * Wraps a disk store so that a test can end the process at a chosen call, with the disk left as a
 * power failure might leave it. Writes gather in cached_ and reach the disk at sync(), while reads
 * lay them over the disk's bytes; the journal bypasses the cache. Writes, syncs and journal
 * changes pass through call() before they take effect, and the count and the chosen cut are shared
 * by all stores in the process.
 */
#include "testing/power_cut_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace morv {

namespace {

long cut_at = 0;
PowerCut cut_how = PowerCut::lose;
long calls = 0;

class PowerCutStore : public ImageStore {
 public:
  explicit PowerCutStore(std::unique_ptr<ImageStore> disk) : disk_(std::move(disk)) {}

  int read_at(uint64_t offset, void* buf, size_t n) override {
    if (int err = disk_->read_at(offset, buf, n)) return err;
    char* to = static_cast<char*>(buf);
    // Copies just the overlap of each cached write with the range read. For 10 bytes cached at 100
    // and a read of 8 at 96, from is 100 and end 104, so 4 bytes land at to + 4.
    for (const auto& [at, bytes] : cached_) {  // later writes win
      uint64_t from = std::max(at, offset), end = std::min(at + bytes.size(), offset + n);
      if (from < end) std::memcpy(to + (from - offset), bytes.data() + (from - at), end - from);
    }
    return 0;
  }

  int write_at(uint64_t offset, const void* buf, size_t n) override {
    std::string bytes(static_cast<const char*>(buf), n);
    // A torn cut adds the first half of this write, after call() has halved the one cached before
    // it.
    call([&] { cached_.emplace_back(offset, bytes.substr(0, n / 2)); });
    if (offset + n > disk_->size()) return ENOSPC;
    cached_.emplace_back(offset, std::move(bytes));
    return 0;
  }

  int sync() override {
    call([] {});
    // Oldest first, so that overlapping writes end as they were made. After an error cached_ stays
    // whole, and another sync starts again from its first write.
    for (const auto& [at, bytes] : cached_)
      if (int err = disk_->write_at(at, bytes.data(), bytes.size())) return err;
    cached_.clear();
    return disk_->sync();
  }

  uint64_t size() const override { return disk_->size(); }
  int read_journal(std::string* record) override { return disk_->read_journal(record); }

  int write_journal(const std::string& record) override {
    call([&] {
      if (cut_how == PowerCut::tear) disk_->write_journal(record.substr(0, record.size() / 2));
    });
    return disk_->write_journal(record);
  }

  int clear_journal() override {
    call([] {});
    return disk_->clear_journal();
  }

 private:
  // Counts a call; at the chosen one the power goes. torn_call is what a
  // torn cut leaves of the call itself.
  template <typename TornCall>
  void call(TornCall torn_call) {
    // Raised before it is compared, so the first call is number 1 and a cut_at of 0 never matches.
    if (++calls != cut_at) return;
    if (cut_how != PowerCut::lose) {
      // A torn cut keeps the cached writes but the last one only half.
      if (cut_how == PowerCut::tear && !cached_.empty())
        cached_.back().second.resize(cached_.back().second.size() / 2);
      if (cut_how == PowerCut::tear) torn_call();
      for (const auto& [at, bytes] : cached_) disk_->write_at(at, bytes.data(), bytes.size());
      disk_->sync();
    }
    // Runs no destructors or exit handlers, so the caller gets no chance to tidy up after the cut.
    std::_Exit(99);
  }

  std::unique_ptr<ImageStore> disk_;
  std::vector<std::pair<uint64_t, std::string>> cached_;  // not yet synced
};

}  // namespace

void cut_power_at(long k, PowerCut how) {
  cut_at = k;
  cut_how = how;
}

long power_cut_points() { return calls; }

int open_power_cut_store(const std::string& host_path, bool read_only, bool wait,
                         void (*on_wait)(void*), void* context,
                         std::unique_ptr<ImageStore>* store) {
  std::unique_ptr<ImageStore> disk;
  if (int err = open_disk_image_store(host_path, read_only, wait, on_wait, context, &disk))
    return err;
  store->reset(new PowerCutStore(std::move(disk)));
  return 0;
}

}  // namespace morv
