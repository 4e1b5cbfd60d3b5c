// A test-only build of the program whose host calls can be made to fail:
//   MORV_FAULT=K:ERRNO  fails the K-th fallible host call with ERRNO
//   MORV_FAULT=K:crash  ends the process at once before the K-th call
//   MORV_FAULT_LOG=FILE receives one line per fallible call made
//   MORV_FAULT=kinds    prints each kind of call that can fail and the
//                       errno value that fits it, one a line, and runs
//                       nothing
//   MORV_PLANT=...      another user plants things at the names the run
//                       uses (adversary.h; POSIX only)
// The installed program has none of this.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/fault_host.h"
#ifndef _WIN32
#include "adversary.h"
#endif
#include "host/console.h"
#include "host/host.h"
#include "command_line.h"

int main(int argc, char** argv) {
  std::unique_ptr<morv::Console> console = morv::make_native_console();
  std::unique_ptr<morv::Host> real = morv::make_native_host(*console);
  morv::FaultHost host(*real);
  const char* fault = std::getenv("MORV_FAULT");
  if (fault && std::strcmp(fault, "kinds") == 0) {
    for (int c = 0; c < morv::FaultHost::kinds; ++c) {
      auto call = static_cast<morv::FaultHost::Call>(c);
      std::printf("%s %d\n", morv::FaultHost::name(call),
                  morv::FaultHost::fitting_error(call));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (fault) {
    int k = std::atoi(fault);
    const char* how = std::strchr(fault, ':');
    if (how && std::strcmp(how + 1, "crash") == 0)
      host.crash_at(k);
    else
      host.fail_call(k, how ? std::atoi(how + 1) : EIO);
  }
  std::vector<std::string> args = morv::program_arguments(argc, argv);
#ifndef _WIN32
  morv::set_adversary(host, *real, args.empty() ? std::string() : args.back());
#endif
  int status = morv::morv_main(host, *console, args);
#ifndef _WIN32
  morv::report_adversary();
#endif
  if (const char* log = std::getenv("MORV_FAULT_LOG")) {
    if (FILE* f = std::fopen(log, "w")) {
      for (const std::string& line : host.log()) std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  return status;
}
