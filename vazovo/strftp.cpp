/*
 * FTP and HTTP download stream. wget runs by argument vector: one try, a
 * 30 s network time-out, output to the local file, diagnostics to a ".err"
 * file beside it. FTP credentials go through a private wget start-up file
 * (mode 0600, in a private folder, removed after the run) and never appear on
 * a command line; a proxy is given in the child's environment. The local
 * name is the download folder plus the remote path's last component; names
 * that would leave the folder or carry control characters are refused.
 */
#include "vazovo/strftp.h"

#include "vazovo/pathproc.h"
#include "vazovo/str_internal.h"
#include "vazovo/uncompress.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Counts detached download threads still alive. readftp raises it before creating a thread and
// lowers it again if creation fails; the thread lowers it as its last step. A caller can therefore
// wait on ftprunning until every download has let go of its object.
static std::atomic<int> running_threads(0);

int ftprunning(void)
{
    return running_threads;
}

static epochtime_t gpsnow(void)
{
    return etimeutc2gps(etimenow());
}

// Cuts a local copy of path in place, in this order: the "::" option tail, then the last '@'
// (credentials before it, host after it), then the first '/' after the host (the remote file).
// Example: "u:p@h:21/d/f.gz::T=0,60" gives user "u", passwd "p", addr "h:21", file "d/f.gz" and
// topts 0,60,0,0. Because the last '@' is used, a password may contain '@', but a user cannot
// contain ':'. Null outputs are skipped.
void decodeftpath(const char *path, char *addr, char *file, char *user, char *passwd, int *topts)
{
    char buff[STREAM_PATHLEN];

    dbgprint(4, "decodeftpath:");
    if (user) user[0] = '\0';
    if (passwd) passwd[0] = '\0';
    if (file) file[0] = '\0';
    if (topts) {
        topts[0] = 0;
        topts[1] = 3600;
        topts[2] = 0;
        topts[3] = 0;
    }
    strcopy(buff, sizeof(buff), path);

    char *p = strstr(buff, "::");
    if (p) {
        *p = '\0';
        // sscanf stops at the first value it cannot read, so schedule fields left out keep the
        // defaults set above.
        if (p[2] == 'T' && topts) {
            sscanf(p + 2, "T=%d,%d,%d,%d", topts, topts + 1, topts + 2, topts + 3);
        }
    }
    char *host = buff;
    if ((p = strrchr(buff, '@'))) {
        *p = '\0';
        host = p + 1;
        char *q = strchr(buff, ':');
        if (q) {
            *q = '\0';
            if (passwd) strcopy(passwd, STRFIELDLEN, q + 1);
        }
        if (user) strcopy(user, STRFIELDLEN, buff);
    }
    if ((p = strchr(host, '/'))) {
        *p = '\0';
        if (file) strcopy(file, STREAM_PATHLEN, p + 1);
    }
    if (addr) strcopy(addr, STREAM_PATHLEN, host);
}

epochtime_t nextdltime(const int *topts, int success)
{
    int week;
    double tow = etimetogpsweek(gpsnow(), &week);
    double tint;

    dbgprint(4, "nextdltime: success=%d", success);
    // The retry interval is used only after a failure and only when it is above zero. Otherwise
    // the regular interval applies, and a regular interval of zero or less means 3600 s.
    if (success || topts[3] <= 0) {
        tint = topts[1] <= 0 ? 3600.0 : topts[1];
    } else {
        tint = topts[3];
    }
    // Picks the first boundary strictly after now, shifted by the phase. Example: tow 7300, phase
    // 0, tint 3600 gives floor(2.03)+1 = 3, so 10800. With phase 600 it gives floor(1.86)+1 = 2,
    // so 7800. A tow lying exactly on a boundary still moves on to the next one.
    tow = (floor((tow - topts[2]) / tint) + 1.0) * tint + topts[2];
    return gpsweektoetime(week, tow);
}

filedownload_t *openftp(const char *path, int proto, char *msg)
{
    dbgprint(3, "openftp: proto=%d", proto);
    // The object starts with one reference, held by the stream. The first download falls due 10 s
    // after opening.
    filedownload_t *ftp = new (std::nothrow) filedownload_t();
    if (!ftp) return NULL;
    ftp->state = 0;
    ftp->proto = proto;
    ftp->error = 0;
    ftp->refs = 1;
    decodeftpath(path, ftp->addr, ftp->file, ftp->user, ftp->passwd, ftp->topts);
    ftp->tnext = etimeadd(gpsnow(), 10.0);
    if (msg) msg[0] = '\0';
    return ftp;
}

static void release(filedownload_t *ftp)
{
    // refs is atomic, so whichever holder drops it to zero deletes the object. This is either
    // closeftp or the thread, whichever comes last.
    if (--ftp->refs == 0) delete ftp;
}

void closeftp(filedownload_t *ftp)
{
    dbgprint(3, "closeftp:");
    if (ftp) release(ftp);
}

static const char *const kCompExts[] = { ".z", ".gz", ".zip", ".Z", ".GZ", ".ZIP" };

// Flags bytes below 0x20 and DEL. It is applied to the local name and to the credentials, because
// a newline in a credential would begin a new setting in the wget start-up file.
static int has_control(const char *s)
{
    for (; *s; s++) {
        if ((unsigned char)*s < 0x20 || *s == 0x7F) return 1;
    }
    return 0;
}

/* The local file for a remote path: folder + '/' + its last component. 0
 * for a name that is empty, "." or "..", or carries control characters. */
static int local_name(const char *dir, const char *remote, char *local)
{
    const char *name = strrchr(remote, '/');
    name = name ? name + 1 : remote;
    // Empty, "." and ".." are refused so that the local path can never name the folder itself or
    // its parent. Only the last component is kept, so the name cannot contain a '/' either. A
    // result cut short by snprintf also returns 0.
    if (!*name || !strcmp(name, ".") || !strcmp(name, "..") || has_control(name)) return 0;
    int n = snprintf(local, STREAM_PATHLEN, "%s/%s", dir, name);
    return n > 0 && n < STREAM_PATHLEN;
}

/* Moves a file, copying it when the two places lie on different file
 * systems: 0, or -1 (the source stays). */
static int move_file(const char *from, const char *to)
{
    // rename fails with EXDEV when the two paths lie on different file systems; any other failure
    // is returned as it is. The source is removed only after the copy has been written and closed
    // without error. A partial target is deleted.
    if (rename(from, to) == 0) return 0;
    if (errno != EXDEV) return -1;
    FILE *in = fopen(from, "rb"), *out = in ? fopen(to, "wb") : NULL;
    int ok = in && out;
    char buf[65536];
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof(buf), in)) > 0) ok = fwrite(buf, 1, n, out) == n;
    if (in) fclose(in);
    if (out && fclose(out) != 0) ok = 0;
    if (!ok) {
        remove(to);
        return -1;
    }
    remove(from);
    return 0;
}

/* Writes the FTP credentials into a private wget start-up file: 1, or 0. */
static int write_credentials(const char *cfg, const filedownload_t *ftp)
{
    // O_EXCL makes the open fail when anything already exists at the path, so an existing file is
    // never written through. Mode 0600 keeps the file readable only by its owner.
    int fd = open(cfg, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    FILE *fp = fdopen(fd, "w");
    if (!fp) {
        close(fd);
        return 0;
    }
    int ok = fprintf(fp, "ftp_user = %s\nftp_password = %s\n", ftp->user, ftp->passwd) > 0;
    return fclose(fp) == 0 && ok;
}

/* Runs wget for the download: its exit code, or an FTP_ERR* code. */
static int run_wget(filedownload_t *ftp, const char *remote, const char *local, const char *errfile)
{
    char url[2 * STREAM_PATHLEN + 16], env[STRFIELDLEN + 32], cfgdir[PATHPROC_MAXLEN] = "";
    char cfg[PATHPROC_MAXLEN + 16], cfgopt[PATHPROC_MAXLEN + 32], timeout[16];
    const char *argv[16];
    int n = 0;

    // The argument vector holds at most 12 entries plus NULL, within the 16 slots. For FTP,
    // --glob=off makes wget take wildcard characters in the remote name literally.
    snprintf(url, sizeof(url), "%s://%s/%s", ftp->proto ? "http" : "ftp", ftp->addr, remote);
    snprintf(timeout, sizeof(timeout), "%d", FTP_TIMEOUT);
    argv[n++] = "wget";
    if (!ftp->proto) {
        if (*ftp->user || *ftp->passwd) {
            /* a start-up file instead of the command line: other users of the
             * machine can read command lines */
            if (has_control(ftp->user) || has_control(ftp->passwd)) return FTP_ERRCONFIG;
            const char *tmp = getenv("TMPDIR");
            // TMPDIR is used only when it is non-empty and shorter than 512 characters; otherwise
            // /tmp is used. mkdtemp replaces the XXXXXX and creates a folder that only the owner
            // can use.
            snprintf(cfgdir, sizeof(cfgdir), "%s/vazovo-wget-XXXXXX",
                     tmp && *tmp && strlen(tmp) < 512 ? tmp : "/tmp");
            if (!mkdtemp(cfgdir)) return FTP_ERRCONFIG;
            snprintf(cfg, sizeof(cfg), "%s/wgetrc", cfgdir);
            if (!write_credentials(cfg, ftp)) {
                remove(cfg);
                rmdir(cfgdir);
                return FTP_ERRCONFIG;
            }
            snprintf(cfgopt, sizeof(cfgopt), "--config=%s", cfg);
            argv[n++] = cfgopt;
        }
        argv[n++] = "--glob=off";
        argv[n++] = "--passive-ftp";
    }
    if (*ftp->proxy) {
        // The proxy is given as ftp_proxy or http_proxy in the child's environment, with
        // --proxy=on. env is handed over only in that case.
        snprintf(env, sizeof(env), "%s_proxy=http://%s", ftp->proto ? "http" : "ftp", ftp->proxy);
        argv[n++] = "--proxy=on";
    }
    argv[n++] = "-t";
    argv[n++] = "1";
    argv[n++] = "-T";
    argv[n++] = timeout;
    argv[n++] = "-O";
    argv[n++] = local;
    argv[n++] = url;
    argv[n] = NULL;

    const char *envs[] = { env, NULL };
    execio_t io = { NULL, NULL, errfile, *ftp->proxy ? envs : NULL };
    int rc = execcmdio(argv, &io);
    // cfgdir is non-empty only once mkdtemp has succeeded. The start-up file and its folder are
    // then removed whatever wget returned.
    if (*cfgdir) {
        remove(cfg);
        rmdir(cfgdir);
    }
    return rc;
}

// Runs in the download thread. Every path through it ends with state 2 and ftp->local set, or with
// state 3 and ftp->error set.
static void download(filedownload_t *ftp)
{
    char remote[PATHPROC_MAXLEN], local[STREAM_PATHLEN], errfile[STREAM_PATHLEN + 8];
    char plain[STREAM_PATHLEN], unc[PATHPROC_MAXLEN];

    if (!*ftp->dir) {
        ftp->error = FTP_ERRNODIR;
        ftp->state = 3;
        return;
    }
    // Time keywords are filled in for now plus the time-offset option; for example, an offset of
    // -3600 names the file of the previous hour.
    epochtime_t time = etimeadd(gpsnow(), ftp->topts[0]);
    pathsubst(ftp->file, remote, time, "", "");
    if (!local_name(ftp->dir, remote, local)) {
        ftp->error = FTP_ERRNAME;
        ftp->state = 3;
        return;
    }
    snprintf(errfile, sizeof(errfile), "%s.err", local);

    // plain is the name without its compression extension, for example "/d/f.gz" becomes "/d/f".
    // For an uncompressed name, plain equals local.
    strcopy(plain, sizeof(plain), local);
    const char *ext = strrchr(plain, '.');
    int compressed = 0;
    for (const char *e : kCompExts) {
        if (ext && !strcmp(ext, e) && ext != plain) compressed = 1;
    }
    if (compressed) plain[ext - plain] = '\0';

    struct stat st;
    // The unpacked name is checked, so a file that was fetched and unpacked earlier is delivered
    // without a new download.
    if (stat(plain, &st) == 0) {
        /* already here: nothing to fetch */
        strcopy(ftp->local, sizeof(ftp->local), plain);
        ftp->state = 2;
        return;
    }
    int rc = run_wget(ftp, remote, local, errfile);
    if (rc != 0) {
        // The partial output is deleted so that a later check cannot mistake it for a fetched
        // file. The .err file is kept with wget's diagnostics.
        remove(local);
        ftp->error = rc;
        ftp->state = 3;
        return;
    }
    remove(errfile);
    if (compressed) {
        // The unpacked temporary is moved to plain, and then the compressed download is removed.
        // The path delivered from here on is plain.
        if (rtk_uncompress(local, unc) != 1 || move_file(unc, plain) != 0) {
            rtk_uncompress_remove(unc);
            ftp->error = FTP_ERRUNCOMP;
            ftp->state = 3;
            return;
        }
        rtk_uncompress_remove(unc);
        remove(local);
        strcopy(local, sizeof(local), plain);
    }
    strcopy(ftp->local, sizeof(ftp->local), local);
    ftp->state = 2;
}

static void *ftpthread(void *arg)
{
    filedownload_t *ftp = (filedownload_t *)arg;
    download(ftp);
    // The reference is released before the count is lowered, so once ftprunning reads zero no
    // thread still touches the object.
    release(ftp);
    --running_threads;
    return NULL;
}

// Polled by the stream; it returns 0 until tnext. State 0 starts a thread, 1 keeps waiting, 3
// reports the error and reschedules with the retry interval, and 2 delivers the path and schedules
// the next regular download. The folder and proxy are copied at start, so the thread reads only
// its own copies.
int readftp(filedownload_t *ftp, uint8 *buff, int n, char *msg)
{
    const char *proto = ftp && ftp->proto ? "http" : "ftp";

    if (!ftp || etimediff(gpsnow(), ftp->tnext) < 0.0) return 0;

    int state = ftp->state;
    if (state <= 0) {
        strmsg(msg, "%s://%s", proto, ftp->addr);
        strcopy(ftp->dir, sizeof(ftp->dir), strgetdir());
        strcopy(ftp->proxy, sizeof(ftp->proxy), strgetproxy());
        ftp->state = 1;
        // The reference and the count are taken before pthread_create, because the thread may
        // finish and release before the call returns. Both are undone if creation fails.
        ftp->refs++;
        ++running_threads;
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        int err = pthread_create(&thread, &attr, ftpthread, ftp);
        pthread_attr_destroy(&attr);
        if (err) {
            ftp->refs--;
            --running_threads;
            ftp->state = 3;
            ftp->error = -1;
            strmsg(msg, "ftp thread error");
        }
        return 0;
    }
    if (state == 1) return 0;
    if (state == 3) {
        strmsg(msg, "%s error (%d)", proto, ftp->error);
        ftp->tnext = nextdltime(ftp->topts, 0);
        ftp->state = 0;
        return 0;
    }
    /* finished: the path and CR LF, kept within the caller's buffer */
    if (n < 3) return 0;
    int len = (int)strlen(ftp->local);
    // The path is cut so that it fits in n bytes together with CR LF. For example, with n 10 and a
    // 20-character path, the first 8 characters are sent, followed by CR LF. No terminating NUL is
    // written.
    if (len > n - 2) len = n - 2;
    memcpy(buff, ftp->local, (size_t)len);
    buff[len++] = '\r';
    buff[len++] = '\n';
    ftp->tnext = nextdltime(ftp->topts, 1);
    ftp->state = 0;
    if (msg) msg[0] = '\0';
    return len;
}

// Maps idle to 2, running or finished to 3, and failed to -1; a null object gives 0.
int ftpstate(filedownload_t *ftp)
{
    if (!ftp) return 0;
    switch ((int)ftp->state) {
    case 0: return 2;
    case 1:
    case 2: return 3;
    default: return -1;
    }
}

int ftpstatex(filedownload_t *ftp, char *)
{
    return ftpstate(ftp);
}
