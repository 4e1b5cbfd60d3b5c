// A test-only build of the program whose image drives lose power on purpose:
//   MORV_POWER_CUT=K:lose|keep|tear  the power goes before the K-th write,
//                                    sync or journal call on an image
//   MORV_POWER_CUT=count             the count of such calls is printed on
//                                    the error stream at the end
// The installed program has none of this.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "command_line.h"
#include "host/console.h"
#include "host/image/image_host.h"
#include "host/posix/posix_drives.h"
#include "host/posix/posix_host.h"
#include "testing/power_cut_store.h"

int main(int argc, char** argv) {
  const char* cut = std::getenv("MORV_POWER_CUT");
  bool count = cut && std::strcmp(cut, "count") == 0;
  if (cut && !count) {
    const char* how = std::strchr(cut, ':');
    morv::PowerCut kind = !how                              ? morv::PowerCut::lose
                          : std::strcmp(how + 1, "keep") == 0 ? morv::PowerCut::keep
                          : std::strcmp(how + 1, "tear") == 0 ? morv::PowerCut::tear
                                                              : morv::PowerCut::lose;
    morv::cut_power_at(std::atol(cut), kind);
  }
  std::unique_ptr<morv::Console> console = morv::make_native_console();
  std::unique_ptr<morv::Host> host = morv::with_image_drives(
      std::make_unique<morv::PosixHost>(),
      morv::image_drives_from([](const char* name) -> const char* { return std::getenv(name); },
                              morv::canonical(".")),
      *console, &morv::open_power_cut_store);
  int status = morv::morv_main(*host, *console, morv::program_arguments(argc, argv));
  if (count) std::fprintf(stderr, "power-cut points: %ld\n", morv::power_cut_points());
  return status;
}
