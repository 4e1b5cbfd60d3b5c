// morv: applies the line edits of a format file to up to 10 text files.
#include <memory>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/host.h"
#include "command_line.h"

int main(int argc, char** argv) {
  std::unique_ptr<morv::Console> console = morv::make_native_console();
  std::unique_ptr<morv::Host> host = morv::make_native_host(*console);
  return morv::morv_main(*host, *console, morv::program_arguments(argc, argv));
}
