// The host contract's fixtures for DOS: DosHost over the in-memory DOS
// (testing/fake_dos.h), and the preview's overlay over it.
#include "host/dos/dos_calls.h"
#include "host/dos/dos_host.h"
#include "testing/host_conformance.h"
#include "testing/fake_dos.h"

namespace morv::conformance {
namespace {

class DosFixture : public Fixture {
 public:
  // The in-memory DOS is one global state, so a new fixture has to empty it; two fixtures alive at
  // once would share one disk.
  DosFixture() { fake_dos::reset(); }
  Host& host() override { return host_; }
  std::string path(const std::string& name) const override { return "C:\\" + name; }
  // Returns an empty string once the thing is in place, or the reason DOS cannot hold it; the two
  // link cases leave before the map is touched. An entry already under that name is overwritten.
  std::string put(const Thing& thing) override {
    fake_dos::Entry entry{thing.text, 0, false};
    switch (thing.what) {
      case Put::file: break;
      case Put::read_only_file: entry.attributes = dos::attribute_read_only; break;
      case Put::dir: entry.attributes = dos::attribute_directory; break;
      case Put::device: entry.device = true; break;
      case Put::link: return "DOS has no symbolic links";
      case Put::second_name: return "DOS has no hard links";
    }
    fake_dos::entries[name_of(thing.name)] = entry;
    return "";
  }
  std::string second_run(std::unique_ptr<Host>*) override {
    return "DOS runs one program at a time: there is no lock to take";
  }

 private:
  // Writing to the map bypasses the DOS calls that qualify a path, so the key is built here:
  // "t.txt" becomes "C:\T.TXT".
  static std::string name_of(std::string name) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return "C:\\" + name;
  }

  DosHost host_;
};

}  // namespace

std::vector<FixtureKind> fixtures() {
  return {
      {"Dos", [] { return std::unique_ptr<Fixture>(new DosFixture); }},
      {"OverlayOverDos", [] { return overlay_fixture(std::make_unique<DosFixture>()); }},
  };
}

}  // namespace morv::conformance
