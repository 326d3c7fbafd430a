/*
 * Housekeeping of observation and navigation record sets: ordering and
 * de-duplication, epoch counting, time screening, release of the arrays, the
 * station position list and the navigation store file (comma-separated
 * broadcast ephemerides, IS-GPS-200 and GLONASS ICD parameter names).
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

/* ---- observations ---------------------------------------------------------- */

int sortobs_cmp(const void *a, const void *b)
{
    // Times within DTTOL_OBS of each other compare as equal, so records of one epoch fall through
    // to receiver and then satellite order; for example, a dt of 0.003 s goes on to the receiver
    // test.
    const satobs_t *p = (const satobs_t *)a, *q = (const satobs_t *)b;
    double dt = etimediff(p->time, q->time);
    if (fabs(dt) > DTTOL_OBS) return dt < 0.0 ? -1 : 1;
    if (p->rcv != q->rcv) return (int)p->rcv - (int)q->rcv;
    return (int)p->sat - (int)q->sat;
}

int sortobs(obs_t *obs)
{
    // An absent or empty set is left as it is and counts as 0 epochs.
    if (!obs || obs->count <= 0 || !obs->records) return 0;

    satobs_t *r = obs->records;
    qsort(r, (size_t)obs->count, sizeof(satobs_t), sortobs_cmp);

    // Compacts in place: n is the number of records kept, and each record is compared only with
    // the last kept one.
    int n = 1;
    for (int i = 1; i < obs->count; i++) {
        const satobs_t *last = r + n - 1;
        // A duplicate needs the same satellite, the same receiver and exactly equal times. Two
        // records of one satellite 0.003 s apart are both kept, even though they sort as one
        // epoch.
        if (r[i].sat == last->sat && r[i].rcv == last->rcv &&
            etimediff(r[i].time, last->time) == 0.0) {
            continue;
        }
        // Copying is needed only after a duplicate has opened a gap between the read and write
        // positions.
        if (i != n) r[n] = r[i];
        n++;
    }
    obs->count = n;

    int epochs = 0;
    // An epoch runs from r[i] while records stay within DTTOL_OBS of that first record, not of the
    // previous one. For example, times 0, 0.004 and 0.008 give two epochs, because 0.008 − 0 is
    // more than 0.005.
    for (int i = 0; i < n;) {
        int j = i + 1;
        while (j < n && etimediff(r[j].time, r[i].time) <= DTTOL_OBS) j++;
        epochs++;
        i = j;
    }
    return epochs;
}

// Resetting the count and capacity along with the pointer lets the set be filled again from empty.
void obsrelease(obs_t *obs)
{
    if (!obs) return;
    free(obs->records);
    obs->records = NULL;
    obs->count = obs->capacity = 0;
}

/* ---- broadcast ephemerides -------------------------------------------------- */

/* Order of two instants by their whole seconds. */
static int time_order(epochtime_t a, epochtime_t b)
{
    // Only whole seconds are compared, so instants that differ only in their fraction order as
    // equal. Comparing the 64-bit difference, instead of returning it, keeps the result within
    // int.
    int64 d = a.time - b.time;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Orders by transmission time, then by toe, then by satellite.
int uniqeph_cmp(const void *a, const void *b)
{
    const keplereph_t *p = (const keplereph_t *)a, *q = (const keplereph_t *)b;
    int c = time_order(p->ttr, q->ttr);
    if (c) return c;
    c = time_order(p->toe, q->toe);
    if (c) return c;
    return (int)p->sat - (int)q->sat;
}

int uniqgeph_cmp(const void *a, const void *b)
{
    const gloeph_t *p = (const gloeph_t *)a, *q = (const gloeph_t *)b;
    int c = time_order(p->tof, q->tof);
    if (c) return c;
    c = time_order(p->toe, q->toe);
    if (c) return c;
    return (int)p->sat - (int)q->sat;
}

int uniqseph_cmp(const void *a, const void *b)
{
    const sbaseph_t *p = (const sbaseph_t *)a, *q = (const sbaseph_t *)b;
    int c = time_order(p->tof, q->tof);
    if (c) return c;
    c = time_order(p->t0, q->t0);
    if (c) return c;
    return p->sat < q->sat ? -1 : (p->sat > q->sat ? 1 : 0);
}

/* Shrinks an array to its kept records; on failure the array is emptied. */
template <typename T>
static void shrink_array(T **arr, int32 *count, int32 *capacity, int kept, const char *trace)
{
    // At least one element is requested, so a kept count of 0 never asks realloc for 0 bytes. If
    // realloc fails, the old block is freed and the set is emptied rather than left unchanged.
    T *p = (T *)realloc(*arr, sizeof(T) * (size_t)(kept > 0 ? kept : 1));
    if (!p) {
        dbgprint(1, trace, kept);
        free(*arr);
        *arr = NULL;
        *count = *capacity = 0;
        return;
    }
    *arr = p;
    *count = *capacity = kept;
}

void uniqeph(navdata_t *nav)
{
    // After the sort, a record is kept when its satellite or IODE differs from the last kept
    // record. The first of each run survives, and a repeat is dropped only when it sits directly
    // next to its match in the sorted order.
    if (nav->n < 1 || !nav->eph) return;
    qsort(nav->eph, (size_t)nav->n, sizeof(keplereph_t), uniqeph_cmp);
    int k = 0;
    for (int i = 1; i < nav->n; i++) {
        if (nav->eph[i].sat != nav->eph[k].sat || nav->eph[i].iode != nav->eph[k].iode) {
            nav->eph[++k] = nav->eph[i];
        }
    }
    // k is the index of the last kept record, so k + 1 records remain. Both count and capacity
    // become that number.
    shrink_array(&nav->eph, &nav->n, &nav->nmax, k + 1, "uniqeph malloc error n=%d");
}

void uniqgeph(navdata_t *nav)
{
    if (nav->ng < 1 || !nav->geph) return;
    qsort(nav->geph, (size_t)nav->ng, sizeof(gloeph_t), uniqgeph_cmp);
    int k = 0;
    for (int i = 1; i < nav->ng; i++) {
        const gloeph_t *g = nav->geph + i, *last = nav->geph + k;
        // GLONASS records count as repeats only when the satellite, toe seconds and health all
        // match.
        if (g->sat != last->sat || g->toe.time != last->toe.time || g->svh != last->svh) {
            nav->geph[++k] = *g;
        }
    }
    shrink_array(&nav->geph, &nav->ng, &nav->ngmax, k + 1, "uniqgeph malloc error ng=%d");
}

void uniqseph(navdata_t *nav)
{
    if (nav->ns < 1 || !nav->seph) return;
    qsort(nav->seph, (size_t)nav->ns, sizeof(sbaseph_t), uniqseph_cmp);
    int k = 0;
    for (int i = 1; i < nav->ns; i++) {
        const sbaseph_t *s = nav->seph + i, *last = nav->seph + k;
        // SBAS records count as repeats when the satellite and t0 seconds match.
        if (s->sat != last->sat || s->t0.time != last->t0.time) nav->seph[++k] = *s;
    }
    shrink_array(&nav->seph, &nav->ns, &nav->nsmax, k + 1, "uniqseph malloc error ns=%d");
}

void uniqnav(navdata_t *nav)
{
    uniqeph(nav);
    uniqgeph(nav);
    uniqseph(nav);
    // The wavelength table is rebuilt for every satellite number 1..MAXSAT and each of the
    // NAV_NFREQ frequencies, because it depends on the ephemerides just de-duplicated.
    for (int sat = 1; sat <= MAXSAT; sat++) {
        for (int j = 0; j < NAV_NFREQ; j++) {
            nav->wavelen[sat - 1][j] = satwavelen(sat, j, -1, nav);
        }
    }
}

// Each flag bit is handled on its own, so any mix of arrays can be freed in one call.
void navrelease(navdata_t *nav, int flags)
{
    if (!nav) return;
    if (flags & NAV_RELEASE_EPH) {
        free(nav->eph);
        nav->eph = NULL;
        nav->n = nav->nmax = 0;
    }
    if (flags & NAV_RELEASE_GEPH) {
        free(nav->geph);
        nav->geph = NULL;
        nav->ng = nav->ngmax = 0;
    }
    if (flags & NAV_RELEASE_SEPH) {
        free(nav->seph);
        nav->seph = NULL;
        nav->ns = nav->nsmax = 0;
    }
    if (flags & NAV_RELEASE_PEPH) {
        free(nav->peph);
        nav->peph = NULL;
        nav->ne = nav->nemax = 0;
    }
    if (flags & NAV_RELEASE_PCLK) {
        free(nav->pclk);
        nav->pclk = NULL;
        nav->nc = nav->ncmax = 0;
    }
    if (flags & NAV_RELEASE_ALM) {
        free(nav->alm);
        nav->alm = NULL;
        nav->na = nav->namax = 0;
    }
    if (flags & NAV_RELEASE_TEC) {
        /* the maps own their value arrays */
        for (int i = 0; nav->tec && i < nav->nt; i++) {
            free(nav->tec[i].data);
            free(nav->tec[i].rms);
        }
        free(nav->tec);
        nav->tec = NULL;
        nav->nt = nav->ntmax = 0;
    }
    if (flags & NAV_RELEASE_FCB) {
        free(nav->fcb);
        nav->fcb = NULL;
        nav->nf = nav->nfmax = 0;
    }
}

/* ---- time screening ------------------------------------------------------- */

int etimescreen(epochtime_t t, epochtime_t ts, epochtime_t te, double interval)
{
    // t passes the grid when its GPS seconds of week, shifted by DTTOL_OBS, leave a remainder of
    // at most 2·DTTOL_OBS modulo the interval. With interval 30, 59.997 s gives 60.002 mod 30 =
    // 0.002, which passes. 45 s gives 15.005, which fails.
    if (interval > 0.0 && fmod(etimetogpsweek(t, NULL) + DTTOL_OBS, interval) > DTTOL_OBS * 2.0) {
        return 0;
    }
    // A ts of zero seconds means no start bound; otherwise t may be at most DTTOL_OBS early.
    if (ts.time != 0 && etimediff(t, ts) < -DTTOL_OBS) return 0;
    // A te of zero seconds means no end bound. With te at 100 s, t = 100.004 passes and t =
    // 100.005 is rejected.
    if (te.time != 0 && etimediff(t, te) >= DTTOL_OBS) return 0;
    return 1;
}

/* ---- station position list ------------------------------------------------ */

#define MAXSTAPOS 2048

// The table is shared at file scope and refilled by each readpos call.
static struct {
    double pos[3];
    char name[16];
} g_stapos[MAXSTAPOS];
static int g_nstapos = 0;

void readpos(const char *path, const char *name, double *pos)
{
    char line[256], sta[256];
    double lat, lon, hgt;

    dbgprint(3, "readpos: file=%s", path);

    FILE *fp = fopen(path, "r");
    // When the file cannot be opened, pos is left untouched, and so is the table from an earlier
    // call.
    if (!fp) {
        fprintf(stderr, "reference position file open error : %s\n", path);
        return;
    }
    // Entries from the previous file are dropped, and lines after MAXSTAPOS entries are ignored.
    g_nstapos = 0;
    while (g_nstapos < MAXSTAPOS && fgets(line, sizeof(line), fp)) {
        // Lines starting with % or # are comments; lines with fewer than four fields are skipped.
        if (line[0] == '%' || line[0] == '#') continue;
        if (sscanf(line, "%lf %lf %lf %255s", &lat, &lon, &hgt, sta) < 4) continue;
        g_stapos[g_nstapos].pos[0] = lat;
        g_stapos[g_nstapos].pos[1] = lon;
        g_stapos[g_nstapos].pos[2] = hgt;
        // Names are cut to 15 characters so they fit the 16-byte field with its terminator.
        snprintf(g_stapos[g_nstapos].name, sizeof(g_stapos[0].name), "%.15s", sta);
        g_nstapos++;
    }
    fclose(fp);

    // Matching is by prefix: the first station whose stored name begins with name wins. A name
    // longer than 15 characters can never match a stored entry.
    size_t len = strlen(name);
    for (int i = 0; i < g_nstapos; i++) {
        if (strncmp(g_stapos[i].name, name, len)) continue;
        // The file holds degrees, which are converted to radians; height is kept in metres.
        pos[0] = g_stapos[i].pos[0] * VZ_D2R;
        pos[1] = g_stapos[i].pos[1] * VZ_D2R;
        pos[2] = g_stapos[i].pos[2];
        return;
    }
    // When no entry matches, the position is zeroed.
    pos[0] = pos[1] = pos[2] = 0.0;
}

/* ---- navigation store file ------------------------------------------------ */

#define NAVSTORE_NEPH  MAXSAT
#define NAVSTORE_NGEPH NAV_MAXGLOSLOT

int savenav(const char *path, const navdata_t *nav)
{
    char id[32];

    dbgprint(3, "savenav: file=%s", path);

    FILE *fp = fopen(path, "w");
    if (!fp) return 0;

    /* the store holds one slot per satellite: never read past what exists */
    int neph = nav->eph ? (nav->nmax > 0 ? nav->nmax : nav->n) : 0;
    // The array is read as one slot per satellite: slot i belongs to satellite number i + 1. The
    // slot count is nmax when positive, otherwise n, capped at MAXSAT.
    if (neph > NAVSTORE_NEPH) neph = NAVSTORE_NEPH;
    for (int i = 0; i < neph; i++) {
        const keplereph_t *e = nav->eph + i;
        // A zero transmission time marks an empty slot, which is not written.
        if (e->ttr.time == 0) continue;
        satidformat(i + 1, id);
        // The field order must match the sscanf in loadnav. Times are written as whole int32
        // seconds, so their fractions are not stored.
        fprintf(fp,
                "%s,%d,%d,%d,%d,%d,%d,%d,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
                "%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
                "%.14E,%.14E,%.14E,%d,%d\n",
                id, e->iode, e->iodc, e->sva, (int)e->svh, (int32)e->toe.time, (int32)e->toc.time,
                (int32)e->ttr.time, e->A, e->e, e->i0, e->OMG0, e->omg, e->M0, e->deln, e->OMGd,
                e->idot, e->crc, e->crs, e->cuc, e->cus, e->cic, e->cis, e->toes, e->fit, e->f0,
                e->f1, e->f2, e->tgd[0], e->code, e->flag);
    }
    // GLONASS slots follow the same rule, with "R" and a two-digit slot number as the id.
    int ngeph = nav->geph ? (nav->ngmax > 0 ? nav->ngmax : nav->ng) : 0;
    if (ngeph > NAVSTORE_NGEPH) ngeph = NAVSTORE_NGEPH;
    for (int i = 0; i < ngeph; i++) {
        const gloeph_t *g = nav->geph + i;
        if (g->tof.time == 0) continue;
        snprintf(id, sizeof(id), "R%02d", i + 1);
        fprintf(fp,
                "%s,%d,%d,%d,%d,%d,%d,%d,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
                "%.14E,%.14E,%.14E,%.14E,%.14E\n",
                id, g->iode, g->frq, g->svh, g->sva, g->age, (int32)g->toe.time, (int32)g->tof.time,
                g->pos[0], g->pos[1], g->pos[2], g->vel[0], g->vel[1], g->vel[2], g->acc[0],
                g->acc[1], g->acc[2], g->taun, g->gamn, g->dtaun);
    }
    // One IONUTC line comes last: eight ionosphere terms, four UTC terms and the leap seconds,
    // with no trailing newline.
    fprintf(fp,
            "IONUTC,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
            "%.14E,%d",
            nav->iongps[0], nav->iongps[1], nav->iongps[2], nav->iongps[3], nav->iongps[4],
            nav->iongps[5], nav->iongps[6], nav->iongps[7], nav->utcgps[0], nav->utcgps[1],
            nav->utcgps[2], nav->utcgps[3], nav->leaps);
    fclose(fp);
    return 1;
}

int loadnav(const char *path, navdata_t *nav)
{
    char line[4096];

    dbgprint(3, "loadnav: file=%s", path);

    FILE *fp = fopen(path, "r");
    if (!fp) return 0;

    while (fgets(line, sizeof(line), fp)) {
        if (!strncmp(line, "IONUTC", 6)) {
            // The values are zeroed first, so any that sscanf cannot read stay 0 instead of
            // keeping old values.
            memset(nav->iongps, 0, sizeof(nav->iongps));
            memset(nav->utcgps, 0, sizeof(nav->utcgps));
            nav->leaps = 0;
            sscanf(line, "IONUTC,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d", nav->iongps,
                   nav->iongps + 1, nav->iongps + 2, nav->iongps + 3, nav->iongps + 4,
                   nav->iongps + 5, nav->iongps + 6, nav->iongps + 7, nav->utcgps, nav->utcgps + 1,
                   nav->utcgps + 2, nav->utcgps + 3, &nav->leaps);
            continue;
        }
        // The text before the first comma is the satellite id, and the fields start after it.
        char *comma = strchr(line, ',');
        if (!comma) continue;
        *comma = '\0';
        int sat = satidparse(line);
        int prn = 0;
        int sys = satindexsys(sat, &prn);
        if (!sys) continue;
        const char *rest = comma + 1;

        // A GLONASS record goes to slot prn − 1 only when prn is 1..NAVSTORE_NGEPH and inside the
        // allocated array.
        if (sys == SYS_GLO) {
            /* slots beyond the array are not stored */
            if (prn < 1 || prn > NAVSTORE_NGEPH || !nav->geph ||
                prn > (nav->ngmax > 0 ? nav->ngmax : nav->ng)) {
                continue;
            }
            gloeph_t *g = nav->geph + prn - 1;
            long toe = 0, tof = 0;
            // The slot is cleared first, so fields missing from the line read as zero.
            memset(g, 0, sizeof(*g));
            g->sat = (int16)sat;
            // Times are read into long values and then narrowed to int32 seconds.
            sscanf(rest, "%d,%d,%d,%d,%d,%ld,%ld,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf",
                   &g->iode, &g->frq, &g->svh, &g->sva, &g->age, &toe, &tof, g->pos, g->pos + 1,
                   g->pos + 2, g->vel, g->vel + 1, g->vel + 2, g->acc, g->acc + 1, g->acc + 2,
                   &g->taun, &g->gamn, &g->dtaun);
            g->toe.time = (int32)toe;
            g->tof.time = (int32)tof;
        } else {
            // Other systems are indexed by satellite number − 1, which must lie within MAXSAT and
            // the array.
            if (sat > NAVSTORE_NEPH || !nav->eph || sat > (nav->nmax > 0 ? nav->nmax : nav->n)) {
                continue;
            }
            keplereph_t *e = nav->eph + sat - 1;
            long toe = 0, toc = 0, ttr = 0;
            // Health is read through a short and then assigned to the record field.
            short svh = 0;
            memset(e, 0, sizeof(*e));
            e->sat = (int16)sat;
            sscanf(rest,
                   "%d,%d,%d,%hd,%ld,%ld,%ld,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,"
                   "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d,%d",
                   &e->iode, &e->iodc, &e->sva, &svh, &toe, &toc, &ttr, &e->A, &e->e, &e->i0,
                   &e->OMG0, &e->omg, &e->M0, &e->deln, &e->OMGd, &e->idot, &e->crc, &e->crs,
                   &e->cuc, &e->cus, &e->cic, &e->cis, &e->toes, &e->fit, &e->f0, &e->f1, &e->f2,
                   &e->tgd[0], &e->code, &e->flag);
            e->svh = svh;
            e->toe.time = (int32)toe;
            e->toc.time = (int32)toc;
            e->ttr.time = (int32)ttr;
        }
    }
    fclose(fp);
    return 1;
}
