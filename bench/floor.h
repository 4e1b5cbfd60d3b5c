/* What both floors share: the file handling of one rewrite pass. The target
 * is read in 64 KiB blocks, the text goes to temp.ffp beside it, and
 * temp.ffp is synced, closed and renamed into the target's place. */
#ifndef FLOOR_H
#define FLOOR_H

#include <stddef.h>

enum { floor_block = 64 * 1024 };

/* Turns one block of the target into output text, appending to out (room
 * for 2 * floor_block bytes). Returns the count written; sets *done at a
 * Ctrl-Z, after which nothing is text. */
typedef size_t (*floor_convert)(const char *in, size_t n, char *out, int *done);

/* floor_main [--copy BACKUP] TARGET: runs the pass with convert; with
 * --copy, first makes BACKUP a durable copy of TARGET by the kernel's best
 * means (FICLONE, a clone of the blocks, where the file system shares
 * them; else copy_file_range), synced with its directory, as a run's
 * backup copy is. */
int floor_main(int argc, char **argv, floor_convert convert);

#endif
