/*
 * Runs QEMU's command-line programs and checks the files a disk image refers to before the image
 * is served. The chain check asks qemu-img about one image at a time, picks file names out of its
 * JSON, and tests each against the first image's folder before moving on to the backing file.
 * Program runs collect standard output through a pipe and errors through a temporary file, whose
 * first line goes into the refusal text. Refusals come back as the error codes of vm_disk_refusal,
 * and 0 means that nothing was refused.
 */
#include "host/image/qemu_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace morv {

namespace {

// Needs a path with a slash in it. "/vm/a.qcow2" gives "/vm", while "/a.qcow2" gives "/" and not
// an empty string.
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Links and ".." are resolved, so the result can be compared by prefix. Empty when the path does
// not exist or cannot be resolved.
std::string real_path(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string result = real;
  free(real);
  return result;
}

// The string values of key in JSON text, in order (escapes of ASCII
// characters undone; qemu-img writes others as they are).
std::vector<std::string> json_strings(const std::string& json, const std::string& key) {
  std::vector<std::string> values;
  // The opening quote is part of the mark, so a search for "filename" does not match inside
  // "backing-filename".
  std::string mark = "\"" + key + "\":";
  for (size_t at = json.find(mark); at != std::string::npos; at = json.find(mark, at + 1)) {
    size_t i = json.find_first_not_of(" \t\r\n", at + mark.size());
    // A value that is no string, such as null or a number, is passed over.
    if (i == std::string::npos || json[i] != '"') continue;
    std::string value;
    for (++i; i < json.size() && json[i] != '"'; ++i) {
      if (json[i] != '\\' || i + 1 >= json.size()) {
        value += json[i];
        continue;
      }
      char c = json[++i];
      if (c == 'u' && i + 4 < json.size()) {
        value += static_cast<char>(std::strtol(json.substr(i + 1, 4).c_str(), nullptr, 16));
        i += 4;
      } else {
        value += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'b' ? '\b'
                 : c == 'f' ? '\f' : c;
      }
    }
    values.push_back(value);
  }
  return values;
}

// A file an image names, relative to the folder the image is in (here),
// must be a regular file inside folder.
int refusal_of_named(const std::string& folder, const std::string& here,
                     const std::string& named, const char* what) {
  std::string path = !named.empty() && named[0] == '/' ? named : here + "/" + named;
  // QEMU reads "proto:..." (json: among them) as a protocol, not a file.
  bool protocol = named.find(':') < named.find('/');
  // Both sides are resolved, so a link inside the folder that leads out of it counts as outside.
  std::string real = real_path(path), real_folder = real_path(folder);
  bool inside = !real.empty() && !real_folder.empty() &&
                real.compare(0, real_folder.size() + 1, real_folder + "/") == 0;
  if (!inside || protocol)
    return vm_disk_refusal(std::string("the drive's image has ") + what +
                           " outside its folder: " + named);
  struct stat st;
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return vm_disk_refusal(std::string("the drive's image has ") + what +
                           " that is no regular file: " + named);
  return 0;
}

}  // namespace

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // from ends one past the size, which stops the loop: "/a:/b" has size 5, and from goes 0, 3, 6.
  for (size_t from = 0; from <= dirs.size();) {
    size_t colon = dirs.find(':', from);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(from, colon - from);
    from = colon + 1;
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::string();
}

std::string first_line_of(int fd) {
  std::string text;
  char buf[512];
  ssize_t got;
  off_t at = 0;
  // pread takes its own offset, since the program that wrote the file left the shared position at
  // the end of its text. The size limit bounds a text with no line break.
  while (text.find('\n') == std::string::npos && text.size() < 4096 &&
         (got = pread(fd, buf, sizeof buf, at)) > 0) {
    text.append(buf, static_cast<size_t>(got));
    at += got;
  }
  text = text.substr(0, text.find('\n'));
  // The program's name before its words goes: a message names the program.
  for (const char* name : {"qemu-nbd: ", "qemu-img: "})
    if (text.compare(0, std::strlen(name), name) == 0) text.erase(0, std::strlen(name));
  return text;
}

// Errors go to a file rather than a second pipe, so the program cannot block on unread errors
// while its output is being read here.
int run_program(const std::vector<std::string>& argv, std::string* out,
                std::string* error_line) {
  int pipe_fds[2];
  FILE* errors = std::tmpfile();
  if (!errors || pipe(pipe_fds) != 0) {
    if (errors) std::fclose(errors);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(errors), 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before the reading starts, or read would never see the
  // end of the output.
  close(pipe_fds[1]);
  int status = -1;
  if (err == 0) {
    char buf[4096];
    // The output is drained before waitpid: a program blocked on a full pipe would never exit.
    for (;;) {
      ssize_t got = read(pipe_fds[0], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      out->append(buf, static_cast<size_t>(got));
    }
    int wait_status;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }
  close(pipe_fds[0]);
  *error_line = first_line_of(fileno(errors));
  std::fclose(errors);
  return status;
}

int check_files_named(const std::string& qemu_img, const std::string& host_path,
                      const VmDiskFormat& format) {
  // folder stays that of the first image, while path and driver move down the chain.
  std::string folder = directory_of(host_path), path = host_path, driver = format.driver;
  // Only these formats name other files, in QEMU's reading of them.
  if (driver != "qcow2" && driver != "qed" && driver != "vmdk") return 0;
  // The limit also ends a chain that loops back on itself, which would otherwise never run out of
  // backing files.
  for (int level = 0; level < 64; ++level) {
    std::string json, error_line;
    // -U lets qemu-img read an image that another program holds locked, and -f keeps it from
    // guessing the format.
    int status = run_program({qemu_img, "info", "-U", "--output=json", "-f", driver, path},
                             &json, &error_line);
    if (status != 0)
      return vm_disk_refusal("qemu-img could not read the drive's image: " +
                             (error_line.empty() ? path : error_line));
    // qemu-img also reports the image itself under this key, hence the comparison with path.
    for (const std::string& extent : json_strings(json, "filename"))
      if (extent != path)
        if (int err = refusal_of_named(folder, directory_of(path), extent, "an extent file"))
          return err;
    for (const std::string& data : json_strings(json, "data-file"))
      if (int err = refusal_of_named(folder, directory_of(path), data, "a data file"))
        return err;
    std::vector<std::string> backing = json_strings(json, "backing-filename"),
                             backing_format = json_strings(json, "backing-filename-format");
    if (backing.empty()) return 0;
    if (int err = refusal_of_named(folder, directory_of(path), backing[0], "a backing file"))
      return err;
    // QEMU would guess the format of a backing file that does not say it.
    if (backing_format.empty())
      return vm_disk_refusal("the drive's image names its backing file without its format: " +
                             backing[0]);
    // A relative name counts from the image that holds it: "base/b.qcow2" in /vm/a.qcow2 becomes
    // /vm/base/b.qcow2, whose own names start from /vm/base but must still lie within /vm.
    path = backing[0][0] == '/' ? backing[0] : directory_of(path) + "/" + backing[0];
    driver = backing_format[0];
    // A backing file of another format, such as raw, ends the chain; its own place was checked
    // above.
    if (driver != "qcow2" && driver != "qed" && driver != "vmdk") return 0;
  }
  return vm_disk_refusal("the drive's image has too long a chain of backing files");
}

}  // namespace morv
