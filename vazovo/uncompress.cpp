/*
 * Compressed file handling: gzip (RFC 1952, and the .Z and single-member
 * .zip forms gzip reads), POSIX tar archives and Hatanaka compact RINEX
 * (crx2rnx of the RNXCMP tools). The programs run by argument vector with
 * their input and output files opened here; every file made goes to a
 * private folder (mkdtemp) so that no file of the user's is overwritten or
 * removed.
 */
#include "vazovo/uncompress.h"

#include "vazovo/pathproc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <unistd.h>

#define UNC_PREFIX "vazovo-unc-" /* name of the private folders */

static const char *temp_root(void)
{
    const char *dir = getenv("TMPDIR");
    return dir && *dir && strlen(dir) < 512 ? dir : "/tmp";
}

/* Start of the base name: after the last '/' (or '\'). */
static const char *base_name(const char *path)
{
    const char *p = strrchr(path, '/'), *q = strrchr(path, '\\');
    if (!p || (q && q > p)) p = q;
    return p ? p + 1 : path;
}

/* Extension of the base name from its last '.', or null. */
static const char *extension(const char *path)
{
    return strrchr(base_name(path), '.');
}

static int is_gzip_ext(const char *ext)
{
    static const char *const kExts[] = { ".z", ".Z", ".gz", ".GZ", ".zip", ".ZIP" };
    for (const char *e : kExts) {
        if (!strcmp(ext, e)) return 1;
    }
    return 0;
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

static void remove_tree(const char *dir)
{
    nftw(dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

static void set_msg(char *msg, int msgsize, const char *prog, int rc, int err)
{
    if (!msg || msgsize <= 0) return;
    if (rc == -1 && err == ENOENT) {
        snprintf(msg, (size_t)msgsize, "%s: program not found", prog);
    } else if (rc == -1) {
        snprintf(msg, (size_t)msgsize, "%s: not run (%s)", prog, strerror(err));
    } else {
        snprintf(msg, (size_t)msgsize, "%s: failed (exit code %d)", prog, rc);
    }
}

/* Appends ": " and the last non-empty line of the program's diagnostics. */
static void append_diag(char *msg, int msgsize, const char *errfile)
{
    char line[256], last[256] = "";
    FILE *fp = fopen(errfile, "r");
    if (!fp) return;
    while (fgets(line, sizeof(line), fp)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (*line) snprintf(last, sizeof(last), "%s", line);
    }
    fclose(fp);
    size_t n = strlen(msg);
    if (*last && n + 3 < (size_t)msgsize) snprintf(msg + n, (size_t)msgsize - n, ": %s", last);
}

/* Runs one stage program with its diagnostics in the private folder; 0 on
 * success, else the message is set. */
static int run_stage(const char *const *argv, execio_t io, const char *tmpdir, char *msg,
                     int msgsize)
{
    char errfile[PATHPROC_MAXLEN];
    snprintf(errfile, sizeof(errfile), "%s/.stage.err", tmpdir);
    io.err = errfile;
    int rc = execcmdio(argv, &io);
    int err = errno;
    if (rc != 0) {
        set_msg(msg, msgsize, argv[0], rc, err);
        if (msg && rc != -1) append_diag(msg, msgsize, errfile);
    }
    remove(errfile);
    return rc == 0 ? 0 : -1;
}

/* dir + '/' + name, cut to the buffer; 0 when it did not fit. */
static int join_path(char *out, const char *dir, const char *name)
{
    int n = snprintf(out, PATHPROC_MAXLEN, "%s/%s", dir, name);
    return n > 0 && n < PATHPROC_MAXLEN;
}

int rtk_uncompress_msg(const char *file, char *uncfile, char *msg, int msgsize)
{
    char work[PATHPROC_MAXLEN], out[PATHPROC_MAXLEN], tmpdir[PATHPROC_MAXLEN] = "";
    int status = 0;

    dbgprint(3, "rtk_uncompress: file=%s", file);
    if (msg && msgsize > 0) msg[0] = '\0';
    if (uncfile) uncfile[0] = '\0';
    if (!file || !uncfile || strlen(file) >= sizeof(work)) return 0;
    snprintf(work, sizeof(work), "%s", file);

    const char *ext = extension(work);
    if (!ext) return 0;

    /* the private folder is made only when a stage has to run */
    auto make_tmpdir = [&]() {
        if (*tmpdir) return 1;
        snprintf(tmpdir, sizeof(tmpdir), "%s/" UNC_PREFIX "XXXXXX", temp_root());
        if (mkdtemp(tmpdir)) return 1;
        set_msg(msg, msgsize, "mkdtemp", -1, errno);
        tmpdir[0] = '\0';
        return 0;
    };
    auto fail = [&]() {
        if (*tmpdir) remove_tree(tmpdir);
        return -1;
    };

    if (is_gzip_ext(ext)) {
        if (!make_tmpdir()) return -1;
        char name[PATHPROC_MAXLEN];
        snprintf(name, sizeof(name), "%s", base_name(work));
        *strrchr(name, '.') = '\0';
        if (!*name || !join_path(out, tmpdir, name)) return fail();
        const char *argv[] = { "gzip", "-f", "-d", "-c", work, NULL };
        execio_t io = { NULL, out, NULL, NULL };
        if (run_stage(argv, io, tmpdir, msg, msgsize)) return fail();
        snprintf(work, sizeof(work), "%s", out);
        status = 1;
    }
    ext = extension(work);

    if (ext && !strcmp(ext, ".tar")) {
        char extdir[PATHPROC_MAXLEN], name[PATHPROC_MAXLEN];
        if (!make_tmpdir()) return -1;
        /* a fresh folder of its own: archive member names cannot meet the
         * files of the earlier stage */
        if (!join_path(extdir, tmpdir, "tar-XXXXXX") || !mkdtemp(extdir)) return fail();
        snprintf(name, sizeof(name), "%s", base_name(work));
        name[strlen(name) - 4] = '\0';
        if (!join_path(out, extdir, name)) return fail();
        const char *argv[] = { "tar", "-x", "-f", work, "-C", extdir, NULL };
        execio_t io = { NULL, NULL, NULL, NULL };
        if (run_stage(argv, io, tmpdir, msg, msgsize)) return fail();
        if (status) remove(work);
        snprintf(work, sizeof(work), "%s", out);
        status = 1;
    } else if (ext && strlen(ext) >= 4 && (ext[3] == 'd' || ext[3] == 'D')) {
        char name[PATHPROC_MAXLEN];
        if (!make_tmpdir()) return -1;
        snprintf(name, sizeof(name), "%s", base_name(work));
        char *e = strrchr(name, '.');
        e[3] = e[3] == 'd' ? 'o' : 'O';
        if (!join_path(out, tmpdir, name)) return fail();
        const char *argv[] = { "crx2rnx", NULL };
        execio_t io = { work, out, NULL, NULL };
        if (run_stage(argv, io, tmpdir, msg, msgsize)) return fail();
        if (status) remove(work);
        snprintf(work, sizeof(work), "%s", out);
        status = 1;
    }
    if (status) snprintf(uncfile, PATHPROC_MAXLEN, "%s", work);
    return status;
}

int rtk_uncompress(const char *file, char *uncfile)
{
    return rtk_uncompress_msg(file, uncfile, NULL, 0);
}

void rtk_uncompress_remove(const char *uncfile)
{
    char root[PATHPROC_MAXLEN];

    if (!uncfile) return;
    int n = snprintf(root, sizeof(root), "%s/" UNC_PREFIX, temp_root());
    if (n <= 0 || n >= (int)sizeof(root) || strncmp(uncfile, root, (size_t)n) != 0) return;

    /* the private folder is the path component that begins with the prefix */
    const char *end = strchr(uncfile + n, '/');
    if (!end || end == uncfile + n || strstr(uncfile, "/../")) return;
    size_t len = (size_t)(end - uncfile);
    if (len >= sizeof(root)) return;
    memcpy(root, uncfile, len);
    root[len] = '\0';
    remove_tree(root);
}
