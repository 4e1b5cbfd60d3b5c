// The host contract's fixtures on a POSIX machine: PosixHost with drive C
// in a temporary directory, the in-memory host, an image drive, and the
// overlay over each.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "testing/host_conformance.h"
#include "host/posix/posix_host.h"

namespace morv::conformance {
namespace {

class PosixFixture : public Fixture {
 public:
  PosixFixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morv-conformance-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    host_ = new_host();
  }
  ~PosixFixture() override {
    host_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  Host& host() override { return *host_; }
  std::string path(const std::string& name) const override { return "C:\\" + name; }
  std::string put(const Thing& thing) override {
    std::string at = host_path(thing.name);
    bool done = false;
    switch (thing.what) {
      case Put::file:
      case Put::read_only_file:
        done = write_file(at, thing.text) &&
               (thing.what == Put::file || chmod(at.c_str(), 0444) == 0);
        break;
      case Put::dir: done = mkdir(at.c_str(), 0755) == 0; break;
      case Put::link: done = symlink(thing.target.c_str(), at.c_str()) == 0; break;
      // A FIFO stands for a device: it is no regular file, and anyone may
      // make one.
      case Put::device: done = mkfifo(at.c_str(), 0644) == 0; break;
      case Put::second_name:
        done = ::link(host_path(thing.target).c_str(), at.c_str()) == 0;
        break;
    }
    return done ? "" : "could not make " + at;
  }
  std::string second_run(std::unique_ptr<Host>* host) override {
    *host = new_host();
    return "";
  }

 private:
  // The host reads its drives when it is made.
  std::unique_ptr<Host> new_host() const {
    setenv("MORV_DRIVE_C", root_.c_str(), 1);
    return std::make_unique<PosixHost>();
  }
  std::string host_path(std::string name) const {
    for (char& c : name)
      if (c == '\\') c = '/';
    return root_ + "/" + name;
  }
  static bool write_file(const std::string& at, const std::string& text) {
    int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
  }

  std::string root_;
  std::unique_ptr<Host> host_;
};

}  // namespace

std::vector<FixtureKind> fixtures() {
  return {
      {"Posix", [] { return std::unique_ptr<Fixture>(new PosixFixture); }},
      {"Fake", fake_fixture},
      {"OverlayOverPosix", [] { return overlay_fixture(std::make_unique<PosixFixture>()); }},
      {"OverlayOverFake", [] { return overlay_fixture(fake_fixture()); }},
      {"Image", image_fixture},
      {"OverlayOverImage", [] { return overlay_fixture(image_fixture()); }},
  };
}

}  // namespace morv::conformance
