// strerror for the DOS build: the texts the C library of the other hosts
// gives for the same errno values, so that every report reads the same.
#include <cerrno>
#include <cstddef>

namespace {

struct ErrorText {
  int number;
  const char* text;
};

const ErrorText texts[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EIO, "Input/output error"},
    {EBADF, "Bad file descriptor"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {ENAMETOOLONG, "File name too long"},
    {ENOSYS, "Function not implemented"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
};

char unknown[24] = "Unknown error ";

}  // namespace

extern "C" char* strerror(int number) {
  for (const ErrorText& t : texts)
    if (t.number == number) return const_cast<char*>(t.text);
  // "Unknown error N", as the other hosts write it.
  char digits[8];
  int n = 0;
  unsigned value = number < 0 ? 0u - static_cast<unsigned>(number)
                              : static_cast<unsigned>(number);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  char* p = unknown + 14;
  if (number < 0) *p++ = '-';
  while (n) *p++ = digits[--n];
  *p = 0;
  return unknown;
}
