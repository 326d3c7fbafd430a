/*
 * Earth rotation parameters and ocean-tide-loading coefficients: the IGS ERP
 * file (version 2, IGS "erp" format: MJD, pole x and y in 1e-6 arcsec, UT1-UTC
 * and LOD in 0.1 us, pole rates in columns 13 and 14) and the BLQ format of
 * the Onsala ocean-loading service (per station three amplitude and three
 * phase lines of eleven constituents).
 */
#include "vazovo/vazovo.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

static const double ARCSEC_RAD = 4.84813681109536e-6; /* one arcsecond (rad) */
static const int ERP_MINVALUES = 5;                   /* numbers of a data line */
static const int BLQ_COLUMNS = 11;                    /* tidal constituents */
static const int BLQ_ROWS = 6;                        /* amplitude and phase lines */

// Rows are appended to whatever the table already holds, so reading two files concatenates them;
// geterp's search expects the combined rows in ascending mjd order.
int readerp(const char *path, earthrot_t *erp)
{
    FILE *fp = path ? fopen(path, "r") : NULL;
    if (!fp) {
        dbgprint(2, "erp file open error: file=%s", path ? path : "");
        return 0;
    }
    char line[256];
    /* Values are cleared once: a short line keeps the trailing values (the
     * rates) of the line before it. */
    double v[14] = { 0 };
    while (fgets(line, sizeof(line), fp)) {
        int k =
            sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2,
                   v + 3, v + 4, v + 5, v + 6, v + 7, v + 8, v + 9, v + 10, v + 11, v + 12, v + 13);
        // Header and column-title lines scan to fewer than five numbers and are skipped, so only
        // data lines become rows.
        if (k < ERP_MINVALUES) continue;
        if (erp->count >= erp->capacity) {
            // Capacity starts at 128 rows and doubles each time it fills, so n rows cost about
            // log2(n/128) reallocations.
            int cap = erp->capacity <= 0 ? 128 : erp->capacity * 2;
            earthrotrow_t *rows =
                (earthrotrow_t *)realloc(erp->rows, (size_t)cap * sizeof(earthrotrow_t));
            // On allocation failure the whole table is released, including rows read by earlier
            // calls, matching the emptied table the header promises.
            if (!rows) {
                free(erp->rows);
                erp->rows = NULL;
                erp->count = erp->capacity = 0;
                fclose(fp);
                return 0;
            }
            erp->rows = rows;
            erp->capacity = cap;
        }
        earthrotrow_t *r = erp->rows + erp->count++;
        r->mjd = v[0];
        // Pole values are in units of 1e-6 arcsecond: a file value of 150000 is 0.15 arcsec, about
        // 7.27e-7 rad.
        r->pole_x = v[1] * 1e-6 * ARCSEC_RAD;
        r->pole_y = v[2] * 1e-6 * ARCSEC_RAD;
        // UT1-UTC and LOD are in units of 0.1 microsecond, so a file value of 1234567 becomes
        // 0.1234567 s.
        r->ut1_minus_utc = v[3] * 1e-7;
        r->day_excess = v[4] * 1e-7;
        r->pole_x_rate = v[12] * 1e-6 * ARCSEC_RAD;
        r->pole_y_rate = v[13] * 1e-6 * ARCSEC_RAD;
    }
    fclose(fp);
    return 1;
}

void freeerp(earthrot_t *erp)
{
    free(erp->rows);
    erp->rows = NULL;
    erp->count = erp->capacity = 0;
}

static void erp_extrapolate(const earthrotrow_t *r, double mjd, double *erpv)
{
    // Outside the table, pole positions move linearly with their rates, and UT1-UTC falls by one
    // excess day length per day: with LOD 0.0015 s/day, two days later it is 0.003 s lower.
    double day = mjd - r->mjd;
    erpv[0] = r->pole_x + r->pole_x_rate * day;
    erpv[1] = r->pole_y + r->pole_y_rate * day;
    erpv[2] = r->ut1_minus_utc - r->day_excess * day;
    erpv[3] = r->day_excess;
}

int geterp(const earthrot_t *erp, epochtime_t t, double *erpv)
{
    static const double ep2000[6] = { 2000, 1, 1, 12, 0, 0 };

    if (!erp || erp->count <= 0 || !erp->rows) return 0;
    // The GPS time is turned into UTC and counted in days from 2000-01-01 12:00, which is MJD
    // 51544.5.
    double mjd = 51544.5 + etimediff(etimegps2utc(t), caltoetime(ep2000)) / 86400.0;
    const earthrotrow_t *rows = erp->rows;
    int n = erp->count;

    if (mjd <= rows[0].mjd) {
        erp_extrapolate(rows, mjd, erpv);
        return 1;
    }
    if (mjd >= rows[n - 1].mjd) {
        erp_extrapolate(rows + n - 1, mjd, erpv);
        return 1;
    }
    // The loop keeps rows[lo].mjd <= mjd < rows[hi].mjd, which holds only when rows are sorted by
    // ascending mjd; it ends with the two rows that bracket mjd.
    int lo = 0, hi = n - 1;
    while (lo < hi - 1) {
        int mid = (lo + hi) / 2;
        if (mjd < rows[mid].mjd)
            hi = mid;
        else
            lo = mid;
    }
    const earthrotrow_t *a0 = rows + lo, *a1 = rows + lo + 1;
    // Example: rows at MJD 60000 and 60001 and mjd 60000.25 give a = 0.25. Two rows with the same
    // mjd would divide by zero, so their mean is taken instead.
    double a = a0->mjd == a1->mjd ? 0.5 : (mjd - a0->mjd) / (a1->mjd - a0->mjd);
    erpv[0] = (1.0 - a) * a0->pole_x + a * a1->pole_x;
    erpv[1] = (1.0 - a) * a0->pole_y + a * a1->pole_y;
    erpv[2] = (1.0 - a) * a0->ut1_minus_utc + a * a1->ut1_minus_utc;
    erpv[3] = (1.0 - a) * a0->day_excess + a * a1->day_excess;
    return 1;
}

int otlblqrows(FILE *fp, double *odisp)
{
    char line[256];
    int row = 0;
    double v[BLQ_COLUMNS];

    while (fgets(line, sizeof(line), fp)) {
        // Comment lines starting with "$$" and lines with fewer than eleven numbers are skipped
        // without counting as a row.
        if (!strncmp(line, "$$", 2)) continue;
        if (sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3,
                   v + 4, v + 5, v + 6, v + 7, v + 8, v + 9, v + 10) < BLQ_COLUMNS) {
            continue;
        }
        // Column-major storage: the value of constituent j on row r lands at r + 6 j, e.g. row 1,
        // constituent 2 at index 13.
        for (int j = 0; j < BLQ_COLUMNS; j++) odisp[row + BLQ_ROWS * j] = v[j];
        if (++row == BLQ_ROWS) return 1;
    }
    return 0;
}

static void upper_word(char *s)
{
    for (; *s; s++) *s = (char)toupper((unsigned char)*s);
}

int otlfromblq(const char *path, const char *name, double *odisp)
{
    // Names are at most 16 characters; the extra byte holds the terminator.
    char staname[17] = "", word[17], line[256];

    if (!name || sscanf(name, "%16s", staname) < 1) return 0;
    upper_word(staname);
    FILE *fp = path ? fopen(path, "r") : NULL;
    if (!fp) {
        dbgprint(2, "blq file open error: file=%s", path ? path : "");
        return 0;
    }
    while (fgets(line, sizeof(line), fp)) {
        // The station name is read from after the first two characters of each non-comment line
        // and compared in upper case.
        if (!strncmp(line, "$$", 2) || strlen(line) < 2) continue;
        if (sscanf(line + 2, "%16s", word) < 1) continue;
        upper_word(word);
        if (strcmp(word, staname) != 0) continue;
        // A failed block read means otlblqrows reached the end of the file, so the loop stops and
        // 0 is returned.
        if (otlblqrows(fp, odisp)) {
            fclose(fp);
            return 1;
        }
    }
    fclose(fp);
    dbgprint(2, "no otl parameters: sta=%s file=%s", name, path);
    return 0;
}
