// Receiver server decoding and navigation update: merging of decoded
// messages, one epoch per pass with the base kept in step, precise-product
// names from a stream, and the small navigation and observation fixes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "navtest_util.h"
#include "oemnav_frames.h"
#include "orvik_frames.h"
#include "testpeers.h"
#include "tests/support/BitWriter.h"
#include "vazovo/vazovo.h"

namespace
{

const std::string kData = MARLITE_TEST_DATA;

/* A record set up as the thread has it for decoding, without the thread. */
struct Record {
    rcvserver_t *svr;
    Record()
    {
        svr = (rcvserver_t *)calloc(1, sizeof(rcvserver_t));
        rtksvrinit(svr);
        svr->buffsize = 65536;
        for (int i = 0; i < 3; i++) {
            init_raw(&svr->raw[i], -1);
            init_rtcm(&svr->rtcm[i]);
            svr->in_buff[i] = (uint8 *)calloc(1, (size_t)svr->buffsize);
            svr->format[i] = -1;
        }
        svr->rtk_slot[0].opts.navisys = SYS_GPS | SYS_GLO | SYS_GAL;
    }
    ~Record()
    {
        for (int i = 0; i < 8; i++) strclose(&svr->stream[i]);
        for (int i = 0; i < 3; i++) {
            free_raw(&svr->raw[i]);
            free_rtcm(&svr->rtcm[i]);
            free(svr->in_buff[i]);
        }
        rtksvrdispose(svr);
        free(svr);
    }
    void feed(int index, const std::string &bytes)
    {
        memcpy(svr->in_buff[index] + svr->in_count[index], bytes.data(), bytes.size());
        svr->in_count[index] += (int)bytes.size();
    }
};

keplereph_t eph(int sat, int iode, double toe)
{
    keplereph_t e = {};
    e.sat = (int16)sat;
    e.iode = iode;
    e.toe = gpsweektoetime(2300, toe);
    e.ttr = gpsweektoetime(2300, toe - 60);
    return e;
}

TEST(ServerUpdate, EphemerisKeepsThePreviousRecord)
{
    Record r;
    navdata_t *nav = &r.svr->raw[0].nav;
    const int sat = 5;
    struct Step {
        int iode;
        double toe;
        int cur, prev;
    } steps[] = {
        { 10, 7200, 10, 0 },   /* first record into an empty slot */
        { 10, 7200, 10, 0 },   /* the same again: nothing moves */
        { 11, 14400, 11, 10 }, /* a new issue: the current one becomes previous */
        { 10, 7200, 11, 10 },  /* an issue already held: no change */
        { 11, 21600, 11, 11 }, /* same issue, new toe: moves */
    };
    for (const Step &s : steps) {
        nav->eph[sat - 1] = eph(sat, s.iode, s.toe);
        updatesvr(r.svr, 2, nullptr, nav, sat, nullptr, 0, 0);
        EXPECT_EQ(r.svr->nav.eph[sat - 1].iode, s.cur) << s.iode << " " << s.toe;
        EXPECT_EQ(r.svr->nav.eph[sat - 1 + MAXSAT].iode, s.prev) << s.iode << " " << s.toe;
    }
    EXPECT_EQ(r.svr->msg_count[0][1], 5);

    /* GLONASS by slot, with the frame time deciding an empty slot */
    const int gsat = satindex(SYS_GLO, 4);
    gloeph_t g = {};
    g.sat = (int16)gsat;
    g.slot = 4;
    g.iode = 33;
    g.frq = -3;
    g.tof = gpsweektoetime(2300, 100);
    nav->geph[3] = g;
    updatesvr(r.svr, 2, nullptr, nav, gsat, nullptr, 0, 0);
    EXPECT_EQ(r.svr->nav.geph[3].iode, 33);
    nav->geph[3].iode = 34;
    updatesvr(r.svr, 2, nullptr, nav, gsat, nullptr, 0, 0);
    EXPECT_EQ(r.svr->nav.geph[3].iode, 34);
    EXPECT_EQ(r.svr->nav.geph[3 + 27].iode, 33);
    EXPECT_EQ(r.svr->msg_count[0][6], 2);

    /* navigation from input 1 only: input 0's ephemeris is counted, not taken */
    r.svr->navsel = 2;
    nav->eph[sat - 1] = eph(sat, 12, 28800);
    updatesvr(r.svr, 2, nullptr, nav, sat, nullptr, 0, 0);
    EXPECT_EQ(r.svr->nav.eph[sat - 1].iode, 11);
    EXPECT_EQ(r.svr->msg_count[0][1], 6);
}

TEST(ServerUpdate, ObservationsSbasSsrAndCounts)
{
    Record r;
    rcvserver_t *svr = r.svr;

    /* an epoch: excluded satellites and systems outside the mask are left out */
    obs_t obs = {};
    satobs_t rec[4] = {};
    rec[0].sat = (uint8)satindex(SYS_GPS, 9);
    rec[1].sat = (uint8)satindex(SYS_GPS, 3);
    rec[2].sat = (uint8)satindex(SYS_BDS, 10);
    rec[3].sat = (uint8)satindex(SYS_GPS, 20);
    obs.records = rec;
    obs.count = 4;
    svr->rtk_slot[0].opts.satexclude[rec[3].sat - 1] = 1;
    updatesvr(svr, 1, &obs, nullptr, 0, nullptr, 2, 0);
    ASSERT_EQ(svr->obs_buf[2][0].count, 2);
    EXPECT_EQ(svr->obs_buf[2][0].records[0].sat, satindex(SYS_GPS, 3)); /* sorted */
    EXPECT_EQ(svr->obs_buf[2][0].records[0].rcv, 3);
    /* a third epoch of a pass is counted though not kept */
    updatesvr(svr, 1, &obs, nullptr, 0, nullptr, 2, 2);
    EXPECT_EQ(svr->msg_count[2][0], 2);

    /* SBAS: the 33rd message drops the oldest */
    for (int i = 0; i < 33; i++) {
        sbasframe_t f = {};
        f.prn = 129;
        f.tow = i;
        updatesvr(svr, 3, nullptr, nullptr, 0, &f, 0, 0);
    }
    EXPECT_EQ(svr->sbas_count, 32);
    EXPECT_EQ(svr->sbas_msg[0].tow, 1);
    EXPECT_EQ(svr->sbas_msg[31].tow, 32);
    EXPECT_EQ(svr->msg_count[0][3], 33);

    /* SSR: issue-of-data words that differ leave the record marked */
    const int sat = 7;
    svr->nav.eph[sat - 1].iode = 55;
    ssrcorr_t *ssr = svr->rtcm[1].ssr;
    ssr[sat - 1].updated = 1;
    ssr[sat - 1].iod[0] = 3;
    ssr[sat - 1].iod[1] = 4;
    ssr[sat - 1].iode = 55;
    ssr[sat - 1].orbitcorr[0] = 1.5;
    updatesvr(svr, 10, nullptr, nullptr, 0, nullptr, 1, 0);
    EXPECT_EQ(ssr[sat - 1].updated, 1);
    EXPECT_EQ(svr->nav.ssr[sat - 1].orbitcorr[0], 0.0);
    ssr[sat - 1].iod[1] = 3;
    updatesvr(svr, 10, nullptr, nullptr, 0, nullptr, 1, 0);
    EXPECT_EQ(ssr[sat - 1].updated, 0);
    EXPECT_EQ(svr->nav.ssr[sat - 1].orbitcorr[0], 1.5);
    /* an orbit for another ephemeris issue is dropped */
    ssr[sat - 1].updated = 1;
    ssr[sat - 1].iode = 56;
    ssr[sat - 1].orbitcorr[0] = 9.0;
    updatesvr(svr, 10, nullptr, nullptr, 0, nullptr, 1, 0);
    EXPECT_EQ(svr->nav.ssr[sat - 1].orbitcorr[0], 1.5);
    EXPECT_EQ(svr->msg_count[1][7], 3);

    /* ionosphere and UTC parameters, and the errors, counted per input */
    navdata_t *nav = &svr->raw[2].nav;
    nav->iongps[0] = 1.1e-8;
    nav->leaps = 18;
    updatesvr(svr, 9, nullptr, nav, 0, nullptr, 2, 0);
    EXPECT_EQ(svr->nav.iongps[0], 1.1e-8);
    EXPECT_EQ(svr->nav.leaps, 18);
    updatesvr(svr, -1, nullptr, nullptr, 0, nullptr, 2, 0);
    updatesvr(svr, 7, nullptr, nullptr, 0, nullptr, 2, 0);
    EXPECT_EQ(svr->msg_count[2][2], 1);
    EXPECT_EQ(svr->msg_count[2][9], 1);
    EXPECT_EQ(svr->msg_count[2][5], 1);
}

TEST(ServerUpdate, BaseStationWithAntennaDelta)
{
    Record r;
    rcvserver_t *svr = r.svr;
    const double geo[3] = { 51.0 * VZ_D2R, 7.0 * VZ_D2R, 100.0 };
    station_t *sta = &svr->rtcm[1].station;
    geotoxyz(geo, sta->pos);
    sta->deltype = 0;
    sta->del[2] = 1.5; /* up */
    svr->rtk_slot[0].opts.baseposkind = 4;
    updatesvr(svr, 5, nullptr, nullptr, 0, nullptr, 1, 0);
    double base[3], d[3], e[3];
    for (int i = 0; i < 3; i++) {
        base[i] = svr->rtk_slot[0].basestate[i];
        d[i] = base[i] - sta->pos[i];
    }
    enufromxyz(geo, d, e);
    EXPECT_NEAR(e[2], 1.5, 1e-6);
    EXPECT_NEAR(e[0], 0.0, 1e-6);
    /* a station on another input moves nothing */
    svr->rtk_slot[0].basestate[0] = 0.0;
    updatesvr(svr, 5, nullptr, nullptr, 0, nullptr, 2, 0);
    EXPECT_EQ(svr->rtk_slot[0].basestate[0], 0.0);
}

TEST(ServerDecode, OneRoverEpochPerPass)
{
    Record r;
    rcvserver_t *svr = r.svr;
    const std::string data = testpeers::readFile(kData + "/pygpsdata-RTCM3.log");
    svr->format[0] = SVRFMT_RTCM3;
    /* the capture carries no week: a fixed day stands for its own */
    const epochtime_t day = gpsweektoetime(2191, 172800.0);
    navtest::ClockAt clock(day);
    svr->raw[0].time = svr->rtcm[0].time = day;
    r.feed(0, data + data); /* two epochs in one buffer */

    int ephsat;
    EXPECT_EQ(decoderaw(svr, 0, &ephsat), 1);
    int left = svr->in_count[0];
    EXPECT_GT(left, 0);
    EXPECT_LT(left, (int)(2 * data.size()));
    /* the rest stays at the front of the buffer */
    EXPECT_EQ(
        memcmp(svr->in_buff[0], (data + data).data() + (2 * data.size() - left), (size_t)left), 0);
    EXPECT_EQ(decoderaw(svr, 0, &ephsat), 1);
    EXPECT_EQ(svr->msg_count[0][0], 2);
    EXPECT_GT(svr->obs_buf[0][0].count, 0);
}

/* OEM-style logs on the rover input, as the RINEX converter takes them:
 * range logs are epochs (not those of the secondary antenna), the ephemeris
 * logs ephemerides, the BeiDou ionosphere log no base epoch. */
TEST(ServerDecode, OemStyleLogsMergedByKind)
{
    using oemtest::Bytes;
    const navbits::Kepler k = navtest::read_kepler("brdc1180.21n.slice", 'G').at(0);
    double tow;
    const int week = oemnav::gps_week_of(k, &tow);
    navtest::ClockAt clock(gpsweektoetime(week, tow));
    const uint32 ms = (uint32)(tow * 1000.0);
    const Bytes rangecmp = oemtest::rangecmp_body(
        { oemtest::gps_l1(3, 2.1e7, -1e6, 10.0), oemtest::gps_l1(k.prn, 2.2e7, -2e6, 10.0) });
    Bytes bdsiono(4 + 8 * 8 + 4, 0);
    oemtest::put_u4(bdsiono, 0, 6);

    struct Case {
        const char *what;
        Bytes frame;
        int epochs, slot; /* msg_count slot that grows, -1 none */
    } cases[] = {
        { "RANGECMP", oemtest::long_frame(140, rangecmp, week, ms), 1, 0 },
        { "RANGECMP of antenna 2", oemtest::long_frame(140, rangecmp, week, ms + 1000, 2), 0, -1 },
        { "GPSEPHEM", oemnav::gpsephem_frame(k), 0, 1 },
        { "BDSIONO", oemtest::long_frame(1590, bdsiono, week, ms), 0, 2 },
    };
    Record r;
    rcvserver_t *svr = r.svr;
    svr->format[0] = RAWFMT_OEM4;
    for (const Case &c : cases) {
        int before[10], ephsat = -1;
        memcpy(before, svr->msg_count[0], sizeof before);
        svr->obs_buf[0][0].count = 0;
        r.feed(0, std::string(c.frame.begin(), c.frame.end()));
        EXPECT_EQ(decoderaw(svr, 0, &ephsat), c.epochs) << c.what;
        EXPECT_EQ(svr->in_count[0], 0) << c.what;
        for (int j = 0; j < 10; j++) {
            EXPECT_EQ(svr->msg_count[0][j], before[j] + (j == c.slot)) << c.what << " slot " << j;
        }
        EXPECT_EQ(svr->obs_buf[0][0].count, c.epochs ? 2 : 0) << c.what;
    }
    const int sat = satindex(SYS_GPS, k.prn);
    EXPECT_EQ(svr->nav.eph[sat - 1].sat, sat);
    EXPECT_EQ(svr->nav.eph[sat - 1].iode, k.iode);
}

TEST(ServerDecode, BaseAndRoverKeptInStep)
{
    Record r;
    rcvserver_t *svr = r.svr;
    ASSERT_EQ(stropen(&svr->stream[1], STREAM_MEMBUF, STREAM_MODE_READ, "64"), 1);
    svr->format[0] = svr->format[1] = SVRFMT_RTCM3;
    const epochtime_t t = gpsweektoetime(2300, 1000.0);
    svr->raw[0].time = t;
    const std::string data = testpeers::readFile(kData + "/pygpsdata-RTCM3.log");
    r.feed(0, data);
    r.feed(1, data);
    svr->rtcm[1].obs.count = 1;
    int ephsat;

    /* the base is 2 s behind: the rover waits, the base goes on */
    svr->rtcm[1].time = etimeadd(t, -2.0);
    EXPECT_EQ(decoderaw(svr, 0, &ephsat), 0);
    EXPECT_EQ(svr->in_count[0], (int)data.size());
    decoderaw(svr, 1, &ephsat);
    EXPECT_LT(svr->in_count[1], (int)data.size());

    /* within 1 s: the base waits */
    int base_left = svr->in_count[1];
    svr->rtcm[1].obs.count = 1;
    svr->rtcm[1].time = etimeadd(t, -0.5);
    EXPECT_EQ(decoderaw(svr, 1, &ephsat), 0);
    EXPECT_EQ(svr->in_count[1], base_left);

    /* a base clock more than half a week off is set to the rover's */
    svr->rtcm[1].time = etimeadd(t, -400000.0);
    decoderaw(svr, 1, &ephsat);
    EXPECT_LT(fabs(etimediff(svr->rtcm[1].time, t)), 1.0);
}

TEST(ServerDecode, PreciseProductNamesOnlyFromDownloadFolder)
{
    testpeers::TempDir dl, other;
    const std::string clk =
        testpeers::readFile(kData + "/rinex/test_input_rinex2_clock_RinexClockExample.96c");
    testpeers::writeFile(dl.file("a.96c"), clk);
    testpeers::writeFile(other.file("a.96c"), clk);
    strsetdir(dl.path().c_str());
    Record r;
    rcvserver_t *svr = r.svr;
    svr->format[2] = SVRFMT_RNXCLK;

    struct Case {
        std::string line;
        bool read;
    } cases[] = {
        { other.file("a.96c") + "\r\n", false }, /* outside the folder */
        { dl.file("../") + dl.file("a.96c") + "\r\n", false },
        { dl.file("a.96c"), false },                /* no line end yet */
        { std::string(1100, 'p') + "\r\n", false }, /* longer than a path */
        { dl.file("a.96c") + "\r\n", true },
    };
    for (const Case &c : cases) {
        svr->in_count[2] = 0;
        r.feed(2, c.line);
        decodefile(svr, 2);
        EXPECT_EQ(svr->nav.nc > 0, c.read) << c.line.substr(0, 80);
        EXPECT_EQ(std::string(svr->last_file[2]) == dl.file("a.96c"), c.read);
    }
    strsetdir("");
}

/* A precise orbit or clock file that does not read leaves the navigation
 * data and the last file read (its time and name) as they were. */
TEST(ServerDecode, UnreadablePreciseFileIsNotTheLastFileRead)
{
    testpeers::TempDir dl;
    testpeers::writeFile(dl.file("bad.sp3"), "not an orbit file\n");
    testpeers::writeFile(dl.file("bad.96c"), "not a clock file\n");
    strsetdir(dl.path().c_str());
    struct Case {
        int format;
        const char *file;
    } cases[] = { { SVRFMT_SP3, "bad.sp3" }, { SVRFMT_RNXCLK, "bad.96c" } };
    for (const Case &c : cases) {
        Record r;
        rcvserver_t *svr = r.svr;
        svr->format[2] = c.format;
        r.feed(2, dl.file(c.file) + "\r\n");
        decodefile(svr, 2);
        EXPECT_EQ(svr->in_count[2], 0) << c.file;
        EXPECT_EQ(svr->nav.ne + svr->nav.nc, 0) << c.file;
        EXPECT_EQ(svr->last_time[2].time, 0) << c.file;
        EXPECT_STREQ(svr->last_file[2], "") << c.file;
    }
    strsetdir("");
}

TEST(ServerNav, WavelengthsPhaseBiasesAndGlonassChannels)
{
    Record r;
    rcvserver_t *svr = r.svr;
    refreshwavelen(&svr->nav);
    const int g1 = satindex(SYS_GPS, 1);
    EXPECT_NEAR(svr->nav.wavelen[g1 - 1][0], VZ_CLIGHT / 1575.42e6, 1e-12);

    satobs_t o[2] = {};
    int f;
    o[0].sat = o[1].sat = (uint8)g1;
    o[0].code[0] = o[1].code[0] = (uint8)obscodeparse("1C", &f);
    o[0].phase[0] = 1000.0;
    svr->nav.ssr[g1 - 1].phasebias[o[0].code[0] - 1] = 0.19029367; /* one L1 cycle */
    EXPECT_EQ(applyphasebias(o, 2, &svr->nav), 2);
    EXPECT_NEAR(o[0].phase[0], 999.0, 1e-6);
    EXPECT_EQ(o[1].phase[0], 0.0); /* no phase: nothing to correct */

    /* a channel known on one decoder reaches the others' records of the slot */
    const int gsat = satindex(SYS_GLO, 3);
    svr->raw[0].nav.geph[2].sat = (int16)gsat;
    svr->raw[0].nav.geph[2].frq = -4;
    svr->raw[1].nav.geph[2].sat = (int16)satindex(SYS_GLO, 9);
    spreadglochannel(svr);
    EXPECT_EQ(svr->raw[1].nav.geph[2].sat, gsat);
    EXPECT_EQ(svr->raw[1].nav.geph[2].frq, -4);
    EXPECT_EQ(svr->raw[2].nav.geph[2].frq, -4);

    /* copying a rover record needs the per-satellite layout */
    svr->raw[0].nav.eph[g1 - 1] = eph(g1, 77, 3600);
    EXPECT_EQ(copyrovereph(svr, &svr->raw[0].nav, g1), 1);
    EXPECT_EQ(svr->nav.eph[g1 - 1].iode, 77);
    EXPECT_EQ(copyrovereph(svr, &svr->raw[0].nav, gsat), 2);
    EXPECT_EQ(svr->nav.geph[2].frq, -4);
    svr->nav.n = 10;
    EXPECT_EQ(copyrovereph(svr, &svr->raw[0].nav, g1), 0);
}

TEST(ServerNav, PseudorangeMillisecondsRestored)
{
    int f;
    satobs_t rec[1] = {};
    obs_t obs = { 1, 0, rec };
    rec[0].sat = (uint8)satindex(SYS_GPS, 4);
    rec[0].code[0] = (uint8)obscodeparse("1C", &f);
    rec[0].code[1] = (uint8)obscodeparse("2W", &f);
    rec[0].code[2] = (uint8)obscodeparse("5Q", &f);
    rec[0].range[0] = 21000000.0;
    rec[0].range[1] = 3.25;                               /* P2 - C1 kept as a difference */
    rec[0].range[2] = 21000000.0 - 299792.458 * 70 + 2.0; /* 70 ms short */
    sol_t sol = {};
    navdata_t nav = {};
    EXPECT_EQ(restorepsrange(gpsweektoetime(2300, 0), &obs, &nav, &sol, 0), 2);
    EXPECT_DOUBLE_EQ(rec[0].range[1], 21000003.25);
    EXPECT_NEAR(rec[0].range[2], 21000002.0, 1e-6);

    /* without any valid range and without a solution: the range is zeroed */
    rec[0].range[0] = rec[0].range[1] = 0.0;
    rec[0].range[2] = 5000.0;
    EXPECT_EQ(restorepsrange(gpsweektoetime(2300, 0), &obs, &nav, &sol, 0), 0);
    EXPECT_EQ(rec[0].range[2], 0.0);
}

std::vector<std::string> typeHookTexts;
void watchTypeHook(procopts_t *, const char *text)
{
    typeHookTexts.push_back(text);
}

/* A station's receiver type reaches the receiver-type hook whether its
 * messages come on an RTCM 3 input or relayed inside native frames. */
TEST(ServerDecode, StationReceiverTypeReachesTheHookRelayedOrNot)
{
    /* 1033 names the receiver; 1005 (the worked example of RTCM 10403,
     * station 2003) is the station message that passes it on */
    testbits::BitWriter w1033;
    w1033.u(1033, 12).u(2003, 12);
    const auto counted = [&w1033](const std::string &t) { w1033.u(t.size(), 8).text(t); };
    counted("LEIAR25.R"); /* antenna descriptor, then set-up id 0 */
    w1033.u(0, 8);
    for (const char *t : { "A01", "SEPT POLARX5", "5.4.0", "R123" }) counted(t);
    const std::vector<uint8> m1033 = testbits::rtcm3frame(w1033.bytes);
    const std::vector<uint8> m1005 = { 0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98,
                                       0x0E, 0xDE, 0xEF, 0x34, 0xB4, 0xBD, 0x62, 0xAC, 0x09,
                                       0x41, 0x98, 0x6F, 0x33, 0x36, 0x0B, 0x98 };
    struct Hook {
        svrtypehook_t old = rtksvrsettypehook(watchTypeHook);
        ~Hook() { rtksvrsettypehook(old); }
    } hook;

    struct Case {
        const char *what;
        int index, format;
        bool wrapped; /* in native frames of type 13 */
    } cases[] = {
        { "RTCM 3 base input", 1, SVRFMT_RTCM3, false },
        { "native rover input relaying RTCM 3", 0, RAWFMT_ORVIK, true },
    };
    for (const Case &c : cases) {
        Record r;
        rcvserver_t *svr = r.svr;
        svr->format[c.index] = c.format;
        free_raw(&svr->raw[c.index]);
        init_raw(&svr->raw[c.index], c.format);
        svr->raw[c.index].obs.count = 1; /* relayed frames count once observations came */
        for (const std::vector<uint8> &m : { m1033, m1005 }) {
            std::vector<uint8> bytes = m;
            if (c.wrapped) {
                bytes.insert(bytes.end(), { 0, 0, 0, 0 }); /* 4 bytes the wrapper adds */
                bytes = orvik::frame(13, bytes, false);
            }
            r.feed(c.index, std::string(bytes.begin(), bytes.end()));
        }
        typeHookTexts.clear();
        int ephsat;
        decoderaw(svr, c.index, &ephsat);
        EXPECT_EQ(typeHookTexts, std::vector<std::string>{ "SEPT POLARX5" }) << c.what;
        EXPECT_NEAR(svr->rtk_slot[2].basestate[0], 1114104.5999, 1e-3) << c.what;
        EXPECT_EQ(svr->msg_count[1][4], 1) << c.what;
    }
}

} // namespace
