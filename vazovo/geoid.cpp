/*
 * Geoid model: the separation between the geoid and the WGS 84 ellipsoid,
 * bilinearly interpolated from the embedded 1-degree grid or from one of the
 * published grid files: EGM96 15' (NGA binary, big-endian int16 cm), EGM2008
 * 2.5' and 1' (NGA binary, little-endian float32 m in rows framed by 4-byte
 * record markers) and the GSI geoid model of Japan (text).
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

const double MAX_SEPARATION = 200.0; /* larger values are no geoid (m) */

/* Process-wide: the active model and its file. */
int model_in_use = GEOID_EMBEDDED;
// Non-null only from a successful opengeoid of a file model until closegoid; read_at refuses to
// read while it is null, so every file sampler then yields 0.
FILE *model_file = nullptr;

/* The embedded grid. This build carries zeros: a separation of 0 everywhere. */
float embedded[361][181];

// Bilinear blend of corners ordered (x0,y0), (x1,y0), (x0,y1), (x1,y1) with fractions a and b in
// [0,1]; a=0.25, b=0 gives 0.75*y[0]+0.25*y[1].
double interpolate(const double y[4], double a, double b)
{
    return y[0] * (1.0 - a) * (1.0 - b) + y[1] * a * (1.0 - b) + y[2] * (1.0 - a) * b +
           y[3] * a * b;
}

// Any failure (no file, negative offset, seek error or short read) logs and returns false, and the
// callers then use 0 for that corner.
bool read_at(long off, void *out, size_t n)
{
    if (!model_file || off < 0 || fseek(model_file, off, SEEK_SET) != 0 ||
        fread(out, 1, n, model_file) != n) {
        dbgprint(2, "geoid data file range error: off=%ld", off);
        return false;
    }
    return true;
}

double geoidh_embedded(double lon, double lat)
{
    if (lon < 0.0 || lon > 360.0 || lat < -90.0 || lat > 90.0) {
        dbgprint(2, "out of geoid model range: lat=%.3f lon=%.3f", lat, lon);
        return 0.0;
    }
    // Truncation picks the cell, and at lon 360 or lat 90 the second index stays on the last
    // column or row so the array is not overrun; lon=10.4, lat=-0.3 gives i=10, j=89 and fractions
    // 0.4 and 0.7.
    int i = (int)lon, j = (int)(lat + 90.0);
    int i2 = i < 360 ? i + 1 : i, j2 = j < 180 ? j + 1 : j;
    double y[4] = { embedded[i][j], embedded[i2][j], embedded[i][j2], embedded[i2][j2] };
    return interpolate(y, lon - i, lat + 90.0 - j);
}

double egm96_value(int c, int r)
{
    uint8 b[2];
    // Rows run north to south at 1440 two-byte values each; c=3, r=2 reads offset 2*(3+2880)=5766.
    if (!read_at(2L * (c + 1440L * r), b, 2)) return 0.0;
    // The first byte is the high byte, and the int16 cast makes the value signed before cm are
    // scaled to m.
    return (int16)((uint16)(b[0] << 8) | b[1]) * 0.01;
}

double geoidh_egm96(double lon, double lat)
{
    double x = (90.0 - lat) / 0.25, yv = lon / 0.25;
    int r = (int)x, c = (int)yv;
    // The column wraps to 0 past 360 degrees east, and the row stays on 720 at the south pole.
    int c2 = c + 1 >= 1440 ? 0 : c + 1, r2 = r < 720 ? r + 1 : r;
    double y[4] = { egm96_value(c, r), egm96_value(c2, r), egm96_value(c, r2),
                    egm96_value(c2, r2) };
    return interpolate(y, yv - c, x - r);
}

double egm08_value(int c, int r, int ncol)
{
    uint8 b[4];
    // Each row holds ncol values plus two 4-byte record markers, so the stride is ncol+2 words,
    // and the leading 4 skips the first row's opening marker.
    if (!read_at(4L + 4L * (c + (long)r * (ncol + 2)), b, 4)) return 0.0;
    // Assembled little-endian whatever the host byte order, then bit-copied into a float.
    uint32 u = (uint32)b[0] | (uint32)b[1] << 8 | (uint32)b[2] << 16 | (uint32)b[3] << 24;
    float f;
    memcpy(&f, &u, 4);
    return f;
}

double geoidh_egm08(double lon, double lat, int model)
{
    double step = model == GEOID_EGM08_M25 ? 1.0 / 24.0 : 1.0 / 60.0;
    int ncol = model == GEOID_EGM08_M25 ? 8640 : 21600;
    int lastrow = model == GEOID_EGM08_M25 ? 4320 : 10800;
    double x = (90.0 - lat) / step, yv = lon / step;
    int r = (int)x, c = (int)yv;
    // The clamps keep both corner indices inside the grid at its eastern and southern edges.
    if (c >= ncol) c = ncol - 1;
    if (r > lastrow) r = lastrow;
    int c2 = c + 1 >= ncol ? 0 : c + 1, r2 = r < lastrow ? r + 1 : r;
    double y[4] = { egm08_value(c, r, ncol), egm08_value(c2, r, ncol), egm08_value(c, r2, ncol),
                    egm08_value(c2, r2, ncol) };
    return interpolate(y, yv - c, x - r);
}

/* GSI text form: a 254-byte header line, then per latitude row 43 lines of
 * 28 values of 9 characters (252 characters and CR LF). */
const long GSI_LINE = 254;
const int GSI_PER_LINE = 28;
const int GSI_LINES_PER_ROW = 43;

double gsi_value(int i, int j, bool *ok)
{
    if (i < 0 || i > 1200 || j < 0 || j > 1800) {
        dbgprint(2, "out of range for gsi geoid: i=%d j=%d", i, j);
        *ok = false;
        return 0.0;
    }
    // The offset skips the header line, then 43 lines per latitude row, then whole lines and
    // 9-character fields; i=30, j=1 gives 254+10922+254+18=11448.
    long off = GSI_LINE + (long)j * GSI_LINES_PER_ROW * GSI_LINE + (i / GSI_PER_LINE) * GSI_LINE +
               (i % GSI_PER_LINE) * 9L;
    // The zeroed 10-byte buffer keeps the 9 characters read terminated for sscanf.
    char text[10] = { 0 };
    double v = 0.0;
    if (!read_at(off, text, 9) || sscanf(text, "%lf", &v) != 1) {
        dbgprint(2, "gsi geoid data format error: i=%d j=%d buff=%s", i, j, text);
        *ok = false;
        return 0.0;
    }
    return v;
}

} /* namespace */

int opengeoid(int model, const char *file)
{
    // The current model is always closed first, so a failed open leaves the embedded grid active.
    closegoid();
    if (model == GEOID_EMBEDDED) return 1;
    if (model < GEOID_EGM96_M150 || model > GEOID_GSI2000_M15) {
        dbgprint(2, "invalid geoid model: model=%d file=%s", model, file ? file : "");
        return 0;
    }
    if (!file || !(model_file = fopen(file, "rb"))) {
        dbgprint(2, "geoid model file open error: model=%d file=%s", model, file ? file : "");
        return 0;
    }
    model_in_use = model;
    return 1;
}

void closegoid(void)
{
    if (model_file) fclose(model_file);
    model_file = nullptr;
    model_in_use = GEOID_EMBEDDED;
}

double geoidh_gsi(const double latlon[2])
{
    double lat = latlon[0], lon = latlon[1];
    if (!model_file || lon < 120.0 || lon > 150.0 || lat < 20.0 || lat > 50.0) {
        dbgprint(2, "out of range for gsi geoid: lat=%.3f lon=%.3f", lat, lon);
        return 0.0;
    }
    // Columns are 0.025 degree of longitude apart and rows one arc minute of latitude from 120E
    // 20N; lat 35.5, lon 139.7 gives c=788, r=930.
    double x = (lon - 120.0) / 0.025, yv = (lat - 20.0) * 60.0;
    int c = (int)x, r = (int)yv;
    int c2 = c < 1200 ? c + 1 : c, r2 = r < 1800 ? r + 1 : r;
    bool ok = true;
    double y[4] = { gsi_value(c, r, &ok), gsi_value(c2, r, &ok), gsi_value(c, r2, &ok),
                    gsi_value(c2, r2, &ok) };
    // A corner equal to 999 marks an outage, so the point returns 0 rather than blending it in.
    for (double v : y) {
        if (v == 999.0) {
            dbgprint(2, "geoidh_gsi: data outage (lat=%.3f lon=%.3f)", lat, lon);
            return 0.0;
        }
    }
    return interpolate(y, x - c, yv - r);
}

double geoidsep(const double pos[3])
{
    double lat = pos[0] * VZ_R2D, lon = pos[1] * VZ_R2D;
    // Longitudes are brought to 0..360 east, the form every sampler indexes by.
    if (lon < 0.0) lon += 360.0;
    if (!(lon >= 0.0 && lon <= 359.999999999999 && lat >= -90.0 && lat <= 90.0)) {
        dbgprint(2, "out of range for geoid model: lat=%.3f lon=%.3f", lat, lon);
        return 0.0;
    }
    double h;
    switch (model_in_use) {
    case GEOID_EMBEDDED: h = geoidh_embedded(lon, lat); break;
    case GEOID_EGM96_M150: h = geoidh_egm96(lon, lat); break;
    case GEOID_EGM08_M25:
    case GEOID_EGM08_M10: h = geoidh_egm08(lon, lat, model_in_use); break;
    case GEOID_GSI2000_M15: {
        double ll[2] = { lat, lon };
        h = geoidh_gsi(ll);
        break;
    }
    default: return 0.0;
    }
    // Written negated so that a NaN h also fails the test and returns 0.
    if (!(fabs(h) <= MAX_SEPARATION)) {
        dbgprint(2, "invalid geoid model: lat=%.3f lon=%.3f h=%.3f", lat, lon, h);
        return 0.0;
    }
    return h;
}

// Returns the embedded array itself, writable, indexed [longitude degree][latitude+90], so callers
// can fill the grid in place.
float (*geoidgrid(void))[181]
{
    return embedded;
}
