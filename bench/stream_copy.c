/* The baseline for bench/rewrite_pass.sh: the least work a text rewrite
 * pass can do. It streams IN to OUT in fixed blocks, drops every carriage
 * return, ends the text at a Ctrl-Z, writes each line feed as CR LF, and
 * syncs OUT to disk before it closes it.
 *
 *   stream_copy IN OUT
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { block = 64 * 1024 };

static int write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

int main(int argc, char **argv) {
  static char in[block];
  static char out[2 * block];
  if (argc != 3) {
    fprintf(stderr, "usage: stream_copy IN OUT\n");
    return 2;
  }
  int src = open(argv[1], O_RDONLY);
  if (src < 0) {
    perror(argv[1]);
    return 1;
  }
  int dst = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (dst < 0) {
    perror(argv[2]);
    return 1;
  }
  int done = 0;
  while (!done) {
    ssize_t n = read(src, in, sizeof in);
    if (n < 0) {
      if (errno == EINTR) continue;
      perror(argv[1]);
      return 1;
    }
    if (n == 0) break;
    size_t o = 0;
    for (ssize_t i = 0; i < n; i++) {
      char c = in[i];
      if (c == '\r') continue;
      if (c == 0x1A) {
        done = 1;
        break;
      }
      if (c == '\n') out[o++] = '\r';
      out[o++] = c;
    }
    if (write_all(dst, out, o) != 0) {
      perror(argv[2]);
      return 1;
    }
  }
  if (fsync(dst) != 0 || close(dst) != 0) {
    perror(argv[2]);
    return 1;
  }
  close(src);
  return 0;
}
