// The host contract's fixture for a drive that is a disk image: drive C a
// FAT12 floppy image in a temporary directory, its files put there behind
// the host's back through a volume of its own, before the host first opens
// the image.
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "testing/host_conformance.h"
#include "host/image/fat_volume.h"
#include "host/image/image_host.h"
#include "testing/fake_console.h"
#include "testing/fake_host.h"
#include "testing/memory_image.h"

namespace morv::conformance {
namespace {

bool format_floppy(const std::string& path) {
  std::string image = empty_floppy();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  return std::fclose(f) == 0 && written;
}

std::vector<std::string> names_of(const std::string& name) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t end; (end = name.find('\\', start)) != std::string::npos; start = end + 1)
    names.push_back(name.substr(start, end - start));
  names.push_back(name.substr(start));
  return names;
}

// A directory of its own below the system's temporary one, on any host.
std::string new_scratch_dir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  std::random_device random;
  for (int tries = 0; tries < 100 && !ec; ++tries) {
    fs::path dir = temp / ("morv-image-" + std::to_string(random()));
    if (fs::create_directory(dir, ec)) return dir.string();
  }
  return "";
}

int no_wait(const std::string& path, bool read_only, bool, void (*)(void*), void*,
            std::unique_ptr<ImageStore>* store) {
  return open_image_store(path, read_only, false, nullptr, nullptr, store);
}

class ImageFixture : public Fixture {
 public:
  ImageFixture() : dir_(new_scratch_dir()) {
    image_ = (std::filesystem::path(dir_) / "c.img").string();
    format_floppy(image_);
    host_ = new_host(&open_image_store);
  }
  ~ImageFixture() override {
    host_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  Host& host() override { return *host_; }
  std::string path(const std::string& name) const override { return "C:\\" + name; }

  std::string put(const Thing& thing) override {
    switch (thing.what) {
      case Put::link: return "a FAT image has no symbolic links";
      case Put::device: return "a FAT image has no devices";
      case Put::second_name: return "a FAT image has no hard links";
      default: break;
    }
    std::unique_ptr<ImageStore> store;
    std::unique_ptr<FatVolume> volume;
    VolumeLocation at;
    if (open_image_store(image_, false, false, nullptr, nullptr, &store) != 0 ||
        locate_volume(*store, 0, &at) != 0 || FatVolume::open(*store, at, &volume) != 0)
      return "could not open " + image_;
    std::vector<std::string> names = names_of(thing.name);
    if (thing.what == Put::dir) return volume->make_directory(names) == 0 ? "" : "no dir";
    std::unique_ptr<HostFile> file;
    if (volume->create_file(names, true, FileStat(), &file) != 0 ||
        file->write(thing.text.data(), thing.text.size()) != 0 || file->close() != 0)
      return "could not write " + thing.name;
    file.reset();
    FatEntry entry;
    if (thing.what == Put::read_only_file && volume->find(names, &entry) == 0) {
      volume.reset();
      // The attribute byte of its entry.
      unsigned char attributes = entry.attributes | fat_read_only;
      if (store->write_at(entry.at + 11, &attributes, 1) != 0) return "no attribute";
    }
    return "";
  }

  // A second run's host meets the first one's lock at once.
  std::string second_run(std::unique_ptr<Host>* host) override {
    *host = new_host(&no_wait);
    return "";
  }

 private:
  std::unique_ptr<Host> new_host(OpenImageStore open) {
    ImageDrive drive;
    drive.drive = 2;
    drive.host_path = image_;
    return with_image_drives(std::make_unique<FakeHost>(), {drive}, console_, open);
  }

  std::string dir_, image_;
  FakeConsole console_;  // before the hosts that tell it
  std::unique_ptr<Host> host_;
};

}  // namespace

std::unique_ptr<Fixture> image_fixture() { return std::make_unique<ImageFixture>(); }

}  // namespace morv::conformance
