/*
 * File stream: logging with optional time tags and interval swaps, and
 * replay paced by the tags or started at a time of week. Tag file layout
 * (little-endian): a 60-byte text "TIMETAG VAZOVO <version>" padded with NUL,
 * the writer's open tick (4 bytes), the start time (8-byte whole seconds and
 * an 8-byte double fraction, GPS time), then one 12-byte record per write:
 * milliseconds since the open (4 bytes) and the data file's size after the
 * write (8 bytes). Positions are 64-bit throughout.
 */
#include "vazovo/strfile.h"

#include "vazovo/pathproc.h"
#include "vazovo/str_internal.h"
#include "vazovo/strsearch.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

/* Replay tick of the leading file, read by the files that follow it. */
static std::atomic<uint32> lead_tick(0);

static void put_le(uint8 *p, uint64 v, int n)
{
    for (int i = 0; i < n; i++) p[i] = (uint8)(v >> (8 * i));
}

static uint64 get_le(const uint8 *p, int n)
{
    uint64 v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

static epochtime_t gpsnow(void)
{
    return etimeutc2gps(etimenow());
}

/* Makes the library clock read t (GPS time) now: replay time becomes the
 * program's time. */
static void setclock(epochtime_t t)
{
    etimesetnow(etimegps2utc(t));
}

/* The options after each "::" of a path; 0 for an option it refuses. */
static int parse_options(const char *path, streamfile_t *file, int *date, char *msg)
{
    for (const char *p = strstr(path, "::"); p; p = strstr(p + 2, "::")) {
        const char *q = p + 2;
        switch (*q) {
        case 'T': file->timetag = 1; break;
        case '+': sscanf(q, "+%lf", &file->start); break;
        case 'x': sscanf(q, "x%lf", &file->speed); break;
        case 'S': sscanf(q, "S=%lf", &file->swapintv); break;
        case 't': sscanf(q, "t=%d", date); break;
        case 'P':
            if (sscanf(q, "P=%d", &file->pos_size) < 1 ||
                (file->pos_size != 4 && file->pos_size != 8)) {
                strmsg(msg, "tag position width error: %.16s", q);
                return 0;
            }
            break;
        default: break;
        }
    }
    if (file->start <= 0.0) file->start = 0.0;
    if (file->swapintv <= 0.0) file->swapintv = 0.0;
    return 1;
}

streamfile_t *openfile(const char *path, int mode, char *msg)
{
    int date = 0;

    dbgprint(3, "openfile: path=%s mode=%d", path ? path : "", mode);
    if (!(mode & (STREAM_MODE_READ | STREAM_MODE_WRITE))) return NULL;

    streamfile_t *file = (streamfile_t *)calloc(1, sizeof(streamfile_t));
    if (!file) return NULL;
    file->mode = mode;
    file->pos_size = 8;
    if (!parse_options(path ? path : "", file, &date, msg)) {
        free(file);
        return NULL;
    }
    strcopy(file->path, sizeof(file->path), path);
    char *cut = strstr(file->path, "::");
    if (cut) *cut = '\0';
    if (date > 0) {
        double ep[6] = {
            (double)(date / 10000), (double)(date % 10000 / 100), (double)(date % 100), 0, 0, 0
        };
        file->time = caltoetime(ep);
    }
    if (!openfile_(file, gpsnow(), msg)) {
        free(file);
        return NULL;
    }
    return file;
}

static int write_tag_header(streamfile_t *file)
{
    uint8 head[TIMETAGSTART];
    memset(head, 0, sizeof(head));
    snprintf((char *)head, TIMETAGHEAD, "TIMETAG VAZOVO %s", TIMETAGVER);
    put_le(head + 60, file->tick_f, 4);
    put_le(head + 64, (uint64)file->time.time, 8);
    memcpy(head + 72, &file->time.sec, 8); /* IEEE 754 double, little-endian hosts */
    int ok = fwrite(head, 1, sizeof(head), file->fp_tag) == sizeof(head);
    fflush(file->fp_tag);
    return ok;
}

static void read_tag_header(streamfile_t *file)
{
    uint8 head[TIMETAGSTART];
    if (fread(head, 1, sizeof(head), file->fp_tag) == sizeof(head)) {
        file->tick_f = (uint32)get_le(head + 60, 4);
        file->time.time = (int64)get_le(head + 64, 8);
        memcpy(&file->time.sec, head + 72, 8);
        file->wtime = file->time;
    } else {
        file->tick_f = 0;
    }
    setclock(file->time);
}

int openfile_(streamfile_t *file, epochtime_t time, char *msg)
{
    char tagpath[STREAM_PATHLEN + 4];
    int rd = file->mode & STREAM_MODE_READ;

    dbgprint(3, "openfile_: path=%s", file->path);
    if (file->time.time == 0) file->time = time;
    file->tick = file->tick_f = strtick();
    file->tag_pos = file->next_pos = 0;
    file->tag_tick = 0;
    file->tag_next = file->tag_end = 0;

    if (!*file->path) {
        file->fp = rd ? stdin : stdout;
        return 1;
    }
    pathsubst(file->path, file->openpath, time, "", "");
    if (!rd) createdir(file->openpath);
    file->fp = fopen(file->openpath, rd ? "rb" : "wb");
    if (!file->fp) {
        strmsg(msg, "file open error: %s", file->openpath);
        return 0;
    }
    /* the program's clock reads the file's start time from here on */
    setclock(file->time);

    snprintf(tagpath, sizeof(tagpath), "%s.tag", file->openpath);
    if (file->timetag) {
        file->fp_tag = fopen(tagpath, rd ? "rb" : "wb");
        if (!file->fp_tag) {
            strmsg(msg, "tag open error: %s", tagpath);
            fclose(file->fp);
            file->fp = NULL;
            return 0;
        }
        if (rd) {
            read_tag_header(file);
        } else if (!write_tag_header(file)) {
            strmsg(msg, "tag open error: %s", tagpath);
            fclose(file->fp_tag);
            fclose(file->fp);
            file->fp = file->fp_tag = NULL;
            return 0;
        }
    } else if (file->mode & STREAM_MODE_WRITE) {
        /* a tag file of an earlier log of this name no longer fits the data */
        remove(tagpath);
    }
    return 1;
}

static void close_fp(FILE **fp)
{
    if (*fp && *fp != stdin && *fp != stdout) fclose(*fp);
    *fp = NULL;
}

void closefile_(streamfile_t *file)
{
    close_fp(&file->fp);
    close_fp(&file->fp_tag);
    close_fp(&file->fp_tmp);
    close_fp(&file->fp_tag_tmp);
}

void closefile(streamfile_t *file)
{
    dbgprint(3, "closefile:");
    if (!file) return;
    closefile_(file);
    free(file);
}

void swapfile(streamfile_t *file, epochtime_t time, char *msg)
{
    char openpath[STREAM_PATHLEN];

    dbgprint(3, "swapfile:");
    if (file->fp_tmp || file->fp_tag_tmp) return;
    pathsubst(file->path, openpath, time, "", "");
    if (!strcmp(openpath, file->openpath)) {
        dbgprint(2, "swapfile: no need to swap %s", openpath);
        return;
    }
    file->fp_tmp = file->fp;
    file->fp_tag_tmp = file->fp_tag;
    file->tick_tmp = file->tick;
    file->fp = file->fp_tag = NULL;
    /* the new file's tag header holds its own start: its records count from
     * the moment it opens */
    file->time = gpsnow();
    openfile_(file, time, msg);
}

void swapclose(streamfile_t *file)
{
    dbgprint(3, "swapclose:");
    close_fp(&file->fp_tmp);
    close_fp(&file->fp_tag_tmp);
}

static void write_tag(FILE *fp, uint32 tick, int64 pos)
{
    uint8 rec[12];
    put_le(rec, tick, 4);
    put_le(rec + 4, (uint64)pos, 8);
    fwrite(rec, 1, sizeof(rec), fp);
    fflush(fp);
}

int writefile(streamfile_t *file, const uint8 *buff, int n, char *msg)
{
    if (!file) return 0;
    epochtime_t now = gpsnow();

    if (file->swapintv > 0.0 && file->wtime.time != 0) {
        double intv = file->swapintv * 3600.0, margin = stropt(STROPT_SWAPMARGIN);
        int week1, week2;
        double t1 = etimetogpsweek(file->wtime, &week1);
        double t2 = etimetogpsweek(now, &week2) + 604800.0 * (week2 - week1);
        /* a new file opens margin s before each boundary, the old one closes
         * margin s after it */
        if (floor((t1 + margin) / intv) < floor((t2 + margin) / intv)) {
            swapfile(file, etimeadd(now, margin), msg);
        }
        if (floor((t1 - margin) / intv) < floor((t2 - margin) / intv)) {
            swapclose(file);
        }
    }
    if (!file->fp) return 0;
    /* the tick after a swap: a new file's ticks never start below its open */
    uint32 tick = strtick();

    int ns = (int)fwrite(buff, 1, (size_t)n, file->fp);
    int64 pos = ftello(file->fp);
    fflush(file->fp);
    file->wtime = now;

    int64 pos_tmp = 0;
    if (file->fp_tmp) {
        fwrite(buff, 1, (size_t)n, file->fp_tmp);
        pos_tmp = ftello(file->fp_tmp);
        fflush(file->fp_tmp);
    }
    if (file->fp_tag) write_tag(file->fp_tag, tick - file->tick, pos);
    if (file->fp_tag_tmp) write_tag(file->fp_tag_tmp, tick - file->tick_tmp, pos_tmp);
    return ns;
}

int readfile(streamfile_t *file, uint8 *buff, int n, char *msg)
{
    if (!file || !file->fp || file->fp == stdin || n <= 0) return 0;

    int64 limit = n;
    if (file->fp_tag) {
        uint32 T;
        if (file->repmode) {
            T = lead_tick + (uint32)file->offset;
        } else {
            T = (uint32)(strtickdiff(strtick(), file->tick) * file->speed + file->start * 1000.0);
            lead_tick = T;
        }
        /* a record releases the data written up to it once its tick is due */
        while (!file->tag_end) {
            if (!file->tag_next) {
                uint8 rec[12];
                size_t psz = (size_t)file->pos_size;
                if (fread(rec, 1, 4 + psz, file->fp_tag) < 4 + psz) {
                    /* the tags ran out: the rest of the data file goes free */
                    file->tag_end = 1;
                    file->tag_tick = 0xFFFFFFFFu;
                    int64 cur = ftello(file->fp);
                    fseeko(file->fp, 0, SEEK_END);
                    file->tag_pos = ftello(file->fp);
                    fseeko(file->fp, cur, SEEK_SET);
                    break;
                }
                file->tag_tick = (uint32)get_le(rec, 4);
                file->next_pos = (int64)get_le(rec + 4, (int)psz);
                file->tag_next = 1;
            }
            if (file->tag_tick > T) break;
            file->tag_pos = file->next_pos;
            file->tag_next = 0;
        }
        strmsg(msg, "T%+.1fs", T * 0.001);
        file->wtime = etimeadd(file->time, T * 0.001);
        setclock(etimeadd(file->time, (int32)file->tag_tick * 0.001));
        limit = file->tag_pos - ftello(file->fp);
        if (limit > n) limit = n;
    } else if (file->start > 0.0 && !file->searched) {
        filestartsearch(file->fp, file->start, file->time);
        file->tag_pos = ftello(file->fp);
        file->searched = 1;
    }
    int nr = 0;
    if (limit > 0) {
        nr = (int)fread(buff, 1, (size_t)limit, file->fp);
        if (!file->fp_tag) file->tag_pos = ftello(file->fp);
    }
    struct stat st;
    if (feof(file->fp) || (fstat(fileno(file->fp), &st) == 0 && ftello(file->fp) >= st.st_size)) {
        strmsg(msg, "end");
    }
    return nr;
}

int filestate(streamfile_t *file)
{
    return file ? 2 : 0;
}

int filestatex(streamfile_t *file, char *msg)
{
    int state = filestate(file);
    if (!msg) return state;
    size_t len = 0;
    char t1[40], t2[40];
    msg[0] = '\0';
    strappendf(msg, STRSTATXLEN, &len, "file:\n  state   = %d\n", state);
    if (!file) return state;
    etimetostr(file->time, t1, 3);
    etimetostr(file->wtime, t2, 3);
    strappendf(msg, STRSTATXLEN, &len,
               "  path    = %s\n  openpath= %s\n  mode    = %d\n  timetag = %d\n"
               "  repmode = %d\n  offsete = %d\n  time    = %s\n  wtime   = %s\n"
               "  tick    = %u\n  tick_f  = %u\n  start   = %.3f\n  speed   = %.3f\n"
               "  swapintv= %.3f\n",
               file->path, file->openpath, file->mode, file->timetag, file->repmode, file->offset,
               t1, t2, file->tick, file->tick_f, file->start, file->speed, file->swapintv);
    return state;
}

void linkreplay(streamfile_t *lead, streamfile_t *follow)
{
    if (!lead || !follow || !lead->fp_tag || !follow->fp_tag) return;
    lead->repmode = 0;
    follow->repmode = 1;
    follow->offset = (int32)(lead->tick_f - follow->tick_f);
}

int filereplaystart(streamfile_t *file, epochtime_t *t)
{
    if (!file || !(file->mode & STREAM_MODE_READ)) return 0;
    *t = etimeadd(file->time, file->start);
    return 1;
}
