/* NMEA sentence decoding and output. */
#include "textlog_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

using namespace textlog;

namespace
{

/* Decodes one sentence against a given last time (as inputsol does). */
int decode_at(const std::string &line, epochtime_t last, sol_t *sol, int *station = nullptr)
{
    // decode_nmea takes a non-const char pointer, so the const string is copied into a
    // NUL-terminated buffer instead of passing its data directly.
    std::vector<char> copy(line.begin(), line.end());
    copy.push_back('\0');
    // The decoder reads sol->time as the last known time. Sentences that carry only a time of day,
    // such as GGA, are dated from it, so each test sets the epoch it wants here.
    sol->time = last;
    return decode_nmea(copy.data(), sol, station);
}

// Converts a GPS-time epoch to UTC calendar fields in ep (year, month, day, hour, minute, second)
// and returns the seconds of the UTC day. For example, 12:00:01 gives 43201. The tests mostly use
// the filled ep and ignore the return value.
double utc_sec_of_day(epochtime_t t, double ep[6])
{
    etimetocal(etimegps2utc(t), ep);
    return ep[3] * 3600 + ep[4] * 60 + ep[5];
}

} /* namespace */

// GGA has no date field, so the date comes from the last time. A time of 00:00:05 after a last
// time of 23:59:50 goes to the next day. A time of 23:59:55 after 00:00:02 goes to the previous
// day. A time one second after the last time keeps its date.
TEST(NmeaIn, GgaDayRollover)
{
    // A zero epoch stands for "no previous time"; the last case below shows that GGA is then
    // refused.
    const epochtime_t none = { 0, 0.0 };
    struct Case {
        epochtime_t last;
        const char *tod;
        double y, mo, d;
    } cases[] = {
        { etimeutc2gps(cal(2021, 12, 31, 23, 59, 50)), "000005.00", 2022, 1, 1 },
        { etimeutc2gps(cal(2022, 1, 1, 0, 0, 2)), "235955.00", 2021, 12, 31 },
        { etimeutc2gps(cal(2022, 6, 15, 12, 0, 0)), "120001.00", 2022, 6, 15 },
    };
    for (const auto &c : cases) {
        auto sol = new_sol();
        std::string gga = nmea(std::string("GNGGA,") + c.tod +
                               ",3500.0000,N,13900.0000,E,4,08,0.8,50.0,M,0.0,M,1.2,0017");
        int station = -1;
        // 218 is the result these tests expect for any accepted GGA. The last field "0017" is read
        // as decimal station 17, and the field before it as a differential age of 1.2.
        ASSERT_EQ(decode_at(gga, c.last, sol.get(), &station), 218);
        double ep[6];
        utc_sec_of_day(sol->time, ep);
        EXPECT_EQ(ep[0], c.y);
        EXPECT_EQ(ep[1], c.mo);
        EXPECT_EQ(ep[2], c.d);
        EXPECT_EQ(sol->status, 1); /* quality 4: fix */
        EXPECT_EQ(station, 17);    /* decimal reference station id */
        EXPECT_FLOAT_EQ(sol->diff_age, 1.2f);
    }
    // With the zero epoch as the last time, the same kind of sentence returns 0.
    auto sol = new_sol();
    EXPECT_EQ(
        decode_at(nmea("GNGGA,000005.00,3500.0,N,13900.0,E,1,08,0.8,50,M,0,M,,"), none, sol.get()),
        0);
}

// Maps the GGA quality digit to sol->status: 1→5, 2→4, 3→6, 4→1, 5→2, 6→7. Qualities 7, 8, 9 and
// -1 are still accepted (218) but with status 0. Only quality 0 makes the sentence return 0.
TEST(NmeaIn, GgaQualityTable)
{
    epochtime_t last = etimeutc2gps(cal(2022, 6, 15, 12, 0, 0));
    struct Case {
        const char *q;
        int status;
        int result;
    } cases[] = {
        { "1", 5, 218 }, { "2", 4, 218 },  { "3", 6, 218 }, { "4", 1, 218 },
        { "5", 2, 218 }, { "6", 7, 218 },  { "7", 0, 218 }, { "8", 0, 218 },
        { "9", 0, 218 }, { "-1", 0, 218 }, { "0", 0, 0 },
    };
    for (const auto &c : cases) {
        auto sol = new_sol();
        std::string gga =
            nmea(std::string("GPGGA,120000.00,3500.0,N,13900.0,E,") + c.q + ",08,0.8,50,M,0,M,,");
        EXPECT_EQ(decode_at(gga, last, sol.get()), c.result) << c.q;
        // The contents of a refused sentence's sol are not asserted.
        if (c.result) {
            EXPECT_EQ(sol->status, c.status) << c.q;
        }
    }
    // A latitude hemisphere other than N or S ('X') makes the whole sentence return 0.
    auto sol = new_sol();
    EXPECT_EQ(
        decode_at(nmea("GPGGA,120000.00,3500.0,X,13900.0,E,1,08,0.8,50,M,0,M,,"), last, sol.get()),
        0);
}

// RMC carries a two-digit year: 79 becomes 2079, while 80 and 94 become 1980 and 1994. Mode 'A'
// gives status 5, 'D' gives 4, and a missing mode field gives 5. An accepted RMC returns 2. Status
// 'V', status 'X' or an empty position returns 0.
TEST(NmeaIn, RmcDatesAndStatus)
{
    const epochtime_t none = { 0, 0.0 };
    struct Case {
        const char *body;
        int result;
        double year;
        int status;
    } cases[] = {
        { "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230379,003.1,W,A", 2, 2079, 5 },
        { "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230380,003.1,W,D", 2, 1980, 4 },
        { "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", 2, 1994, 5 },
        /* No valid position: 'V', or an empty position. */
        { "GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,N", 0, 0, 0 },
        { "GPRMC,123519,A,,,,,,,230394,,,N", 0, 0, 0 },
        { "GPRMC,123519,X,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A", 0, 0, 0 },
    };
    for (const auto &c : cases) {
        auto sol = new_sol();
        ASSERT_EQ(decode_at(nmea(c.body), none, sol.get()), c.result) << c.body;
        if (!c.result) continue;
        double ep[6];
        utc_sec_of_day(sol->time, ep);
        EXPECT_EQ(ep[0], c.year);
        // Date 230379 is read as day 23, month 3, and time 123519 as hour 12.
        EXPECT_EQ(ep[1], 3);
        EXPECT_EQ(ep[2], 23);
        EXPECT_EQ(ep[3], 12);
        EXPECT_EQ(sol->status, c.status);
        double lat, lon, h;
        llh_deg(*sol, &lat, &lon, &h);
        // Positions are degrees and minutes: 4807.038 is 48 + 7.038/60 degrees, and 01131.000 is
        // 11 + 31/60. RMC has no height, so h comes out 0.
        EXPECT_NEAR(lat, 48 + 7.038 / 60, 1e-9);
        EXPECT_NEAR(lon, 11 + 31.0 / 60, 1e-9);
        EXPECT_NEAR(h, 0.0, 1e-4);
    }
}

// ZDA is UTC, and sol->time is GPS time. 2017-01-01 00:00:00 UTC is therefore 00:00:18 in GPS. The
// second sentence, 2016-12-31 23:59:59 UTC, is one second before that leap second, so the offset
// is 17 and the result is 00:00:16.
TEST(NmeaIn, ZdaDopAndLeapSeconds)
{
    const epochtime_t none = { 0, 0.0 };
    auto sol = new_sol();
    /* 2017-01-01 00:00:00 UTC is 18 s after the last leap second (GPS-UTC 18). */
    ASSERT_EQ(decode_at(nmea("GPZDA,000000.00,01,01,2017,00,00"), none, sol.get()), 2);
    EXPECT_DOUBLE_EQ(etimediff(sol->time, cal(2017, 1, 1, 0, 0, 18)), 0.0);
    ASSERT_EQ(decode_at(nmea("GPZDA,235959.00,31,12,2016,00,00"), none, sol.get()), 2);
    EXPECT_DOUBLE_EQ(etimediff(sol->time, cal(2017, 1, 1, 0, 0, 16)), 0.0);

    // Of the five numbers after the time, the first goes to dop[1], the third to dop[3] and the
    // fifth to dop[0]. With a zero last time, the time of day 10:10:10 lands on 2 January 1970 in
    // UTC.
    ASSERT_EQ(decode_at(nmea("GNDOP,101010.00,1.50,0.90,1.20,0.80,1.70"), none, sol.get()), 2);
    EXPECT_DOUBLE_EQ(sol->dop[0], 1.7);
    EXPECT_DOUBLE_EQ(sol->dop[1], 1.5);
    EXPECT_DOUBLE_EQ(sol->dop[3], 1.2);
    double ep[6];
    utc_sec_of_day(sol->time, ep);
    EXPECT_EQ(ep[0], 1970);
    EXPECT_EQ(ep[2], 2);
}

// Each heading sentence returns 1 and stores a baseline in pos as east, north, up, with sol_type 1
// and a time 1 s after the last time. ORI with length 2 m and heading 90 gives east 2; with
// heading 0 it gives north 2. ORI quality 4 gives status 1 and quality 3 gives status 2. TRA
// heading 180 gives the unit vector north -1 and takes 12 satellites from its last field. PASHR
// heading 090 gives east 1.
TEST(NmeaIn, HeadingSentences)
{
    epochtime_t last = etimeutc2gps(cal(2022, 6, 15, 12, 0, 0));
    struct Case {
        const char *body;
        int status;
        double e, n, u;
        uint8 nsat;
    } cases[] = {
        { "GPORI,120001.00,4,2.000,90.0,0.0", 1, 2.0, 0.0, 0.0, 0 },
        { "GPORI,120001.00,3,2.000,0.0,0.0", 2, 0.0, 2.0, 0.0, 0 },
        { "GPTRA,120001.00,180.0,0.0,0.0,4,12", 1, 0.0, -1.0, 0.0, 12 },
        { "PASHR,120001.00,090.0,T,0.1,0.0,0.0,0.1,0.1,0.1,2,1", 1, 1.0, 0.0, 0.0, 0 },
    };
    for (const auto &c : cases) {
        auto sol = new_sol();
        ASSERT_EQ(decode_at(nmea(c.body), last, sol.get()), 1) << c.body;
        EXPECT_EQ(sol->status, c.status) << c.body;
        EXPECT_NEAR(sol->pos[0], c.e, 1e-12);
        EXPECT_NEAR(sol->pos[1], c.n, 1e-12);
        EXPECT_NEAR(sol->pos[2], c.u, 1e-12);
        EXPECT_EQ(sol->num_sats, c.nsat);
        EXPECT_EQ(sol->sol_type, 1);
        EXPECT_NEAR(etimediff(sol->time, last), 1.0, 1e-9);
    }
}

TEST(NmeaIn, ProprietaryDecodersCalledDirectly)
{
    /* "$PTNL" and "$KSXT" are not admitted by the talker test of the line
     * dispatch; their decoders serve callers that split lines themselves. */
    epochtime_t last = etimeutc2gps(cal(2022, 6, 15, 12, 0, 0));
    auto sol = new_sol();
    // Each field is its own writable array because the decoders take char pointers.
    char b1[] = "AVR", b2[] = "120001.00", b3[] = "45.0", b4[] = "Yaw", b5[] = "10.0",
         b6[] = "Tilt", b7[] = "", b8[] = "", b9[] = "2.0", b10[] = "3", b11[] = "1.5",
         b12[] = "14";
    char *avr[] = { b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12 };
    sol->time = last;
    // In AVR, yaw is 45 and tilt is 10, with range 2.0, quality "3" and 14 satellites. It is
    // expected to give status 1.
    ASSERT_EQ(decode_ptnl_avr(avr, 12, sol.get()), 1);
    EXPECT_EQ(sol->status, 1);
    EXPECT_EQ(sol->num_sats, 14);
    // With a tilt of 10 degrees and a range of 2 m, the up component is 2·sin(10°), about 0.347 m.
    EXPECT_NEAR(sol->pos[2], 2.0 * sin(10 * VZ_D2R), 1e-12);

    /* PJK: projected coordinates on a transverse Mercator with central
     * meridian 111 E; a point on the meridian comes back to it. */
    char p1[] = "PJK", p2[] = "120001.00", p3[] = "061522", p4[] = "3320000.000", p5[] = "N",
         p6[] = "500000.000", p7[] = "E", p8[] = "3", p9[] = "10", p10[] = "1.2",
         p11[] = "EHT25.000";
    char *pjk[] = { p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11 };
    sol->time = last;
    // Easting 500000 lies on the central meridian, so longitude returns as exactly 111. Northing
    // 3320000 gives a latitude near 30. "EHT25.000" gives a height of 25. The date field 061522 is
    // read month-day-year, as 2022-06-15.
    ASSERT_EQ(decode_ptnl_pjk(pjk, 11, sol.get()), 1);
    double lat, lon, h;
    llh_deg(*sol, &lat, &lon, &h);
    EXPECT_NEAR(lon, 111.0, 1e-9);
    EXPECT_NEAR(lat, 30.0, 0.05);
    EXPECT_NEAR(h, 25.0, 1e-4);
    EXPECT_EQ(sol->status, 1); /* quality "3" -> 4 -> fix */
    double ep[6];
    utc_sec_of_day(sol->time, ep);
    EXPECT_EQ(ep[0], 2022);
    EXPECT_EQ(ep[1], 6);
    EXPECT_EQ(ep[2], 15);

    // Only entries 0–3, 9 and 12 of the 13 fields are non-empty. The test expects entry 9's "3" to
    // become status 3 and entry 12's "20" to become 20 satellites.
    char k1[] = "1", k2[] = "35.0", k3[] = "139.0", k4[] = "50.0", k0[] = "";
    char s10[] = "3", s13[] = "20";
    char *ksxt[] = { k1, k2, k3, k4, k0, k0, k0, k0, k0, s10, k0, k0, s13 };
    sol->time = last;
    ASSERT_EQ(decode_ksxt(ksxt, 13, sol.get()), 1);
    EXPECT_EQ(sol->status, 3);
    EXPECT_EQ(sol->num_sats, 20);
}

// A height of 25000 m makes HPD return 0. Time (week 2200, 100000 s), status 4 and 12 satellites
// are still written. Once the height is set to 50 m, the sentence returns 1 with status 1.
TEST(NmeaIn, HpdHeightOutOfRangeKeepsTimeAndStatus)
{
    auto sol = new_sol();
    std::string hpd = "GPHPD,2200,100000.00,0,0,0,35.0,139.0,25000.0";
    // Eleven zero fields (indices 9 through 19) push the satellite count and the final field to
    // the positions the decoder reads.
    for (int i = 9; i < 20; i++) hpd += ",0";
    hpd += ",12,4";
    ASSERT_EQ(decode_at(nmea(hpd), epochtime_t{ 0, 0.0 }, sol.get()), 0);
    EXPECT_EQ(sol->status, 4);
    EXPECT_EQ(sol->num_sats, 12);
    int week;
    // etimetogpsweek returns the seconds of the week, which should be the 100000.00 given in the
    // sentence.
    EXPECT_NEAR(etimetogpsweek(sol->time, &week), 100000.0, 1e-9);
    hpd.replace(hpd.find("25000.0"), 7, "50.0");
    ASSERT_EQ(decode_at(nmea(hpd), epochtime_t{ 0, 0.0 }, sol.get()), 1);
    EXPECT_EQ(sol->status, 1);
}

/* ---- output ------------------------------------------------------------------ */

namespace
{

// Builds a solution at the given geodetic point (degrees, metres) converted to ECEF, with status 5
// and 20 satellites.
std::unique_ptr<sol_t> station_sol(double lat, double lon, double h)
{
    auto sol = new_sol();
    double geo[3] = { lat * VZ_D2R, lon * VZ_D2R, h };
    geotoxyz(geo, sol->pos);
    sol->status = 5;
    sol->num_sats = 20;
    // 12:00:59.996 UTC rounds to 12:01:00.00 at two decimals. This exercises the carry from
    // seconds into minutes, which is why "120100.00" appears in the outputs below.
    sol->time = etimeutc2gps(cal(2023, 3, 1, 12, 0, 59.996));
    return sol;
}

bool checksum_ok(const std::string &s)
{
    // A sentence passes when check_nmeasum returns 1 and the line ends in CR LF.
    return check_nmeasum(s.c_str()) == 1 && s.size() > 2 && s.substr(s.size() - 2) == "\r\n";
}

} /* namespace */

// The third argument of printgga is the station id, and the fourth picks the talker: 0 gives GN
// and 2 gives BD. Latitude -33.5 is written 3330.0000000,S, and longitude 151.25 is written
// 15115.0000000,E.
TEST(NmeaOut, GgaForTheRelay)
{
    auto sol = station_sol(-33.5, 151.25, 100.0);
    char buf[1024];
    // Status 5 is written as GGA quality 1, the reverse of the input table. The closing
    // "0.000,0000" is an age of 0 and station 0.
    int n = printgga(buf, sol.get(), 0, 0);
    std::string s(buf, n);
    EXPECT_EQ(s.rfind("$GNGGA,120100.00,3330.0000000,S,15115.0000000,E,1,20,0.0,100.000,M,"
                      "0.000,M,0.000,0000*",
                      0),
              0u)
        << s;
    EXPECT_TRUE(checksum_ok(s));
    EXPECT_EQ((int)strlen(buf), n);

    // Status 3 is written as quality 0.
    sol->status = 3;
    n = printgga(buf, sol.get(), 0, 1);
    EXPECT_NE(std::string(buf).find(",S,15115.0000000,E,0,20,"), std::string::npos) << buf;
    // With status 0, every field after the talker is left empty.
    sol->status = 0;
    n = printgga(buf, sol.get(), 0, 2);
    EXPECT_EQ(std::string(buf, n).rfind("$BDGGA,,,,,,,,,,,,,,*", 0), 0u);
}

// A velocity of east 1, north 1 gives course 45.0, and date 2023-03-01 prints as 010323. A later
// speed of 0.1 m/s is 0.1 × 1.94384 ≈ 0.194 knots. Its course, due south, is not printed; the
// earlier 45.0 is printed instead.
TEST(NmeaOut, RmcCourseHoldsBelowWalkingSpeed)
{
    auto sol = station_sol(35.0, 139.0, 0.0);
    double geo[3] = { 35 * VZ_D2R, 139 * VZ_D2R, 0 }, enu[3] = { 1.0, 1.0, 0.0 };
    // Velocity lives in pos[3..5] as an ECEF vector, converted here from local east/north/up.
    enutoxyz(geo, enu, sol->pos + 3);
    char buf[256];
    outnmea_rmc(buf, sol.get(), 0);
    EXPECT_NE(std::string(buf).find(",45.0,010323,0.0,E,A*"), std::string::npos) << buf;
    enu[0] = 0.0;
    enu[1] = -0.1;
    enutoxyz(geo, enu, sol->pos + 3);
    outnmea_rmc(buf, sol.get(), 0);
    EXPECT_NE(std::string(buf).find(",0.194,45.0,"), std::string::npos) << buf;
    EXPECT_TRUE(checksum_ok(buf));
}

TEST(NmeaOut, GsvGroupsAndGsaSlots)
{
    // The table is indexed by satindex − 1, so it needs MAXSAT entries.
    std::vector<satstatus_t> ssat(MAXSAT);
    auto use = [&](int sys, int prn, double el) {
        satstatus_t &s = ssat[satindex(sys, prn) - 1];
        s.valid = 1;
        s.azel[0] = -10 * VZ_D2R;
        s.azel[1] = el * VZ_D2R;
        // cn0 is in quarter dB-Hz, so 180 prints as 45. An azimuth of -10 degrees prints as 350.
        s.cn0[0] = 180;
    };
    for (int prn = 1; prn <= 5; prn++) use(SYS_GPS, prn, 30);
    use(SYS_GLO, 1, 40);
    use(SYS_GPS, 6, -5); /* below the horizon: not listed */
    auto sol = station_sol(35.0, 139.0, 0.0);
    std::vector<char> buf(SOL_TEXT_MAX);
    // Five GPS satellites, at four per sentence, make two GPGSV sentences; the second lists one
    // satellite and empty slots. GLONASS slot 1 is numbered 65 in GSV. No Galileo satellite is
    // set, so no GAGSV line is written.
    int n = outnmea_gsv(buf.data(), sol.get(), ssat.data());
    std::string s(buf.data(), n);
    EXPECT_NE(s.find("$GPGSV,2,1,05,01,30,350,45,02,30,350,45,"), std::string::npos) << s;
    EXPECT_NE(s.find("$GPGSV,2,2,05,05,30,350,45,,,,,,,,,,,,*"), std::string::npos) << s;
    EXPECT_NE(s.find("$GLGSV,1,1,01,65,40,350,45,"), std::string::npos) << s;
    EXPECT_EQ(s.find("$GAGSV"), std::string::npos);

    // GSA lists the five GPS satellites and GLONASS slot 1 as "01", and leaves out the satellite
    // below the horizon.
    n = outnmea_gsa(buf.data(), sol.get(), ssat.data(), 0);
    s.assign(buf.data(), n);
    EXPECT_EQ(s.rfind("$GNGSA,M,3,01,02,03,04,05,01,,,,,,,,,,,,,,,", 0), 0u) << s;
    EXPECT_TRUE(checksum_ok(s));
}

TEST(NmeaOut, DopZdaOriRoundTrips)
{
    auto sol = station_sol(35.0, 139.0, 0.0);
    sol->dop[0] = 1.0;
    sol->dop[1] = 1.5; /* GDOP below PDOP: no TDOP */
    sol->dop[2] = 0.9;
    sol->dop[3] = 1.2;
    char buf[256];
    // Written order: dop[1], dop[2], dop[3], then an empty field, then dop[0].
    outnmea_dop(buf, sol.get(), 0);
    EXPECT_NE(std::string(buf).find(",1.50,0.90,1.20,,1.00*"), std::string::npos) << buf;
    auto back = new_sol();
    // Reading the DOP sentence back returns 2 and the same PDOP.
    ASSERT_EQ(decode_at(buf, epochtime_t{ 0, 0.0 }, back.get()), 2);
    EXPECT_DOUBLE_EQ(back->dop[1], 1.5);

    // The time prints as 120100.00 because 59.996 s rounds up. Reading it back therefore gives a
    // time 0.004 s later than sol->time.
    outnmea_zda(buf, sol->time, 1);
    EXPECT_EQ(std::string(buf).rfind("$GPZDA,120100.00,01,03,2023,8,0*", 0), 0u) << buf;
    ASSERT_EQ(decode_at(buf, epochtime_t{ 0, 0.0 }, back.get()), 2);
    EXPECT_NEAR(etimediff(back->time, sol->time), 0.004, 1e-6);

    /* A fix baseline of 2 m due east and its ORI sentence read back. */
    double geo[3] = { 35 * VZ_D2R, 139 * VZ_D2R, 0 }, enu[3] = { 2.0, 0.0, 0.0 }, d[3];
    // The rover is the station moved 2 m east in ECEF, and the base is the station's own position.
    enutoxyz(geo, enu, d);
    auto rover = station_sol(35.0, 139.0, 0.0);
    double base[3] = { sol->pos[0], sol->pos[1], sol->pos[2] };
    for (int k = 0; k < 3; k++) rover->pos[k] += d[k];
    rover->status = 1;
    outnmea_ori(buf, rover.get(), base, 0);
    // Decoding with the rover's time as the last time returns 1, with the baseline east 2 and
    // north 0.
    ASSERT_EQ(decode_at(buf, rover->time, back.get()), 1) << buf;
    EXPECT_EQ(back->status, 1);
    EXPECT_NEAR(back->pos[0], 2.0, 1e-5);
    EXPECT_NEAR(back->pos[1], 0.0, 1e-5);
}

TEST(NmeaOut, GgaWrittenAndReadBack)
{
    /* Through midnight and a leap second: 2016-12-31 23:59:59.5 UTC. */
    for (double lat : { -45.123456789, 0.000001, 71.5 }) {
        auto sol = station_sol(lat, -0.5, 123.456);
        // The last time below is 2017-01-01 00:00:01 UTC, so the written 23:59:59.50 must be dated
        // to the day before. A leap second lies between the two.
        sol->time = etimeutc2gps(cal(2016, 12, 31, 23, 59, 59.5));
        sol->status = 1;
        sol->dop[2] = 0.7;
        char buf[1024];
        printgga(buf, sol.get(), 1023, 0);
        auto back = new_sol();
        int station = 0;
        ASSERT_EQ(decode_at(buf, etimeutc2gps(cal(2017, 1, 1, 0, 0, 1)), back.get(), &station), 218)
            << buf;
        // Station 1023 passed to printgga must come back unchanged.
        EXPECT_EQ(station, 1023);
        EXPECT_NEAR(etimediff(back->time, sol->time), 0.0, 1e-6);
        double a[3], b[3];
        xyztogeo(sol->pos, a);
        xyztogeo(back->pos, b);
        EXPECT_NEAR(a[0], b[0], 1e-9 * VZ_D2R); /* 7 decimals of minutes */
        EXPECT_NEAR(a[1], b[1], 1e-9 * VZ_D2R);
        // Height is written with three decimals, so it is compared to 1 mm.
        EXPECT_NEAR(a[2], b[2], 1e-3);
        EXPECT_EQ(back->status, 1);
    }
}
