#include "testing/fake_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/dos_path.h"
#include "host/write_rule.h"

namespace morv {

namespace {

class FakeFile : public HostFile {
 public:
  explicit FakeFile(std::shared_ptr<FakeHost::Entry> entry)
      : entry_(std::move(entry)) {
    stat_.mode = entry_->mode;
    stat_.ino = entry_->id;
  }

  long read(char* buf, size_t n, int* /*err*/) override {
    size_t left = entry_->bytes.size() - pos_;
    size_t take = std::min(n, left);
    std::memcpy(buf, entry_->bytes.data() + pos_, take);
    pos_ += take;
    return static_cast<long>(take);
  }
  int write(const char* buf, size_t n) override {
    entry_->bytes.append(buf, n);
    return 0;
  }
  int sync() override { return 0; }
  int close() override { return 0; }
  const FileStat& stat() const override { return stat_; }

 private:
  std::shared_ptr<FakeHost::Entry> entry_;
  size_t pos_ = 0;
  FileStat stat_;
};

// What the write rule needs of an entry (or none), where a file in place
// of like is to be written. The fake has no links and no devices.
PathFacts facts_of(const FakeHost::Entry* e, const FileStat& like) {
  PathFacts facts;
  if (!e) return facts;
  facts.kind = e->dir ? PathInfo::directory : PathInfo::file;
  facts.read_only = !(e->mode & 0200);
  facts.same_file = e->id == like.ino;
  return facts;
}

}  // namespace

FakeHost::FakeHost() {
  drives_.insert(2);
  add_dir("C:\\");
}

std::string FakeHost::key(const std::string& path) const {
  DosPath parsed = parse_dos_path(path, current_);
  std::string k(1, static_cast<char>('A' + parsed.drive));
  k += ":\\";
  std::vector<std::string> names = names_below_root(parsed, {});
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) k += '\\';
    for (char c : names[i]) k += c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  }
  return k;
}

std::string FakeHost::parent(const std::string& k) const {
  size_t slash = k.rfind('\\');
  return slash <= 2 ? k.substr(0, 3) : k.substr(0, slash);
}

std::shared_ptr<FakeHost::Entry> FakeHost::find(const std::string& k) const {
  auto it = entries_.find(k);
  return it == entries_.end() ? nullptr : it->second;
}

void FakeHost::add_file(const std::string& path, std::string bytes,
                        unsigned mode) {
  auto e = std::make_shared<Entry>();
  e->bytes = std::move(bytes);
  e->mode = mode;
  e->id = next_id_++;
  entries_[key(path)] = e;
}

void FakeHost::add_dir(const std::string& path) {
  auto e = std::make_shared<Entry>();
  e->dir = true;
  e->id = next_id_++;
  entries_[key(path)] = e;
}

void FakeHost::add_format(const std::string& host_path, std::string bytes) {
  auto e = std::make_shared<Entry>();
  e->bytes = std::move(bytes);
  e->id = next_id_++;
  entries_["host:" + host_path] = e;
}

std::string FakeHost::listing() const {
  std::string text;
  for (const auto& [k, e] : entries_)
    text += k + (e->dir ? " dir" : " " + std::to_string(e->mode) + " " + e->bytes) + "\n";
  return text;
}

bool FakeHost::exists(const std::string& path) const {
  return find(key(path)) != nullptr;
}

std::string FakeHost::contents(const std::string& path) const {
  auto e = find(key(path));
  return e ? e->bytes : std::string();
}

unsigned FakeHost::mode(const std::string& path) const {
  auto e = find(key(path));
  return e ? e->mode : 0;
}

void FakeHost::err(std::string_view text) { stderr_text += text; }

void FakeHost::set_drive(int n) {
  if (drives_.count(n)) current_ = n;
}

int FakeHost::open_format(const std::string& host_path,
                          std::unique_ptr<HostFile>* file) {
  auto e = find("host:" + host_path);
  if (!e) return ENOENT;
  auto copy = std::make_shared<Entry>(*e);
  file->reset(new FakeFile(copy));
  return 0;
}

int FakeHost::open_read(const std::string& path,
                        std::unique_ptr<HostFile>* file) {
  std::string k = key(path);
  auto e = find(k);
  if (!drives_.count(k[0] - 'A') || !e) return ENOENT;
  if (e->dir) return EISDIR;
  // The reader sees the file as it was when it was opened.
  auto snapshot = std::make_shared<Entry>(*e);
  file->reset(new FakeFile(snapshot));
  return 0;
}

int FakeHost::open_write(const std::string& path, const FileStat& like,
                         WriteMode mode,
                         std::unique_ptr<HostFile>* file) {
  std::string k = key(path);
  auto dir = find(parent(k));
  if (!drives_.count(k[0] - 'A') || !dir || !dir->dir) return ENOENT;
  auto e = find(k);
  if (mode == WriteMode::new_file) {
    if (e && e->dir) return EISDIR;
    e = nullptr;  // a new file in its place
  } else if (int err = write_refusal(facts_of(e.get(), like),
                                     WriteUse::empty_in_place)) {
    return err;
  }
  if (!e) {
    e = std::make_shared<Entry>();
    e->id = next_id_++;
    entries_[k] = e;
  }
  e->mode = like.mode | 0200;
  e->bytes.clear();
  file->reset(new FakeFile(e));
  return 0;
}

int FakeHost::check_write(const std::string& path, const FileStat& like) {
  std::string k = key(path);
  if (!drives_.count(k[0] - 'A')) return ENOENT;
  return write_refusal(facts_of(find(k).get(), like), WriteUse::check);
}

int FakeHost::make_dir(const std::string& path) {
  std::string k = key(path);
  if (find(k)) return EEXIST;
  auto dir = find(parent(k));
  if (!dir || !dir->dir) return ENOENT;
  add_dir(k);
  return 0;
}

int FakeHost::remove_file(const std::string& path) {
  std::string k = key(path);
  auto e = find(k);
  if (!e) return ENOENT;
  if (e->dir) return EISDIR;
  if (!(e->mode & 0200)) return EACCES;
  entries_.erase(k);
  return 0;
}

int FakeHost::replace_file(const std::string& from, const std::string& to) {
  std::string f = key(from), t = key(to);
  auto src = find(f), dst = find(t);
  if (!src) return ENOENT;
  if (dst && dst->dir) return EISDIR;
  if (dst && !(dst->mode & 0200)) return EACCES;
  entries_[t] = src;
  entries_.erase(f);
  return 0;
}

}  // namespace morv
