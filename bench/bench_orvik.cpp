/*
 * Native format and navigation-bit tools: the Viterbi decoder over blocks of
 * 10,000 bits; decodenavbits of Galileo page parts (decoder set up on every
 * call); input_orvik byte by byte over a stream of type-17 observation
 * frames (8 MB) and over 100 MB of random bytes; GetRawEphBits of a GPS
 * frame in the raw navigation store.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "tests/vazovo/navsym_util.h"
#include "tests/vazovo/orvik_frames.h"

namespace
{

using namespace navsym;

void BM_Viterbi10000(benchmark::State &state)
{
    // Six zero bits follow the 10,000 data bits, which is why the decoder is fed n + 6 bits.
    const int n = 10000;
    std::mt19937 rng(1);
    Bits data = random_bits(rng, n);
    data.insert(data.end(), 6, 0);
    std::vector<uint8_t> s = soft(conv_encode(data, false));
    // Inverts one soft symbol so the decoder has an error to correct.
    s[500] ^= 0xFF;
    vitdecoder_t *v = vit_new(n);
    // 10,000 bits need 1,250 bytes, and two spare bytes are added on top.
    std::vector<uint8_t> out(n / 8 + 2);
    for (auto _ : state) {
        // Reset on every iteration so each pass decodes the same block from scratch.
        vit_init(v, 0);
        vit_update(v, s.data(), n + 6);
        vit_chainback(v, out.data(), n, 0);
        benchmark::DoNotOptimize(out.data());
    }
    vit_delete(v);
    state.counters["bits/s"] =
        benchmark::Counter((double)n * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Viterbi10000);

void BM_decodenavbits_galileo(benchmark::State &state)
{
    std::mt19937 rng(2);
    std::vector<std::vector<uint8_t>> recs;
    // Builds 16 records of random page halves. The last byte keeps only its top two bits, giving
    // 14 × 8 + 2 = 114 bits, and i & 1 alternates record's last argument.
    for (int i = 0; i < 16; i++) {
        uint8_t half[15];
        for (auto &b : half) b = (uint8_t)rng();
        half[14] &= 0xC0;
        recs.push_back(record(9, gal_stream(half, rng), i & 1));
    }
    size_t i = 0;
    for (auto _ : state) {
        // Takes a fresh copy on each iteration, with the copy counted in the timing, so every call
        // sees the same input.
        std::vector<uint8_t> r = recs[i++ % recs.size()];
        decodenavbits(r.data(), nullptr);
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_decodenavbits_galileo);

// Aborts if allocation or set-up fails, so no benchmark runs on a decoder that was never set up.
rawdecoder_t *channel()
{
    rawdecoder_t *raw = (rawdecoder_t *)calloc(1, sizeof(rawdecoder_t));
    if (!raw || !init_raw(raw, RAWFMT_ORVIK)) abort();
    return raw;
}

void release(rawdecoder_t *raw)
{
    free_raw(raw);
    free(raw);
}

// Cached like the other streams. It has 24 channels with signal types alternating 5 and 3 and
// pseudoranges of 2.0e7 + 1e5·i. Each frame advances sec by one, making it a new epoch, until the
// stream holds at least 8 MiB (8,388,608 bytes).
const orvik::Bytes &obs_stream()
{
    static orvik::Bytes s;
    if (!s.empty()) return s;
    orvik::Head h;
    h.week = 800;
    h.sec = 345600;
    h.status = 2;
    std::vector<orvik::Chan> cs;
    for (int i = 0; i < 24; i++) {
        orvik::Chan c;
        c.channel = i + 1;
        c.prn = i + 1;
        c.sigtype = i % 2 ? 3 : 5;
        orvik::set_measurement(c, 0.0, 2.0e7 + 1e5 * i, 1e6 * i, -1000.0 + i, 40.0, true);
        cs.push_back(c);
    }
    while (s.size() < 8u << 20) {
        h.sec++;
        orvik::Bytes f = orvik::frame(17, orvik::packed_payload(h, cs), true);
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

void BM_input_orvik_obs(benchmark::State &state)
{
    const orvik::Bytes &s = obs_stream();
    rawdecoder_t *raw = channel();
    int64_t epochs = 0;
    for (auto _ : state) {
        // Counts returns of 1 over all iterations; the counter is a total, not a rate.
        for (uint8 b : s)
            if (input_orvik(raw, b) == 1) epochs++;
    }
    release(raw);
    state.SetBytesProcessed((int64_t)s.size() * state.iterations());
    state.counters["epochs"] = (double)epochs;
}
BENCHMARK(BM_input_orvik_obs)->Unit(benchmark::kMillisecond);

void BM_input_orvik_random100MB(benchmark::State &state)
{
    // 100 MiB is 104,857,600 bytes, a multiple of 4, so every 4-byte copy stays in range.
    std::vector<uint8_t> s((size_t)100 << 20);
    std::mt19937 rng(3);
    for (size_t i = 0; i < s.size(); i += 4) {
        uint32_t v = rng();
        memcpy(&s[i], &v, 4);
    }
    rawdecoder_t *raw = channel();
    for (auto _ : state) {
        // Runs a single iteration, since one pass already covers 100 MiB.
        for (uint8 b : s) benchmark::DoNotOptimize(input_orvik(raw, b));
    }
    release(raw);
    state.SetBytesProcessed((int64_t)s.size() * state.iterations());
}
BENCHMARK(BM_input_orvik_random100MB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GetRawEphBits(benchmark::State &state)
{
    // Starts from an empty raw navigation store.
    ClearRawEph(0);
    int sat = satindex(SYS_GPS, 7);
    epochtime_t t0 = gpsweektoetime(2150, 345600.0);
    // Stores five frames at t0 + 1, 7, 13, 19 and 25 s, each placed where RawEphTimeToFrame maps
    // its time, with a byte pattern that differs per frame.
    for (int f = 0; f < 5; f++) {
        uint8 src[38];
        for (int i = 0; i < 38; i++) src[i] = (uint8)(i * 13 + f + 1);
        int frame, page, bit;
        RawEphTimeToFrame(sat, etimeadd(t0, 6.0 * f + 1), &frame, &page, &bit, nullptr);
        PutRawEph(sat, frame, page, src);
    }
    int64_t k = 0;
    for (auto _ : state) {
        uint8 out;
        // Query times step by 0.16 s through 185 values, from 0.16 s to (8 + 8·184)·0.02 = 29.6 s
        // after t0, and then repeat.
        benchmark::DoNotOptimize(
            GetRawEphBits(sat, 1, etimeadd(t0, (double)(8 + 8 * (k++ % 185)) * 0.02), &out));
    }
    // Clears the store again so code run afterwards does not see these frames.
    ClearRawEph(0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetRawEphBits);

} // namespace
