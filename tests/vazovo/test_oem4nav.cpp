/*
 * OEM-style navigation-data and SBAS frame logs: RINEX records of real
 * broadcast files built into RAWEPHEM, GPSEPHEM, GLOEPHEMERIS, GALEPHEMERIS,
 * BDSEPHEMERIS and IONUTC frames and decoded through input_oem4; real
 * receiver frames (novatel_edie vectors); GPS positions of the decoded
 * ephemerides against precise orbits; the storing and unchanged rules of
 * every log as tables.
 */
#include "navtest_util.h"
#include "oemnav_frames.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace navtest;
using namespace oemnav;
using oemtest::Bytes;
using oemtest::long_frame;
using oemtest::put_r8;
using oemtest::put_u2;
using oemtest::put_u4;

namespace
{

/* Every Keplerian field of a body-built frame comes back exactly. */
void expect_exact(const keplereph_t &e, const Kepler &k, const std::string &id)
{
    // A is checked against sqrtA squared with exact equality, so the decoder must form it by the
    // same product; got and want list the fields in the same order, and the index i printed on
    // failure names the field, while f0 is left to the callers.
    EXPECT_EQ(e.A, k.sqrtA * k.sqrtA) << id;
    const double got[] = { e.deln, e.M0, e.e,    e.omg,  e.cuc,  e.cus,  e.crc, e.crs, e.cic,
                           e.cis,  e.i0, e.idot, e.OMG0, e.OMGd, e.toes, e.f1,  e.f2 };
    const double want[] = { k.deln, k.M0, k.e,    k.omg,  k.cuc,  k.cus,  k.crc, k.crs, k.cic,
                            k.cis,  k.i0, k.idot, k.OMG0, k.OMGd, k.toes, k.af1, k.af2 };
    for (size_t i = 0; i < sizeof got / sizeof got[0]; i++) EXPECT_EQ(got[i], want[i]) << id << i;
    // toe and toc are checked on the record's own system scale through record_time, with no
    // tolerance.
    EXPECT_EQ(etimediff(e.toe, record_time(k.sys, k.week, k.toes)), 0.0) << id;
    EXPECT_EQ(etimediff(e.toc, record_time(k.sys, k.toc_week, k.toc)), 0.0) << id;
}

TEST(OemNavLogs, RinexRecordsThroughRawephemAndGpsephem)
{
    std::vector<Kepler> recs = read_kepler("brdc1180.21n.slice", 'G');
    ClockAt clock(gpsweektoetime(recs[0].week, recs[0].toes));
    for (const Kepler &k : recs) {
        std::string id = "G" + std::to_string(k.prn) + " toe " + std::to_string(k.toes);
        int sat = satindex(SYS_GPS, k.prn);
        Chan a;
        // RAWEPHEM carries the broadcast subframes, so values survive only to the LNAV scale
        // factors and are checked against kLsbLnav, while GPSEPHEM below must match exactly; each
        // frame goes into its own fresh Chan so the two decodes share no state.
        ASSERT_EQ(a.feed(rawephem_frame(k)), 2) << id;
        EXPECT_EQ(a.raw->eph_sat, sat);
        expect_kepler(a.eph(sat), k, kLsbLnav, Overflow(), id);
        EXPECT_EQ(a.eph(sat).sat, sat);
        EXPECT_EQ(a.eph(sat).svh, k.health);
        EXPECT_EQ(a.eph(sat).aux[0], 0);

        Chan b;
        ASSERT_EQ(b.feed(gpsephem_frame(k)), 7) << id;
        expect_exact(b.eph(sat), k, id);
        EXPECT_EQ(b.eph(sat).f0, k.af0);
        EXPECT_EQ(b.eph(sat).iode, k.iode);
        EXPECT_EQ(b.eph(sat).iodc, k.iodc);
        EXPECT_EQ(b.eph(sat).tgd[0], k.tgd[0]);
        EXPECT_EQ(b.eph(sat).sva, 0); /* variance 4 m^2: 2 m */
        EXPECT_EQ(b.eph(sat).fit, 0.0);
        EXPECT_EQ(b.raw->last_log_id, 7);
    }
}

TEST(OemNavLogs, RinexRecordsThroughQzssLogs)
{
    Kepler k = read_kepler("qzss_nav3.14n", 'J').at(0);
    ClockAt clock(gpsweektoetime(k.week, k.toes));
    // QZSS satellites are indexed by PRN 192 plus the record's number, the same form written into
    // the raw logs' PRN fields below.
    int sat = satindex(SYS_QZS, 192 + k.prn);
    Chan a;
    ASSERT_EQ(a.feed(gpsephem_frame(k, true)), 1336);
    expect_exact(a.eph(sat), k, "QZSSEPHEMERIS");
    EXPECT_EQ(a.eph(sat).fit, 2.0); /* fit flag 0 of the record: the byte is 0 */
    EXPECT_EQ(a.raw->last_log_id, 1336);

    /* QZSSRAWSUBFRAME: the three subframes; QZSSRAWEPHEM: one per frame */
    uint8 sf[3][30];
    navbits::lnav_ephemeris(k, sf);
    // QZSSRAWSUBFRAME body: PRN at 0, then the three 30-byte subframes at 12, 42 and 72, ending at
    // 102.
    Bytes body(102, 0);
    put_u4(body, 0, (uint32)(192 + k.prn));
    for (int i = 0; i < 3; i++) std::memcpy(&body[12 + 30 * i], sf[i], 30);
    Chan b;
    // A new ephemeris returns 2; the identical frame fed again to the same channel returns 0
    // because nothing changed.
    ASSERT_EQ(b.feed(long_frame(1331, body, k.week, 100000)), 2);
    expect_kepler(b.eph(sat), k, kLsbLnav, Overflow(), "QZSSRAWSUBFRAME");
    EXPECT_EQ(b.feed(long_frame(1331, body, k.week, 100000)), 0);

    // Subframes 3, 1, 2 arrive first and each returns 0, ids 0 and 4 carry no subframe and return
    // 0, the second 3, with 1 and 2 already stored, completes the ephemeris with 2, and a third 3
    // with unchanged content returns 0.
    struct Step {
        int id, expect;
    } order[] = { { 3, 0 }, { 1, 0 }, { 2, 0 }, { 0, 0 }, { 4, 0 }, { 3, 2 }, { 3, 0 } };
    Chan c;
    for (const Step &s : order) {
        // Each QZSSRAWEPHEM body holds the PRN at 0, the subframe id at 4 and, for ids 1 to 3, the
        // 30 subframe bytes at 8.
        Bytes one(44, 0);
        put_u4(one, 0, (uint32)(192 + k.prn));
        put_u4(one, 4, (uint32)s.id);
        if (s.id >= 1 && s.id <= 3) std::memcpy(&one[8], sf[s.id - 1], 30);
        EXPECT_EQ(c.feed(long_frame(1330, one, k.week, 100000)), s.expect) << "id " << s.id;
    }
    expect_kepler(c.eph(sat), k, kLsbLnav, Overflow(), "QZSSRAWEPHEM");
    /* subframe ids 0 and 4 left the store alone */
    EXPECT_EQ(std::memcmp(c.raw->subframe[sat - 1], sf[0], 30), 0);
    Bytes wrong(44, 0);
    put_u4(wrong, 0, 1);
    // A PRN field of 1, not of the 192-plus form, makes the log fail with -1.
    EXPECT_EQ(c.feed(long_frame(1330, wrong, k.week, 100000)), -1);
}

TEST(OemNavLogs, RinexRecordsThroughGalephemeris)
{
    // Both Galileo files go through log 1122 with a header time from gps_week_of, so its GPS-week
    // conversion runs for every record.
    for (const char *file : { "ceda2100.18e", "KMS300DNK_R_20221591000_01H_MN.rnx.slice" }) {
        for (const Kepler &k : read_kepler(file, 'E')) {
            std::string id = std::string(file) + " E" + std::to_string(k.prn);
            double tow;
            int week = gps_week_of(k, &tow);
            Chan a;
            int sat = satindex(SYS_GAL, k.prn);
            ASSERT_EQ(
                a.feed(long_frame(1122, galephem_body(k, false, true), week, (uint32)(tow * 1000))),
                2)
                << id;
            const keplereph_t &e = a.eph(sat);
            expect_exact(e, k, id);
            EXPECT_EQ(e.f0, k.af0) << id;
            EXPECT_EQ(e.code, 1);
            EXPECT_EQ(e.iode, k.iode);
            EXPECT_EQ(e.week, k.week);
            EXPECT_EQ(e.svh, k.health) << id;
            EXPECT_EQ(e.tgd[0], k.tgd[0]);
            EXPECT_EQ(e.tgd[1], k.tgd[1]);
            // The record's accuracy in metres must come back as the SISA index navbits computes,
            // not as metres.
            EXPECT_EQ(e.sva, navbits::sisa_index_of(k.accuracy));
        }
    }
}

TEST(OemNavLogs, RinexRecordsThroughBdsephemeris)
{
    int n = 0;
    for (const Kepler &k : read_kepler("KMS300DNK_R_20221591000_01H_MN.rnx.slice", 'C')) {
        std::string id = "C" + std::to_string(k.prn);
        // The header time is the record's transmission time on GPS week and seconds; lround keeps
        // a value such as 999.9999999 ms from truncating to 999.
        epochtime_t t = record_time('C', k.week, k.ttr);
        int week;
        double tow = etimetogpsweek(t, &week);
        Chan a;
        int sat = satindex(SYS_BDS, k.prn);
        // BDSEPHEMERIS decodes to 1696, its own log id, rather than 2.
        ASSERT_EQ(a.feed(long_frame(1696, bdsephem_body(k), week, (uint32)std::lround(tow * 1000))),
                  1696)
            << id;
        const keplereph_t &e = a.eph(sat);
        expect_exact(e, k, id);
        /* BeiDou toe on the GPS scale: 14 s after the BDT second */
        EXPECT_EQ(etimediff(e.toe, bdsweektoetime(k.week, k.toes)), 14.0);
        EXPECT_EQ(e.week, k.week);
        EXPECT_EQ(e.iode, k.iode);
        EXPECT_EQ(e.iodc, k.iodc);
        // Only the low bit of the record's health survives, e.g. health 3 decodes to svh 1.
        EXPECT_EQ(e.svh, k.health & 1);
        EXPECT_EQ(e.sva, navbits::ura_index_of(k.accuracy));
        EXPECT_EQ(etimediff(e.ttr, a.raw->time), 0.0);
        n++;
    }
    // The slice must hold exactly 36 BeiDou records, so a change of the data file changes this
    // count.
    EXPECT_EQ(n, 36);
}

} // namespace

namespace
{

TEST(OemNavLogs, RinexRecordsThroughGloephemeris)
{
    for (const char *file : { "p1462100.18g.slice", "KMS300DNK_R_20221591000_01H_MN.rnx.slice" }) {
        for (const auto &r : read_nav(file)) {
            navbits::Glonass g;
            // Records that glonass_from_rinex refuses are skipped rather than failed.
            if (!navbits::glonass_from_rinex(r, g)) continue;
            std::string id = std::string(file) + " R" + std::to_string(g.slot);
            int week;
            double tow;
            Bytes body = gloephem_body(g, 18, &week, &tow);
            Chan a;
            ASSERT_EQ(a.feed(long_frame(723, body, week, (uint32)(tow * 1000))), 723) << id;
            // Decoded GLONASS ephemerides sit in nav.geph at slot minus one, e.g. slot 14 at index
            // 13.
            const gloeph_t &e = a.raw->nav.geph[g.slot - 1];
            EXPECT_EQ(e.sat, satindex(SYS_GLO, g.slot));
            EXPECT_EQ(e.frq, g.freq) << id;
            EXPECT_EQ(e.svh, g.health);
            EXPECT_EQ(e.age, g.age);
            for (int i = 0; i < 3; i++) {
                // Each record value is scaled by exactly 1000 on decoding, so no rounding is
                // allowed.
                EXPECT_EQ(e.pos[i], g.pos[i] * 1e3);
                EXPECT_EQ(e.vel[i], g.vel[i] * 1e3);
                EXPECT_EQ(e.acc[i], g.acc[i] * 1e3);
            }
            EXPECT_EQ(e.taun, g.taun);
            EXPECT_EQ(e.gamn, g.gamn);
            EXPECT_EQ(etimediff(e.toe, gpsweektoetime(week, tow)), 0.0);
            /* the frame time: tk of the UTC day, within half a day of the toe */
            double dt = g.tk - etimesecofday(etimegps2utc(e.toe), nullptr);
            // Wrapping into ±43200 s handles a frame time on the other side of midnight: tk 86000
            // against a toe 400 s into the day gives 85600, wrapped to -800, so tof lies 800 s
            // before toe.
            if (dt < -43200) dt += 86400;
            if (dt > 43200) dt -= 86400;
            EXPECT_NEAR(etimediff(e.tof, e.toe), dt, 1e-9) << id;
            EXPECT_EQ(a.raw->last_log_id, 723);
            EXPECT_EQ(a.raw->eph_sat, e.sat);
        }
    }
}

TEST(OemNavLogs, IonUtcFromTheBroadcastHeader)
{
    navbits::RinexNavHeader h;
    read_nav("brdc1180.21n.slice", &h);
    // The 108-byte body: eight ionospheric doubles at 0 to 63, utcgps[3] at 64 and utcgps[2] at 68
    // as integers, utcgps[0] at 72, utcgps[1] at 80 and the leap seconds at 96; the other bytes
    // stay 0.
    Bytes b(108, 0);
    for (int i = 0; i < 8; i++) put_r8(b, 8 * i, h.iongps[i]);
    put_u4(b, 64, (uint32)h.utcgps[3]);
    put_u4(b, 68, (uint32)h.utcgps[2]);
    put_r8(b, 72, h.utcgps[0]);
    put_r8(b, 80, h.utcgps[1]);
    oemtest::put_i4(b, 96, h.leaps[0]);
    // Log 8 fills the GPS tables and log 1347 the QZSS ones from the same body, both returning 9.
    for (int id : { 8, 1347 }) {
        Chan a;
        ASSERT_EQ(a.feed(long_frame(id, b, 2155, 1000)), 9);
        const navdata_t &nav = a.raw->nav;
        const double *ion = id == 8 ? nav.iongps : nav.ionqzs;
        const double *utc = id == 8 ? nav.utcgps : nav.utcqzs;
        for (int i = 0; i < 8; i++) EXPECT_EQ(ion[i], h.iongps[i]);
        for (int i = 0; i < 4; i++) EXPECT_EQ(utc[i], h.utcgps[i]);
        EXPECT_EQ(utc[3], 2155.0);
        EXPECT_EQ(nav.leaps, 18);
        // A body one byte short of 108 must be refused with -1.
        Bytes shortb(b.begin(), b.end() - 1);
        EXPECT_EQ(a.feed(long_frame(id, shortb, 2155, 1000)), -1);
    }
}

/* ---- real receiver frames ------------------------------------------------ */

std::vector<std::string> edie_lines()
{
    // A file that fails to open gives an empty list, which the tests below catch through their
    // counts or through the assertion on the line found.
    std::ifstream in(data_path("edie_navdata_logs.txt"));
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

// std::getline drops a trailing empty field, so "a,b," splits into two fields and an empty string
// into none.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string f;
    while (std::getline(ss, f, sep)) out.push_back(f);
    return out;
}

// Two hex digits make one byte; an odd last digit is dropped, and a pair strtoul cannot read
// becomes 0.
Bytes hex_bytes(const std::string &hex)
{
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back((uint8)std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return b;
}

/* Header and body fields of an ASCII log "#NAME,h1,...;b1,...*crc". */
struct AsciiLog {
    std::vector<std::string> head, body;
};
// The header runs up to ';' and the body from after ';' to '*', so the CRC is left out; callers
// read head[5] and head[6] as week and seconds.
AsciiLog parse_ascii(const std::string &line)
{
    AsciiLog a;
    size_t semi = line.find(';'), star = line.find('*');
    a.head = split(line.substr(0, semi), ',');
    a.body = split(line.substr(semi + 1, star - semi - 1), ',');
    return a;
}

TEST(OemNavLogs, RealRawGpsSubframes)
{
    int n = 0;
    for (const std::string &line : edie_lines()) {
        // rfind at position 0 tests only the prefix.
        if (line.rfind("#RAWGPSSUBFRAMEA", 0) != 0) continue;
        AsciiLog a = parse_ascii(line);
        int week = std::atoi(a.head[5].c_str());
        double sow = std::atof(a.head[6].c_str());
        int id = std::atoi(a.body[2].c_str());
        Bytes sf = hex_bytes(a.body[3]);
        ASSERT_EQ(sf.size(), 30u);
        /* the log's binary form: decode number, PRN, subframe id, 30 bytes
         * (two pad bytes), signal channel */
        Bytes body(48, 0);
        put_u4(body, 0, (uint32)std::atoi(a.body[0].c_str()));
        put_u4(body, 4, (uint32)std::atoi(a.body[1].c_str()));
        put_u4(body, 8, (uint32)id);
        std::memcpy(&body[12], sf.data(), 30);
        put_u4(body, 44, (uint32)std::atoi(a.body[4].c_str()));
        Chan ch;
        ClockAt clock(gpsweektoetime(week, sow));
        /* framed and checked; id 25 has no handler here */
        EXPECT_EQ(ch.feed(long_frame(25, body, week, (uint32)(sow * 1000))), 0);
        // The frame is still kept: its length is the 28-byte header plus the 48-byte body, with
        // the CRC not counted.
        EXPECT_EQ(ch.raw->frame_len, 28 + 48);
        const uint8 *got = ch.raw->frame + 28 + 12;

        // The 30 bytes are ten 24-bit words without parity, so the HOW is the second word from bit
        // 24, with its 17-bit count at 24 and the subframe id at bit 43.
        EXPECT_EQ((int)rdbitsu(got, 43, 3), id);
        /* the HOW counts the start of the next subframe */
        double how = rdbitsu(got, 24, 17) * 6.0;
        EXPECT_GE(how, sow - 6.0);
        EXPECT_LE(how, sow + 6.0);
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        almanac_t alm[MAXSAT];
        std::memset(alm, 0, sizeof alm);
        double ion[8] = { 0 }, utc[8] = { 0 };
        int leaps = 0;
        // decodefrm gets a zeroed ephemeris and almanac array, so the checks below see only what
        // this one subframe wrote.
        int r = decodefrm(got, &e, alm, ion, utc, &leaps);
        if (id == 1) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(e.week, week);
            EXPECT_EQ(etimediff(e.ttr, gpsweektoetime(week, how)), 0.0);
            EXPECT_LT(std::fabs(e.f0), 1e-3);
        } else {
            /* an almanac or other page: written, 0, or a page kind */
            EXPECT_TRUE(r == 0 || r == 9 || r == 100 || r == 104) << r;
            // Bits 50 to 55 hold the page's SV id; only ids 1 to 32 that decoded with 0 are
            // checked as GPS almanac entries, whose square root of A lies near 5153.6.
            int svid = (int)rdbitsu(got, 50, 6);
            if (r == 0 && (svid >= 1 && svid <= 32)) {
                const almanac_t &x = alm[satindex(SYS_GPS, svid) - 1];
                EXPECT_EQ(x.sat, satindex(SYS_GPS, svid));
                EXPECT_NEAR(std::sqrt(x.A), 5153.6, 5.0); /* a GPS orbit */
            }
        }
        n++;
    }
    // The vector file must hold three RAWGPSSUBFRAMEA lines.
    EXPECT_EQ(n, 3);

    /* the binary twin of the second line frames as the receiver sent it */
    for (const std::string &line : edie_lines()) {
        // "BIN " lines carry a whole binary frame in hex; frame_len leaves out its 4 CRC bytes,
        // and bytes 4 and 5 hold message id 25.
        if (line.rfind("BIN ", 0) != 0) continue;
        Bytes f = hex_bytes(line.substr(4));
        Chan ch;
        EXPECT_EQ(ch.feed(f), 0);
        EXPECT_EQ(ch.raw->frame_len, (int)f.size() - 4);
        EXPECT_EQ(f[4] | f[5] << 8, 25);
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        ClockAt clock(gpsweektoetime(2171, 337630));
        // The subframe starts 12 bytes into the body, after decode number, PRN and subframe id;
        // null outputs are passed since only the ephemeris is checked.
        EXPECT_EQ(decodefrm(f.data() + 28 + 12, &e, nullptr, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(e.week, 2171);
    }
}

TEST(OemNavLogs, RealRawWaasFrame)
{
    for (const std::string &line : edie_lines()) {
        if (line.rfind("#RAWWAASFRAMEA", 0) != 0) continue;
        AsciiLog a = parse_ascii(line);
        int week = std::atoi(a.head[5].c_str());
        double sow = std::atof(a.head[6].c_str());
        Bytes msg = hex_bytes(a.body[3]);
        // The SBAS message is 29 bytes, copied to body offset 12 between the three leading words
        // and the word at 44.
        ASSERT_EQ(msg.size(), 29u);
        Bytes body(48, 0);
        put_u4(body, 0, (uint32)std::atoi(a.body[0].c_str()));
        put_u4(body, 4, (uint32)std::atoi(a.body[1].c_str()));
        put_u4(body, 8, (uint32)std::atoi(a.body[2].c_str()));
        std::memcpy(&body[12], msg.data(), 29);
        put_u4(body, 44, (uint32)std::atoi(a.body[4].c_str()));
        // Both log ids must decode to 3 with the same content from one body.
        for (int id : { 287, 973 }) {
            Chan ch;
            ASSERT_EQ(ch.feed(long_frame(id, body, week, (uint32)(sow * 1000))), 3);
            const sbasframe_t &s = ch.raw->sbas_frame;
            EXPECT_EQ(s.prn, 138);
            EXPECT_EQ(s.week, 1747);
            EXPECT_EQ(s.tow, 411899);
            EXPECT_EQ(std::memcmp(s.msg, msg.data(), 29), 0);
            /* message type 9 (DO-229: 6 bits after the 8-bit preamble) */
            EXPECT_EQ(rdbitsu(s.msg, 8, 6), 9u);
        }
    }
}

TEST(OemNavLogs, RealGloephemerisTwin)
{
    std::string line;
    for (const std::string &l : edie_lines())
        if (l.rfind("#GLOEPHEMERISA", 0) == 0) line = l;
    ASSERT_FALSE(line.empty());
    AsciiLog a = parse_ascii(line);
    ASSERT_EQ(a.body.size(), 29u);
    // Both helpers parse body field i without error checks, so an empty field reads as 0.
    auto u = [&](int i) { return (uint32)std::strtoul(a.body[i].c_str(), nullptr, 10); };
    auto d = [&](int i) { return std::strtod(a.body[i].c_str(), nullptr); };
    // The 29 ASCII fields pack into 144 bytes: twelve integer fields of 2, 1 or 4 bytes up to
    // offset 28, twelve doubles at 28 to 123 and five words at 124 to 143.
    Bytes b(144, 0);
    put_u2(b, 0, (uint16)u(0));
    put_u2(b, 2, (uint16)u(1));
    b[4] = (uint8)u(2);
    b[5] = (uint8)u(3);
    put_u2(b, 6, (uint16)u(4));
    put_u4(b, 8, u(5));
    put_u4(b, 12, u(6));
    put_u2(b, 16, (uint16)u(7));
    b[18] = (uint8)u(8);
    b[19] = (uint8)u(9);
    put_u4(b, 20, u(10));
    put_u4(b, 24, u(11));
    for (int i = 0; i < 12; i++) put_r8(b, 28 + 8 * i, d(12 + i));
    for (int i = 0; i < 5; i++) put_u4(b, 124 + 4 * i, u(24 + i));
    int week = std::atoi(a.head[5].c_str());
    double sow = std::atof(a.head[6].c_str());
    /* COM1, idle 67.0 %, SATTIME, version 32768 */
    Bytes f = long_frame(723, b, week, (uint32)(sow * 1000), 0, 32, 134, 200, 32768);

    Chan ch;
    ASSERT_EQ(ch.feed(f), 723);
    // The expected values are those of the vector line, so each check tests one field of the
    // packing above.
    const gloeph_t &e = ch.raw->nav.geph[14 - 1];
    EXPECT_EQ(e.sat, satindex(SYS_GLO, 14));
    EXPECT_EQ(e.frq, -7);
    EXPECT_EQ(e.iode, 95);
    EXPECT_EQ(e.pos[0], -2.3917966796875000e+07);
    EXPECT_EQ(e.taun, -6.69313594698905940e-05);
    EXPECT_EQ(etimediff(e.toe, gpsweektoetime(2168, 161118)), 0.0);
    /* tk 84600 s of GLONASS time less the 10782 s offset: the header time */
    EXPECT_EQ(etimediff(e.tof, gpsweektoetime(2168, 160218)), 0.0);

    Chan asc;
    // With the format set to RAWFMT_OEMASC the same binary frame comes back as ASCII text in
    // raw->frame, read below as a NUL-terminated string.
    asc.raw->format = RAWFMT_OEMASC;
    ASSERT_EQ(asc.feed(f), 723);
    std::string text((const char *)asc.raw->frame);
    ASSERT_GT(text.size(), 20u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    AsciiLog r = parse_ascii(text);
    ASSERT_EQ(r.body.size(), a.body.size()) << text;
    EXPECT_EQ(r.head[0], "#GLOEPHEMERISA");
    // Only header fields 1, 3, 4, 5, 6 and 9 are compared; the others are left out of the check.
    for (int i : { 1, 3, 4, 5, 6, 9 }) EXPECT_EQ(r.head[i], a.head[i]) << i;
    // Body fields are compared as numbers through strtod, so differences in text form such as
    // trailing zeros still pass.
    for (size_t i = 0; i < a.body.size(); i++) {
        EXPECT_EQ(std::strtod(r.body[i].c_str(), nullptr), std::strtod(a.body[i].c_str(), nullptr))
            << "body field " << i << ": " << r.body[i] << " / " << a.body[i];
    }
}

/* ---- positions of decoded ephemerides against precise orbits ------------ */

struct Sp3Epoch {
    epochtime_t time;
    std::map<int, std::vector<double>> pos; /* sat -> x, y, z (m) */
};

// Only "* " epoch lines and "PG" position lines are used; positions are in km and scaled to
// metres, and a PG line before the first epoch is dropped.
std::vector<Sp3Epoch> read_sp3_gps(const std::string &name)
{
    std::ifstream in(data_path(name));
    std::vector<Sp3Epoch> out;
    std::string l;
    while (std::getline(in, l)) {
        if (l.rfind("* ", 0) == 0) {
            double ep[6];
            std::sscanf(l.c_str() + 2, "%lf %lf %lf %lf %lf %lf", &ep[0], &ep[1], &ep[2], &ep[3],
                        &ep[4], &ep[5]);
            out.push_back({ caltoetime(ep), {} });
        } else if (l.rfind("PG", 0) == 0 && !out.empty()) {
            int prn = std::atoi(l.substr(2, 2).c_str());
            double x, y, z;
            std::sscanf(l.c_str() + 4, "%lf %lf %lf", &x, &y, &z);
            out.back().pos[satindex(SYS_GPS, prn)] = { x * 1e3, y * 1e3, z * 1e3 };
        }
    }
    return out;
}

TEST(OemNavLogs, GpsPositionsFromRawephemAgainstPreciseOrbits)
{
    std::vector<Kepler> recs = read_kepler("brdc1180.21n.slice", 'G');
    std::vector<Sp3Epoch> sp3 = read_sp3_gps("COD0MGXFIN_20211180000_GPS.sp3.slice");
    ASSERT_FALSE(sp3.empty());
    ClockAt clock(sp3[0].time);
    double sumsq = 0, worst = 0;
    int count = 0;
    for (const Sp3Epoch &ep : sp3) {
        for (const auto &kv : ep.pos) {
            int sat = kv.first;
            /* the record of the nearest toe, through its RAWEPHEM frame */
            const Kepler *best = nullptr;
            // For each satellite the record with the nearest toe within 7200 s is chosen; with
            // none, or with an unhealthy one, that satellite is skipped at this epoch.
            for (const Kepler &k : recs) {
                if (satindex(SYS_GPS, k.prn) != sat) continue;
                double dt = std::fabs(etimediff(ep.time, gpsweektoetime(k.week, k.toes)));
                if (dt <= 7200 &&
                    (!best ||
                     dt < std::fabs(etimediff(ep.time, gpsweektoetime(best->week, best->toes)))))
                    best = &k;
            }
            if (!best || best->health) continue;
            Chan ch;
            ASSERT_EQ(ch.feed(rawephem_frame(*best)), 2);
            double rs[6], dts[2], var;
            // The position comes from the ephemeris decoded out of the RAWEPHEM frame, so subframe
            // quantisation is part of the measured error.
            eph2pos(ep.time, &ch.eph(sat), rs, dts, &var);
            double d =
                std::sqrt(std::pow(rs[0] - kv.second[0], 2) + std::pow(rs[1] - kv.second[1], 2) +
                          std::pow(rs[2] - kv.second[2], 2));
            // Each position must lie within 6 m, and the rms over all of them within 3 m.
            EXPECT_LT(d, 6.0) << satidtext(sat) << " " << etimetext(ep.time, 0);
            sumsq += d * d;
            worst = std::max(worst, d);
            count++;
        }
    }
    // At least 151 positions must be compared so the rms rests on enough epochs.
    ASSERT_GT(count, 150);
    double rms = std::sqrt(sumsq / count);
    EXPECT_LT(rms, 3.0);
    // RecordProperty puts both numbers into the Google Test result output.
    RecordProperty("gps_rms_m", std::to_string(rms));
    RecordProperty("gps_worst_m", std::to_string(worst));
    std::printf("GPS from RAWEPHEM vs precise orbits: %d positions, rms %.2f m, worst %.2f m\n",
                count, rms, worst);
}

/* Galileo: no broadcast file of the precise orbits' day is at hand, so the
 * ephemerides decoded from GALEPHEMERIS frames are held against the records
 * they were built from. */
TEST(OemNavLogs, GalileoPositionsFromGalephemerisMatchTheRecords)
{
    // Only healthy records count, at least 11 of them, each decoded from its GALEPHEMERIS frame
    // and compared with a reference ephemeris built straight from the record's fields.
    int n = 0;
    for (const Kepler &k : read_kepler("ceda2100.18e", 'E')) {
        if (k.health) continue; /* no position from an unhealthy record */
        n++;
        double tow;
        int week = gps_week_of(k, &tow);
        Chan ch;
        ASSERT_EQ(
            ch.feed(long_frame(1122, galephem_body(k, false, true), week, (uint32)(tow * 1000))),
            2);
        keplereph_t ref;
        std::memset(&ref, 0, sizeof ref);
        ref.sat = (int16)satindex(SYS_GAL, k.prn);
        ref.A = k.sqrtA * k.sqrtA;
        ref.e = k.e;
        ref.i0 = k.i0;
        ref.OMG0 = k.OMG0;
        ref.omg = k.omg;
        ref.M0 = k.M0;
        ref.deln = k.deln;
        ref.OMGd = k.OMGd;
        ref.idot = k.idot;
        ref.crc = k.crc;
        ref.crs = k.crs;
        ref.cuc = k.cuc;
        ref.cus = k.cus;
        ref.cic = k.cic;
        ref.cis = k.cis;
        ref.toes = k.toes;
        // The reference takes the record's week straight into gpsweektoetime, so agreement an hour
        // before, at and an hour after toe checks the decoder's week handling.
        ref.toe = gpsweektoetime(k.week, k.toes);
        ref.toc = gpsweektoetime(k.toc_week, k.toc);
        ref.f0 = k.af0;
        ref.f1 = k.af1;
        ref.f2 = k.af2;
        for (double dt : { -3600.0, 0.0, 3600.0 }) {
            epochtime_t t = etimeadd(ref.toe, dt);
            double a[6], b[6], da[2], db[2], va, vb;
            eph2pos(t, &ch.eph(ref.sat), a, da, &va);
            eph2pos(t, &ref, b, db, &vb);
            // Positions must agree to 1 mm and the clock offset to 1e-15 s at each of the three
            // times.
            for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], b[i], 1e-3);
            EXPECT_NEAR(da[0], db[0], 1e-15);
        }
    }
    EXPECT_GT(n, 10);
}

} // namespace
