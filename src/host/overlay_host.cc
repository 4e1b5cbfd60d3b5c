#include "host/overlay_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/memory.h"
#include "host/write_rule.h"

namespace morv {

namespace {

// No file on the disk has this device: files the overlay makes get it.
constexpr unsigned long long overlay_device = ~0ULL;

bool read_only(const FileStat& stat) { return !(stat.mode & 0200); }

bool same_file(const FileStat& a, const FileStat& b) {
  return a.dev == b.dev && a.ino == b.ino;
}

// What the write rule needs of what a path names now, where a file in
// place of like is to be written.
PathFacts facts_of(const PathInfo& now, const FileStat& like) {
  PathFacts facts;
  facts.kind = now.kind;
  facts.read_only = read_only(now.stat);
  facts.same_file = same_file(now.stat, like);
  facts.links = now.links;
  return facts;
}

// A file of the overlay: reading sees the text as it was when opened;
// writing appends to the text the overlay holds. A text only ever grows,
// and a file written anew gets a text of its own, so what a reader sees
// is the bytes up to the size they had when it opened them: they are
// shared, never copied.
class OverlayFile : public HostFile {
 public:
  OverlayFile(std::shared_ptr<std::string> bytes, const FileStat& stat)
      : bytes_(std::move(bytes)), size_(bytes_->size()), stat_(stat) {}

  long read(char* buf, size_t n, int* /*err*/) override {
    size_t take = std::min(n, size_ - pos_);
    std::memcpy(buf, bytes_->data() + pos_, take);
    pos_ += take;
    return static_cast<long>(take);
  }
  // A text grows by doubling, or where memory is scarce (DOS) by as much
  // as the largest free block holds; one that cannot grow at all runs out
  // as ever. (A string of its own: reserve would double an old one.)
  int write(const char* buf, size_t n) override {
    size_t need = bytes_->size() + n;
    if (need > bytes_->capacity()) {
      std::string grown;
      grown.reserve(std::max(need, working_memory(2 * bytes_->capacity())));
      grown += *bytes_;
      bytes_->swap(grown);
    }
    bytes_->append(buf, n);
    return 0;
  }
  int sync() override { return 0; }
  // Once closed, a text keeps only the room its bytes take (a copy of its own size: without
  // exceptions, the library's shrink_to_fit keeps the room).
  int close() override {
    if (bytes_->capacity() > bytes_->size()) {
      std::string exact;
      exact.reserve(bytes_->size());
      exact += *bytes_;
      bytes_->swap(exact);
    }
    return 0;
  }
  const FileStat& stat() const override { return stat_; }

 private:
  std::shared_ptr<std::string> bytes_;
  size_t size_;
  size_t pos_ = 0;
  FileStat stat_;
};

}  // namespace

bool OverlayHost::held(const std::string& host_path,
                       std::shared_ptr<const std::string>* bytes) const {
  const Entry* entry = entries_.find(host_path);
  if (!entry || entry->kind == PathInfo::directory) return false;
  *bytes = entry->bytes;
  return true;
}

int OverlayHost::replaced_name(const std::string& path, std::string* host_path) {
  const Prospect* p;
  if (int err = know(path, &p)) return err;
  *host_path = reached_key(*p);
  return 0;
}

int OverlayHost::know(const std::string& path, const Prospect** prospect) {
  Entry& known = known_[path];
  int drive = inner_.get_drive();
  if (known.prospect.name.empty() || known.drive != drive) {
    known.drive = drive;
    if (int err = inner_.prospect(path, &known.prospect)) {
      known.prospect.name.clear();
      return err;
    }
  }
  *prospect = &known.prospect;
  return 0;
}

// A name the overlay holds is never a link: what it holds is there.
const std::string& OverlayHost::reached_key(const Prospect& p) const {
  return entries_.find(p.name) ? p.name : p.reached;
}

int OverlayHost::look(const std::string& path, std::string* key,
                      PathInfo* info, const Prospect** asked) {
  const Prospect* p;
  if (int err = know(path, &p)) return err;
  if (asked) *asked = p;
  *key = p->name;
  *info = p->now;
  const Entry* entry = entries_.find(*key);
  if (entry)
    info->kind = entry->kind;
  else if (info->kind == PathInfo::link)
    entry = entries_.find(p->reached);  // what the overlay holds for its file
  if (entry) {
    info->reaches = entry->kind;
    info->stat = entry->stat;
    info->links = 1;
  }
  return 0;
}

int OverlayHost::inspect(const std::string& path, PathInfo* info) {
  std::string key;
  return look(path, &key, info);
}

int OverlayHost::check_parent(const std::string& path) {
  std::string key;
  PathInfo parent;
  if (int err = look(parent_directory(path), &key, &parent)) return err;
  if (parent.reaches == PathInfo::missing) return ENOENT;
  if (parent.reaches != PathInfo::directory) return ENOTDIR;
  const Prospect* p;
  if (int err = know(path, &p)) return err;
  return p->name_dir_error;
}

int OverlayHost::open_read(const std::string& path,
                           std::unique_ptr<HostFile>* file) {
  const Prospect* p;
  if (int err = know(path, &p)) return err;
  const Entry* entry = entries_.find(reached_key(*p));
  if (!entry) return inner_.open_read(path, file);
  if (entry->kind == PathInfo::missing) return ENOENT;
  if (entry->kind == PathInfo::directory) return EISDIR;
  file->reset(new OverlayFile(entry->bytes, entry->stat));
  return 0;
}

int OverlayHost::check_write(const std::string& path, const FileStat& like) {
  std::string key;
  PathInfo now;
  if (int err = look(path, &key, &now)) return err;
  return write_refusal(facts_of(now, like), WriteUse::check);
}

OverlayHost::Entry OverlayHost::new_file(const FileStat& like) {
  Entry entry;
  entry.kind = PathInfo::file;
  entry.bytes = std::make_shared<std::string>();
  entry.stat.mode = (like.mode & 07777) | 0200;
  entry.stat.uid = like.uid;
  entry.stat.gid = like.gid;
  entry.stat.dev = overlay_device;
  entry.stat.ino = next_identity_++;
  return entry;
}

// "temp.ffp" is taken up in place as the real host does: it keeps its
// identity and takes over like's bits. A backup copy is always a new file.
int OverlayHost::open_write(const std::string& path, const FileStat& like,
                            WriteMode mode, std::unique_ptr<HostFile>* file) {
  std::string key;
  PathInfo now;
  const Prospect* p;
  if (int err = look(path, &key, &now, &p)) return err;
  if (now.kind == PathInfo::missing) {
    if (int err = check_parent(path)) return err;
  } else if (now.kind == PathInfo::directory) {
    return EISDIR;
  } else if (mode == WriteMode::new_file) {
    // The name on the disk goes first.
    if (int err = p->name_dir_error) return err;
  }
  Entry entry = new_file(like);
  if (mode == WriteMode::locked_temp && now.kind != PathInfo::missing) {
    // Opening it for writing comes first in a run.
    if (now.kind != PathInfo::link)
      if (int err = p->write_error) return err;
    if (int err = write_refusal(facts_of(now, like), WriteUse::empty_in_place))
      return err;
    entry.stat.dev = now.stat.dev;
    entry.stat.ino = now.stat.ino;
  }
  entries_[key] = entry;
  file->reset(new OverlayFile(entry.bytes, entry.stat));
  return 0;
}

int OverlayHost::make_dir(const std::string& path) {
  std::string key;
  PathInfo now;
  if (int err = look(path, &key, &now)) return err;
  if (now.kind != PathInfo::missing) return EEXIST;
  if (int err = check_parent(path)) return err;
  Entry entry = new_file(FileStat());
  entry.kind = PathInfo::directory;
  entry.bytes.reset();
  entry.stat.mode = 0755;
  entries_[key] = entry;
  return 0;
}

// As DOS: a read-only file is not deleted.
int OverlayHost::remove_file(const std::string& path) {
  std::string key;
  PathInfo now;
  const Prospect* p;
  if (int err = look(path, &key, &now, &p)) return err;
  if (now.kind == PathInfo::missing) return ENOENT;
  if (now.kind == PathInfo::directory) return EISDIR;
  if (now.kind == PathInfo::file && read_only(now.stat)) return EACCES;
  if (int err = p->name_dir_error) return err;
  entries_[key] = Entry();
  return 0;
}

int OverlayHost::take_from_disk(const std::string& path, Entry* entry) {
  std::unique_ptr<HostFile> file;
  if (int err = inner_.open_read(path, &file)) return err;
  entry->kind = PathInfo::file;
  entry->bytes = std::make_shared<std::string>();
  entry->stat = file->stat();
  if (int err = read_all(*file, entry->bytes.get())) return err;
  return file->close();
}

// A read-only to is refused as DOS would refuse to delete it. The names
// on the disk must be free to change, and on one file system.
int OverlayHost::replace_file(const std::string& from, const std::string& to,
                           LinkAtPlace link) {
  std::string from_key, to_key;
  PathInfo source, target;
  const Prospect *from_p, *p;
  if (int err = look(from, &from_key, &source, &from_p)) return err;
  if (source.kind == PathInfo::missing) return ENOENT;
  if (int err = look(to, &to_key, &target, &p)) return err;
  // The rename lands where a link at to leads when the link is followed
  // (the name itself when it is none); otherwise on the link itself.
  bool follow = link == LinkAtPlace::followed || target.kind != PathInfo::link;
  if (follow && target.reaches != PathInfo::missing && read_only(target.stat))
    return EACCES;
  if (follow && target.reaches == PathInfo::directory) return EISDIR;
  if (follow) to_key = reached_key(*p);
  if (from_p->name_fs != (follow ? p->reached_fs : p->name_fs)) return EXDEV;
  if (int err = from_p->name_dir_error) return err;
  if (int err = follow ? p->reached_dir_error : p->name_dir_error) return err;
  if (from_key == to_key) return 0;
  Entry moved;
  if (const Entry* held = entries_.find(from_key))
    moved = *held;
  else if (int err = take_from_disk(from, &moved))
    return err;
  entries_[to_key] = moved;
  entries_[from_key] = Entry();
  return 0;
}

}  // namespace morv
