#include "host/dos/dos_calls.h"

#include <cerrno>

#include "host/dos/dos_int21.h"

namespace morv::dos {

namespace {

int call(Registers& r) { return int21(r) ? errno_of(r.ax) : 0; }

// Some DOS versions take "*" and "?" in the name given to delete or
// rename, and would then act on every file that matches.
bool has_wildcards(const std::string& path) {
  return path.find_first_of("*?") != std::string::npos;
}

}  // namespace

int errno_of(uint16_t dos_error) {
  switch (dos_error) {
    case 0x01: return ENOSYS;   // function not supported
    case 0x02:                  // file not found
    case 0x03:                  // path not found
    case 0x0F:                  // invalid drive
    case 0x12: return ENOENT;   // no more files
    case 0x04: return EMFILE;
    case 0x05:                  // access denied
    case 0x20:                  // sharing violation
    case 0x21:                  // lock violation
    case 0x52: return EACCES;   // directory cannot be made
    case 0x06: return EBADF;
    case 0x08: return ENOMEM;
    case 0x10: return EBUSY;    // the current directory
    case 0x11: return EXDEV;    // not the same device
    case 0x13: return EROFS;    // write-protected disk
    case 0x27: return ENOSPC;   // disk full
    case 0x50: return EEXIST;
    default: return EIO;        // drive not ready, read and write faults, a
                                // critical error failed (53h)
  }
}

int get_attributes(const std::string& path, uint16_t* attributes) {
  Registers r;
  r.ax = 0x4300;
  r.point_dx(path.c_str());
  int err = call(r);
  *attributes = r.cx;
  return err;
}

int set_attributes(const std::string& path, uint16_t attributes) {
  Registers r;
  r.ax = 0x4301;
  r.cx = attributes;
  r.point_dx(path.c_str());
  return call(r);
}

int open_file(const std::string& path, uint16_t* handle) {
  Registers r;
  r.ax = 0x3D00;
  r.point_dx(path.c_str());
  int err = call(r);
  *handle = r.ax;
  return err;
}

int create_file(const std::string& path, uint16_t* handle) {
  Registers r;
  r.ax = 0x3C00;
  r.cx = 0;  // no attributes: a plain, writable file
  r.point_dx(path.c_str());
  int err = call(r);
  *handle = r.ax;
  return err;
}

int read_file(uint16_t handle, char* buf, uint16_t n, uint16_t* got) {
  Registers r;
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = n;
  r.point_dx(buf);
  int err = call(r);
  *got = err ? 0 : r.ax;
  return err;
}

int write_file(uint16_t handle, const char* data, uint16_t n, uint16_t* put) {
  Registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = n;
  r.point_dx(data);
  int err = call(r);
  *put = err ? 0 : r.ax;
  return err;
}

int commit_file(uint16_t handle) {
  Registers r;
  r.ax = 0x6800;
  r.bx = handle;
  if (!int21(r)) return 0;
  return r.ax == 0x01 ? 0 : errno_of(r.ax);  // a DOS before 3.3 has no commit
}

int close_file(uint16_t handle) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  return call(r);
}

void flush_buffers() {
  Registers r;
  r.ax = 0x0D00;
  int21(r);
}

int delete_file(const std::string& path) { return delete_name(path.c_str()); }

int delete_name(const char* name) {
  for (const char* c = name; *c; ++c)
    if (*c == '*' || *c == '?') return ENOENT;
  Registers r;
  r.ax = 0x4100;
  r.point_dx(name);
  return call(r);
}

int rename_file(const std::string& from, const std::string& to) {
  if (has_wildcards(from) || has_wildcards(to)) return ENOENT;
  Registers r;
  r.ax = 0x5600;
  r.point_dx(from.c_str());
  r.point_di(to.c_str());
  return call(r);
}

int make_directory(const std::string& path) {
  Registers r;
  r.ax = 0x3900;
  r.point_dx(path.c_str());
  return call(r);
}

int true_name(const std::string& path, std::string* name) {
  if (has_wildcards(path)) return ENOENT;
  char buf[128];
  Registers r;
  r.ax = 0x6000;
  r.point_si(path.c_str());
  r.point_di(buf);
  if (int err = call(r)) return err;
  buf[sizeof buf - 1] = 0;
  name->assign(buf);
  return 0;
}

uint16_t device_information(uint16_t handle) {
  Registers r;
  r.ax = 0x4400;
  r.bx = handle;
  return int21(r) ? 0 : r.dx;
}

void select_drive(int n) {
  Registers r;
  r.ax = 0x0E00;
  r.dx = static_cast<uint16_t>(n);
  int21(r);
}

int current_drive() {
  Registers r;
  r.ax = 0x1900;
  int21(r);
  return r.ax & 0xFF;
}

uint8_t read_key() {
  Registers r;
  r.ax = 0x0800;
  int21(r);
  return static_cast<uint8_t>(r.ax & 0xFF);
}

void discard_keys() {
  Registers r;
  r.ax = 0x0C00;  // flush only, no input function after it
  int21(r);
}

void screen_size(int* rows, int* columns) {
  Registers r;
  r.ax = 0x0F00;  // the video mode: AH the columns
  int10(r);
  *columns = r.ax >> 8;
  r.ax = 0x1130;  // the font information of an EGA or later: DL the last row
  r.bx = 0;
  r.dx = 24;      // what a CGA or MDA, which leaves it, has
  int10(r);
  *rows = (r.dx & 0xFF) + 1;
}

void blank_screen() {
  Registers r;
  r.ax = 0x0F00;  // get the video mode...
  int10(r);
  r.ax = r.ax & 0x7F;  // ...and set it again, which blanks the screen
  int10(r);
}

}  // namespace morv::dos
