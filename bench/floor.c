/* See floor.h. */
#define _GNU_SOURCE
#include "floor.h"

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* write may take fewer bytes than asked, so this goes on from where it stopped until all n are
   out; an interrupted call is retried. */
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

/* Syncing a file does not make its directory entry durable, so the directory is synced too.
   dirname may alter its argument and return a pointer into it, hence a copy that is freed only
   after open. */
static int sync_dir_of(const char *path) {
  char *copy = strdup(path);
  int fd = open(dirname(copy), O_RDONLY | O_DIRECTORY);
  free(copy);
  if (fd < 0) return -1;
  int err = fsync(fd);
  close(fd);
  return err;
}

static int durable_copy(const char *target, const char *backup) {
  int src = open(target, O_RDONLY);
  int dst = open(backup, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (src < 0 || dst < 0) return -1;
  if (ioctl(dst, FICLONE, src) != 0) {
    ssize_t n;
    /* With null offsets both file positions advance, so each call continues the last; 0 means end
       of file. */
    while ((n = copy_file_range(src, NULL, dst, NULL, 1 << 30, 0)) > 0) {
    }
    if (n < 0) return -1;
  }
  if (fsync(dst) != 0 || close(dst) != 0) return -1;
  close(src);
  return sync_dir_of(backup);
}

int floor_main(int argc, char **argv, floor_convert convert) {
  static char in[floor_block];
  /* A line feed becomes two bytes: 65536 of them fill all 131072. */
  static char out[2 * floor_block];
  if (argc == 4 && strcmp(argv[1], "--copy") == 0) {
    if (durable_copy(argv[3], argv[2]) != 0) {
      perror(argv[2]);
      return 1;
    }
    /* After the shift argv[1] is TARGET and argc is 2, as without --copy. */
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: %s [--copy BACKUP] TARGET\n", argv[0]);
    return 2;
  }
  const char *target = argv[1];
  char *dir_copy = strdup(target);
  char temp[4096];
  /* Beside the target, since rename cannot cross file systems. */
  snprintf(temp, sizeof temp, "%s/temp.ffp", dirname(dir_copy));
  free(dir_copy);

  int src = open(target, O_RDONLY);
  if (src < 0) {
    perror(target);
    return 1;
  }
  int dst = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (dst < 0) {
    perror(temp);
    return 1;
  }
  int done = 0;
  while (!done) {
    ssize_t n = read(src, in, sizeof in);
    if (n < 0) {
      if (errno == EINTR) continue;
      perror(target);
      return 1;
    }
    if (n == 0) break;
    size_t o = convert(in, (size_t)n, out, &done);
    if (write_all(dst, out, o) != 0) {
      perror(temp);
      return 1;
    }
  }
  /* The text must be on disk before rename puts it in the target's place, or a crash could leave
     the target incomplete. */
  if (fsync(dst) != 0 || close(dst) != 0) {
    perror(temp);
    return 1;
  }
  close(src);
  if (rename(temp, target) != 0) {
    perror(temp);
    return 1;
  }
  return 0;
}
