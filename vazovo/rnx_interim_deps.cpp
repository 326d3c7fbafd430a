/*
 * Substitutes time and station keywords in path templates, expands wild cards, creates
 * directories, runs child programs with redirected standard input and output, and unpacks .gz/.Z
 * inputs and crx2rnx-compressed observation files into a private temporary directory. pathsubst
 * applies strreplace once per keyword, and execcmd and rtk_uncompress are thin wrappers over
 * execcmdio and rtk_uncompress_msg. rtk_uncompress_msg writes its result under a directory made by
 * mkdtemp. rtk_uncompress_remove deletes a file and its directory only when the path carries that
 * same temporary prefix.
 */
#pragma GCC diagnostic ignored "-Wformat-truncation"
/*
 * Interim stand-ins for the path and decompression services until their own
 * area lands; removed at that merge.
 */
#include "vazovo/pathproc.h"
#include "vazovo/uncompress.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

// Passed to posix_spawnp so that the child inherits the caller's environment.
extern char **environ;

// Builds the result in work by copying each stretch before a match, then text, then the tail after
// the last match; s is overwritten only when at least one match was found, and only then is 1
// returned. Both s and the result hold PATHPROC_MAXLEN bytes. Example: s "a%rb%r", key "%r", text
// "X" gives "aXbX".
int strreplace(char *s, const char *key, const char *text)
{
    char work[PATHPROC_MAXLEN] = "";
    size_t klen = strlen(key), used = 0;
    const char *p = s, *q;
    int hit = 0;
    // An empty key would match at every position, and the loop would never end.
    if (!klen) return 0;
    while ((q = strstr(p, key))) {
        used += snprintf(work + used, sizeof(work) - used, "%.*s%s", (int)(q - p), p, text);
        // snprintf returns the length it would have written, so on truncation used is held at the
        // last byte, keeping work + used inside the buffer.
        if (used >= sizeof(work)) used = sizeof(work) - 1;
        p = q + klen;
        hit = 1;
    }
    if (!hit) return 0;
    snprintf(work + used, sizeof(work) - used, "%s", p);
    snprintf(s, PATHPROC_MAXLEN, "%s", work);
    return 1;
}

int pathsubst(const char *path, char *rpath, epochtime_t time, const char *rov, const char *base)
{
    // Longer keys come before their prefixes: "%ha", "%hb" and "%hc" are replaced before "%h",
    // which would otherwise consume their first two characters.
    const char *keys[] = { "%ha", "%hb", "%hc", "%Y", "%y", "%m", "%d", "%h",
                           "%M",  "%S",  "%n",  "%W", "%D", "%H", "%t" };
    snprintf(rpath, PATHPROC_MAXLEN, "%s", path);
    // Without a '%' no keyword can occur, so rpath stays a plain copy and the result is 0.
    if (!strchr(rpath, '%')) return 0;
    int stat = 0;
    if (rov && *rov) stat |= strreplace(rpath, "%r", rov);
    if (base && *base) stat |= strreplace(rpath, "%b", base);
    // With no time, a time keyword that remains cannot be filled, so the result is -1; station and
    // base keys alone still succeed.
    if (time.time == 0) {
        for (const char *k : keys) {
            if (strstr(rpath, k)) return -1;
        }
        return stat;
    }
    double ep[6], ep0[6] = { 2000, 1, 1, 0, 0, 0 };
    int week;
    etimetocal(time, ep);
    ep0[0] = ep[0];
    double tow = etimetogpsweek(time, &week);
    // ep0 is 1 January 00:00 of the same year. For example, 1 February 10:00 gives floor(31.42) +
    // 1 = day 32.
    int doy = (int)floor(etimediff(time, caltoetime(ep0)) / 86400.0) + 1;
    char t[32];
    // The hour rounded down to a multiple of 3, 6 or 12: at 14 h, "%ha", "%hb" and "%hc" all give
    // "12".
    snprintf(t, sizeof(t), "%02d", ((int)ep[3] / 3) * 3), stat |= strreplace(rpath, "%ha", t);
    snprintf(t, sizeof(t), "%02d", ((int)ep[3] / 6) * 6), stat |= strreplace(rpath, "%hb", t);
    snprintf(t, sizeof(t), "%02d", ((int)ep[3] / 12) * 12), stat |= strreplace(rpath, "%hc", t);
    snprintf(t, sizeof(t), "%04.0f", ep[0]), stat |= strreplace(rpath, "%Y", t);
    snprintf(t, sizeof(t), "%02.0f", fmod(ep[0], 100.0)), stat |= strreplace(rpath, "%y", t);
    snprintf(t, sizeof(t), "%02.0f", ep[1]), stat |= strreplace(rpath, "%m", t);
    snprintf(t, sizeof(t), "%02.0f", ep[2]), stat |= strreplace(rpath, "%d", t);
    snprintf(t, sizeof(t), "%02.0f", ep[3]), stat |= strreplace(rpath, "%h", t);
    snprintf(t, sizeof(t), "%02.0f", ep[4]), stat |= strreplace(rpath, "%M", t);
    snprintf(t, sizeof(t), "%02.0f", floor(ep[5])), stat |= strreplace(rpath, "%S", t);
    snprintf(t, sizeof(t), "%03d", doy), stat |= strreplace(rpath, "%n", t);
    snprintf(t, sizeof(t), "%04d", week), stat |= strreplace(rpath, "%W", t);
    // Day within the GPS week, counted from 0: a tow of 200000 s gives 2.
    snprintf(t, sizeof(t), "%d", (int)floor(tow / 86400.0)), stat |= strreplace(rpath, "%D", t);
    // The hour as a letter: 0 gives 'a' and 23 gives 'x'.
    snprintf(t, sizeof(t), "%c", 'a' + (int)ep[3]), stat |= strreplace(rpath, "%H", t);
    // Minute rounded down to the quarter hour: 47 gives "45".
    snprintf(t, sizeof(t), "%02d", ((int)ep[4] / 15) * 15), stat |= strreplace(rpath, "%t", t);
    return stat;
}

int reppaths(const char *, char *[], int, epochtime_t, epochtime_t, const char *, const char *)
{
    return 0;
}

// Directories that match the pattern are skipped. When nothing is left, the pattern itself becomes
// the single path, so the caller still tries to open it. Each paths entry must hold
// PATHPROC_MAXLEN bytes.
int expath(const char *path, char *paths[], int nmax)
{
    glob_t g;
    int n = 0;
    if (glob(path, 0, NULL, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc && n < nmax; i++) {
            struct stat st;
            if (stat(g.gl_pathv[i], &st) == 0 && S_ISDIR(st.st_mode)) continue;
            snprintf(paths[n++], PATHPROC_MAXLEN, "%s", g.gl_pathv[i]);
        }
    }
    globfree(&g);
    if (n == 0 && nmax > 0) snprintf(paths[n++], PATHPROC_MAXLEN, "%s", path);
    return n;
}

int mkdirpath(const char *dir)
{
    char buf[PATHPROC_MAXLEN];
    snprintf(buf, sizeof(buf), "%s", dir);
    // Each ancestor is created in turn by cutting the string at each '/', and their errors are
    // ignored. The search starts after the first byte so that a leading '/' does not produce an
    // empty name.
    for (char *p = strchr(buf + 1, '/'); p; p = strchr(p + 1, '/')) {
        *p = '\0';
        mkdir(buf, 0777);
        *p = '/';
    }
    // Only a failure of the full path that is not EEXIST gives -1.
    if (*buf && mkdir(buf, 0777) != 0 && errno != EEXIST) return -1;
    return 0;
}

void createdir(const char *path)
{
    char buf[PATHPROC_MAXLEN];
    snprintf(buf, sizeof(buf), "%s", path);
    // A path with no '/' lies in the current directory, so there is nothing to create.
    char *p = strrchr(buf, '/');
    if (!p) return;
    *p = '\0';
    mkdirpath(buf);
}

int execcmd(const char *const *argv)
{
    return execcmdio(argv, NULL);
}

// io->in becomes standard input and io->out becomes standard output (created or truncated);
// argv[0] is looked up in PATH. Returns the child's exit status, or -1 when the spawn or the wait
// fails or the child did not exit normally.
int execcmdio(const char *const *argv, const execio_t *io)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (io && io->in) posix_spawn_file_actions_addopen(&fa, 0, io->in, O_RDONLY, 0);
    if (io && io->out)
        posix_spawn_file_actions_addopen(&fa, 1, io->out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, NULL, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Returns 0 when the name has no handled suffix, 1 with uncfile set, or -1 on failure, removing
// what was written. Example: "/d/site0010.21d.gz" is gunzipped to site0010.21d in the temporary
// directory, then converted to site0010.21o there.
int rtk_uncompress_msg(const char *file, char *uncfile, char *msg, int msgsize)
{
    const char *dot = strrchr(file, '.');
    if (!dot) return 0;
    char dir[] = "/tmp/marlite-uncXXXXXX";
    int gz = !strcmp(dot, ".gz") || !strcmp(dot, ".GZ") || !strcmp(dot, ".Z") || !strcmp(dot, ".z");
    char base[PATHPROC_MAXLEN];
    const char *slash = strrchr(file, '/');
    snprintf(base, sizeof(base), "%s", slash ? slash + 1 : file);
    if (gz) *strrchr(base, '.') = '\0';
    const char *ext = strrchr(base, '.');
    // A four-character extension ending in 'd' or 'D', such as ".21d", marks a compact observation
    // file.
    int crx = ext && strlen(ext) == 4 && (ext[3] == 'd' || ext[3] == 'D');
    if (!gz && !crx) return 0;
    if (!mkdtemp(dir)) return -1;
    char cur[PATHPROC_MAXLEN];
    snprintf(cur, sizeof(cur), "%s", file);
    if (gz) {
        snprintf(uncfile, PATHPROC_MAXLEN, "%s/%s", dir, base);
        gzFile in = gzopen(file, "rb");
        FILE *out = in ? fopen(uncfile, "wb") : NULL;
        if (!out) {
            if (in) gzclose(in);
            rmdir(dir);
            return -1;
        }
        char buf[65536];
        int n;
        while ((n = gzread(in, buf, sizeof(buf))) > 0) fwrite(buf, 1, (size_t)n, out);
        gzclose(in);
        fclose(out);
        if (n < 0) {
            remove(uncfile);
            rmdir(dir);
            return -1;
        }
        snprintf(cur, sizeof(cur), "%s", uncfile);
    }
    if (crx) {
        char out[PATHPROC_MAXLEN];
        snprintf(out, sizeof(out), "%s/%s", dir, base);
        char *e = strrchr(out, '.');
        e[3] = e[3] == 'd' ? 'o' : 'O';
        const char *argv[] = { "crx2rnx", NULL };
        execio_t io = { cur, out, NULL, NULL };
        int rc = execcmdio(argv, &io);
        // The intermediate gunzipped file is removed whether or not the conversion succeeded.
        if (gz) remove(cur);
        if (rc != 0) {
            if (msg) snprintf(msg, (size_t)msgsize, "crx2rnx: program failed or not found");
            remove(out);
            rmdir(dir);
            return -1;
        }
        snprintf(uncfile, PATHPROC_MAXLEN, "%s", out);
    }
    return 1;
}

int rtk_uncompress(const char *file, char *uncfile)
{
    return rtk_uncompress_msg(file, uncfile, NULL, 0);
}

void rtk_uncompress_remove(const char *uncfile)
{
    char dir[PATHPROC_MAXLEN];
    snprintf(dir, sizeof(dir), "%s", uncfile);
    char *p = strrchr(dir, '/');
    // Only paths under the prefix used with mkdtemp are deleted, so passing an input that was
    // never unpacked removes nothing.
    if (!p || strncmp(dir, "/tmp/marlite-unc", 16) != 0) return;
    remove(uncfile);
    *p = '\0';
    rmdir(dir);
}
