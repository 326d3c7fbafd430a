/*
 * Paths and processes: keyword substitution in file-name templates, their
 * expansion over a time span, wild cards (glob(3)), directory creation and
 * outside programs run by argument vector through posix_spawnp (POSIX.1-2008);
 * no shell ever sees a path.
 */
#include "vazovo/pathproc.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, read by merged_env and passed unchanged to posix_spawnp when no extra
// entries are given.
extern char **environ;

// Characters a PATHPROC_MAXLEN buffer holds besides its terminating null; every copy in this file
// stops there.
#define MAXPATHCHARS (PATHPROC_MAXLEN - 1)

// dst must hold PATHPROC_MAXLEN bytes; a longer src is cut without notice, and the result is
// always null-terminated.
static void copy_bounded(char *dst, const char *src)
{
    size_t n = strlen(src);
    if (n > MAXPATHCHARS) n = MAXPATHCHARS;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Replaces every non-overlapping match, scanning the original text left to right, so inserted text
// is never searched again (key "%h", text "%h%h" ends). Returns 1 after any replacement; returns 0
// with s untouched when nothing matched. s must hold PATHPROC_MAXLEN bytes.
int strreplace(char *s, const char *key, const char *text)
{
    char work[PATHPROC_MAXLEN];
    size_t klen = strlen(key), tlen = strlen(text), n = 0;
    int found = 0;

    // With an empty key, strstr would match at p every time and p = q + 0 would never advance.
    if (!klen) return 0;
    const char *p = s, *q;
    /* the work text is cut at 1023 characters: appends stop at the end */
    auto append = [&](const char *src, size_t len) {
        if (len > MAXPATHCHARS - n) len = MAXPATHCHARS - n;
        memcpy(work + n, src, len);
        n += len;
    };
    while ((q = strstr(p, key)) != NULL) {
        append(p, (size_t)(q - p));
        append(text, tlen);
        p = q + klen;
        found = 1;
    }
    if (!found) return 0;
    append(p, strlen(p));
    work[n] = '\0';
    memcpy(s, work, n + 1);
    return 1;
}

/* Day-level and sub-day keywords: both need a time. */
static const char *const kTimeKeys[] = { "%ha", "%hb", "%hc", "%Y", "%y", "%m", "%d", "%h",
                                         "%M",  "%S",  "%n",  "%W", "%D", "%H", "%t" };

// rpath must hold PATHPROC_MAXLEN bytes. Returns 1 if any keyword was replaced and 0 if none was.
// Returns -1 when time is zero but a time keyword remains; rpath then keeps its %r and %b
// replacements.
int pathsubst(const char *path, char *rpath, epochtime_t time, const char *rov, const char *base)
{
    char rep[64];
    int stat = 0;

    copy_bounded(rpath, path);
    // Every keyword starts with '%', so a path without one is copied as it is.
    if (!strchr(rpath, '%')) return 0;

    if (rov && *rov) stat |= strreplace(rpath, "%r", rov);
    if (base && *base) stat |= strreplace(rpath, "%b", base);

    if (time.time == 0) {
        for (const char *key : kTimeKeys) {
            if (strstr(rpath, key)) return -1;
        }
        return stat;
    }
    // ep0 becomes 1 January, 00:00 of the time's own year. For 1 February 12:00 the difference is
    // 31.5 days, which floors to 31, giving doy 32.
    double ep[6], ep0[6] = { 2000, 1, 1, 0, 0, 0 };
    int week;
    etimetocal(time, ep);
    ep0[0] = ep[0];
    double tow = etimetogpsweek(time, &week);
    int dow = (int)floor(tow / 86400.0);
    int doy = (int)floor(etimediff(time, caltoetime(ep0)) / 86400.0) + 1;
    // Worked values: hour 17 gives %ha "15", %hb "12", %hc "12"; %H runs from 'a' at hour 0 to 'x'
    // at 23; minute 44 gives %t "30".
    int hour = (int)ep[3], minute = (int)ep[4];

    /* %ha..%hc before %h so that %h does not consume them */
    snprintf(rep, sizeof(rep), "%02d", hour / 3 * 3);
    stat |= strreplace(rpath, "%ha", rep);
    snprintf(rep, sizeof(rep), "%02d", hour / 6 * 6);
    stat |= strreplace(rpath, "%hb", rep);
    snprintf(rep, sizeof(rep), "%02d", hour / 12 * 12);
    stat |= strreplace(rpath, "%hc", rep);
    snprintf(rep, sizeof(rep), "%04.0f", ep[0]);
    stat |= strreplace(rpath, "%Y", rep);
    // The year modulo 100 as two digits, e.g. 2005 gives "05".
    snprintf(rep, sizeof(rep), "%02.0f", fmod(ep[0], 100.0));
    stat |= strreplace(rpath, "%y", rep);
    snprintf(rep, sizeof(rep), "%02.0f", ep[1]);
    stat |= strreplace(rpath, "%m", rep);
    snprintf(rep, sizeof(rep), "%02.0f", ep[2]);
    stat |= strreplace(rpath, "%d", rep);
    snprintf(rep, sizeof(rep), "%02.0f", ep[3]);
    stat |= strreplace(rpath, "%h", rep);
    snprintf(rep, sizeof(rep), "%02.0f", ep[4]);
    stat |= strreplace(rpath, "%M", rep);
    snprintf(rep, sizeof(rep), "%02.0f", floor(ep[5]));
    stat |= strreplace(rpath, "%S", rep);
    snprintf(rep, sizeof(rep), "%03d", doy);
    stat |= strreplace(rpath, "%n", rep);
    snprintf(rep, sizeof(rep), "%04d", week);
    stat |= strreplace(rpath, "%W", rep);
    snprintf(rep, sizeof(rep), "%d", dow);
    stat |= strreplace(rpath, "%D", rep);
    snprintf(rep, sizeof(rep), "%c", 'a' + hour);
    stat |= strreplace(rpath, "%H", rep);
    snprintf(rep, sizeof(rep), "%02d", minute / 15 * 15);
    stat |= strreplace(rpath, "%t", rep);
    return stat;
}

// rpaths needs nmax buffers of PATHPROC_MAXLEN bytes. Returns 0 when either time is zero, ts is
// after te, or nmax is not positive.
int reppaths(const char *path, char *rpaths[], int nmax, epochtime_t ts, epochtime_t te,
             const char *rov, const char *base)
{
    int week, n = 0;

    if (ts.time == 0 || te.time == 0 || etimediff(ts, te) > 0.0 || nmax <= 0) return 0;

    double step = 86400.0;
    // The finest keyword sets the step. The test for "%h" also catches %ha..%hc, so those paths
    // step hourly.
    if (strstr(path, "%S") || strstr(path, "%M") || strstr(path, "%t")) {
        step = 900.0;
    } else if (strstr(path, "%h") || strstr(path, "%H")) {
        step = 3600.0;
    }
    double tow = etimetogpsweek(ts, &week);
    // The start is aligned down to a multiple of the step within the GPS week, e.g. tow 4000 s
    // with a 3600 s step starts at 3600.
    epochtime_t t = gpsweektoetime(week, floor(tow / step) * step);

    for (; etimediff(t, te) <= 0.0 && n < nmax; t = etimeadd(t, step)) {
        pathsubst(path, rpaths[n], t, rov, base);
        // A path equal to the one before it is not counted, so the next pass overwrites it. Only
        // adjacent repeats are dropped this way.
        if (n == 0 || strcmp(rpaths[n], rpaths[n - 1]) != 0) n++;
    }
    dbgprint(3, "reppaths: rpaths=%d", n);
    return n;
}

/* glob(3) knows '[' and '\' as well; only '*' and '?' are wild here. */
static void glob_pattern(const char *path, char *pat, size_t size)
{
    size_t n = 0;
    // Stops while fewer than three bytes remain, so an escape pair and the terminator always fit.
    for (const char *p = path; *p && n + 2 < size; p++) {
        if (*p == '[' || *p == ']' || *p == '\\') pat[n++] = '\\';
        pat[n++] = *p;
    }
    pat[n] = '\0';
}

static int is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// paths needs nmax buffers. Matches that would not fit a buffer are skipped, as is any directory
// after the first kept name. With no match, or nothing kept, the path itself is returned as the
// single entry.
int expath(const char *path, char *paths[], int nmax)
{
    char pat[2 * PATHPROC_MAXLEN + 1];
    glob_t g;
    int n = 0;

    if (nmax <= 0) return 0;
    glob_pattern(path, pat, sizeof(pat));
    memset(&g, 0, sizeof(g));
    /* the matches in the order the file search gives them (glob's own) */
    if (glob(pat, 0, NULL, &g) != 0 || g.gl_pathc == 0) {
        globfree(&g);
        copy_bounded(paths[0], path);
        return 1;
    }
    for (size_t i = 0; i < g.gl_pathc && n < nmax; i++) {
        if (strlen(g.gl_pathv[i]) > MAXPATHCHARS) continue;
        if (n > 0 && is_directory(g.gl_pathv[i])) continue;
        copy_bounded(paths[n++], g.gl_pathv[i]);
    }
    globfree(&g);
    if (n == 0) {
        copy_bounded(paths[0], path);
        return 1;
    }
    /* the names kept, in byte order whatever the locale's collation; the
     * texts move, the caller's buffers stay where they are */
    for (int i = 0; i < n; i++) {
        for (int j = i + 1; j < n; j++) {
            if (strcmp(paths[i], paths[j]) <= 0) continue;
            char tmp[PATHPROC_MAXLEN];
            copy_bounded(tmp, paths[i]);
            copy_bounded(paths[i], paths[j]);
            copy_bounded(paths[j], tmp);
        }
    }
    for (int i = 0; i < n; i++) dbgprint(3, "expath: file=%s", paths[i]);
    return n;
}

// Cuts at whichever comes later, the last '/' or the last '\'. For example, "out/2024/a.obs"
// creates "out/2024". A name without either separator creates nothing.
void createdir(const char *path)
{
    char buff[PATHPROC_MAXLEN];

    dbgprint(3, "createdir: path=%s", path);
    copy_bounded(buff, path);
    char *p = strrchr(buff, '/'), *q = strrchr(buff, '\\');
    if (!p || (q && q > p)) p = q;
    if (!p) return;
    *p = '\0';
    mkdirpath(buff);
}

// Each prefix before a '/' is created if stat fails. The search starts at the second character, so
// a leading '/' never yields an empty prefix. Failures on intermediate prefixes are ignored; only
// the last step decides the result, which is 0 when the final stat succeeds.
int mkdirpath(const char *dir)
{
    char buff[PATHPROC_MAXLEN];
    struct stat st;

    copy_bounded(buff, dir);
    if (!*buff) return 0;
    for (char *p = strchr(buff + 1, '/'); p; p = strchr(p + 1, '/')) {
        *p = '\0';
        if (stat(buff, &st) != 0) mkdir(buff, 0777);
        *p = '/';
    }
    if (stat(buff, &st) != 0) return mkdir(buff, 0777) == 0 ? 0 : -1;
    return 0;
}

/* ---- outside programs ---------------------------------------------------- */

/* Opens a redirection file in this process, kept above the standard
 * descriptors and closed on exec (the child gets its dup2 copy only). */
static int open_redirect(const char *path, int flags)
{
    // A descriptor in 0..2 is moved up. Otherwise one redirection could be the target of another's
    // dup2: if stdout is closed, the err file opens as 1 and dup2(out, 1) would replace it before
    // it reaches 2.
    int fd = open(path, flags | O_CLOEXEC, 0644);
    if (fd >= 0 && fd <= 2) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    return fd;
}

static size_t env_name_len(const char *entry)
{
    const char *eq = strchr(entry, '=');
    return eq ? (size_t)(eq - entry) : strlen(entry);
}

/* The caller's environment with the extra entries added or replacing those
 * of the same name; null on allocation failure. Entries are not copied. */
static char **merged_env(const char *const *extra)
{
    size_t ne = 0, nx = 0;
    while (environ && environ[ne]) ne++;
    while (extra && extra[nx]) nx++;

    char **env = (char **)calloc(ne + nx + 1, sizeof(char *));
    if (!env) return NULL;
    size_t n = 0;
    for (size_t i = 0; i < ne; i++) {
        size_t len = env_name_len(environ[i]);
        int replaced = 0;
        for (size_t j = 0; j < nx && !replaced; j++) {
            replaced = env_name_len(extra[j]) == len && !strncmp(extra[j], environ[i], len);
        }
        if (!replaced) env[n++] = environ[i];
    }
    for (size_t j = 0; j < nx; j++) env[n++] = (char *)extra[j];
    env[n] = NULL;
    return env;
}

int execcmd(const char *const *argv)
{
    return execcmdio(argv, NULL);
}

// Stdin defaults to /dev/null; stdout and stderr are inherited unless given. Returns the child's
// exit status. Returns -1 with errno set when a file will not open, the spawn or the wait fails,
// or the child ended by a signal.
int execcmdio(const char *const *argv, const execio_t *io)
{
    int fds[3] = { -1, -1, -1 }, ret = -1, err = 0;
    pid_t pid;

    if (!argv || !argv[0]) {
        errno = EINVAL;
        return -1;
    }
    dbgprint(3, "execcmd: cmd=%s", argv[0]);

    const char *in = io && io->in ? io->in : "/dev/null";
    fds[0] = open_redirect(in, O_RDONLY);
    if (io && io->out) fds[1] = open_redirect(io->out, O_WRONLY | O_CREAT | O_TRUNC);
    if (io && io->err) fds[2] = open_redirect(io->err, O_WRONLY | O_CREAT | O_TRUNC);
    // Every descriptor already opened is closed; errno is saved first because close may change it.
    if (fds[0] < 0 || (io && io->out && fds[1] < 0) || (io && io->err && fds[2] < 0)) {
        err = errno;
        for (int fd : fds) {
            if (fd >= 0) close(fd);
        }
        errno = err;
        return -1;
    }

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    for (int i = 0; i < 3; i++) {
        if (fds[i] >= 0) posix_spawn_file_actions_adddup2(&fa, fds[i], i);
    }
    /* the child starts with default signal handling and no blocked signals,
     * whatever this process set for itself (SIGPIPE ignored, for one) */
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char **env = io && io->env ? merged_env(io->env) : environ;
    if (!env) {
        err = ENOMEM;
    } else {
        err = posix_spawnp(&pid, argv[0], &fa, &attr, (char *const *)argv, env);
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Only the merged array is freed; its entries belong to environ and io->env.
    if (env && env != environ) free(env);
    // The child holds its own dup2 copies, so the parent's descriptors can go before the wait.
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
    if (err) {
        dbgprint(2, "execcmd: %s not started (%s)", argv[0], strerror(err));
        errno = err;
        return -1;
    }
    int status = 0;
    // The wait is restarted when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) ret = WEXITSTATUS(status);
    return ret;
}
