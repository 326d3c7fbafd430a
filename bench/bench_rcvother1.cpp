/*
 * Throughput of the u-blox, Superstar II, SkyTraq, GW10, NVS and LEX
 * receiver decoders, fed byte by byte: input_ubx on the pyubx2 RXM-RAWX
 * capture repeated to 8 MB, the others on synthetic measurement frames
 * repeated to 8 MB, and 100 MB of random bytes through each feeder.
 */
#include "vazovo/vazovo.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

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

void run(benchmark::State &state, int format, const Bytes &stream, const char *options = "")
{
    rawdecoder_t *raw = (rawdecoder_t *)calloc(1, sizeof(rawdecoder_t));
    init_raw(raw, format);
    strcpy(raw->options, options);
    int results = 0;
    for (auto _ : state) {
        for (uint8 c : stream) results += input_raw(raw, format, c) > 0;
        benchmark::DoNotOptimize(results);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)stream.size());
    free_raw(raw);
    free(raw);
}

void BM_UbxRawx(benchmark::State &state)
{
    static const Bytes s = repeat(benchdata::readData("pygpsdata-RXMRAWX.log"));
    run(state, RAWFMT_UBX, s);
}
BENCHMARK(BM_UbxRawx)->Unit(benchmark::kMillisecond);

/* A SkyTraq EPOCH and RAW pair of 20 measurements. */
Bytes stqUnit()
{
    auto frame = [](const Bytes &p) {
        Bytes f = { 0xA0, 0xA1, (uint8)(p.size() >> 8), (uint8)p.size() };
        f.insert(f.end(), p.begin(), p.end());
        uint8 cs = 0;
        for (uint8 c : p) cs ^= c;
        f.push_back(cs);
        f.push_back(0x0D);
        f.push_back(0x0A);
        return f;
    };
    Bytes ep = { 0xDC, 1, 0x08, 0xFC, 0, 0, 0x10, 0 };
    Bytes raw(3 + 23 * 20, 0);
    raw[0] = 0xDD;
    raw[1] = 1;
    raw[2] = 20;
    for (int j = 0; j < 20; j++) {
        raw[3 + 23 * j] = (uint8)(j + 1);
        raw[4 + 23 * j] = 40;
        raw[3 + 23 * j + 2] = 0x41;
        raw[3 + 23 * j + 22] = 0x07;
    }
    Bytes u = frame(ep);
    Bytes r = frame(raw);
    u.insert(u.end(), r.begin(), r.end());
    return u;
}

void BM_SkyTraqRaw(benchmark::State &state)
{
    static const Bytes s = repeat(stqUnit());
    run(state, RAWFMT_STQ, s);
}
BENCHMARK(BM_SkyTraqRaw)->Unit(benchmark::kMillisecond);

/* A Superstar II time message and a 12-satellite measurement message. */
Bytes ss2Unit()
{
    auto frame = [](int id, const Bytes &d) {
        Bytes f = { 0x01, (uint8)id, (uint8)(id ^ 0xFF), (uint8)d.size() };
        f.insert(f.end(), d.begin(), d.end());
        unsigned sum = 0;
        for (uint8 c : f) sum += c;
        f.push_back((uint8)sum);
        f.push_back((uint8)(sum >> 8));
        return f;
    };
    Bytes t(79, 0);
    t[8] = 0xD0; // week 2000
    t[9] = 0x07;
    t[6] = 0x40; // time of week 100 s (double 100.0 = 0x4059000000000000)
    t[7] = 0x59;
    Bytes m(11 + 11 * 12, 0);
    m[2] = 12;
    m[9] = 0x59;
    m[10] = 0x40;
    for (int i = 0; i < 12; i++) m[11 + 11 * i] = (uint8)i;
    Bytes u = frame(21, t), v = frame(23, m);
    u.insert(u.end(), v.begin(), v.end());
    return u;
}

void BM_Ss2Meas(benchmark::State &state)
{
    static const Bytes s = repeat(ss2Unit());
    run(state, RAWFMT_SS2, s);
}
BENCHMARK(BM_Ss2Meas)->Unit(benchmark::kMillisecond);

/* An NVS raw-measurement message of 16 records (DLE-stuffed where needed). */
Bytes nvsUnit()
{
    Bytes p(27 + 30 * 16, 0);
    p[8] = 0xFC;
    p[9] = 0x08;
    for (int j = 0; j < 16; j++) {
        p[27 + 30 * j] = 2;
        p[28 + 30 * j] = (uint8)(j + 1);
        p[30 + 30 * j] = 40;
    }
    Bytes f = { 0x10, 0xF5 };
    for (uint8 c : p) {
        f.push_back(c);
        if (c == 0x10) f.push_back(0x10);
    }
    f.push_back(0x10);
    f.push_back(0x03);
    return f;
}

void BM_NvsRaw(benchmark::State &state)
{
    static const Bytes s = repeat(nvsUnit());
    run(state, RAWFMT_NVS, s);
}
BENCHMARK(BM_NvsRaw)->Unit(benchmark::kMillisecond);

/* A GW10 raw-measurement frame (check byte right, no week: decoded to 0). */
Bytes gw10Unit()
{
    Bytes f(379, 0);
    f[0] = 0x8B;
    f[1] = 0x08;
    for (int k = 0; k < 16; k++) {
        f[10 + 23 * k] = (uint8)(k + 1);
        f[11 + 23 * k] = 1;
    }
    uint8 sum = 0;
    for (size_t i = 1; i + 1 < f.size(); i++) sum = (uint8)(sum + f[i]);
    f.back() = sum;
    return f;
}

void BM_Gw10Raw(benchmark::State &state)
{
    static const Bytes s = repeat(gw10Unit());
    run(state, RAWFMT_GW10, s);
}
BENCHMARK(BM_Gw10Raw)->Unit(benchmark::kMillisecond);

void BM_LexrMessage(benchmark::State &state)
{
    uint8 cmd[64];
    int n = gen_lexr("CMD-POS 35 139 10", cmd);
    static const Bytes s = repeat(Bytes(cmd, cmd + n));
    run(state, RAWFMT_LEXR, s);
}
BENCHMARK(BM_LexrMessage)->Unit(benchmark::kMillisecond);

/* 100 MB of random bytes through each feeder. */
void BM_RandomBytes(benchmark::State &state)
{
    static Bytes noise;
    if (noise.empty()) {
        std::mt19937 rng(7);
        noise.resize(100u << 20);
        for (auto &c : noise) c = (uint8)rng();
    }
    run(state, (int)state.range(0), noise);
}
BENCHMARK(BM_RandomBytes)
    ->Arg(RAWFMT_UBX)
    ->Arg(RAWFMT_SS2)
    ->Arg(RAWFMT_STQ)
    ->Arg(RAWFMT_GW10)
    ->Arg(RAWFMT_NVS)
    ->Arg(RAWFMT_LEXR)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
