/* The second floor of a rewrite pass, the least work it can do: memchr
 * finds each line feed, the run before it is copied with memcpy less a
 * carriage return that ends it, and CR LF is stored after it. Only a block
 * with a stray carriage return (one not before a line feed) takes the byte
 * loop. Every carriage return is dropped, so a CR LF split by a block
 * boundary needs no care.
 *
 *   memchr_pass TARGET
 */
#include <string.h>

#include "floor.h"

static size_t slow(const char *p, const char *end, char *out) {
  size_t o = 0;
  for (; p < end; p++) {
    if (*p == '\r') continue;
    if (*p == '\n') out[o++] = '\r';
    out[o++] = *p;
  }
  return o;
}

static size_t convert(const char *in, size_t n, char *out, int *done) {
  const char *z = memchr(in, 0x1A, n);
  if (z) {
    n = (size_t)(z - in);
    *done = 1;
  }
  const char *p = in, *end = in + n;
  size_t o = 0;
  while (p < end) {
    const char *lf = memchr(p, '\n', (size_t)(end - p));
    const char *stop = lf ? lf : end;
    const char *body_end = stop;
    if (body_end > p && body_end[-1] == '\r') body_end--;
    if (memchr(p, '\r', (size_t)(body_end - p))) {
      o += slow(p, stop, out + o);
    } else {
      memcpy(out + o, p, (size_t)(body_end - p));
      o += (size_t)(body_end - p);
    }
    if (!lf) break;
    out[o++] = '\r';
    out[o++] = '\n';
    p = lf + 1;
  }
  return o;
}

int main(int argc, char **argv) { return floor_main(argc, argv, convert); }
