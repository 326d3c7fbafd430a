/*
 * IONEX global ionosphere maps (IONEX 1.0, Schaer, Gurtner and Feltens
 * 1998): TEC and RMS maps read into the navigation data with the satellites'
 * differential code biases of the auxiliary block, and slant L1 delays by
 * bilinear interpolation in space and linear interpolation between maps at
 * single-layer pierce points.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#define IONEX_MAXFILE 1024 /* file names from one path */
#define IONEX_NAMELEN 1024
static const int IONEX_GROW = 256;                /* maps added at a time */
static const double IONEX_MISSING = 9999.0;       /* no value */
static const double TEC_L1 = 0.16237244751199473; /* m of L1 delay per TECU */
static const double MAPF_ALPHA = 0.9782;          /* modified single-layer mapping */
static const double MIN_HEIGHT = -1000.0;         /* lowest receiver height (m) */
static const double VAR_NOION = 900.0;            /* m^2 */

// Header values: each axis is {first, last, step}, rb is the base radius, and nexp is the power of
// ten applied to every map value.
typedef struct {
    double lats[3], lons[3], hgts[3];
    double rb;
    double nexp;
} ionexhead_t;

/* floor(x) as a grid index; 0 when x is not a number or its floor lies
 * beyond any grid (a broken header's step or a pierce point of a map
 * without base radius). */
static int gridfloor(double x, int *index)
{
    const double f = floor(x);
    // The test is written negated so that a NaN, whose comparisons are false, also fails, along
    // with an infinity from a zero step.
    if (!(fabs(f) < 1e9)) return 0;
    *index = (int)f;
    return 1;
}

// Nearest grid point: floor((value - first) / step + 0.5). For latitudes {87.5, -87.5, -2.5}, the
// value 85 gives floor(1.5) = 1. A zero step, as for a single height, gives index 0 for any value.
int tecgridindex(double value, const double *axis)
{
    if (axis[2] == 0.0) return 0;
    if (axis[1] > 0.0 && (value < axis[0] || axis[1] < value)) return -1;
    if (axis[1] < 0.0 && (value < axis[1] || axis[0] < value)) return -1;
    int index;
    return gridfloor((value - axis[0]) / axis[2] + 0.5, &index) ? index : -1;
}

int tecgridcount(const double *axis)
{
    // For the latitude axis above, the last value has index floor(70.5) = 70, giving 71 points. A
    // zero step gives 1 point.
    return tecgridindex(axis[1], axis) + 1;
}

int tecdataindex(int i, int j, int k, const int *ndata)
{
    // Latitude varies fastest, then longitude, then height. Any index outside ndata gives -1.
    if (i < 0 || ndata[0] <= i || j < 0 || ndata[1] <= j || k < 0 || ndata[2] <= k) return -1;
    return i + ndata[0] * (j + ndata[1] * k);
}

void freetec(navdata_t *nav)
{
    // Also works when no maps were ever allocated (tec NULL, nt 0).
    for (int i = 0; nav->tec && i < nav->nt; i++) {
        free(nav->tec[i].data);
        free(nav->tec[i].rms);
    }
    free(nav->tec);
    nav->tec = NULL;
    nav->nt = nav->ntmax = 0;
}

/* A label matches when it starts at column 61. */
static int label_is(const char *line, const char *label)
{
    return strlen(line) >= 60 && !strncmp(line + 60, label, strlen(label));
}

// Zeroes every bias first, so a later bias block replaces the earlier values entirely. The
// satellite ID comes from columns 4-6, the bias from offset 6 and its RMS from offset 16, each 10
// columns wide. Reading stops at the end label of the block.
static void readionexdcb(FILE *fp, double *dcb, double *rms)
{
    char line[1024];
    for (int i = 0; i < MAXSAT; i++) dcb[i] = rms[i] = 0.0;
    while (fgets(line, sizeof(line), fp)) {
        if (strlen(line) < 60) continue;
        if (label_is(line, "PRN / BIAS / RMS")) {
            char id[4];
            memcpy(id, line + 3, 3);
            id[3] = '\0';
            int sat = satidparse(id);
            if (!sat) {
                dbgprint(2, "ionex invalid satellite: %s\n", id);
                continue;
            }
            dcb[sat - 1] = fieldtonum(line, 6, 10);
            rms[sat - 1] = fieldtonum(line, 16, 10);
        } else if (label_is(line, "END OF AUX DATA")) {
            break;
        }
    }
}

// Returns the version once END OF HEADER is reached. It returns 0 if the file ends first, or if
// the version line lacks 'I' at offset 20, and readtec treats that 0 as a format error. Fields
// missing from this header keep whatever h already held.
static double readionexh(FILE *fp, ionexhead_t *h, double *dcb, double *rms, int *hasdcb)
{
    char line[1024];
    double ver = 0.0;
    while (fgets(line, sizeof(line), fp)) {
        if (strlen(line) < 60) continue;
        if (label_is(line, "IONEX VERSION / TYPE")) {
            if (line[20] == 'I') ver = fieldtonum(line, 0, 8);
        } else if (label_is(line, "BASE RADIUS")) {
            h->rb = fieldtonum(line, 0, 8);
        } else if (label_is(line, "HGT1 / HGT2 / DHGT")) {
            for (int i = 0; i < 3; i++) h->hgts[i] = fieldtonum(line, 2 + i * 6, 6);
        } else if (label_is(line, "LAT1 / LAT2 / DLAT")) {
            for (int i = 0; i < 3; i++) h->lats[i] = fieldtonum(line, 2 + i * 6, 6);
        } else if (label_is(line, "LON1 / LON2 / DLON")) {
            for (int i = 0; i < 3; i++) h->lons[i] = fieldtonum(line, 2 + i * 6, 6);
        } else if (label_is(line, "EXPONENT")) {
            h->nexp = fieldtonum(line, 0, 6);
        } else if (label_is(line, "START OF AUX DATA") &&
                   strstr(line, "DIFFERENTIAL CODE BIASES")) {
            // The bias block is consumed here; header reading then continues with the line after
            // it.
            readionexdcb(fp, dcb, rms);
            *hasdcb = 1;
        } else if (label_is(line, "END OF HEADER")) {
            return ver;
        }
    }
    return 0.0;
}

// Appends an empty map shaped by the header axes, growing the array by IONEX_GROW slots when it is
// full. Latitude and longitude need at least two points each to form a cell, and height needs one.
// A typical global grid is 71 x 73 x 1.
static tecmap_t *addtec(const ionexhead_t *h, navdata_t *nav)
{
    int ndata[3] = { tecgridcount(h->lats), tecgridcount(h->lons), tecgridcount(h->hgts) };
    if (ndata[0] <= 1 || ndata[1] <= 1 || ndata[2] <= 0) return NULL;
    /* a grid of implausible size is a format error, not an allocation */
    if ((int64)ndata[0] * ndata[1] * ndata[2] > 100000000) return NULL;
    if (nav->nt >= nav->ntmax) {
        int cap = nav->ntmax + IONEX_GROW;
        tecmap_t *p = (tecmap_t *)realloc(nav->tec, sizeof(tecmap_t) * cap);
        if (!p) {
            dbgprint(1, "readionex malloc error ntmax=%d\n", cap);
            // A failed growth releases every map read so far, not only the new one.
            freetec(nav);
            return NULL;
        }
        nav->tec = p;
        nav->ntmax = cap;
    }
    size_t n = (size_t)ndata[0] * ndata[1] * ndata[2];
    tecmap_t *m = nav->tec + nav->nt;
    memset(m, 0, sizeof(*m));
    m->rb = h->rb;
    for (int i = 0; i < 3; i++) {
        m->ndata[i] = ndata[i];
        m->lats[i] = h->lats[i];
        m->lons[i] = h->lons[i];
        m->hgts[i] = h->hgts[i];
    }
    // Values start at zero. interptec treats non-positive values as missing, so grid points the
    // file never fills are ignored.
    m->data = (double *)calloc(n, sizeof(double));
    m->rms = (float *)calloc(n, sizeof(float));
    if (!m->data || !m->rms) {
        free(m->data);
        free(m->rms);
        // nt is not advanced, so this slot is reused by the next map.
        return NULL;
    }
    nav->nt++;
    return m;
}

// Works as a state machine. type 1 means inside a TEC map, with p set to the map just added. type
// 2 means inside an RMS map, with p set to the TEC map matched by epoch. Data rows arriving while
// p is NULL are ignored.
static void readionexb(FILE *fp, const ionexhead_t *h, navdata_t *nav)
{
    tecmap_t *p = NULL;
    int type = 0;
    char line[1024];

    while (fgets(line, sizeof(line), fp)) {
        if (strlen(line) < 60) continue;
        if (label_is(line, "START OF TEC MAP")) {
            if ((p = addtec(h, nav)) != NULL) type = 1;
        } else if (label_is(line, "END OF TEC MAP")) {
            type = 0;
            p = NULL;
        } else if (label_is(line, "START OF RMS MAP")) {
            type = 2;
            p = NULL;
        } else if (label_is(line, "END OF RMS MAP")) {
            type = 0;
            p = NULL;
        } else if (label_is(line, "EPOCH OF CURRENT MAP")) {
            epochtime_t t;
            if (fieldtoetime(line, 0, 36, &t)) {
                dbgprint(2, "ionex epoch invalid: %-36.36s\n", line);
                continue;
            }
            // An RMS map has no storage of its own: its values go into the latest TEC map whose
            // epoch lies within 1 s, searching backwards. If none matches, p stays NULL and the
            // values are dropped.
            if (type == 2) {
                for (int i = nav->nt - 1; i >= 0; i--) {
                    if (fabs(etimediff(t, nav->tec[i].time)) >= 1.0) continue;
                    p = nav->tec + i;
                    break;
                }
            } else if (p) {
                p->time = t;
            }
        } else if (label_is(line, "LAT/LON1/LON2/DLON/H") && p) {
            double lat = fieldtonum(line, 2, 6), lon[3], hgt = fieldtonum(line, 26, 6);
            lon[0] = fieldtonum(line, 8, 6);
            lon[1] = fieldtonum(line, 14, 6);
            lon[2] = fieldtonum(line, 20, 6);
            // i and k are fixed for the whole row. If either is outside the map axes (-1), every
            // index in the row becomes -1.
            int i = tecgridindex(lat, p->lats), k = tecgridindex(hgt, p->hgts);
            int n = tecgridcount(lon);
            for (int m = 0; m < n; m++) {
                // Each data line holds 16 values of 5 columns, so a new line is read at m = 0, 16,
                // 32 and so on. For example, 73 longitudes take 5 lines. End of file stops the
                // row.
                if (m % 16 == 0 && !fgets(line, sizeof(line), fp)) break;
                int j = tecgridindex(lon[0] + lon[2] * m, p->lons);
                int index = tecdataindex(i, j, k, p->ndata);
                if (index < 0) continue;
                /* a short data line has no value at this column */
                if (strlen(line) < (size_t)((m % 16) * 5)) continue;
                double x = fieldtonum(line, (m % 16) * 5, 5);
                if (x == IONEX_MISSING) continue;
                // Example: a raw value of 253 with the default exponent -1 gives 25.3.
                if (type == 1)
                    p->data[index] = x * pow(10.0, h->nexp);
                else
                    p->rms[index] = (float)(x * pow(10.0, h->nexp));
            }
        }
    }
}

// Sorts the maps by epoch, then keeps one map per epoch. When epochs are equal, the later map in
// sorted order replaces the kept one, whose arrays are freed.
static void combtec(navdata_t *nav)
{
    dbgprint(3, "combtec : nav->nt=%d\n", nav->nt);
    for (int i = 0; i < nav->nt - 1; i++) {
        for (int j = i + 1; j < nav->nt; j++) {
            if (etimediff(nav->tec[j].time, nav->tec[i].time) < 0.0) {
                tecmap_t t = nav->tec[i];
                nav->tec[i] = nav->tec[j];
                nav->tec[j] = t;
            }
        }
    }
    int n = 0;
    for (int i = 0; i < nav->nt; i++) {
        if (i > 0 && n > 0 && etimediff(nav->tec[i].time, nav->tec[n - 1].time) == 0.0) {
            free(nav->tec[n - 1].data);
            free(nav->tec[n - 1].rms);
            nav->tec[n - 1] = nav->tec[i];
        } else {
            nav->tec[n++] = nav->tec[i];
        }
    }
    nav->nt = n;
    dbgprint(3, "combtec : nav->nt=%d\n", nav->nt);
}

void readtec(const char *path, navdata_t *nav, int append)
{
    static ionexhead_t head; /* kept from one file to the next */
    double dcb[MAXSAT] = { 0 }, rms[MAXSAT] = { 0 };
    int hasdcb = 0;

    if (!append) freetec(nav);
    // Reset on every call, so values carry over only between the files of this call.
    memset(&head, 0, sizeof(head));
    head.nexp = -1.0;
    // The name buffers are allocated before the path is expanded. If any allocation fails, nothing
    // is read, and when append is 0 the old maps are already gone.
    char *names[IONEX_MAXFILE];
    int nn = 0;
    for (; nn < IONEX_MAXFILE; nn++) {
        if (!(names[nn] = (char *)malloc(IONEX_NAMELEN))) {
            for (int i = 0; i < nn; i++) free(names[i]);
            return;
        }
    }
    int nf = expath(path, names, IONEX_MAXFILE);
    for (int i = 0; i < nf; i++) {
        FILE *fp = fopen(names[i], "r");
        if (!fp) {
            dbgprint(2, "ionex file open error %s\n", names[i]);
            continue;
        }
        // The same header struct is passed for every file, so a file without a given header line
        // inherits the value from the file before it.
        if (readionexh(fp, &head, dcb, rms, &hasdcb) <= 0.0) {
            dbgprint(2, "ionex file format error %s\n", names[i]);
        } else {
            readionexb(fp, &head, nav);
        }
        fclose(fp);
    }
    for (int i = 0; i < nn; i++) free(names[i]);
    // Sorting by epoch here is what iontec relies on when it scans for the first later map.
    if (nav->nt > 0) combtec(nav);
    // Every satellite's entry is overwritten, with 0 for satellites without a bias, even when
    // appending. The factor c * 1e-9 turns ns into m: 1 ns is about 0.2998 m.
    for (int i = 0; i < MAXSAT; i++) nav->cbias[i][0] = VZ_CLIGHT * dcb[i] * 1e-9;
    (void)hasdcb;
}

int interptec(const tecmap_t *map, int k, const double *posp, double *tec, double *rms)
{
    double d[4] = { 0 }, r[4] = { 0 };
    dbgprint(4, "interptec: k=%d posp=%.2f %.2f\n", k, posp[0] * VZ_R2D, posp[1] * VZ_R2D);
    *tec = *rms = 0.0;
    if (map->lats[2] == 0.0 || map->lons[2] == 0.0) return 0;
    // The offsets are in degrees. For a positive step, the longitude offset is wrapped into [0,
    // 360): with lons {-180, 180, 5}, 190° gives 370 → 10, so b = 2, the column at -170°. For a
    // negative step, it is wrapped into (-360, 0].
    double dlat = posp[0] * VZ_R2D - map->lats[0], dlon = posp[1] * VZ_R2D - map->lons[0];
    if (map->lons[2] > 0.0)
        dlon -= floor(dlon / 360.0) * 360.0;
    else
        dlon += floor(-dlon / 360.0) * 360.0;
    double a = dlat / map->lats[2], b = dlon / map->lons[2];
    int i, j;
    if (!gridfloor(a, &i) || !gridfloor(b, &j)) return 0;
    a -= i;
    b -= j;
    // Bit 0 of c steps in latitude and bit 1 in longitude, giving corners (i,j), (i+1,j), (i,j+1)
    // and (i+1,j+1). Corners outside the grid stay 0.
    for (int c = 0; c < 4; c++) {
        int idx = tecdataindex(i + (c & 1), j + (c >> 1), k, map->ndata);
        if (idx < 0) continue;
        d[c] = map->data[idx];
        r[c] = map->rms[idx];
    }
    // Bilinear weights: for example, a = 0.25 and b = 0.5 weight the corners 0.375, 0.125, 0.375
    // and 0.125.
    if (d[0] > 0.0 && d[1] > 0.0 && d[2] > 0.0 && d[3] > 0.0) {
        *tec = (1 - a) * (1 - b) * d[0] + a * (1 - b) * d[1] + (1 - a) * b * d[2] + a * b * d[3];
        *rms = (1 - a) * (1 - b) * r[0] + a * (1 - b) * r[1] + (1 - a) * b * r[2] + a * b * r[3];
        return 1;
    }
    // If any corner is missing, the nearest corner is used. If that one is missing too, the mean
    // of the corners that have values is used.
    int c = a <= 0.5 ? (b <= 0.5 ? 0 : 2) : (b <= 0.5 ? 1 : 3);
    if (d[c] > 0.0) {
        *tec = d[c];
        *rms = r[c];
        return 1;
    }
    int n = 0;
    for (int q = 0; q < 4; q++) {
        if (d[q] > 0.0) {
            n++;
            *tec += d[q];
            *rms += r[q];
        }
    }
    if (n == 0) return 0;
    *tec /= n;
    *rms /= n;
    return 1;
}

int iondelay(epochtime_t time, const tecmap_t *map, const double *pos, const double *azel, int opt,
             double *delay, double *var)
{
    *delay = *var = 0.0;
    // Sums the slant delay over every height layer of the map. If any layer has no value at its
    // pierce point, the whole map fails.
    for (int k = 0; k < map->ndata[2]; k++) {
        double hion = map->hgts[0] + map->hgts[2] * k, posp[3] = { 0 };
        double fs = ionpiercepoint(pos, azel, map->rb, hion, posp);
        if (opt & 2) {
            // Modified single-layer mapping: 1/sqrt(1 - rp^2), with rp = rb / (rb + h) * sin(alpha
            // * zenith angle).
            double rp = map->rb / (map->rb + hion) * sin(MAPF_ALPHA * (VZ_PI / 2.0 - azel[1]));
            fs = 1.0 / sqrt(1.0 - rp * rp);
        }
        // Turns the pierce longitude with the earth by 360° per 86400 s since the map epoch. For
        // example, 3600 s later adds 15°.
        if (opt & 1) posp[1] += 2.0 * VZ_PI * etimediff(time, map->time) / 86400.0;
        double tec, rms;
        if (!interptec(map, k, posp, &tec, &rms)) return 0;
        *delay += TEC_L1 * fs * tec;
        *var += TEC_L1 * TEC_L1 * fs * fs * rms * rms;
    }
    return 1;
}

int iontec(epochtime_t time, const navdata_t *nav, const double *pos, const double *azel, int opt,
           double *delay, double *var)
{
    // For a satellite below the horizon or a height under -1000 m, the result is zero delay with
    // variance VAR_NOION, and the call succeeds.
    if (azel[1] < 0.0 || pos[2] < MIN_HEIGHT) {
        *delay = 0.0;
        *var = VAR_NOION;
        return 1;
    }
    /* the first map later than the time: a time at the last map's own
     * epoch has none and is out of period */
    int i = 0;
    while (i < nav->nt && etimediff(nav->tec[i].time, time) <= 0.0) i++;
    // With maps at 0 h and 2 h, times from 0 h up to just before 2 h give i = 1. A time of exactly
    // 2 h passes both maps and is out of period.
    if (i == 0 || i >= nav->nt) {
        dbgprint(2, "%s: tec grid out of period\n", etimetext(time, 0));
        return 0;
    }
    double tt = etimediff(nav->tec[i].time, nav->tec[i - 1].time);
    if (tt == 0.0) {
        dbgprint(2, "tec grid time interval error\n");
        return 0;
    }
    double d[2], v[2];
    int ok0 = iondelay(time, nav->tec + i - 1, pos, azel, opt, d, v);
    int ok1 = iondelay(time, nav->tec + i, pos, azel, opt, d + 1, v + 1);
    if (!ok0 && !ok1) {
        dbgprint(2, "%s: tec grid out of area pos=%6.2f %7.2f azel=%6.1f %5.1f\n",
                 etimetext(time, 0), pos[0] * VZ_R2D, pos[1] * VZ_R2D, azel[0] * VZ_R2D,
                 azel[1] * VZ_R2D);
        return 0;
    }
    if (ok0 && ok1) {
        // Example: 1 h between maps at 0 h and 2 h gives a = 0.5.
        double a = etimediff(time, nav->tec[i - 1].time) / tt;
        *delay = d[0] * (1.0 - a) + d[1] * a;
        *var = v[0] * (1.0 - a) + v[1] * a;
    } else if (ok0) {
        *delay = d[0];
        *var = v[0];
    } else {
        *delay = d[1];
        *var = v[1];
    }
    return 1;
}
