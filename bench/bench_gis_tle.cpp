/*
 * Map layers and two-line elements: reading a shapefile of one million
 * polyline points, and SGP4 positions of 120 satellites at 2,880 epochs
 * (a day at 30 s).
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "vazovo/vazovo.h"

namespace
{

// Writes v as four bytes with the most significant first, the order of the shapefile and index
// headers; for example, 80,024 becomes 00 01 38 98.
void put4be(std::vector<unsigned char> &b, size_t at, int v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (unsigned char)((uint32_t)v >> (24 - 8 * i));
}

// The low-byte-first counterpart, used for the integer fields inside each record body.
void put4le(std::vector<unsigned char> &b, size_t at, int v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (unsigned char)((uint32_t)v >> (8 * i));
}

// Copies the double's bit pattern into an integer, then stores it low byte first, the same order
// the point coordinates use.
void put8le(std::vector<unsigned char> &b, size_t at, double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    for (int i = 0; i < 8; i++) b[at + i] = (unsigned char)(u >> (8 * i));
}

/* A polyline shapefile of records of 10,000 points each, points in total,
 * in a fresh private folder dir; returns the main file's path, "" when the
 * folder or its files cannot be made. */
std::string writeShapes(int points, std::string &dir)
{
    /* mkdtemp writes the name into its template: each call takes a copy */
    char tmpl[] = "/tmp/vazovo_bench_gisXXXXXX";
    if (!mkdtemp(tmpl)) return "";
    dir = tmpl;
    // For 1,000,000 points this makes 100 records; any points beyond a multiple of 10,000 are
    // dropped. content comes to 4 + 40 + 4 + 160,000 = 160,048 bytes per record.
    const int perRecord = 10000, records = points / perRecord;
    const int content = 4 + 40 + 4 + 16 * perRecord; // type, head, one part, points
    // Both buffers start zero-filled: .shp is 100 + 100 × 160,056 = 16,005,700 bytes, and .shx is
    // 100 + 8 per record = 900 bytes.
    std::vector<unsigned char> shp(100 + (size_t)records * (8 + content)),
        shx(100 + 8 * (size_t)records);
    // Both files get the same 100-byte header, apart from the length at offset 24, which is
    // counted in 16-bit words and is therefore half the byte size.
    for (std::vector<unsigned char> *f : { &shp, &shx }) {
        put4be(*f, 0, 9994);
        put4be(*f, 24, (int)(f->size() / 2));
        put4le(*f, 28, 1000);
        put4le(*f, 32, 3);
    }
    size_t at = 100;
    for (int r = 0; r < records; r++) {
        // Each index entry holds the record's offset and its content length, both in 16-bit words,
        // just as the record header stores its own length.
        put4be(shx, 100 + 8 * (size_t)r, (int)(at / 2));
        put4be(shx, 104 + 8 * (size_t)r, content / 2);
        put4be(shp, at, r + 1);
        put4be(shp, at + 4, content / 2);
        // The record body holds the type at +8, then a bounding box left at zero, a part count of
        // 1 at +44, the point count at +48, the single part starting at point 0 at +52, and points
        // from +56 as 16-byte x,y pairs.
        put4le(shp, at + 8, 3);
        put4le(shp, at + 44, 1);
        put4le(shp, at + 48, perRecord);
        put4le(shp, at + 52, 0);
        for (int i = 0; i < perRecord; i++) {
            // Each record is a horizontal line; for example, point 5 of record 2 lies at
            // (139.00005, 35.002).
            put8le(shp, at + 56 + 16 * (size_t)i, 139.0 + 1e-5 * i);
            put8le(shp, at + 64 + 16 * (size_t)i, 35.0 + 1e-3 * r);
        }
        at += 8 + content;
    }
    const std::string base = dir + "/million";
    bool ok = true;
    for (const char *ext : { ".shp", ".shx" }) {
        // ".shp"[3] is 'p' and ".shx"[3] is 'x', and that character picks which buffer is written.
        const std::vector<unsigned char> &data = ext[3] == 'p' ? shp : shx;
        FILE *fp = fopen((base + ext).c_str(), "wb");
        ok = ok && fp && fwrite(data.data(), 1, data.size(), fp) == data.size();
        if (fp) fclose(fp);
    }
    // A failed open or a short write on either file removes both files and the folder, so the
    // caller gets "" and nothing is left on disk.
    if (!ok) {
        unlink((base + ".shp").c_str());
        unlink((base + ".shx").c_str());
        rmdir(dir.c_str());
        return "";
    }
    return base + ".shp";
}

void BM_gis_read_1M(benchmark::State &state)
{
    std::string dir;
    const std::string path = writeShapes(1000000, dir);
    if (path.empty()) {
        state.SkipWithError("the shapefile could not be written");
        for (auto _ : state) {}
        return;
    }
    // A single zeroed structure is reused: each iteration reads the file into it, counts, and
    // releases its shapes before the next read.
    gisdata_t *gis = (gisdata_t *)calloc(1, sizeof(gisdata_t));
    int n = 0;
    for (auto _ : state) {
        gis_read(path.c_str(), gis, 0);
        n = 0;
        // Sums the point counts over the linked shapes of layer 0; the counter keeps the last
        // iteration's total, which is 1,000,000 when the whole file was read.
        for (gisshape_t *s = gis->data[0]; s; s = s->next) n += ((gispoly_t *)s->data)->n;
        gis_release(gis);
    }
    state.counters["points"] = n;
    free(gis);
    unlink(path.c_str());
    unlink((dir + "/million.shx").c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_gis_read_1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_sgp4_120x2880(benchmark::State &state)
{
    const char *l1 = "1 25544U 98067A   20045.18587073  .00000950  00000-0  25302-4 0  9990";
    const char *l2 = "2 25544  51.6443 242.0161 0004885 264.6060 207.3845 15.49165514212791";
    tleelem_t base;
    memset(&base, 0, sizeof(base));
    tleline1(l1, &base);
    tleline2(l2, &base);
    // Every satellite starts as a copy of the parsed elements. RAAN then steps by 3° and mean
    // anomaly by 7°, while mean motion runs from 2.0 for the first satellite to 13.9 for the last.
    std::vector<tleelem_t> sats(120, base);
    for (int i = 0; i < 120; i++) {
        sats[i].raan = fmod(base.raan + 3.0 * i, 360.0);
        sats[i].m = fmod(base.m + 7.0 * i, 360.0);
        sats[i].n = 2.0 + 0.1 * i; // from GNSS-like to low orbits
    }
    double sum = 0.0;
    for (auto _ : state) {
        for (const tleelem_t &e : sats) {
            // The time argument advances by 0.5 per step and reaches 1,439.5 at k = 2,879, which
            // is a day at 30 s if the argument is in minutes.
            for (int k = 0; k < 2880; k++) {
                double rv[6];
                tlepropagate(0.5 * k, &e, rv);
                // Summing one coordinate and passing the sum to DoNotOptimize after the loop keeps
                // the propagation from being optimised away.
                sum += rv[0];
            }
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_sgp4_120x2880)->Unit(benchmark::kMillisecond);

} // namespace
