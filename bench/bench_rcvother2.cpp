/*
 * Throughput of the JAVAD GREIS, BINEX, Hemisphere $BIN, Septentrio SBF and
 * Tersus decoders, fed byte by byte through input_raw: input_sbf on the X5
 * MeasEpoch capture repeated to 8 MB, input_javad on a GREIS observation
 * stream of 24 satellites, the others on measurement frames built after
 * their layouts, each repeated to 8 MB; and 100 MB of random bytes through
 * each feeder.
 */
#include "vazovo/vazovo.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using benchdata::Bytes;
using benchdata::repeat;

// Writes the low n bytes of v in little-endian order starting at off. For example, v = 0x0102 with
// n = 2 gives b[off] = 0x02 and b[off+1] = 0x01. The caller must make sure off + n is within b.
void put_le(Bytes &b, size_t off, uint64 v, int n)
{
    for (int i = 0; i < n; i++) b[off + i] = (uint8)(v >> (8 * i));
}
// The double's bit pattern is taken with memcpy and then written as 8 little-endian bytes.
void put_f8(Bytes &b, size_t off, double v)
{
    uint64 u;
    std::memcpy(&u, &v, 8);
    put_le(b, off, u, 8);
}

// One decoder serves the whole run and keeps its state between iterations, so a frame cut off at
// the end of the stream continues at the start of the next pass.
void run(benchmark::State &state, int format, const Bytes &stream, const char *options = "")
{
    rawdecoder_t *raw = (rawdecoder_t *)calloc(1, sizeof(rawdecoder_t));
    init_raw(raw, format);
    // snprintf cuts options that are too long to fit raw->options.
    std::snprintf(raw->options, sizeof raw->options, "%s", options);
    int results = 0;
    for (auto _ : state) {
        for (uint8 c : stream) results += input_raw(raw, format, c) > 0;
        benchmark::DoNotOptimize(results);
    }
    // Counts the input_raw returns above zero, summed over all iterations.
    state.counters["results"] = results;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)stream.size());
    free_raw(raw);
    free(raw);
}

/* ---- stream units -------------------------------------------------------- */

Bytes greis(const char *id, const Bytes &body)
{
    char head[6];
    // The header is the two id characters and the length as three hex digits. The length is body +
    // 1, which covers the checksum byte. For example, a 4-byte body gives a length field of "005".
    // Only the 5 header characters are copied, not the terminating NUL.
    std::snprintf(head, sizeof head, "%c%c%03X", id[0], id[1], (unsigned)(body.size() + 1) & 0xFFF);
    Bytes m(5 + body.size() + 2);
    std::memcpy(m.data(), head, 5);
    if (!body.empty()) std::memcpy(m.data() + 5, body.data(), body.size());
    // The checksum covers the header and the body. The newline after it is not counted in the
    // length.
    m[5 + body.size()] = javad_cs(m.data(), (int)(5 + body.size()));
    m.back() = '\n';
    return m;
}

/* One GREIS epoch of 24 GPS satellites: time, date, list, full and
 * relative pseudoranges and phases, Doppler, C/N0, tracking time. */
Bytes greis_epoch(uint32 tod)
{
    const int n = 24;
    Bytes out;
    auto add = [&out](const Bytes &m) { out.insert(out.end(), m.begin(), m.end()); };
    Bytes t(4);
    put_le(t, 0, tod, 4);
    add(greis("~~", t));
    add(greis("RD", { 0xE5, 0x07, 3, 1, 0 }));
    Bytes si(n);
    for (int i = 0; i < n; i++) si[i] = (uint8)(i + 1);
    add(greis("SI", si));
    // Per satellite, the arrays hold 8 bytes for RC and PC; 4 bytes for 2R, 2P and DC; 2 bytes for
    // TC; and one byte of 45 for EC.
    Bytes rc(8 * n), pc(8 * n), r2(4 * n), p2(4 * n), dc(4 * n), ec(n, 45), tc(2 * n);
    for (int i = 0; i < n; i++) {
        put_f8(rc, 8 * i, 0.07 + i * 1e-4);
        put_f8(pc, 8 * i, 1.1e8 + i);
        float f = 1e-7f;
        uint32 u;
        std::memcpy(&u, &f, 4);
        put_le(r2, 4 * i, u, 4);
        put_le(p2, 4 * i, u, 4);
        // Negative values go in as their 32-bit two's complement.
        put_le(dc, 4 * i, (uint32)(-123456 - i), 4);
        // The value grows with tod: the first epoch gives 100 + 3600 = 3700, which fits in the two
        // bytes.
        put_le(tc, 2 * i, 100 + tod / 1000, 2);
    }
    add(greis("RC", rc));
    add(greis("PC", pc));
    add(greis("2R", r2));
    add(greis("2P", p2));
    add(greis("DC", dc));
    add(greis("EC", ec));
    add(greis("TC", tc));
    return out;
}

Bytes greis_stream()
{
    Bytes unit;
    for (uint32 k = 0; k < 20; k++) {
        // Epochs are 1000 apart in tod, so the unit ends at 3619000 before repeat() copies it.
        Bytes e = greis_epoch(3600000 + k * 1000);
        unit.insert(unit.end(), e.begin(), e.end());
    }
    return repeat(unit);
}

/* BINEX 0x7F-05 record of 20 GPS satellites with two observations each. */
Bytes binex_unit()
{
    Bytes m = { 0x05, 0, 0x15, 0xF0, 0x00, 0x01, 0xF4, 19 };
    for (int s = 0; s < 20; s++) {
        m.push_back((uint8)(s + 1));
        m.push_back(2 << 4);
        Bytes o1 = { 0x80, 0x04, 115,  0x14, 0x00, 0x00, 0x00,
                     0x00, 0x01, 0x00, 0x10, 0xFF, 0x00, 0x20 };
        Bytes o2 = { 0x0A, 100, 0x01, 0x00, 0x00, 0x10, 0x00 };
        m.insert(m.end(), o1.begin(), o1.end());
        m.insert(m.end(), o2.begin(), o2.end());
    }
    // The length is split into 7-bit groups, with the high bit set on the first byte. For example,
    // m.size() = 8 + 20*23 = 468 gives the bytes 0x83 and 84. This split holds only for sizes
    // below 16384.
    Bytes r = { 0xE2, 0x7F, (uint8)(0x80 | m.size() >> 7), (uint8)(m.size() & 0x7F) };
    r.insert(r.end(), m.begin(), m.end());
    // The CRC covers every byte after the 0xE2 sync byte and is appended high byte first.
    uint16 crc = rtk_crc16(r.data() + 1, (int)r.size() - 1);
    r.push_back((uint8)(crc >> 8));
    r.push_back((uint8)crc);
    return r;
}

/* Hemisphere message 76 with 15 GPS channels and message 96 with 12. */
Bytes cres_unit()
{
    // Each frame is "$BIN", the id, and the data length as two little-endian bytes, then the data.
    // After the data come a 16-bit sum of the data bytes and CR LF.
    auto bin = [](int id, const Bytes &d) {
        Bytes m(8 + d.size() + 4);
        std::memcpy(m.data(), "$BIN", 4);
        put_le(m, 4, (uint64)id, 2);
        put_le(m, 6, d.size(), 2);
        std::memcpy(m.data() + 8, d.data(), d.size());
        uint16 sum = 0;
        for (uint8 b : d) sum = (uint16)(sum + b);
        put_le(m, 8 + d.size(), sum, 2);
        m[m.size() - 2] = 0x0D;
        m[m.size() - 1] = 0x0A;
        return m;
    };
    Bytes d76(448, 0);
    put_f8(d76, 0, 123456.0);
    put_le(d76, 8, 2200, 2);
    for (int j = 0; j < 15; j++) {
        // Several fields are packed into one 32-bit word with shifts. For j = 0: 1 | 82000 << 13 =
        // 671744001, which fits in 32 bits.
        put_le(d76, 340 + 4 * j, (uint64)(j + 1) | (uint64)82000 << 13, 4);
        put_le(d76, 160 + 12 * j, 500 | 3 << 24, 4);
        put_le(d76, 164 + 12 * j, 1000 << 1 | 5u << 25, 4);
        put_le(d76, 168 + 12 * j, 1234 | 777u << 16, 4);
        // The block at 16/24 has room for only 12 records. With j = 11, the last write ends at
        // byte 159, just before the block that starts at 160.
        if (j < 12) {
            put_le(d76, 16 + 12 * j, 400 | 3 << 24, 4);
            put_le(d76, 24 + 12 * j, 1240 | 555u << 16, 4);
        }
    }
    Bytes d96(300, 0);
    put_le(d96, 2, 2200, 2);
    put_f8(d96, 4, 123457.0);
    // Records are 24 bytes from offset 12, so 12 of them end exactly at 300, the size of d96.
    for (int j = 0; j < 12; j++) {
        put_le(d96, 12 + 24 * j, (uint64)(j + 1) | 100 << 8, 4);
        put_le(d96, 16 + 24 * j, 4097, 4);
        put_f8(d96, 20 + 24 * j, 2.1e7 + j);
        put_f8(d96, 28 + 24 * j, 2.1e7 + j + 0.5);
    }
    Bytes out = bin(76, d76), b = bin(96, d96);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

/* Tersus RANGECMP with 40 records (the EDIE example record, PRN 1..32). */
Bytes tersus_unit()
{
    static const uint8 rec[24] = { 0x04, 0xdc, 0x10, 0x08, 0x48, 0x31, 0xf3, 0x1f,
                                   0x25, 0xab, 0x02, 0x0b, 0x12, 0x9a, 0x79, 0xc4,
                                   0x52, 0x07, 0xc2, 0x96, 0x6a, 0x03, 0x00, 0x00 };
    const int n = 40;
    // A 28-byte header, a 4-byte record count, and 24 bytes per record. With n = 40 that is 992
    // bytes, and the body length written at offset 8 is 964.
    Bytes f(28 + 4 + 24 * n, 0);
    f[0] = 0xAA;
    f[1] = 0x44;
    f[2] = 0x12;
    f[3] = 28;
    put_le(f, 4, 140, 2);
    put_le(f, 8, 4 + 24 * n, 2);
    put_le(f, 14, 2200, 2);
    put_le(f, 16, 100000000, 4);
    put_le(f, 28, n, 4);
    for (int i = 0; i < n; i++) {
        std::memcpy(&f[32 + 24 * i], rec, 24);
        // Byte 17 of each record cycles through 1..32, so record 32 gets 1 again.
        f[32 + 24 * i + 17] = (uint8)(1 + i % 32);
    }
    Bytes crc(4);
    // The CRC-32 covers the header and the body and is appended little-endian.
    put_le(crc, 0, rtk_crc32(f.data(), (int)f.size()), 4);
    f.insert(f.end(), crc.begin(), crc.end());
    return f;
}

Bytes random_bytes()
{
    // 100 << 20 = 104857600 bytes, a multiple of 4, so the 4-byte copies never run past the end.
    Bytes out(100u << 20);
    // A fixed seed gives the same bytes on every run.
    std::mt19937 rng(24);
    for (size_t i = 0; i < out.size(); i += 4) {
        uint32 v = rng();
        std::memcpy(&out[i], &v, 4);
    }
    return out;
}

const Bytes &random_stream()
{
    // Built on the first call, then shared by every format that BM_RandomBytes runs.
    static const Bytes s = random_bytes();
    return s;
}

} // namespace

void BM_SbfMeasEpoch(benchmark::State &state)
{
    static const Bytes s = repeat(benchdata::readData("sbf-pygpsdata_x5_measurements.log"));
    run(state, RAWFMT_SEPT, s);
}
BENCHMARK(BM_SbfMeasEpoch)->Unit(benchmark::kMillisecond);

void BM_JavadObservations(benchmark::State &state)
{
    // greis_stream() already repeats its unit, so no repeat() is applied here.
    static const Bytes s = greis_stream();
    run(state, RAWFMT_JAVAD, s);
}
BENCHMARK(BM_JavadObservations)->Unit(benchmark::kMillisecond);

void BM_BinexObservations(benchmark::State &state)
{
    static const Bytes s = repeat(binex_unit());
    run(state, RAWFMT_BINEX, s);
}
BENCHMARK(BM_BinexObservations)->Unit(benchmark::kMillisecond);

void BM_CresMeasurements(benchmark::State &state)
{
    static const Bytes s = repeat(cres_unit());
    run(state, RAWFMT_CRES, s);
}
BENCHMARK(BM_CresMeasurements)->Unit(benchmark::kMillisecond);

void BM_TersusRangeCmp(benchmark::State &state)
{
    static const Bytes s = repeat(tersus_unit());
    run(state, RAWFMT_TERSUS, s);
}
BENCHMARK(BM_TersusRangeCmp)->Unit(benchmark::kMillisecond);

void BM_RandomBytes(benchmark::State &state)
{
    run(state, (int)state.range(0), random_stream());
}
// Iterations(1) gives each format a single pass over the 100 MiB.
BENCHMARK(BM_RandomBytes)
    ->Arg(RAWFMT_JAVAD)
    ->Arg(RAWFMT_BINEX)
    ->Arg(RAWFMT_CRES)
    ->Arg(RAWFMT_SEPT)
    ->Arg(RAWFMT_TERSUS)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
