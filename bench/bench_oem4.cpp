/*
 * Throughput of input_oem4 on a realistic GNSS/INS stream, fed byte by byte
 * as the application's parse loop feeds it: per second one BESTPOS (from a
 * real OEM7 capture), 100 INSPVAS (real capture), 100 CORRIMUDATA, one
 * TRACKSTAT (a real 9.4 kB log of 235 entries) and one RANGECMP of 48
 * observations, repeated to 8 MB.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/vazovo/oem4_frames.h"

namespace
{

using oemtest::Bytes;

/* The first frame of an id in a capture. */
Bytes first_frame(const Bytes &d, int id)
{
    // Scans for the two sync bytes; the condition i + 12 < size keeps every header read in range.
    // The third byte chooses the length: 0x12 takes the 16-bit value at offset 8 plus 28, and 0x13
    // takes the byte at offset 3 plus 12. Four more bytes follow, so a 0x12 frame of length 100
    // spans 132 bytes.
    for (size_t i = 0; i + 12 < d.size(); i++) {
        if (d[i] != 0xAA || d[i + 1] != 0x44) continue;
        size_t len = d[i + 2] == 0x12 ? oem_u2(&d[i + 8]) + 28u : d[i + 3] + 12u;
        // Only these two header kinds are matched, by the id at offset 4, and only a frame lying
        // wholly inside the data is returned.
        if ((d[i + 2] == 0x12 || d[i + 2] == 0x13) && oem_u2(&d[i + 4]) == id &&
            i + len + 4 <= d.size())
            return Bytes(d.begin() + i, d.begin() + i + len + 4);
    }
    // Returns empty when no frame of that id is found; the stream then simply lacks that log.
    return Bytes();
}

Bytes trackstat_frame()
{
    // Takes the hex of the first line naming bin_to_asc_trackstat and turns each pair of digits
    // into one byte ("AA44" gives 0xAA, 0x44), stopping at the closing quote.
    std::ifstream in(std::string(MARLITE_TEST_DATA) + "/edie_oem4_pairs.json");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("bin_to_asc_trackstat") == std::string::npos) continue;
        size_t k = line.find("\"hex\": \"") + 8;
        Bytes out;
        for (; k + 1 < line.size() && line[k] != '"'; k += 2)
            out.push_back((uint8)std::strtoul(line.substr(k, 2).c_str(), nullptr, 16));
        return out;
    }
    // Returns empty if the file has no such line.
    return Bytes();
}

Bytes rangecmp_frame(int n)
{
    // The body is a 4-byte count followed by 24 bytes per observation; 48 observations make 1,156
    // bytes.
    Bytes b(4 + 24 * n, 0);
    oemtest::put_u4(b, 0, (uint32)n);
    for (int i = 0; i < n; i++) {
        uint8 *p = &b[4 + 24 * i];
        // The system cycles through 0, 1, 3, and the signal depends on the system and on parity.
        // For example, i = 0 gives 0/0, i = 1 gives 1/1, i = 2 gives 3/2 and i = 3 gives 0/9.
        uint32 sys = i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 3;
        uint32 sig = i % 2 ? (sys == 0 ? 9 : sys == 1 ? 1 : 12) : (sys == 3 ? 2 : 0);
        uint32 word = (sys << 16) | (sig << 21) | (7u << 10);
        std::memcpy(p, &word, 4);
        uint32 dop = 0x0123456u, psr_lo = 0x0ABCDEFu;
        // The word at offset 4 holds dop in its low 28 bits and psr_lo's low 4 bits above them;
        // the remaining bits of psr_lo go into the next 3 bytes.
        uint32 w4 = dop | (psr_lo << 28);
        std::memcpy(p + 4, &w4, 4);
        uint32 w8 = psr_lo >> 4;
        std::memcpy(p + 8, &w8, 3);
        p[11] = 0x4F;
        int32 adr = -1234567 * (i + 1);
        std::memcpy(p + 12, &adr, 4);
        // The byte at 17 runs from 38 to 61 for system 1 and from 1 to 30 for the others.
        p[17] = (uint8)(sys == 1 ? 38 + i % 24 : 1 + i % 30);
        uint32 w18 = (uint32)(1000 * 32) | (25u << 21) | (7u << 26);
        std::memcpy(p + 18, &w18, 4);
    }
    return oemtest::long_frame(140, b, 2200, 1000);
}

Bytes corrimudata_frame(uint32 ms)
{
    // The 60-byte body holds the week at 0, the seconds at 4 (1.01 for ms = 1010), and six doubles
    // from 0.001 to 0.006 starting at 12.
    Bytes b(60, 0);
    oemtest::put_u4(b, 0, 2200);
    oemtest::put_r8(b, 4, ms / 1000.0);
    for (int i = 0; i < 6; i++) oemtest::put_r8(b, 12 + 8 * i, 0.001 * (i + 1));
    return oemtest::long_frame(812, b, 2200, ms);
}

const Bytes &stream()
{
    static Bytes s;
    if (!s.empty()) return s;
    Bytes bestpos = first_frame(oemtest::read_file("bestpos.gps"), 42);
    Bytes inspvas = first_frame(oemtest::read_file("ins1.gps"), 508);
    Bytes trackstat = trackstat_frame();
    Bytes rangecmp = rangecmp_frame(48);
    // One second of logs: BESTPOS, TRACKSTAT and RANGECMP once, then 100 INSPVAS each followed by
    // a CORRIMUDATA at 1000 to 1990 ms. It is repeated whole until the stream reaches 8,000,000
    // bytes.
    Bytes second;
    auto add = [&second](const Bytes &f) { second.insert(second.end(), f.begin(), f.end()); };
    add(bestpos);
    add(trackstat);
    add(rangecmp);
    for (int i = 0; i < 100; i++) {
        add(inspvas);
        add(corrimudata_frame(1000 + 10 * i));
    }
    while (s.size() < 8u * 1000 * 1000) s.insert(s.end(), second.begin(), second.end());
    return s;
}

} // namespace

static void BM_input_oem4_mix(benchmark::State &state)
{
    const Bytes &d = stream();
    // The decoder runs inside a zeroed server with two paired decoders and the global
    // ReceiverServer pointing at it. Teardown undoes these steps in reverse: unpair, free the
    // decoders, dispose the server, clear the global, free.
    rcvserver_t *svr = (rcvserver_t *)std::calloc(1, sizeof(rcvserver_t));
    rtksvrinit(svr);
    init_raw(&svr->raw[0], -1);
    init_raw(&svr->raw[1], -1);
    oem4_set_partner(&svr->raw[0], &svr->raw[1]);
    ReceiverServer = svr;
    rawdecoder_t *raw = &svr->raw[0];
    long logs = 0;
    for (auto _ : state) {
        for (uint8 b : d) {
            int r = input_oem4(raw, b);
            raw->last_log_id = 0;
            // The counter reports logs as a rate, meaning positive returns per second of run time.
            logs += r > 0;
        }
    }
    benchmark::DoNotOptimize(logs);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
    state.counters["logs"] = benchmark::Counter((double)logs, benchmark::Counter::kIsRate);
    oem4_set_partner(raw, nullptr);
    free_raw(&svr->raw[0]);
    free_raw(&svr->raw[1]);
    rtksvrdispose(svr);
    ReceiverServer = nullptr;
    std::free(svr);
}
BENCHMARK(BM_input_oem4_mix)->Unit(benchmark::kMillisecond);
