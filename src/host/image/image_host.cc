#include "host/image/image_host.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

#include "host/console.h"
#include "host/drive_path.h"
#include "host/image/fat_names.h"
#include "host/image/fat_volume.h"
#include "host/image/image_errors.h"
#include "host/interrupts.h"
#include "host/write_rule.h"

namespace morv {

namespace {

// Identities of files in images, far from any device number of a host.
constexpr unsigned long long image_device = 0xFA7D000000000000ull;

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool same_names(const FatVolume::Names& a, const FatVolume::Names& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_long_name);
}

struct Image;

// One image file, opened and locked once for every drive on it, with the
// journal they share and the change an interrupt makes in it.
struct Disk {
  std::string real_path;  // links followed: where its journal lies
  std::unique_ptr<ImageStore> store;
  std::unique_ptr<Journal> journal;
  std::unique_ptr<InterruptChange> on_interrupt;  // goes before the store
  // Its volumes by where they start: one partition as two letters is one
  // volume.
  std::map<uint64_t, std::unique_ptr<FatVolume>> volumes;
  std::vector<Image*> drives;
  int error = 0;
  bool opened = false;
};

// An image drive once opened.
struct Image {
  ImageDrive drive;
  Disk* disk = nullptr;
  FatVolume* volume = nullptr;
  // The files opened for writing and not yet renamed or removed, as on any
  // drive: an interrupt takes them out of the image.
  std::vector<FatVolume::Names> in_making;
  int error = 0;
  bool opened = false;

  // A change of the image, made whole before an interrupt is let in; what
  // the interrupt would take out, on every drive of the disk, is worked out
  // again after it.
  template <class Change>
  int change(Change&& make) {
    interrupts::Hold hold;
    int err = make();
    std::map<FatVolume*, std::vector<FatVolume::Names>> files;
    for (Image* d : disk->drives)
      if (d->volume != nullptr)
        files[d->volume].insert(files[d->volume].end(), d->in_making.begin(), d->in_making.end());
    SectorWrites writes;
    for (auto& [on, names] : files) {
      SectorWrites more;
      if (names.empty() || on->removal(names, &more) != 0) continue;
      for (auto& [offset, write] : more) writes[offset] = std::move(write);
    }
    disk->on_interrupt->set(writes);
    return err;
  }

  void forget(const FatVolume::Names& names) {
    in_making.erase(std::remove_if(in_making.begin(), in_making.end(),
                                   [&](const FatVolume::Names& n) { return same_names(n, names); }),
                    in_making.end());
  }
};

// A file being written in an image: its sync and close write its chain and
// entry, a change of the image.
class ImageFile : public HostFile {
 public:
  ImageFile(Image& image, std::unique_ptr<HostFile> file)
      : image_(image), file_(std::move(file)) {}
  long read(char* buf, size_t n, int* err) override { return file_->read(buf, n, err); }
  int write(const char* buf, size_t n) override { return file_->write(buf, n); }
  int sync() override { return image_.change([&] { return file_->sync(); }); }
  int close() override { return image_.change([&] { return file_->close(); }); }
  const FileStat& stat() const override { return file_->stat(); }

 private:
  Image& image_;
  std::unique_ptr<HostFile> file_;
};

class ImageHost : public ProxyHost {
 public:
  ImageHost(std::unique_ptr<Host> inner, const std::vector<ImageDrive>& drives,
            Console& console, OpenImageStore open_store)
      : ProxyHost(*inner), owned_(std::move(inner)), console_(console),
        open_store_(open_store) {
    for (const ImageDrive& d : drives) {
      Image& image = images_[d.drive];
      image.drive = d;
      image.disk = disk_of(d.host_path);
      image.disk->drives.push_back(&image);
    }
    current_ = inner_.get_drive();
    // The current drive is the one that holds the start directory; an
    // image holds none, so it is drive C when the host gave no such drive.
    std::error_code ec;
    std::filesystem::path start =
        std::filesystem::canonical(std::filesystem::current_path(ec), ec);
    std::string here;
    bool holds_start = current_ >= 0 && !start.empty() &&
                       inner_.host_path(std::string(1, static_cast<char>('A' + current_)) +
                                            ":.", &here) == 0 &&
                       std::filesystem::canonical(here, ec) == start;
    if (!holds_start) {
      // Drive C first, then the first drive there is.
      if (is_image(2)) {
        current_ = 2;
      } else if (current_ != 2) {
        for (int n = 0; n < 26; ++n)
          if (is_image(n) || n == current_) {
            current_ = n;
            break;
          }
      }
    }
  }

  void set_drive(int n) override {
    if (n < 0 || n > 25) return;
    if (is_image(n)) {
      current_ = n;
      return;
    }
    inner_.set_drive(n);
    if (inner_.get_drive() == n) current_ = n;
  }
  int get_drive() override { return current_; }

  int open_read(const std::string& path, std::unique_ptr<HostFile>* file) override {
    Place p;
    if (!on_image(path, &p)) return inner_.open_read(path, file);
    if (p.error == 0 && names_device(p)) return not_regular_error;
    FatEntry entry;
    if (int err = find(p, &entry)) return err;
    return p.volume->open_file(entry, stat_of(p, entry), file);
  }

  int open_write(const std::string& path, const FileStat& like, WriteMode mode,
                 std::unique_ptr<HostFile>* file) override {
    Place p;
    if (!on_image(path, &p, true)) return inner_.open_write(path, like, mode, file);
    if (p.error) return p.error;
    // A backup copy in the making is a new file, whatever held its name.
    if (mode == WriteMode::locked_temp)
      if (int err = refusal(p, like, WriteUse::empty_in_place)) return err;
    FileStat stat;
    stat.dev = image_device + static_cast<unsigned>(p.drive);
    Image& image = images_[p.drive];
    return image.change([&] {
      std::unique_ptr<HostFile> made;
      int err = p.volume->create_file(p.names, mode == WriteMode::new_file, stat, &made);
      if (err != 0) return err;
      image.in_making.push_back(p.names);
      *file = std::make_unique<ImageFile>(image, std::move(made));
      return 0;
    });
  }

  int check_write(const std::string& path, const FileStat& like) override {
    Place p;
    if (!on_image(path, &p)) return inner_.check_write(path, like);
    return refusal(p, like, WriteUse::check);
  }

  int make_dir(const std::string& path) override {
    Place p;
    if (!on_image(path, &p, true)) return inner_.make_dir(path);
    if (p.error) return p.error;
    if (p.names.empty()) return EEXIST;
    return images_[p.drive].change([&] { return p.volume->make_directory(p.names); });
  }

  int remove_file(const std::string& path) override {
    Place p;
    if (!on_image(path, &p, true)) return inner_.remove_file(path);
    if (p.error) return p.error;
    if (p.names.empty()) return EACCES;
    Image& image = images_[p.drive];
    return image.change([&] {
      image.forget(p.names);
      return p.volume->remove_file(p.names);
    });
  }

  int replace_file(const std::string& from, const std::string& to,
                   LinkAtPlace link) override {
    Place source, target;
    bool image_source = on_image(from, &source, true), image_target = on_image(to, &target);
    if (!image_source && !image_target) return inner_.replace_file(from, to, link);
    if (image_source != image_target || source.drive != target.drive) return EXDEV;
    if (source.error) return source.error;
    if (source.names.empty() || target.names.empty()) return EISDIR;
    // Renamed or not, from is complete now: an interrupt leaves it.
    Image& image = images_[source.drive];
    return image.change([&] {
      image.forget(source.names);
      return source.volume->replace_file(source.names, target.names);
    });
  }

  // Every change of an image is durable when its call returns.
  int sync_dir(const std::string& path) override {
    Place p;
    return on_image(path, &p) ? p.error : inner_.sync_dir(path);
  }

  // Told before the first drive is opened.
  void reads_only() override {
    reads_only_ = true;
    inner_.reads_only();
  }

  // The image is locked from its first use by a change to the end of the
  // run. What holds it is another program as often as another run (an
  // emulator that runs from it), so the wait for it says so itself.
  int lock_run(const std::string& path, bool wait) override {
    DosPath dos = parse_dos_path(path, current_);
    if (!is_image(dos.drive)) return inner_.lock_run(path, wait);
    Image& image = images_[dos.drive];
    if (!image.opened) {
      open(image, true);
      if (!image.opened) return busy_error;
    }
    Place p;
    on_image(path, &p, true);
    return p.error;
  }

  // Asked before a run's first change: the image is opened without
  // waiting and checked whole. One another program holds is opened by the
  // change that needs it.
  int drive_error(int drive) override {
    if (!is_image(drive)) return inner_.drive_error(drive);
    Image& image = images_[drive];
    if (!image.opened) open(image, false);
    return image.opened ? image.error : 0;
  }

  // An image drive's current directory is its root.
  int full_path(const std::string& path, std::string* full) override {
    DosPath dos = parse_dos_path(path, current_);
    if (!is_image(dos.drive)) return inner_.full_path(path, full);
    *full = full_dos_path(dos.drive, names_below_root(dos, {}));
    return 0;
  }
  int host_path(const std::string& path, std::string* host_path) override {
    Place p;
    if (!on_image(path, &p)) return inner_.host_path(path, host_path);
    const ImageDrive& d = images_[p.drive].drive;
    std::string inside;
    if (p.error == 0) p.volume->short_path(p.names, &inside);
    *host_path = d.host_path;
    if (d.partition) *host_path += "#" + std::to_string(d.partition);
    *host_path += ":" + (inside.empty() ? "\\" : inside);
    return 0;
  }

  // An image has no links and no permissions but the read-only
  // attribute, and is one file system: the names and what inspect tells.
  int prospect(const std::string& path, Prospect* prospect) override {
    Place p;
    if (!on_image(path, &p)) return inner_.prospect(path, prospect);
    *prospect = Prospect();  // what the host beside it told before goes
    int err = Host::prospect(path, prospect);
    // What stands in the way of writing the image stands in the way of
    // every name in it, as a preview must foresee.
    if (p.error == 0)
      prospect->name_dir_error = prospect->reached_dir_error = prospect->write_error =
          images_[p.drive].disk->store->write_error();
    return err;
  }
  std::string temp_path(const std::string& target) override {
    Place p;
    if (!on_image(target, &p)) return inner_.temp_path(target);
    return Host::temp_path(target);
  }

  int inspect(const std::string& path, PathInfo* info) override {
    Place p;
    if (!on_image(path, &p)) return inner_.inspect(path, info);
    *info = PathInfo();
    if (p.error == 0 && names_device(p)) {
      info->kind = info->reaches = PathInfo::other;
      return 0;
    }
    FatEntry entry;
    int err = find(p, &entry);
    if (err == ENOENT) return 0;
    if (err != 0) return err;
    info->kind = info->reaches = entry.directory() ? PathInfo::directory : PathInfo::file;
    info->stat = stat_of(p, entry);
    return 0;
  }

 private:
  // Where a DOS path on an image drive leads.
  struct Place {
    int drive = -1;
    FatVolume* volume = nullptr;
    std::vector<std::string> names;
    int error = 0;  // why the image cannot be used
  };

  bool is_image(int n) const { return n >= 0 && n < 26 && images_[n].drive.drive == n; }

  // A call that changes the image first settles a crash's journal. Only
  // a change waits for an image another program holds: a preview, which
  // only reads, is told that it is in use.
  bool on_image(const std::string& path, Place* p, bool changes = false) {
    DosPath dos = parse_dos_path(path, current_);
    if (!is_image(dos.drive)) return false;
    p->drive = dos.drive;
    p->names = names_below_root(dos, {});
    Image& image = images_[dos.drive];
    if (!image.opened) open(image, changes);
    p->volume = image.volume;
    p->error = image.error;
    if (changes && p->error == 0) p->error = image.change([&] { return p->volume->settle(); });
    return true;
  }

  // The disk an image path names: one for every name of one file.
  Disk* disk_of(const std::string& host_path) {
    std::error_code ec;
    std::string real = std::filesystem::canonical(host_path, ec).string();
    if (ec) real = host_path;
    for (const std::unique_ptr<Disk>& d : disks_)
      if (d->real_path == real) return d.get();
    disks_.push_back(std::make_unique<Disk>());
    disks_.back()->real_path = real;
    return disks_.back().get();
  }

  // The disk is opened, locked and its journal taken up once; an image
  // another program holds is not remembered as opened, so that a change
  // later waits for it.
  int open_disk(Disk& disk, bool wait) {
    if (disk.opened) return disk.error;
    waiting_for_ = &disk;
    int err = open_store_(disk.real_path, reads_only_, wait, &ImageHost::waiting, this,
                          &disk.store);
    if (err == busy_error) return err;
    disk.opened = true;
    if (err == 0) {
      disk.journal = std::make_unique<Journal>(*disk.store);
      err = disk.journal->recover();
      if (err == image_stale_journal_error) name_stale_journal(journal_path(disk.real_path));
    }
    if (err == 0) disk.on_interrupt = std::make_unique<InterruptChange>(*disk.store);
    disk.error = err;
    return err;
  }

  void open(Image& image, bool wait) {
    Disk& disk = *image.disk;
    int err = open_disk(disk, wait);
    if (err == busy_error) {
      image.error = wait ? busy_error : image_busy_error;
      return;
    }
    image.opened = true;
    VolumeLocation at;
    if (err == 0) err = locate_volume(*disk.store, image.drive.partition, &at);
    if (err == 0) {
      std::unique_ptr<FatVolume>& volume = disk.volumes[at.offset];
      if (!volume) err = FatVolume::open(*disk.journal, at, &volume);
      image.volume = volume.get();
    }
    image.error = err;
  }

  static void waiting(void* self) {
    ImageHost& host = *static_cast<ImageHost*>(self);
    host.console_.err("Waiting for the image " + host.waiting_for_->real_path +
                      ", which another program holds (an emulator or virtual machine "
                      "that runs from it, or another run of morv)...\n");
  }

  // What the one rule of writing in place says of the file at p.
  int refusal(const Place& p, const FileStat& like, WriteUse use) {
    FatEntry entry;
    int err = find(p, &entry);
    PathFacts facts;
    if (err == 0) {
      FileStat stat = stat_of(p, entry);
      facts.kind = entry.directory() ? PathInfo::directory : PathInfo::file;
      facts.read_only = entry.read_only();
      facts.same_file = stat.dev == like.dev && stat.ino == like.ino;
    } else if (err != ENOENT) {
      return err;
    }
    return write_refusal(facts, use);
  }

  // Inside an image the names are DOS's: c:\nul, c:\sub\con and
  // c:\prn.txt are its devices, never files of the image.
  static bool names_device(const Place& p) {
    return !p.names.empty() && names_dos_device(p.names.back());
  }

  int find(const Place& p, FatEntry* entry) {
    return p.error ? p.error : p.volume->find(p.names, entry);
  }

  static FileStat stat_of(const Place& p, const FatEntry& entry) {
    FileStat stat;
    stat.mode = entry.read_only() ? 0444 : 0644;
    stat.dev = image_device + static_cast<unsigned>(p.drive);
    stat.ino = entry.at == 0 ? 1 : entry.at;
    return stat;
  }

  std::unique_ptr<Host> owned_;
  Console& console_;  // told when a run waits for another's image
  OpenImageStore open_store_;
  bool reads_only_ = false;  // a preview: images are opened for reading only
  std::vector<std::unique_ptr<Disk>> disks_;  // before the drives on them
  Image images_[26];
  const Disk* waiting_for_ = nullptr;
  int current_ = -1;
};

}  // namespace

std::vector<ImageDrive> image_drives_from(const char* (*getenv)(const char*),
                                          const std::string& start_dir) {
  std::vector<ImageDrive> drives;
  for (int n = 0; n < 26; ++n) {
    std::string var = "MORV_DRIVE_";
    var += static_cast<char>('A' + n);
    const char* value = getenv(var.c_str());
    if (!value || !*value) continue;
    std::string path = value;
    if (!std::filesystem::path(path).is_absolute()) {
      if (start_dir.empty()) continue;
      path = start_dir + "/" + path;
    }
    ImageDrive d;
    d.drive = n;
    size_t hash = path.rfind('#');
    if (!is_regular_file(path) && hash != std::string::npos && hash + 1 < path.size() &&
        path.find_first_not_of("0123456789", hash + 1) == std::string::npos &&
        path.size() - hash <= 4) {
      d.partition = std::stoi(path.substr(hash + 1));
      path.resize(hash);
    }
    if (!is_regular_file(path)) continue;
    d.host_path = path;
    drives.push_back(d);
  }
  return drives;
}

std::unique_ptr<Host> with_image_drives(std::unique_ptr<Host> host,
                                        const std::vector<ImageDrive>& drives,
                                        Console& console, OpenImageStore open) {
  if (drives.empty()) return host;
  return std::make_unique<ImageHost>(std::move(host), drives, console, open);
}

}  // namespace morv
