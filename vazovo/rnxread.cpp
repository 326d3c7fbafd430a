/*
 * RINEX file reading (RINEX 2.11, 3.04, clock 3.04): the path is expanded,
 * each file is uncompressed when its name asks for it, its header read and
 * its body handed to the observation, navigation or clock decoder.
 */
#include "vazovo/rnxread.h"

#include "vazovo/pathproc.h"
#include "vazovo/rnx_internal.h"
#include "vazovo/rnxnav.h"
#include "vazovo/rnxobs.h"
#include "vazovo/uncompress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Allocates RNX_MAXFILES name buffers of PATHPROC_MAXLEN bytes each, every one starting as an
// empty string. If any allocation fails, everything obtained so far is freed and null is returned,
// so the caller holds nothing. Release the result with freenames.
char **allocnames(void)
{
    char **names = (char **)calloc(RNX_MAXFILES, sizeof(char *));
    if (!names) return NULL;
    for (int i = 0; i < RNX_MAXFILES; i++) {
        if (!(names[i] = (char *)malloc(PATHPROC_MAXLEN))) {
            for (int j = 0; j < i; j++) free(names[j]);
            free(names);
            return NULL;
        }
        names[i][0] = '\0';
    }
    return names;
}

void freenames(char **names)
{
    for (int i = 0; i < RNX_MAXFILES; i++) free(names[i]);
    free(names);
}

// qsort comparator. It orders epochs by time, treating times within 1e-9 s as equal. Equal times
// are then ordered by file number, so the earlier file comes first. Because of this order,
// combpclk lets a later file's clocks overwrite an earlier file's at the same epoch.
int cmpclock(const void *a, const void *b)
{
    const precclock_t *p = (const precclock_t *)a, *q = (const precclock_t *)b;
    double dt = etimediff(p->time, q->time);
    if (dt < -1e-9) return -1;
    if (dt > 1e-9) return 1;
    return p->index - q->index;
}

} // namespace

void clearstation(station_t *sta)
{
    sta->name[0] = sta->marker[0] = sta->antdes[0] = sta->antsno[0] = '\0';
    sta->rectype[0] = sta->recver[0] = sta->recsno[0] = '\0';
    sta->antsetup = sta->itrf = sta->deltype = 0;
    for (int i = 0; i < 3; i++) sta->pos[i] = sta->del[i] = 0.0;
    sta->hgt = 0.0;
}

int readrnxfp(FILE *fp, epochtime_t ts, epochtime_t te, double tint, const char *opt, int flag,
              int index, char *type, obs_t *obs, navdata_t *nav, station_t *sta)
{
    double ver;
    int sys, tsys = RNX_TSYS_GPS;
    rnxtypelist_t tobs[RNX_NSYS];

    memset(tobs, 0, sizeof(tobs));
    if (!readrnxh(fp, &ver, type, &sys, &tsys, tobs, nav, sta)) return 0;
    // Flag 0 turns away clock files and flag 1 accepts only clock files. In both cases the header
    // has already been read and *type is set.
    if ((flag == 0 && *type == 'C') || (flag == 1 && *type != 'C')) return 0;

    switch (*type) {
    case 'O': return readrnxobs(fp, ts, te, tint, opt, index, ver, &tsys, tobs, obs, sta);
    // A navigation file of type 'N' takes its system from the header; the other letters fix the
    // system. Both 'L' and 'E' are read as Galileo.
    case 'N': return readrnxnav(fp, opt, ver, sys, nav);
    case 'G': return readrnxnav(fp, opt, ver, SYS_GLO, nav);
    case 'H': return readrnxnav(fp, opt, ver, SYS_SBS, nav);
    case 'J': return readrnxnav(fp, opt, ver, SYS_QZS, nav);
    case 'L':
    case 'E': return readrnxnav(fp, opt, ver, SYS_GAL, nav);
    case 'C': return readrnxclkv(fp, opt, ver, index, nav);
    default: break;
    }
    dbgprint(2, "unsupported rinex type ver=%.2f type=%c\n", ver, *type);
    return 0;
}

int readrnxfile(const char *path, epochtime_t ts, epochtime_t te, double tint, const char *opt,
                int flag, int index, char *type, obs_t *obs, navdata_t *nav, station_t *sta)
{
    char tmpfile[PATHPROC_MAXLEN] = "";
    char msg[256] = "";

    // The station is emptied before each file. When several files are read, sta keeps only what
    // the last one supplied.
    if (sta) clearstation(sta);
    // A negative result is an error. A non-zero result means an uncompressed copy was written to
    // tmpfile and must be read and removed. Zero means the path is read as it is.
    int cstat = rtk_uncompress_msg(path, tmpfile, msg, (int)sizeof(msg));
    if (cstat < 0) {
        dbgprint(2, "rinex file uncompact error: %s (%s)\n", path, msg);
        return 0;
    }
    FILE *fp = fopen(cstat ? tmpfile : path, "r");
    if (!fp) {
        dbgprint(2, "rinex file open error: %s\n", cstat ? tmpfile : path);
        // The temporary copy is removed even when it cannot be opened.
        if (cstat) rtk_uncompress_remove(tmpfile);
        return 0;
    }
    int stat = readrnxfp(fp, ts, te, tint, opt, flag, index, type, obs, nav, sta);
    fclose(fp);
    if (cstat) rtk_uncompress_remove(tmpfile);
    return stat;
}

int readrnxt(const char *path, int rcv, epochtime_t ts, epochtime_t te, double tint,
             const char *opt, obs_t *obs, navdata_t *nav, station_t *sta)
{
    char type = ' ';
    int stat = 0;

    if (!path || !*path) {
        // Standard input is read with receiver number 1, whatever rcv is.
        return readrnxfp(stdin, ts, te, tint, opt, 0, 1, &type, obs, nav, sta);
    }
    char **names = allocnames();
    if (!names) return -1;
    int n = expath(path, names, RNX_MAXFILES), i;
    // Files returning 0 do not stop the loop; only a negative result (out of memory) does. stat
    // ends as the last file's result.
    for (i = 0; i < n && stat >= 0; i++) {
        stat = readrnxfile(names[i], ts, te, tint, opt, 0, rcv, &type, obs, nav, sta);
    }
    /* A station without a marker name takes the first four characters of
     * the name of the file it came from (not of a wild-card pattern). */
    if (type == 'O' && sta && !sta->name[0] && i > 0) {
        const char *file = names[i - 1];
        const char *p = strrchr(file, '/'), *q = strrchr(file, '\\');
        if (q > p) p = q;
        // Example: "data/abcd0010.21o" gives station name "abcd". The later of '/' and '\\' is
        // taken as the last separator.
        copyfield(sta->name, p ? p + 1 : file, 4);
    }
    freenames(names);
    return stat;
}

int readrnx(const char *path, int rcv, const char *opt, obs_t *obs, navdata_t *nav, station_t *sta)
{
    epochtime_t t0 = { 0, 0.0 };
    // Zero start and end times and a zero interval mean no time bounds and every epoch kept.
    return readrnxt(path, rcv, t0, t0, 0.0, opt, obs, nav, sta);
}

int combpclk(navdata_t *nav)
{
    if (nav->nc <= 0) return 0;
    // Sorting puts equal epochs next to each other, earlier files first. This lets one forward
    // pass merge them.
    qsort(nav->pclk, (size_t)nav->nc, sizeof(precclock_t), cmpclock);

    int n = 0;
    for (int i = 0; i < nav->nc; i++) {
        // n counts the kept epochs, and pclk[n-1] is the last one. A later entry at the same time
        // copies its non-zero clocks (and their std) into that epoch. Example: file 0 has
        // satellite 3 at T, file 1 has satellites 3 and 5 at T; one epoch remains, with both
        // clocks taken from file 1.
        if (n > 0 && fabs(etimediff(nav->pclk[i].time, nav->pclk[n - 1].time)) < 1e-9) {
            for (int k = 0; k < MAXSAT; k++) {
                if (nav->pclk[i].clk[k] == 0.0) continue;
                nav->pclk[n - 1].clk[k] = nav->pclk[i].clk[k];
                nav->pclk[n - 1].std[k] = nav->pclk[i].std[k];
            }
        } else if (n++ != i) {
            nav->pclk[n - 1] = nav->pclk[i];
        }
    }
    // Shrinks the array to the merged count (n is at least 1 here). If this fails, all clock data
    // is dropped and 0 is returned.
    precclock_t *p = (precclock_t *)realloc(nav->pclk, sizeof(precclock_t) * (size_t)n);
    if (!p) {
        free(nav->pclk);
        nav->pclk = NULL;
        nav->nc = nav->ncmax = 0;
        dbgprint(1, "combpclk malloc error nc=%d\n", n);
        return 0;
    }
    nav->pclk = p;
    nav->nc = nav->ncmax = n;
    return n;
}

int readrnxc(const char *path, navdata_t *nav)
{
    epochtime_t t0 = { 0, 0.0 };
    char type = ' ';
    int i, n;

    char **names = allocnames();
    if (!names) return 0;
    n = expath(path, names, RNX_MAXFILES);
    for (i = 0; i < n; i++) {
        // Each file's position in the expanded list is its clock file number, which cmpclock uses
        // to order equal epochs. The first file yielding nothing ends the loop and the result is
        // 0; epochs already read stay in nav unmerged.
        if (readrnxfile(names[i], t0, t0, 0.0, "", 1, i, &type, NULL, nav, NULL) <= 0) break;
    }
    freenames(names);
    if (i < n) return 0;
    return combpclk(nav);
}
