/*
 * Navigation data: decodefrm over LNAV subframes 1 to 3 of the real GPS
 * records of the 2021-118 broadcast file (encoded by the test-side encoder),
 * and input_oem4 byte by byte over a stream of navigation-data logs built
 * from real records (RAWEPHEM, GPSEPHEM, GLOEPHEMERIS, GALEPHEMERIS,
 * BDSEPHEMERIS, IONUTC), repeated to 8 MB.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "navbits_encoder.h"
#include "tests/vazovo/oemnav_frames.h"

namespace
{

using oemnav::Bytes;
using oemnav::Kepler;

// Reads the navigation records of the named file in the test-data folder and returns them by
// value.
std::vector<navbits::RinexNavRecord> records(const char *name)
{
    std::vector<navbits::RinexNavRecord> r;
    navbits::read_rinex_nav(std::string(MARLITE_TEST_DATA) + "/" + name, r);
    return r;
}

// Keeps the records of one system letter that convert to Keplerian elements; records that fail the
// conversion are dropped without notice.
std::vector<Kepler> keplers(const char *name, char sys)
{
    std::vector<Kepler> out;
    for (const auto &r : records(name)) {
        Kepler k;
        if (r.sys == sys && navbits::kepler_from_rinex(r, k)) out.push_back(k);
    }
    return out;
}

// Holds the three 30-byte LNAV subframes of one ephemeris, in the layout that lnav_ephemeris fills
// and decodefrm reads.
struct Subframes {
    uint8 sf[3][30];
};

// Built on the first call and kept in the static, so later calls return the same bytes. One part
// holds every frame below in order, and whole parts are appended until the size reaches 8,000,000
// bytes, so the stream can exceed that by less than one part.
const Bytes &stream()
{
    static Bytes s;
    if (!s.empty()) return s;
    Bytes part;
    auto add = [&part](const Bytes &f) { part.insert(part.end(), f.begin(), f.end()); };
    for (const Kepler &k : keplers("brdc1180.21n.slice", 'G')) {
        add(oemnav::rawephem_frame(k));
        add(oemnav::gpsephem_frame(k));
    }
    for (const Kepler &k : keplers("ceda2100.18e", 'E')) {
        double tow;
        int week = oemnav::gps_week_of(k, &tow);
        // Galileo frames carry the GPS week and time of week of their own record, with the time in
        // whole milliseconds.
        add(oemnav::long_frame(1122, oemnav::galephem_body(k, 0, 1), week, (uint32)(tow * 1000)));
    }
    // BeiDou frames all carry the same fixed week and millisecond time.
    for (const Kepler &k : keplers("KMS300DNK_R_20221591000_01H_MN.rnx.slice", 'C'))
        add(oemnav::long_frame(1696, oemnav::bdsephem_body(k), 2213, 295000000));
    for (const auto &r : records("p1462100.18g.slice")) {
        navbits::Glonass g;
        // GLONASS records that do not convert are skipped, not encoded.
        if (!navbits::glonass_from_rinex(r, g)) continue;
        int week;
        double tow;
        Bytes body = oemnav::gloephem_body(g, 18, &week, &tow);
        add(oemnav::long_frame(723, body, week, (uint32)(tow * 1000)));
    }
    // One frame under id 8, with a 108-byte body of zeros, closes each part.
    add(oemnav::long_frame(8, Bytes(108, 0), 2155, 1000));
    while (s.size() < 8u * 1000 * 1000) s.insert(s.end(), part.begin(), part.end());
    return s;
}

} // namespace

static void BM_decodefrm_ephemeris(benchmark::State &state)
{
    std::vector<Kepler> recs = keplers("brdc1180.21n.slice", 'G');
    std::vector<Subframes> sfs(recs.size());
    for (size_t i = 0; i < recs.size(); i++) navbits::lnav_ephemeris(recs[i], sfs[i].sf);
    // Sets the library clock to the first record's reference time for the decoding. The returned
    // seconds are taken back off after the loop, so later benchmarks find the clock as before.
    double sec = etimesetnow(gpsweektoetime(recs[0].week, recs[0].toes));
    size_t i = 0;
    for (auto _ : state) {
        keplereph_t e;
        // Cleared on every iteration so each decode starts from an empty ephemeris rather than the
        // previous record's.
        std::memset(&e, 0, sizeof e);
        const Subframes &s = sfs[i];
        int r = decodefrm(s.sf[0], &e, nullptr, nullptr, nullptr, nullptr);
        r += decodefrm(s.sf[1], &e, nullptr, nullptr, nullptr, nullptr);
        r += decodefrm(s.sf[2], &e, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(e);
        // Cycles through all records, decoding one full ephemeris (three subframes) per iteration.
        if (++i == sfs.size()) i = 0;
    }
    etimesetnow(etimeadd(etimenow(), -sec));
    state.SetItemsProcessed(state.iterations());
    state.counters["ephemerides/s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_decodefrm_ephemeris);

static void BM_input_oem4_navdata(benchmark::State &state)
{
    const Bytes &d = stream();
    rawdecoder_t *raw = (rawdecoder_t *)std::calloc(1, sizeof(rawdecoder_t));
    init_raw(raw, RAWFMT_OEM4);
    /* every frame decodes and is stored each time */
    std::snprintf(raw->options, sizeof raw->options, "-EPHALL");
    int stored = 0;
    for (auto _ : state) {
        // Counts the calls that return a positive value; the count is only kept alive, not
        // reported.
        for (uint8 b : d) stored += input_oem4(raw, b) > 0;
        benchmark::DoNotOptimize(stored);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.size());
    free_raw(raw);
    // free_raw releases what init_raw set up, and only then is the calloc'd struct itself freed.
    std::free(raw);
}
BENCHMARK(BM_input_oem4_navdata)->Unit(benchmark::kMillisecond);
