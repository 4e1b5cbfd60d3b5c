// morv: applies the line edits of a format file to up to 10 text files.
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "command_line.h"

int main(int argc, char** argv) {
  std::unique_ptr<morv::Host> host = morv::make_native_host();
  return morv::morv_main(*host, morv::program_arguments(argc, argv));
}
