/*
 * Paths and processes: time and station keywords in file names, wild-card
 * expansion, creation of the directories of a path, and outside programs
 * started by argument vector (never through a shell).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_PATHPROC_H
#define VAZOVO_PATHPROC_H

#define PATHPROC_MAXLEN 1024 /* path buffers: at most 1023 characters and the NUL */

/* Replaces every occurrence of key (not empty) in s by text, in place; s holds
 * PATHPROC_MAXLEN bytes and the result is cut at 1023 characters. 1 when
 * something was replaced, else 0 (s unchanged). */
int strreplace(char *s, const char *key, const char *text);

/* Expands the keywords of path into rpath (PATHPROC_MAXLEN bytes):
 * %Y %y %m %d %h %M %S (calendar of time), %n day of year, %W GPS week, %D day
 * of the GPS week, %H hour as 'a'..'x', %ha %hb %hc hour rounded down to 3, 6,
 * 12, %t minute rounded down to 15, %r rov and %b base (when not empty).
 * 1 when any keyword was replaced, 0 when none was, -1 when the path holds
 * time keywords and time is the zero time (names are replaced all the same). */
int pathsubst(const char *path, char *rpath, epochtime_t time, const char *rov, const char *base);

/* Fills rpaths[0..nmax-1] (each PATHPROC_MAXLEN bytes) with the distinct
 * expansions of path over ts..te, stepping 900 s, 3600 s or a day by the
 * finest keyword present; the number stored (0 for a missing or reversed
 * span). */
int reppaths(const char *path, char *rpaths[], int nmax, epochtime_t ts, epochtime_t te,
             const char *rov, const char *base);

/* Expands the wild cards '*' and '?' of path into the names of existing files
 * (paths[i] hold PATHPROC_MAXLEN bytes): the first nmax matches in the file
 * search's order, directories other than the first match skipped, then
 * sorted in byte order. Returns their number; a pattern that matches nothing
 * comes back as itself (result 1). */
int expath(const char *path, char *paths[], int nmax);

/* Creates the directories of a file path: the part before its last '/' (or
 * '\'); a name without a separator creates nothing. */
void createdir(const char *path);

/* Creates a directory and its parents ('/' separates levels): 0 when it
 * exists at the end, -1 when the last creation failed. */
int mkdirpath(const char *dir);

/* Redirections and environment of an outside program. Files are opened by the
 * calling process: in for reading, out and err created or truncated; null
 * means standard input from /dev/null and standard output and error
 * inherited. env lists "NAME=value" texts (null-terminated) added to, or
 * replacing, the caller's environment. */
typedef struct {
    const char *in;
    const char *out;
    const char *err;
    const char *const *env;
} execio_t;

/* Runs argv[0], found on PATH, with the null-terminated argument vector argv
 * and waits for it. Its exit code; -1 when it could not be started (errno
 * tells why, ENOENT for a missing program), a redirection file could not be
 * opened, or it did not exit normally. */
int execcmd(const char *const *argv);
int execcmdio(const char *const *argv, const execio_t *io);

#endif /* VAZOVO_PATHPROC_H */
