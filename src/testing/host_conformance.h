// The host contract, checked on every host: one table of cases
// (host_conformance_test.cc) runs against each host a test binary holds.
// A fixture is one host over a scratch directory of its own, which the test
// fills in behind the host's back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace morv::conformance {

enum class Put {
  file,
  read_only_file,
  dir,
  link,         // a symbolic link to target
  device,       // a device, FIFO or socket
  second_name,  // a hard link: another name of target
};

struct Thing {
  Put what;
  std::string name;    // below the scratch directory, "\" between levels
  std::string text;    // a file's bytes
  std::string target;  // what a link or second name names
};

class Fixture {
 public:
  virtual ~Fixture() = default;
  virtual Host& host() = 0;
  // The path the host is given for name in the scratch directory.
  virtual std::string path(const std::string& name) const = 0;
  // Puts thing in the scratch directory; returns "" when done, else why
  // the host cannot hold it.
  virtual std::string put(const Thing& thing) = 0;
  // A second host over the same scratch directory, as a second run of the
  // program would have; returns why not when the host has one run only.
  virtual std::string second_run(std::unique_ptr<Host>* host) = 0;
};

struct FixtureKind {
  std::string name;  // letters only: it names the test
  std::function<std::unique_ptr<Fixture>()> make;
};

// The fixtures of this binary, defined beside the hosts it links.
std::vector<FixtureKind> fixtures();

// The in-memory host, and the preview's overlay over any fixture.
std::unique_ptr<Fixture> fake_fixture();
// Drive C a FAT image file (image_host_fixture.cc).
std::unique_ptr<Fixture> image_fixture();
std::unique_ptr<Fixture> overlay_fixture(std::unique_ptr<Fixture> under);

}  // namespace morv::conformance
