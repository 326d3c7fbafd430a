/*
 * ESRI Shapefile reader for map layers (ESRI Shapefile Technical
 * Description, 1998): the 100-byte headers of .shp and .shx, the index
 * records, and point, multipoint, polyline and polygon records. Every
 * count and part index read from a record is checked against the record's
 * content length before use.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Both .shp and .shx start with a header of this many bytes, so gis_read rejects any record offset
// from the index that points inside it.
constexpr int kHeaderBytes = 100;
// The first header word, read big-endian; readHeader refuses a file whose first word differs.
constexpr int kFileCode = 9994;
constexpr int kRecordHeadBytes = 12; // number, length (BE), shape type
constexpr int kPolyHeadBytes = 40;   // box (4 doubles), parts, points
constexpr int kMultiHeadBytes = 36;  // box, points
constexpr double kNoData = -1e16;    // the format's no-data values lie below

enum { kShpPoint = 1, kShpPolyline = 3, kShpPolygon = 5, kShpMultiPoint = 8 };

// Reads a big-endian 32-bit word, used for the file code and for the record numbers, offsets and
// lengths. The bytes are shifted as unsigned values so that a high first byte does not overflow
// before the cast to int.
int be4(const unsigned char *p)
{
    return (int)(((uint32)p[0] << 24) | ((uint32)p[1] << 16) | ((uint32)p[2] << 8) | p[3]);
}

int le4(const unsigned char *p)
{
    return (int)((uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24));
}

// Reads a little-endian 8-byte IEEE double. The bytes are gathered from the last to the first into
// a 64-bit word, then copied bit for bit into the double, so the host's integer byte order does
// not change the result.
double le8(const unsigned char *p)
{
    uint64_t u = 0;
    for (int i = 7; i >= 0; i--) u = (u << 8) | p[i];
    double d;
    memcpy(&d, &u, sizeof(d));
    return d;
}

// Inverts the box (latitude min, max, longitude min, max): each minimum gets the largest value and
// each maximum the smallest. The first widen then sets all four values to that position, and a box
// that is never widened keeps min greater than max.
void emptyBox(double *b)
{
    b[0] = VZ_PI / 2.0;
    b[1] = -VZ_PI / 2.0;
    b[2] = VZ_PI;
    b[3] = -VZ_PI;
}

// pos[0] is latitude and pos[1] longitude, both in radians, matching the box layout.
void widen(double *b, const double *pos)
{
    if (pos[0] < b[0]) b[0] = pos[0];
    if (pos[0] > b[1]) b[1] = pos[0];
    if (pos[1] < b[2]) b[2] = pos[1];
    if (pos[1] > b[3]) b[3] = pos[1];
}

// Returns 1 with the shape type from the little-endian word at byte 32. Returns 0 on a short read
// or a wrong file code. On success the stream is left just past the header, which is where
// gis_read starts reading the 8-byte index entries of the .shx file.
int readHeader(FILE *fp, int *type)
{
    unsigned char h[kHeaderBytes];
    if (fread(h, 1, kHeaderBytes, fp) != (size_t)kHeaderBytes) return 0;
    if (be4(h) != kFileCode) return 0;
    *type = le4(h + 32);
    return 1;
}

/* Adds a shape at the head of the list; 0 when memory runs out. */
int pushShape(gisshape_t **list, int type, void *data)
{
    gisshape_t *s = (gisshape_t *)malloc(sizeof(gisshape_t));
    if (!s) return 0;
    s->type = type;
    s->data = data;
    s->next = *list;
    *list = s;
    return 1;
}

// The record stores x (longitude) before y (latitude), in degrees. They are turned into radians in
// latitude-first order, and the layer box is widened before the position becomes ECEF at height 0.
// If the push fails, the array is freed.
int addPoint(gisshape_t **list, gisdata_t *gis, double lon, double lat)
{
    const double pos[3] = { lat * VZ_D2R, lon * VZ_D2R, 0.0 };
    double *r = (double *)malloc(sizeof(double) * 3);
    if (!r) return 0;
    widen(gis->bounds, pos);
    geotoxyz(pos, r);
    if (!pushShape(list, GIS_POINT, r)) {
        free(r);
        return 0;
    }
    return 1;
}

/* Points of a multipoint record body of len bytes. */
void readMultiPoint(const unsigned char *b, int len, gisshape_t **list, gisdata_t *gis)
{
    // Layout: a 32-byte box, the point count at byte 32, then 16-byte x/y points from byte 36.
    if (len < kMultiHeadBytes) return;
    const int n = le4(b + 32);
    // The count must fit in the bytes that follow. For example, len 68 allows (68 - 36) / 16 = 2
    // points. A negative or larger count drops the whole record.
    if (n < 0 || n > (len - kMultiHeadBytes) / 16) return;
    for (int i = 0; i < n; i++) {
        const unsigned char *p = b + kMultiHeadBytes + 16 * i;
        // Stops at the first allocation failure; points already added stay in the list.
        if (!addPoint(list, gis, le8(p), le8(p + 8))) return;
    }
}

/* Parts of a polyline or polygon record body of len bytes. */
void readPoly(const unsigned char *b, int len, int type, gisshape_t **list, gisdata_t *gis)
{
    // Layout: a 32-byte box, the part count at byte 32 and the point count at byte 36, then nparts
    // 4-byte start indices, then npoints 16-byte points.
    if (len < kPolyHeadBytes) return;
    const int nparts = le4(b + 32), npoints = le4(b + 36);
    if (nparts <= 0 || npoints < 0) return;
    // The count is checked by division, so a huge nparts cannot overflow 4 * nparts in int.
    if (nparts > (len - kPolyHeadBytes) / 4) return;
    // Example: len 80 with 2 parts leaves (80 - 40 - 8) / 16 = 2 points of room. A larger npoints
    // drops the record.
    const int64_t avail = ((int64_t)len - kPolyHeadBytes - 4 * (int64_t)nparts) / 16;
    if ((int64_t)npoints > avail) return;
    const unsigned char *parts = b + kPolyHeadBytes;
    const unsigned char *pts = parts + 4 * nparts;
    for (int k = 0; k < nparts; k++) {
        const int start = le4(parts + 4 * k);
        // Each part runs from its start index to the next part's start, and the last part runs to
        // npoints. For example, starts {0, 3} with npoints 5 give [0, 3) and [3, 5).
        const int end = k + 1 < nparts ? le4(parts + 4 * (k + 1)) : npoints;
        // A start index that decreases or goes out of range ends the record here; parts already
        // pushed are kept.
        if (start < 0 || end < start || end > npoints) {
            dbgprint(2, "shapefile part error: part=%d start=%d end=%d n=%d", k, start, end,
                     npoints);
            return;
        }
        gispoly_t *poly = (gispoly_t *)calloc(1, sizeof(gispoly_t));
        // A part with no points gets NULL positions and n = 0, and is still pushed.
        double *pos = end > start ? (double *)malloc(sizeof(double) * 3 * (end - start)) : NULL;
        if (!poly || (end > start && !pos)) {
            free(poly);
            free(pos);
            return;
        }
        emptyBox(poly->bounds);
        int n = 0;
        for (int i = start; i < end; i++) {
            const double lon = le8(pts + 16 * i), lat = le8(pts + 16 * i + 8);
            // Skipped no-data points are not counted, so n can be less than end - start even
            // though the buffer is sized for all of them.
            if (lat < kNoData || lon < kNoData) continue;
            const double geo[3] = { lat * VZ_D2R, lon * VZ_D2R, 0.0 };
            widen(poly->bounds, geo);
            widen(gis->bounds, geo);
            geotoxyz(geo, pos + 3 * n++);
        }
        poly->n = n;
        poly->positions = pos;
        // Only polyline and polygon records reach this point, so any type other than a polyline is
        // stored as a polygon.
        if (!pushShape(list, type == kShpPolyline ? GIS_POLYLINE : GIS_POLYGON, poly)) {
            free(pos);
            free(poly);
            return;
        }
    }
}

// A point's data is its position array itself. A polyline or polygon part also owns its positions
// array, which is freed before the part.
void freeShape(gisshape_t *s)
{
    if (s->type == GIS_POLYLINE || s->type == GIS_POLYGON) {
        gispoly_t *poly = (gispoly_t *)s->data;
        if (poly) free(poly->positions);
    }
    free(s->data);
    free(s);
}

} // namespace

int gis_read(const char *path, gisdata_t *gis, int layer)
{
    if (!path || !gis || layer < 0 || layer >= GIS_MAXLAYER) return 0;
    char index[1024];
    const size_t len = strlen(path);
    // Leaves room for ".shx" and the terminator. Replacing the shortest possible extension, ".",
    // grows the name by 3 characters.
    if (len + 5 > sizeof(index)) return 0;
    memcpy(index, path, len + 1);
    char *dot = strrchr(index, '.');
    char *slash = strrchr(index, '/');
    // The extension is replaced only when the last dot lies in the file name and not in a
    // directory. "roads.shp" becomes "roads.shx", but "data.v1/roads" becomes "data.v1/roads.shx".
    if (dot && (!slash || dot > slash))
        strcpy(dot, ".shx");
    else
        strcat(index, ".shx");

    FILE *fp = fopen(path, "rb");
    if (!fp) {
        dbgprint(2, "shapefile open error: %s", path);
        return 0;
    }
    FILE *fx = fopen(index, "rb");
    if (!fx) {
        dbgprint(2, "shapefile index open error: %s", index);
        fclose(fp);
        return 0;
    }
    int type = 0, typex = 0;
    if (!readHeader(fp, &type) || !readHeader(fx, &typex) || type != typex) {
        dbgprint(2, "shapefile header error: %s type=%d %d", path, type, typex);
        fclose(fp);
        fclose(fx);
        return 0;
    }
    // Only the points this call reads widen the box; shapes from earlier loads or other layers are
    // not counted in it.
    emptyBox(gis->bounds);
    /* records are read only where the main file holds them whole */
    int64_t fsize = 0;
    // If the seek fails, fsize stays 0 and every record then fails the size test and is skipped.
    if (fseek(fp, 0, SEEK_END) == 0) fsize = (int64_t)ftell(fp);

    /* New shapes go on top of what the layer holds; the whole list is
     * reversed at the end, so that one load runs in file order. */
    gisshape_t *list = gis->data[layer];
    unsigned char idx[8];
    for (int i = 0; fread(idx, 1, 8, fx) == 8; i++) {
        // The index gives the offset and content length in 16-bit words, hence the doubling. For
        // example, offset 50 is byte 100, the first record right after the header.
        const int64_t offset = (int64_t)be4(idx) * 2;
        const int64_t length = (int64_t)be4(idx + 4) * 2;
        unsigned char head[kRecordHeadBytes];
        // Each record is an 8-byte header (number, length) plus its content, which begins with the
        // 4-byte shape type. A length below 4 has no room for that type.
        if (offset < kHeaderBytes || length < 4 || offset + 8 + length > fsize ||
            fseek(fp, (long)offset, SEEK_SET) != 0 ||
            fread(head, 1, kRecordHeadBytes, fp) != (size_t)kRecordHeadBytes) {
            dbgprint(2, "shapefile record error n=%d offset=%lld", i + 1, (long long)offset);
            continue;
        }
        const int number = be4(head), rtype = le4(head + 8);
        const int64_t rlength = (int64_t)be4(head + 4) * 2;
        // The record header must repeat the index: the 1-based position i + 1, the same length and
        // the file's shape type.
        if (number != i + 1 || rlength != length || rtype != type) {
            dbgprint(2, "shapefile record error n=%d %d len=%lld %lld type=%d %d", number, i + 1,
                     (long long)rlength, (long long)length, rtype, type);
            continue;
        }
        // Null shapes and any other shape types are skipped.
        if (type != kShpPoint && type != kShpMultiPoint && type != kShpPolyline &&
            type != kShpPolygon)
            continue;
        // The content after the shape type, bounded by the record length.
        const int body = (int)(length - 4);
        // When body is 0, b stays NULL. Every reader below checks the length before reading, so
        // NULL is never read.
        unsigned char *b = body > 0 ? (unsigned char *)malloc((size_t)body) : NULL;
        if (body > 0 && !b) continue;
        if (body > 0 && fread(b, 1, (size_t)body, fp) != (size_t)body) {
            free(b);
            continue;
        }
        if (type == kShpPoint) {
            if (body >= 16) addPoint(&list, gis, le8(b), le8(b + 8));
        } else if (type == kShpMultiPoint) {
            readMultiPoint(b, body, &list, gis);
        } else {
            readPoly(b, body, type, &list, gis);
        }
        free(b);
    }
    fclose(fp);
    fclose(fx);

    gisshape_t *ordered = NULL;
    while (list) {
        gisshape_t *next = list->next;
        list->next = ordered;
        ordered = list;
        list = next;
    }
    gis->data[layer] = ordered;
    // The flag is set even when no record produced a shape.
    gis->name[layer][0] = '\0';
    gis->flag[layer] = 1;
    return 1;
}

void gis_release(gisdata_t *gis)
{
    if (!gis) return;
    for (int i = 0; i < GIS_MAXLAYER; i++) {
        for (gisshape_t *s = gis->data[i]; s;) {
            gisshape_t *next = s->next;
            freeShape(s);
            s = next;
        }
        gis->data[i] = NULL;
        gis->name[i][0] = '\0';
        gis->flag[i] = 0;
    }
}
