/*
 * Precise ephemerides and clocks: SP3-a/b/c/d orbit files (NGS/IGS SP3
 * format) read into navdata_t, epochs of one time merged, positions by
 * 11-point Neville interpolation in an earth-fixed frame corrected for the
 * earth's rotation, clocks by linear interpolation; the satellite antenna
 * phase-centre offset (ANTEX), and the CODE differential code-bias and the
 * fractional-cycle-bias files.
 */
#include "vazovo/preceph.h"

#include "vazovo/antpcv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const int kMaxFiles = 1024;
const int kPathLen = 1024;
const int kLineLen = 1024;
// The peph array grows by 256 records at a time.
const int kPephGrow = 256;
// The FCB array starts with room for 2048 epochs and doubles after that.
const int kFcbFirst = 2048;
const int kNpoint = 11;                /* interpolation points */
const double kNoValue = 999999.999999; /* SP3 "no value" */
// Times up to 900 s before the first epoch or after the last one are still served, by
// extrapolation.
const double kMaxExtrap = 900.0;       /* s beyond the first/last epoch */
const double kSameEpoch = 1e-9;        /* s */
// Extrapolation adds kExtrapErr·t²/2 to the orbit deviation, where t is the distance in seconds
// outside the window.
const double kExtrapErr = 5e-7;        /* orbit extrapolation (m/s^2) */
// The clock deviation grows by 1e-3 m for each second between time and the epoch used.
const double kClockErr = 1e-3;         /* clock interpolation (m/s) */
// Step used for the finite differences that give velocity and clock drift in peph2pos.
const double kVelStep = 1e-3;          /* s */
const double kFcbSame = 1e-3;          /* s */

double sqr(double x)
{
    return x * x;
}

/* Satellite index of an SP3 system letter and number; 0 for none. */
int sp3sat(char letter, int num)
{
    // A blank letter is read as GPS; QZS numbers are offset by 192, so J01 becomes PRN 193.
    switch (letter) {
    case ' ':
    case 'G': return satindex(SYS_GPS, num);
    case 'R': return satindex(SYS_GLO, num);
    case 'E': return satindex(SYS_GAL, num);
    case 'J': return satindex(SYS_QZS, num + 192);
    case 'C': return satindex(SYS_BDS, num);
    default: return 0; /* LEO and anything else */
    }
}

/* Length of a line without its line end. */
int linelen(const char *line)
{
    int n = (int)strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
    return n;
}

/* Names of the files a pattern names; the caller frees the buffer. */
char **expandpaths(const char *path, int *n)
{
    // All paths share one block of kMaxFiles × kPathLen characters that the paths[i] point into,
    // so freepaths releases the block through paths[0].
    char **paths = (char **)malloc(sizeof(char *) * kMaxFiles);
    char *store = (char *)malloc((size_t)kMaxFiles * kPathLen);
    if (!paths || !store) {
        free(paths);
        free(store);
        *n = 0;
        return NULL;
    }
    for (int i = 0; i < kMaxFiles; i++) paths[i] = store + (size_t)i * kPathLen;
    *n = expath(path, paths, kMaxFiles);
    return paths;
}

void freepaths(char **paths)
{
    if (!paths) return;
    free(paths[0]);
    free(paths);
}

int appendpeph(navdata_t *nav, const precorbit_t *e)
{
    // When growth fails, the whole array is freed and both counts are zeroed, so callers see an
    // empty set rather than a partial one.
    if (nav->ne >= nav->nemax) {
        int cap = nav->nemax + kPephGrow;
        precorbit_t *p = (precorbit_t *)realloc(nav->peph, sizeof(precorbit_t) * (size_t)cap);
        if (!p) {
            dbgprint(1, "readsp3b malloc error n=%d", cap);
            free(nav->peph);
            nav->peph = NULL;
            nav->ne = nav->nemax = 0;
            return 0;
        }
        nav->peph = p;
        nav->nemax = cap;
    }
    nav->peph[nav->ne++] = *e;
    return 1;
}

int cmppeph(const void *a, const void *b)
{
    const precorbit_t *p = (const precorbit_t *)a, *q = (const precorbit_t *)b;
    double tt = etimediff(p->time, q->time);
    if (tt < -kSameEpoch) return -1;
    if (tt > kSameEpoch) return 1;
    // Epochs within 1 ns count as equal and are then ordered by file index, so a later file's
    // epoch sorts after an earlier file's.
    return p->index - q->index;
}

/* Neville's scheme: the polynomial through (x[i], y[i]) at x = 0 (y is
 * overwritten). */
double interppol(const double *x, double *y, int n)
{
    // x[i] are sample times relative to the evaluation point; pass j replaces y[i] with the value
    // at 0 of the interpolant through points i..i+j. With x {-1, 1} and y {2, 4}, (1·2 − (−1)·4)/2
    // = 3.
    for (int j = 1; j < n; j++) {
        for (int i = 0; i < n - j; i++) {
            y[i] = (x[i + j] * y[i] - x[i] * y[i + 1]) / (x[i + j] - x[i]);
        }
    }
    return y[0];
}

/* Index of the last epoch before time (0 at least) by binary search over
 * n epoch times. */
template <class T> int epochindex(const T *e, int n, epochtime_t time)
{
    int lo = 0, hi = n; /* the first epoch not earlier than time, n for none */
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (etimediff(e[mid].time, time) < 0.0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // For epochs 0, 900 and 1800 s: time 1000 gives lo 2 and returns 1; time exactly 900 gives lo
    // 1 and returns 0; a time before all epochs returns 0.
    return lo <= 0 ? 0 : lo - 1;
}

/* Linear clock interpolation between two epochs (t0, t1: time minus the
 * epochs; c0, c1 clocks (s), s0, s1 their deviations (s)). Returns 0 when a
 * clock needed is zero; *std is left alone when nothing was computed. */
int clockbetween(double t0, double t1, double c0, double c1, double s0, double s1, int last,
                 double *clk, double *std)
{
    // t0 is time minus the first epoch and t1 is time minus the second, so between them t0 > 0 >
    // t1.
    if (t0 <= 0.0 || last) {
        /* at or before the first of the two (or after the last epoch) */
        *clk = c0;
        if (c0 == 0.0) return 0;
        *std = s0 * VZ_CLIGHT + kClockErr * fabs(t0);
        return 1;
    }
    if (t1 >= 0.0) {
        *clk = c1;
        if (c1 == 0.0) return 0;
        *std = s1 * VZ_CLIGHT + kClockErr * t1;
        return 1;
    }
    // A zero clock at either end marks a clock outage: -1, with clk 0.
    if (c0 == 0.0 || c1 == 0.0) {
        *clk = 0.0;
        return -1;
    }
    *clk = (c1 * t0 - c0 * t1) / (t0 - t1);
    // The deviation is taken from the nearer epoch; in the example t0 10 < 20, so s0 is used.
    int i = t0 < -t1 ? 0 : 1;
    *std = (i ? s1 : s0) * VZ_CLIGHT + kClockErr * fabs(i ? t1 : t0);
    return 1;
}

/* Reads one code-bias file. */
void readdcbf(const char *file, navdata_t *nav, const station_t *sta)
{
    FILE *fp = fopen(file, "r");
    if (!fp) {
        dbgprint(2, "dcb parameters file open error: %s", file);
        return;
    }
    int type = -1;
    char line[kLineLen], w1[kLineLen], w2[kLineLen];
    while (fgets(line, sizeof(line), fp)) {
        // Each section heading sets the bias type for the rows that follow: 0 for P1-P2, 1 for
        // P1-C1, 2 for P2-C2. Rows before any heading are ignored.
        if (strstr(line, "DIFFERENTIAL (P1-P2) CODE BIASES")) {
            type = 0;
        } else if (strstr(line, "DIFFERENTIAL (P1-C1) CODE BIASES")) {
            type = 1;
        } else if (strstr(line, "DIFFERENTIAL (P2-C2) CODE BIASES")) {
            type = 2;
        }
        if (type < 0) continue;
        if (sscanf(line, "%1023s %1023s", w1, w2) < 1) continue;
        double cbias = fieldtonum(line, 26, 9);
        if (cbias == 0.0) continue;
        double m = cbias * 1e-9 * VZ_CLIGHT; /* ns to m */
        // Rows whose first word is G or R are receiver biases, with the second word matched
        // against the names of sta[0..2]; all other rows are looked up as satellite ids.
        if (sta && (!strcmp(w1, "G") || !strcmp(w1, "R"))) {
            for (int i = 0; i < 3; i++) {
                if (strcmp(sta[i].name, w2)) continue;
                nav->rbias[i][w1[0] == 'G' ? 0 : 1][type] = m;
                break;
            }
        } else {
            int sat = satidparse(w1);
            if (sat) nav->cbias[sat - 1][type] = m;
        }
    }
    fclose(fp);
}

int cmpfcb(const void *a, const void *b)
{
    double tt = etimediff(((const fcbepoch_t *)a)->ts, ((const fcbepoch_t *)b)->ts);
    return tt < -kFcbSame ? -1 : tt > kFcbSame ? 1 : 0;
}

/* Reads one fractional-cycle-bias file; 0 when memory runs out. */
int readfcbf(const char *file, navdata_t *nav)
{
    FILE *fp = fopen(file, "r");
    if (!fp) {
        dbgprint(2, "fcb parameters file open error: %s", file);
        // A file that cannot be opened is skipped, and 1 lets readfcb go on to the next one.
        return 1;
    }
    char line[kLineLen], id[64];
    while (fgets(line, sizeof(line), fp)) {
        char *c = strchr(line, '#');
        if (c) *c = '\0';
        double ep1[6], ep2[6], v[6] = { 0, 0, 0, 0, 0, 0 };
        int n = sscanf(
            line, "%lf/%lf/%lf %lf:%lf:%lf %lf/%lf/%lf %lf:%lf:%lf %63s%lf %lf %lf %lf %lf %lf",
            ep1, ep1 + 1, ep1 + 2, ep1 + 3, ep1 + 4, ep1 + 5, ep2, ep2 + 1, ep2 + 2, ep2 + 3,
            ep2 + 4, ep2 + 5, id, v, v + 1, v + 2, v + 3, v + 4, v + 5);
        // At least the first bias and deviation after the id must be read; values that are absent
        // stay 0.
        if (n < 17) continue;
        int sat = satidparse(id);
        if (!sat) continue;
        epochtime_t ts = caltoetime(ep1), te = caltoetime(ep2);
        // A new epoch record starts whenever the start time differs by more than 1 ms from the
        // last record's, so rows share a record only when they are consecutive.
        if (nav->nf <= 0 || fabs(etimediff(ts, nav->fcb[nav->nf - 1].ts)) > kFcbSame) {
            if (nav->nf >= nav->nfmax) {
                int cap = nav->nfmax <= 0 ? kFcbFirst : nav->nfmax * 2;
                fcbepoch_t *p = (fcbepoch_t *)realloc(nav->fcb, sizeof(fcbepoch_t) * (size_t)cap);
                if (!p) {
                    free(nav->fcb);
                    nav->fcb = NULL;
                    nav->nf = nav->nfmax = 0;
                    fclose(fp);
                    return 0;
                }
                nav->fcb = p;
                nav->nfmax = cap;
            }
            fcbepoch_t *e = nav->fcb + nav->nf++;
            memset(e, 0, sizeof(*e));
            e->ts = ts;
            e->te = te;
        }
        fcbepoch_t *e = nav->fcb + nav->nf - 1;
        for (int j = 0; j < 3; j++) {
            // The values come in bias/deviation pairs, one pair for each of three frequencies.
            e->bias[sat - 1][j] = v[2 * j];
            e->std[sat - 1][j] = v[2 * j + 1];
        }
    }
    fclose(fp);
    return 1;
}

} /* namespace */

int readsp3h(FILE *fp, epochtime_t *time, char *type, int *sats, double *bfact, char *tsys)
{
    dbgprint(3, "readsp3h:");
    char line[kLineLen];
    int nline = 0, nsat = 0, ns = 0, plus = 0, gotc = 0, gotf = 0;
    *type = ' ';
    bfact[0] = bfact[1] = 0.0;
    strcpy(tsys, "GPS");
    time->time = 0;
    time->sec = 0.0;
    for (;;) {
        long pos = ftell(fp);
        if (!fgets(line, sizeof(line), fp)) break;
        if (line[0] == '*') {
            // Seeking back lets readsp3b see the first '*' line as an epoch start.
            if (pos >= 0) fseek(fp, pos, SEEK_SET); /* the first epoch is the body's */
            break;
        }
        if (++nline == 1) {
            *type = line[2];
            if (fieldtoetime(line, 3, 28, time) < 0) return 0;
        } else if (line[0] == '+' && line[1] != '+') {
            // Only the first '+' line sets nsat, clamped to 0..MAXSAT; ids are read up to 17 per
            // line, a letter at column 9+3k followed by a two-digit number.
            if (plus++ == 0) {
                nsat = (int)fieldtonum(line, 3, 3); /* three digits: SP3-d lists up to 999 */
                if (nsat > MAXSAT) nsat = MAXSAT;
                if (nsat < 0) nsat = 0;
            }
            for (int k = 0; k < 17 && ns < nsat; k++) {
                int len = linelen(line);
                if (10 + 3 * k >= len) break;
                sats[ns++] = sp3sat(line[9 + 3 * k], (int)fieldtonum(line, 10 + 3 * k, 2));
            }
        } else if (!strncmp(line, "%c", 2) && !gotc++) {
            char ts[4] = { 0 };
            for (int k = 0; k < 3 && line[9 + k] && line[9 + k] != '\n'; k++) ts[k] = line[9 + k];
            strcpy(tsys, ts);
        } else if (!strncmp(line, "%f", 2) && !gotf++) {
            bfact[0] = fieldtonum(line, 3, 10);
            bfact[1] = fieldtonum(line, 14, 12);
        }
    }
    return nsat;
}

void readsp3b(FILE *fp, char type, const int *sats, int ns, const double *bfact, const char *tsys,
              int index, int opt, navdata_t *nav)
{
    (void)sats;
    dbgprint(3, "readsp3b: type=%c ns=%d index=%d opt=%d", type, ns, index, opt);
    precorbit_t *e = (precorbit_t *)calloc(1, sizeof(precorbit_t));
    if (!e) return;
    char line[kLineLen];
    int inepoch = 0, valid = 0;
    while (fgets(line, sizeof(line), fp)) {
        if (!strncmp(line, "EOF", 3)) break;
        if (line[0] == '*') {
            // An epoch is stored when the next '*' line starts, and only if it held at least one
            // position value; a failed append ends reading.
            if (inepoch && valid && !appendpeph(nav, e)) break;
            inepoch = valid = 0;
            epochtime_t t;
            if (fieldtoetime(line, 3, 28, &t) < 0) {
                dbgprint(2, "sp3 invalid epoch %31.31s", line);
                continue;
            }
            // UTC epochs are moved to GPS time, so all records share one time scale.
            if (!strcmp(tsys, "UTC")) t = etimeutc2gps(t);
            memset(e, 0, sizeof(*e));
            e->time = t;
            e->index = index;
            inepoch = 1;
            continue;
        }
        if (!inepoch) {
            dbgprint(2, "sp3 invalid epoch %31.31s", line);
            continue;
        }
        int len = linelen(line);
        if (len <= 3 || (line[0] != 'P' && line[0] != 'V')) continue; /* EP, EV and others */
        int sat = sp3sat(line[1], (int)fieldtonum(line, 2, 2));
        if (!sat) continue;
        int s = sat - 1;
        // On a P line, column 76 flags a predicted clock and column 80 a predicted orbit.
        int predclk = line[0] == 'P' && len > 75 && line[75] == 'P';
        int predorb = line[0] == 'P' && len >= 80 && line[79] == 'P';
        for (int j = 0; j < 4; j++) {
            int pred = j < 3 ? predorb : predclk;
            // Per value, opt bit 1 drops predicted values and bit 2 drops those that are not
            // predicted.
            if (((opt & 1) && pred) || ((opt & 2) && !pred)) continue;
            double val = fieldtonum(line, 4 + 14 * j, 14);
            double expo = fieldtonum(line, 61 + 3 * j, j < 3 ? 2 : 3);
            // Skipped values stay 0, and readers take 0 as missing.
            if (val == 0.0 || fabs(val - kNoValue) < 1e-6) continue;
            double base = bfact[j < 3 ? 0 : 1];
            if (line[0] == 'P') {
                e->pos[s][j] = val * (j < 3 ? 1e3 : 1e-6); /* km, us */
                if (base > 0.0 && expo > 0.0) {
                    // The deviation is base^expo in mm or ps, stored in m or s: base 1.25 with
                    // expo 10 gives about 9.31 mm, stored as 0.00931.
                    e->std[s][j] = (float)(pow(base, expo) * (j < 3 ? 1e-3 : 1e-12));
                }
                valid = 1;
            } else if (valid) {
                e->vel[s][j] = val * (j < 3 ? 0.1 : 1e-10); /* dm/s, 1e-4 us/s */
                if (base > 0.0 && expo > 0.0) {
                    e->vstd[s][j] = (float)(pow(base, expo) * (j < 3 ? 1e-7 : 1e-16));
                }
            }
        }
    }
    if (inepoch && valid) appendpeph(nav, e);
    free(e);
}

void combpeph(navdata_t *nav, int opt)
{
    dbgprint(3, "combpeph: ne=%d", nav->ne);
    if (nav->ne <= 0) return;
    qsort(nav->peph, (size_t)nav->ne, sizeof(precorbit_t), cmppeph);
    // Bit 4 of opt sorts the epochs but keeps records with the same time apart.
    if (opt & 4) return;
    int i = 0;
    for (int j = 1; j < nav->ne; j++) {
        precorbit_t *a = nav->peph + i, *b = nav->peph + j;
        // For equal times, each satellite with a nonzero x in the later record overwrites the kept
        // one; since sorting puts higher file indexes later, the last file read wins for that
        // satellite.
        if (fabs(etimediff(b->time, a->time)) < kSameEpoch) {
            for (int k = 0; k < MAXSAT; k++) {
                if (b->pos[k][0] == 0.0) continue;
                for (int m = 0; m < 4; m++) {
                    a->pos[k][m] = b->pos[k][m];
                    a->std[k][m] = b->std[k][m];
                    a->vel[k][m] = b->vel[k][m];
                    a->vstd[k][m] = b->vstd[k][m];
                }
            }
        } else if (++i < j) {
            // i is the last kept record; the next distinct epoch moves down next to it.
            nav->peph[i] = nav->peph[j];
        }
    }
    nav->ne = i + 1;
    dbgprint(4, "combpeph: ne=%d", nav->ne);
}

void readpephs(const char *path, navdata_t *nav, int opt)
{
    dbgprint(3, "readpephs: file=%s", path);
    int n = 0;
    char **paths = expandpaths(path, &n);
    if (!paths) return;
    int index = 0;
    for (int i = 0; i < n; i++) {
        const char *ext = strrchr(paths[i], '.');
        if (!ext) continue;
        // Only extensions containing sp3, SP3, eph or EPH are read; each file gets the next index,
        // which orders the merge in combpeph.
        if (!strstr(ext + 1, "sp3") && !strstr(ext + 1, "SP3") && !strstr(ext + 1, "eph") &&
            !strstr(ext + 1, "EPH")) {
            continue;
        }
        FILE *fp = fopen(paths[i], "r");
        if (!fp) {
            dbgprint(2, "sp3 file open error %s", paths[i]);
            continue;
        }
        epochtime_t time;
        char type = ' ', tsys[4];
        int sats[MAXSAT];
        double bfact[2];
        int ns = readsp3h(fp, &time, &type, sats, bfact, tsys);
        readsp3b(fp, type, sats, ns, bfact, tsys, index++, opt, nav);
        fclose(fp);
    }
    freepaths(paths);
    if (nav->ne > 0) combpeph(nav, opt);
}

int pephpos(epochtime_t time, int sat, const navdata_t *nav, double *rs, double *dts, double *vare,
            double *varc)
{
    dbgprint(4, "pephpos : time=%s sat=%2d", etimetext(time, 3), sat);
    rs[0] = rs[1] = rs[2] = dts[0] = 0.0;
    // At least 11 epochs are needed, and time must lie within 900 s of the stored span.
    if (nav->ne < kNpoint || etimediff(time, nav->peph[0].time) < -kMaxExtrap ||
        etimediff(time, nav->peph[nav->ne - 1].time) > kMaxExtrap) {
        dbgprint(3, "no prec ephem %s sat=%2d", etimetext(time, 0), sat);
        return 0;
    }
    int index = epochindex(nav->peph, nav->ne, time);
    // The window of 11 epochs is centred on index and shifted to stay inside the array. With ne
    // 96, index 2 starts it at 0, 88 at 83 and 93 at 85.
    int i = index - (kNpoint - 1) / 2;
    if (i < 0) {
        i = 0;
    } else if (i + kNpoint > nav->ne) {
        i = nav->ne - kNpoint;
    }
    double t[kNpoint], p[3][kNpoint];
    for (int j = 0; j < kNpoint; j++) {
        const precorbit_t *e = nav->peph + i + j;
        t[j] = etimediff(e->time, time);
        const double *pos = e->pos[sat - 1];
        // A single epoch in the window without this satellite's position fails the whole call.
        if (pos[0] == 0.0 && pos[1] == 0.0 && pos[2] == 0.0) {
            dbgprint(3, "prec ephem outage %s sat=%2d", etimetext(time, 0), sat);
            return 0;
        }
        /* the epoch's earth-fixed frame turned to the one of time */
        double a = VZ_OMGE * t[j], c = cos(a), s = sin(a);
        p[0][j] = c * pos[0] - s * pos[1];
        p[1][j] = s * pos[0] + c * pos[1];
        p[2][j] = pos[2];
    }
    for (int k = 0; k < 3; k++) rs[k] = interppol(t, p[k], kNpoint);

    double std = 0.0;
    if (vare) {
        // The deviation is that of the epoch at index, plus quadratic growth when time lies before
        // or after the window.
        const float *sd = nav->peph[index].std[sat - 1];
        std = sqrt(sqr(sd[0]) + sqr(sd[1]) + sqr(sd[2]));
        if (t[0] > 0.0) {
            std += kExtrapErr * sqr(t[0]) / 2.0;
        } else if (t[kNpoint - 1] < 0.0) {
            std += kExtrapErr * sqr(t[kNpoint - 1]) / 2.0;
        }
        *vare = sqr(std);
    }
    /* clock: linear between the epochs around time */
    int last = index + 1 >= nav->ne;
    // Past the last epoch, both ends of the interval are the same record.
    const precorbit_t *e0 = nav->peph + index, *e1 = nav->peph + (last ? index : index + 1);
    double t0 = etimediff(time, e0->time), t1 = etimediff(time, e1->time);
    double clk = 0.0;
    // The SP3 clock (column 3, in seconds) is interpolated and its return value is ignored; a zero
    // clock therefore leaves dts 0.
    clockbetween(t0, t1, e0->pos[sat - 1][3], e1->pos[sat - 1][3], e0->std[sat - 1][3],
                 e1->std[sat - 1][3], last, &clk, &std);
    dts[0] = clk;
    if (varc) *varc = sqr(std);
    return 1;
}

int pephclk(epochtime_t time, int sat, const navdata_t *nav, double *dts, double *varc)
{
    dbgprint(4, "pephclk : time=%s sat=%2d", etimetext(time, 3), sat);
    if (nav->nc < 2 || etimediff(time, nav->pclk[0].time) < -kMaxExtrap ||
        etimediff(time, nav->pclk[nav->nc - 1].time) > kMaxExtrap) {
        dbgprint(3, "no prec clock %s sat=%2d", etimetext(time, 0), sat);
        // With fewer than two clock epochs, or time out of range, this returns 1 and leaves dts
        // and varc untouched, so peph2pos keeps the SP3 clock from pephpos.
        return 1;
    }
    int index = epochindex(nav->pclk, nav->nc, time);
    int last = index + 1 >= nav->nc;
    const precclock_t *c0 = nav->pclk + index, *c1 = nav->pclk + (last ? index : index + 1);
    double t0 = etimediff(time, c0->time), t1 = etimediff(time, c1->time);
    double clk = 0.0, std = 0.0;
    int ret = clockbetween(t0, t1, c0->clk[sat - 1], c1->clk[sat - 1], c0->std[sat - 1],
                           c1->std[sat - 1], last, &clk, &std);
    if (ret < 0) {
        dbgprint(3, "prec clock outage %s sat=%2d", etimetext(time, 0), sat);
        return 0;
    }
    if (ret == 0) return 0;
    dts[0] = clk;
    if (varc) *varc = sqr(std);
    return 1;
}

int peph2pos(epochtime_t time, int sat, const navdata_t *nav, int opt, double *rs, double *dts,
             double *var)
{
    dbgprint(4, "peph2pos: time=%s sat=%2d opt=%d", etimetext(time, 3), sat, opt);
    if (sat <= 0 || sat > MAXSAT) return 0;
    double rss[3], rst[3], dtss[1], dtst[1], dant[3] = { 0, 0, 0 }, vare = 0.0, varc = 0.0;
    // A second evaluation 1 ms later gives velocity and clock drift by differencing.
    epochtime_t tt = etimeadd(time, kVelStep);
    if (!pephpos(time, sat, nav, rss, dtss, &vare, &varc) ||
        !pephclk(time, sat, nav, dtss, &varc)) {
        return 0;
    }
    if (!pephpos(tt, sat, nav, rst, dtst, NULL, NULL) || !pephclk(tt, sat, nav, dtst, NULL)) {
        return 0;
    }
    // A nonzero opt adds the antenna offset to the position only, not to the later sample used for
    // velocity.
    if (opt) satantoff(time, rss, sat, nav, dant);
    for (int i = 0; i < 3; i++) {
        rs[i] = rss[i] + dant[i];
        rs[i + 3] = (rst[i] - rss[i]) / kVelStep;
    }
    // A zero clock is taken as no clock, so both clock outputs are zeroed.
    if (dtss[0] != 0.0) {
        /* relativistic correction of the clock */
        dts[0] = dtss[0] - 2.0 * vecdot(rs, rs + 3, 3) / VZ_CLIGHT / VZ_CLIGHT;
        dts[1] = (dtst[0] - dtss[0]) / kVelStep;
    } else {
        dts[0] = dts[1] = 0.0;
    }
    *var = vare + varc;
    return 1;
}

void satantoff(epochtime_t time, const double *rs, int sat, const navdata_t *nav, double *dant)
{
    dbgprint(4, "satantoff: time=%s sat=%2d", etimetext(time, 3), sat);
    dant[0] = dant[1] = dant[2] = 0.0;
    if (sat <= 0 || sat > MAXSAT) return;

    double rsun[3], gmst = 0.0;
    // Sun position in earth-fixed coordinates at the UTC time of the epoch.
    sunmoonpos(etimegps2utc(time), NULL, rsun, NULL, &gmst);

    /* satellite body axes: z to the earth's centre, y across the sun */
    double r[3], ez[3], es[3], ey[3], ex[3], zs[3];
    for (int i = 0; i < 3; i++) {
        r[i] = -rs[i];
        zs[i] = rsun[i] - rs[i];
    }
    // Degenerate geometry (a zero vector, or the sun along z) leaves the offset zero.
    if (!vecunit3(r, ez) || !vecunit3(zs, es)) return;
    double c[3];
    veccross3(ez, es, c);
    if (!vecunit3(c, ey)) return;
    veccross3(ey, ez, ex);

    int sys = satindexsys(sat, NULL);
    // Galileo and SBS use frequency index 2 as the second frequency; all other systems use 1.
    int j = (sys == SYS_GAL || sys == SYS_SBS) ? 2 : 1;
    double lam1 = nav->wavelen[sat - 1][0], lam2 = nav->wavelen[sat - 1][j];
    if (lam1 == 0.0 || lam2 == 0.0) return;
    /* ionosphere-free combination of the two frequencies' offsets */
    double gamma = sqr(lam2) / sqr(lam1);
    double c1 = gamma / (gamma - 1.0), c2 = -1.0 / (gamma - 1.0);
    const double *off1 = nav->pcvs[sat - 1].offset[0], *off2 = nav->pcvs[sat - 1].offset[j];
    for (int i = 0; i < 3; i++) {
        // The offset given in body axes (x, y, z) is mapped to earth-fixed coordinates through the
        // unit axes.
        double d1 = off1[0] * ex[i] + off1[1] * ey[i] + off1[2] * ez[i];
        double d2 = off2[0] * ex[i] + off2[1] * ey[i] + off2[2] * ez[i];
        dant[i] = c1 * d1 + c2 * d2;
    }
}

int readsap(const char *file, epochtime_t time, navdata_t *nav)
{
    dbgprint(3, "readsap : file=%s time=%s", file, etimetext(time, 0));
    antpcvset_t pcvs = { 0, 0, NULL };
    if (!readpcv(file, &pcvs)) return 0;
    for (int i = 0; i < MAXSAT; i++) {
        // Each satellite gets the record valid at time, or zeros, so every entry of nav->pcvs is
        // replaced.
        const antpcv_t *p = searchpcv(i + 1, "", time, &pcvs);
        if (p) {
            nav->pcvs[i] = *p;
        } else {
            memset(nav->pcvs + i, 0, sizeof(antpcv_t));
        }
    }
    free(pcvs.records);
    return 1;
}

int readdcb(const char *path, navdata_t *nav, const station_t *sta)
{
    dbgprint(3, "readdcb : file=%s", path);
    // Only cbias is cleared; rbias keeps values that the new files do not set.
    memset(nav->cbias, 0, sizeof(nav->cbias));
    int n = 0;
    char **paths = expandpaths(path, &n);
    if (!paths) return 0;
    for (int i = 0; i < n; i++) readdcbf(paths[i], nav, sta);
    freepaths(paths);
    return 1;
}

int readfcb(const char *path, navdata_t *nav)
{
    dbgprint(3, "readfcb : file=%s", path);
    int n = 0;
    char **paths = expandpaths(path, &n);
    if (!paths) return 0;
    int ok = 1;
    // Reading stops at the first out-of-memory failure, and later files are not read.
    for (int i = 0; i < n && ok; i++) ok = readfcbf(paths[i], nav);
    freepaths(paths);
    // Records are sorted by start time, since rows in a file need not be in time order.
    if (nav->nf > 1) qsort(nav->fcb, (size_t)nav->nf, sizeof(fcbepoch_t), cmpfcb);
    return ok;
}
