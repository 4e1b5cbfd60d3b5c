/* The first floor of a rewrite pass: one byte at a time, it drops every
 * carriage return, ends the text at a Ctrl-Z and writes each line feed as
 * CR LF. The file handling (fsync, rename) is in floor.c.
 *
 *   byte_loop TARGET
 */
#include "floor.h"

static size_t convert(const char *in, size_t n, char *out, int *done) {
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    char c = in[i];
    if (c == '\r') continue;
    if (c == 0x1A) {
      *done = 1;
      break;
    }
    if (c == '\n') out[o++] = '\r';
    out[o++] = c;
  }
  return o;
}

int main(int argc, char **argv) { return floor_main(argc, argv, convert); }
