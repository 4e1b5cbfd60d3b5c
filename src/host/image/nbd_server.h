// qemu-nbd started for one run, on a private socket handed to it as
// systemd's socket activation hands one (LISTEN_FDS), as libnbd's own
// launcher does; unlike that one, the server is killed when morv ends,
// however it ends (PR_SET_PDEATHSIG where the system has it, checked after
// it is set): a morv killed before its NBD handshake would otherwise leave
// qemu-nbd waiting for another client, holding the image's locks. It runs
// in a session of its own, so an interrupt typed at the terminal reaches
// morv alone, which still writes through it, then ends it and waits for
// it: the image is free once morv's end is seen.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace morv {

// While one lives, the stop signals wait (SIGINT, SIGTERM, SIGHUP): the
// interrupt handler writes through a disk's connection and ends its server,
// never while the program is halfway through either. Nests.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

class NbdServer {
 public:
  NbdServer() = default;
  ~NbdServer() { end(); }
  NbdServer(const NbdServer&) = delete;
  NbdServer& operator=(const NbdServer&) = delete;

  // Starts argv (argv[0] a path) listening on a socket in a new private
  // folder; its errors go to a file of their own. 0 or an errno value.
  int start(const std::vector<std::string>& argv);
  // Where a client connects, until forget_socket.
  const std::string& socket_path() const { return socket_; }
  // Once connected: the socket's name and folder go.
  void forget_socket();
  // Waits for the server to end (a bounded time, then kills it), and gives
  // the first line of its errors.
  std::string end();

 private:
  pid_t pid_ = -1;
  int errors_ = -1;  // the file of its errors
  std::string folder_, socket_;
};

}  // namespace morv
