// Test helper: holds "temp.ffp" the way a run of morv does, through the
// Windows host.
//   hold_temp TEMP HELD
// Opens TEMP locked, writes a line into it, closes it (the lock stays) and
// prints "locked". On a line of input it renames TEMP to HELD, still
// holding the file, prints "renamed", and on a second line lets it go.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/host.h"

namespace {

const char held_bytes[] = "bytes of the process that holds the lock\r\n";

bool wait_for_line() {
  char line[64];
  return std::fgets(line, sizeof line, stdin) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = morv::program_arguments(argc, argv);
  if (args.size() != 2) return 2;
  std::unique_ptr<morv::Console> console = morv::make_native_console();
  std::unique_ptr<morv::Host> host = morv::make_native_host(*console);
  std::unique_ptr<morv::HostFile> temp;
  if (host->open_write(args[0], morv::FileStat(), morv::WriteMode::locked_temp, &temp) ||
      temp->write(held_bytes, sizeof held_bytes - 1) || temp->sync() || temp->close())
    return 3;
  std::printf("locked\n");
  std::fflush(stdout);
  if (!wait_for_line()) return 4;
  if (host->replace_file(args[0], args[1], morv::LinkAtPlace::followed)) return 5;
  std::printf("renamed\n");
  std::fflush(stdout);
  wait_for_line();
  return 0;
}
