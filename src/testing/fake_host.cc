/*
 * Keeps a disk in memory and models what a power cut could leave of it. Paths become keys of a map
 * of shared entries, so an open file or an earlier directory state can hold an entry that has lost
 * its name. An entry has its present bytes and those last synced, and the calls that change names
 * record the directory's states between changing() and changed() until sync_dir() forgets them.
 * From these, power_cuts() counts the possible outcomes and power_cut() builds one of them as a
 * second host.
 */
#include "testing/fake_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/drive_path.h"
#include "host/write_rule.h"

namespace morv {

namespace {

// Shares ownership of its entry, so it stays usable after the name is removed or replaced. The
// stat is taken once, at opening.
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
  // Makes the bytes durable but not the name: a new file can still vanish in a power cut until its
  // directory is synced.
  int sync() override {
    entry_->synced = entry_->bytes;
    return 0;
  }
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
  // 0200 is the owner's write bit, the one that decides read-only throughout this host.
  facts.read_only = !(e->mode & 0200);
  facts.same_file = e->id == like.ino;
  return facts;
}

}  // namespace

FakeHost::FakeHost() {
  drives_.insert(2);
  add_dir("C:\\");
}

// The names below the root are joined in capitals: "dos" and "t.txt" on drive 2 give
// "C:\DOS\T.TXT", and no names at all give the root, "C:\". A key passed in again comes out
// unchanged, which make_dir relies on.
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
  // A root is its own parent: the last slash of "C:\" is at 2, so the first three characters come
  // back.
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
  // A file set up by a test counts as already on the disk, so it adds no power cut outcomes.
  e->synced = e->bytes;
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
  e->synced = e->bytes;
  e->id = next_id_++;
  // The prefix keeps these names apart from DOS keys, whose second character is a colon.
  entries_["host:" + host_path] = e;
}

void FakeHost::add_drive(char letter) {
  drives_.insert(letter - 'A');
  add_dir(std::string(1, letter) + ":\\");
}

// Sorted by key, so two listings can be compared to see whether anything changed. Modes print in
// decimal: 0644 shows as 420.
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

void FakeHost::set_drive(int n) {
  if (drives_.count(n)) current_ = n;
}

int FakeHost::open_format(const std::string& host_path,
                          std::unique_ptr<HostFile>* file) {
  auto e = find("host:" + host_path);
  if (!e) return ENOENT;
  // Opened on a copy, so nothing done through the file alters the stored format.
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
  // The copy keeps the entry's id, so the reader's stat still matches the original in facts_of.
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
    // Only the local pointer is dropped. The old entry lives on in the directory state that
    // changing() saves below, so a power cut can bring it back.
    e = nullptr;  // a new file in its place
  } else if (int err = write_refusal(facts_of(e.get(), like),
                                     WriteUse::empty_in_place)) {
    return err;
  }
  if (!e) {
    e = std::make_shared<Entry>();
    e->id = next_id_++;
    // Has to come before the map changes, as it saves the names as they were; changed() then adds
    // the names as they are.
    changing(parent(k));
    entries_[k] = e;
    changed(parent(k));
  }
  // The file is writable whatever it is modelled on: 0444 becomes 0644.
  e->mode = like.mode | 0200;
  // The synced bytes stay, so until sync() a power cut can still show the old text of a file
  // rewritten in place, or an empty new file.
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
  changing(parent(k));
  add_dir(k);
  changed(parent(k));
  return 0;
}

int FakeHost::remove_file(const std::string& path) {
  std::string k = key(path);
  auto e = find(k);
  if (!e) return ENOENT;
  if (e->dir) return EISDIR;
  if (!(e->mode & 0200)) return EACCES;
  changing(parent(k));
  entries_.erase(k);
  changed(parent(k));
  return 0;
}

int FakeHost::replace_file(const std::string& from, const std::string& to,
                           LinkAtPlace /*link: the fake has none*/) {
  std::string f = key(from), t = key(to);
  auto src = find(f), dst = find(t);
  if (!src) return ENOENT;
  if (dst && dst->dir) return EISDIR;
  if (dst && !(dst->mode & 0200)) return EACCES;
  // A rename changes the names of both directories; each keeps its own
  // until it is synced.
  changing(parent(f));
  changing(parent(t));
  // The entry itself moves, with its id and any unsynced bytes. Since the two directories' states
  // are chosen apart, a cut between different directories may show the file under both names or
  // neither.
  entries_[t] = src;
  entries_.erase(f);
  changed(parent(f));
  // Within one directory the rename is a single change; recording it twice would count the same
  // outcome twice.
  if (parent(t) != parent(f)) changed(parent(t));
  return 0;
}

int FakeHost::sync_dir(const std::string& path) {
  // Takes the path of something in the directory, not of the directory itself. With the earlier
  // states forgotten, the present names are the only ones a cut can leave.
  unsynced_dirs_.erase(parent(key(path)));
  return 0;
}

FakeHost::Names FakeHost::children(const std::string& dir) const {
  Names names;
  // Direct children only. The root has to be skipped by name because it is its own parent.
  for (const auto& [k, e] : entries_)
    if (k != dir && k.compare(0, 5, "host:") != 0 && parent(k) == dir)
      names[k] = e;
  return names;
}

void FakeHost::changing(const std::string& dir) {
  // The first state is the one last synced, so it is saved only when none is held. Each change
  // adds one more: three changes since the sync make four states.
  if (!unsynced_dirs_.count(dir)) unsynced_dirs_[dir].push_back(children(dir));
}

void FakeHost::changed(const std::string& dir) {
  unsynced_dirs_[dir].push_back(children(dir));
}

std::vector<FakeHost::TornFile> FakeHost::unsynced_files() const {
  // Keyed by id, so a file under several names or in several states counts once, and the order is
  // the same in power_cuts() and power_cut().
  std::map<unsigned long long, std::shared_ptr<Entry>> files;
  for (const auto& [k, e] : entries_) files[e->id] = e;
  // Files deleted or replaced since the last sync are found only here, and they too may come back
  // torn.
  for (const auto& [dir, states] : unsynced_dirs_)
    for (const Names& names : states)
      for (const auto& [k, e] : names) files[e->id] = e;
  std::vector<TornFile> torn;
  for (const auto& [id, e] : files) {
    if (e->dir || e->bytes == e->synced) continue;
    size_t same = 0;
    while (same < e->bytes.size() && same < e->synced.size() &&
           e->bytes[same] == e->synced[same])
      ++same;
    size_t unsynced = e->bytes.size() > same ? e->bytes.size() - same : 0;
    std::vector<std::string> states = {e->synced, e->bytes};
    // Besides the old and the new text, half of the unsynced part may have arrived, or its length
    // with zero bytes. Synced "abc" and now "abXYZW" share 2 bytes, so the extra states are "abXY"
    // and "ab" with four zeros. Text that was only cut short yields no extra states, as both equal
    // the new text.
    for (std::string state :
         {e->bytes.substr(0, same + unsynced / 2),
          e->bytes.substr(0, same) + std::string(unsynced, '\0')})
      if (std::find(states.begin(), states.end(), state) == states.end())
        states.push_back(state);
    torn.emplace_back(e, std::move(states));
  }
  return torn;
}

size_t FakeHost::power_cuts() const {
  size_t ways = 1;
  // The choices are independent, so they multiply: directories with 2 and 3 states and a file with
  // 4 make 24 ways. With everything synced there is 1.
  for (const auto& [dir, states] : unsynced_dirs_) ways *= states.size();
  for (const TornFile& file : unsynced_files()) ways *= file.second.size();
  return ways;
}

// Reads way as digits, one for each directory and then each torn file, so 0 to power_cuts() - 1
// cover every combination. With 2 and 3 directory states, way 5 picks state 1 (5 % 2) and then
// state 2 (5 / 2 % 3). The image must be another host, since its maps are cleared while this one's
// are still read.
void FakeHost::power_cut(size_t way, FakeHost* image) const {
  std::map<std::string, const Names*> dirs;
  for (const auto& [dir, states] : unsynced_dirs_) {
    dirs[dir] = &states[way % states.size()];
    way /= states.size();
  }
  std::map<const Entry*, std::string> bytes;
  for (const TornFile& file : unsynced_files()) {
    bytes[file.first.get()] = file.second[way % file.second.size()];
    way /= file.second.size();
  }
  image->entries_.clear();
  image->unsynced_dirs_.clear();
  image->drives_ = drives_;
  image->current_ = current_;
  image->next_id_ = next_id_;
  // A file under two names stays one file.
  std::map<const Entry*, std::shared_ptr<Entry>> copies;
  auto copy = [&](const std::shared_ptr<Entry>& e) {
    std::shared_ptr<Entry>& c = copies[e.get()];
    if (!c) {
      c = std::make_shared<Entry>(*e);
      auto torn = bytes.find(e.get());
      if (torn != bytes.end()) c->bytes = torn->second;
      // What survived the cut is on the disk, so the image starts out fully synced and can itself
      // be run on and cut again.
      c->synced = c->bytes;
    }
    return c;
  };
  std::vector<std::string> to_visit;
  for (const auto& [k, e] : entries_) {
    // Only roots, whose keys have three characters, and format files are taken directly. The rest
    // must be reached through the chosen directory states, so a file whose directory did not
    // survive is lost with it.
    if (k.compare(0, 5, "host:") == 0 || k.size() == 3) {
      image->entries_[k] = copy(e);
      if (e->dir) to_visit.push_back(k);
    }
  }
  while (!to_visit.empty()) {
    std::string dir = to_visit.back();
    to_visit.pop_back();
    auto held = dirs.find(dir);
    // A directory with no unsynced change has just one state, its present children.
    Names names = held != dirs.end() ? *held->second : children(dir);
    for (const auto& [k, e] : names) {
      image->entries_[k] = copy(e);
      if (e->dir) to_visit.push_back(k);
    }
  }
}

}  // namespace morv
