#include "host/image/nbd_server.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/image/qemu_tools.h"
#include "host/interrupts.h"

extern char** environ;

namespace morv {

namespace {

// How long a server that should end is given before it is killed.
constexpr int end_milliseconds = 10000;

// The digits of n, in the child, where nothing may allocate.
void put_number(char* at, long n) {
  char digits[24];
  int count = 0;
  do digits[count++] = static_cast<char>('0' + n % 10);
  while ((n /= 10) > 0);
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
}

// In the child after fork: only async-signal-safe calls.
[[noreturn]] void become_server(char* const* argv, char* const* envp, char* listen_pid,
                                int listener, int quiet, int errors, pid_t parent) {
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  if (getppid() != parent) _exit(127);  // morv ended before the line above
  setsid();
  // morv's interrupt handler is no business of the server's: a stop
  // signal that came before the exec ends the child, as it would the
  // server (an ignored one stays ignored).
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  dup2(quiet, 0);
  dup2(quiet, 1);
  dup2(errors, 2);
  if (listener == 3) {
    fcntl(3, F_SETFD, 0);
  } else {
    dup2(listener, 3);
  }
  put_number(listen_pid, getpid());
  execve(argv[0], argv, envp);
  _exit(127);
}

// Reaps pid if it has ended (waits for it if wait), and forgets it as a
// helper with it: the interrupt handler knows of every server from its
// start to its end, and of no pid once reaped (which may be another
// process's by then).
pid_t reap(pid_t pid, int* status, bool wait) {
  StopSignalsHeld held;
  pid_t done;
  while ((done = waitpid(pid, status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == pid || done < 0) interrupts::drop_helper(pid);
  return done;
}

}  // namespace

StopSignalsHeld::StopSignalsHeld() {
  sigset_t stop;
  sigemptyset(&stop);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, sig);
  pthread_sigmask(SIG_BLOCK, &stop, &before_);
}

StopSignalsHeld::~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

int NbdServer::start(const std::vector<std::string>& argv) {
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/morv-nbd-XXXXXX";
  if (!mkdtemp(folder.data())) return errno;
  folder_ = folder;
  socket_ = folder_ + "/socket";
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (socket_.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return errno;
  int err = 0;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0)
    err = errno;
  FILE* errors = err ? nullptr : std::tmpfile();
  int quiet = err ? -1 : open("/dev/null", O_RDWR | O_CLOEXEC);
  if (!err && (!errors || quiet < 0)) err = errno ? errno : EIO;
  if (err) {
    if (errors) std::fclose(errors);
    if (quiet >= 0) close(quiet);
    close(listener);
    return err;
  }
  errors_ = fcntl(fileno(errors), F_DUPFD_CLOEXEC, 0);
  std::fclose(errors);
  // Everything the child needs, made before the fork.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> settings = {"LISTEN_FDS=1", "LISTEN_PID=" + std::string(24, ' ')};
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LISTEN_", 7) != 0) envp.push_back(*e);
  for (std::string& s : settings) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* listen_pid = settings[1].data() + std::strlen("LISTEN_PID=");
  pid_t parent = getpid();
  pid_t pid;
  {
    StopSignalsHeld held;  // the child sets its own mask
    pid = fork();
    if (pid == 0)
      become_server(args.data(), envp.data(), listen_pid, listener, quiet, errors_, parent);
    err = pid < 0 ? errno : 0;
    if (pid > 0) {
      pid_ = pid;
      interrupts::add_helper(pid);
    }
  }
  close(listener);  // the server's alone: it ending refuses the client
  close(quiet);
  return err;
}

void NbdServer::forget_socket() {
  if (!socket_.empty()) unlink(socket_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
  socket_.clear();
  folder_.clear();
}

std::string NbdServer::end() {
  forget_socket();
  if (pid_ > 0) {
    int status;
    pid_t done = 0;
    for (int waited = 0; waited < end_milliseconds; waited += 10) {
      if ((done = reap(pid_, &status, false)) != 0) break;
      struct timespec pause = {0, 10 * 1000000};
      nanosleep(&pause, nullptr);
    }
    if (done == 0) {
      kill(pid_, SIGKILL);
      reap(pid_, &status, true);
    }
    pid_ = -1;
  }
  std::string line;
  if (errors_ >= 0) {
    line = first_line_of(errors_);
    close(errors_);
    errors_ = -1;
  }
  return line;
}

}  // namespace morv
