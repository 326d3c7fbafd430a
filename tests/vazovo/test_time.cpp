/*
 * Time values and GNSS time scales: calendar and week forms, GPS/UTC/BeiDou
 * scales, the leap-second table, text forms, fixed-column fields, week
 * resolution against an injected clock and GLONASS times.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Builds an epoch from calendar fields given as doubles, so tests can pass fractional, negative,
// huge or NaN values straight through to caltoetime; fields it rejects come back as the zero time,
// which iszero detects.
epochtime_t cal(double y, double mo, double d, double h = 0, double mi = 0, double s = 0)
{
    double ep[6] = { y, mo, d, h, mi, s };
    return caltoetime(ep);
}

// The buffer is filled with 'x' first, so any byte etimetostr leaves unwritten before its
// terminator shows up in the returned string; n is the number of decimals asked for.
std::string text(epochtime_t t, int n)
{
    char s[64];
    memset(s, 'x', sizeof(s));
    etimetostr(t, s, n);
    return s;
}

// The zero time is what the library returns for rejected input in these tests, but 1970-01-01
// 00:00:00 is also zero, so iszero cannot tell the epoch from a failure.
bool iszero(epochtime_t t)
{
    return t.time == 0 && t.sec == 0.0;
}

/* Saves and restores the process-wide leap table around a test. */
class LeapTable : public ::testing::Test
{
protected:
    // Readers and leapupdate change a process-wide table; saving it here and restoring it in
    // TearDown keeps tests such as the 2017 leap-second cases independent of test order.
    void SetUp() override { leaptable_get(saved_); }
    void TearDown() override { leaptable_set(saved_); }

    // TempDir ends in a path separator, so the name is simply appended; the temporary ofstream is
    // closed at the end of the statement, so the file is complete before its path is returned.
    std::string writefile(const std::string &name, const std::string &content)
    {
        std::string path = ::testing::TempDir() + name;
        std::ofstream(path) << content;
        return path;
    }
    // Each row is year, month, day, hour, minute, second and the UTC-minus-GPS offset in seconds,
    // for example {2017, 1, 1, 0, 0, 0, -18}.
    double saved_[MAXLEAPROWS][7];
};

/* Sets the wall clock offset for a test and takes it back afterwards. */
class InjectedNow : public ::testing::Test
{
protected:
    // etimesetnow returns the offset it applied to the wall clock; keeping it lets TearDown undo
    // the shift.
    void setnow(epochtime_t utc) { offset_ = etimesetnow(utc); }
    // Setting the clock to the injected now minus the offset gives the real time again; if setnow
    // was never called, the offset is 0 and the clock is set to its own value.
    void TearDown() override { etimesetnow(etimeadd(etimenow(), -offset_)); }
    double offset_ = 0.0;
};

} /* namespace */

TEST(TimeCalendar, RangeAndEpochs)
{
    EXPECT_TRUE(iszero(cal(1970, 1, 1)));
    // 315964800 s after 1970 is the GPS epoch, and 4102444799 is the last second the calendar
    // accepts; 2100 and anything before 1970 give zero.
    EXPECT_EQ(cal(1980, 1, 6).time, 315964800);
    EXPECT_EQ(cal(2099, 12, 31, 23, 59, 59).time, 4102444799);
    EXPECT_TRUE(iszero(cal(2100, 1, 1)));
    EXPECT_TRUE(iszero(cal(1969, 12, 31, 23, 59, 59)));
    EXPECT_TRUE(iszero(cal(2020, 13, 1)));
    EXPECT_TRUE(iszero(cal(2020, 0, 1)));
    /* Fields that text may carry but no int holds. */
    EXPECT_TRUE(iszero(cal(2020, 1, 1e300)));
    EXPECT_TRUE(iszero(cal(2020, 1, 1, 0, 0, NAN)));
}

TEST(TimeCalendar, FractionalAndNegativeSeconds)
{
    epochtime_t t = cal(2020, 5, 17, 10, 30, 59.75);
    EXPECT_EQ(t.time, cal(2020, 5, 17, 10, 30, 59).time);
    EXPECT_DOUBLE_EQ(t.sec, 0.75);
    t = cal(2020, 5, 17, 10, 30, -0.25);
    // cal does not normalise a negative second: the whole part is the minute and -0.25 stays in
    // sec, unlike etimeadd below.
    EXPECT_EQ(t.time, cal(2020, 5, 17, 10, 30, 0).time);
    EXPECT_DOUBLE_EQ(t.sec, -0.25);
}

// A stride of 13 days plus 3671 s moves the hour, minute and second on every step, giving about
// 3641 instants over the range.
TEST(TimeCalendar, AgreesWithSystemCalendarBothWays)
{
    /* Every 13th day from 1970 to 2099 against the C library's UTC calendar. */
    for (int64 s = 0; s < 4102444800; s += 13 * 86400 + 3671) {
        time_t tt = (time_t)s;
        struct tm tm;
        ASSERT_TRUE(gmtime_r(&tt, &tm));
        epochtime_t t =
            cal(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        ASSERT_EQ(t.time, s);
        double ep[6];
        etimetocal(t, ep);
        ASSERT_EQ(ep[0], tm.tm_year + 1900);
        ASSERT_EQ(ep[1], tm.tm_mon + 1);
        ASSERT_EQ(ep[2], tm.tm_mday);
        ASSERT_EQ(ep[3], tm.tm_hour);
        ASSERT_EQ(ep[4], tm.tm_min);
        ASSERT_EQ(ep[5], tm.tm_sec);
    }
}

TEST(TimeCalendar, LeapDayAndMarchFirst)
{
    double ep[6];
    // 1972 is a leap year, and the half second must survive the round trip; 2000 is a leap year as
    // well, so 1 March follows 29 February.
    etimetocal(cal(1972, 2, 29, 12, 0, 0.5), ep);
    const double want[6] = { 1972, 2, 29, 12, 0, 0.5 };
    for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(ep[i], want[i]) << i;
    etimetocal(cal(2000, 3, 1), ep);
    EXPECT_EQ(ep[0], 2000);
    EXPECT_EQ(ep[1], 3);
    EXPECT_EQ(ep[2], 1);
}

TEST(TimeWeeks, Constructors)
{
    EXPECT_EQ(gpsweektoetime(0, 0).time, cal(1980, 1, 6).time);
    epochtime_t t = gpsweektoetime(2048, 604799.5);
    EXPECT_EQ(t.time, cal(2019, 4, 7).time + 604799);
    EXPECT_DOUBLE_EQ(t.sec, 0.5);
    // Seconds of week as large as 2e9 either way are dropped, and the week start alone is
    // returned.
    EXPECT_EQ(gpsweektoetime(2048, 2e9).time, cal(2019, 4, 7).time);
    EXPECT_EQ(gpsweektoetime(2048, -2e9).time, cal(2019, 4, 7).time);
    EXPECT_EQ(galweektoetime(0, 0).time, cal(1999, 8, 22).time);
    EXPECT_EQ(bdsweektoetime(0, 0).time, cal(2006, 1, 1).time);
    // A negative second of week is kept in sec without borrowing from the time, as with cal.
    t = gpsweektoetime(1930, -0.25);
    EXPECT_EQ(t.time, cal(2017, 1, 1).time);
    EXPECT_DOUBLE_EQ(t.sec, -0.25);
}

TEST(TimeWeeks, ReadersOfEachSystem)
{
    int week = -1;
    /* 2017-01-01 is the first day of GPS week 1930; Galileo counts 1024
     * weeks less, BeiDou 1356 less and 14 s behind GPS time. */
    epochtime_t gps = cal(2017, 1, 1, 0, 0, 14);
    // GPS 2017-01-01 00:00:14 is 14 s into week 1930, the same as in Galileo week 1930 - 1024 =
    // 906, and it is BeiDou week 1930 - 1356 = 574 at second 0.
    EXPECT_DOUBLE_EQ(etimetogpsweek(gps, &week), 14.0);
    EXPECT_EQ(week, 1930);
    EXPECT_DOUBLE_EQ(etimetogalweek(gps, &week), 14.0);
    EXPECT_EQ(week, 906);
    EXPECT_DOUBLE_EQ(etimetobdsweek(etimegps2bds(gps), &week), 0.0);
    EXPECT_EQ(week, 574);
    EXPECT_EQ(etimebds2gps(etimegps2bds(gps)).time, gps.time);
    EXPECT_DOUBLE_EQ(etimetogpsweek(gpsweektoetime(2300, 345600.25), NULL), 345600.25);

    // Before the GPS epoch the reader clamps to week 0, second 0; BeiDou keeps week 0 but returns
    // the negative second, here -10.
    EXPECT_DOUBLE_EQ(etimetogpsweek(cal(1979, 6, 1), &week), 0.0);
    EXPECT_EQ(week, 0);
    EXPECT_DOUBLE_EQ(etimetobdsweek(cal(2005, 12, 31, 23, 59, 50), &week), -10.0);
    EXPECT_EQ(week, 0);
    /* Galileo has no lower bound: a day before its epoch lies in week 0,
     * counted backwards. */
    EXPECT_DOUBLE_EQ(etimetogalweek(cal(1999, 8, 21), &week), -86400.0);
    EXPECT_EQ(week, 0);
    // 1999-08-01 is 21 days before the Galileo epoch, so the week counts back to -3.
    etimetogalweek(cal(1999, 8, 1), &week);
    EXPECT_EQ(week, -3);
}

TEST(TimeArithmetic, AddAndDiff)
{
    epochtime_t t = { 1000, 0.75 };
    // 0.75 + 0.5 = 1.25 carries one whole second into time, leaving 0.25 in sec.
    epochtime_t u = etimeadd(t, 0.5);
    EXPECT_EQ(u.time, 1001);
    EXPECT_DOUBLE_EQ(u.sec, 0.25);
    u = etimeadd(u, -0.5);
    EXPECT_EQ(u.time, 1000);
    EXPECT_DOUBLE_EQ(u.sec, 0.75);
    /* A negative fraction from a constructor is normalised. */
    epochtime_t n = { 1000, -0.25 };
    // Adding zero still normalises: {1000, -0.25} becomes {999, 0.75}.
    u = etimeadd(n, 0.0);
    EXPECT_EQ(u.time, 999);
    EXPECT_DOUBLE_EQ(u.sec, 0.75);
    /* Spans beyond 68 years are added whole. */
    epochtime_t z = { 0, 0.0 };
    u = etimeadd(z, 100.0 * 365 * 86400);
    EXPECT_EQ(u.time, 3153600000);
    // 100 years of 365 days is 3153600000 s, which is beyond a 32-bit signed count, and the
    // difference comes back exactly.
    EXPECT_DOUBLE_EQ(etimediff(u, z), 3153600000.0);
    EXPECT_DOUBLE_EQ(etimediff(epochtime_t{ 10, 0.25 }, epochtime_t{ 12, 0.75 }), -2.5);
}

TEST(TimeScales, GpsUtcAroundThe2017LeapSecond)
{
    struct {
        epochtime_t gps;
        epochtime_t utc;
    } cases[] = {
        { cal(2017, 1, 1, 0, 0, 16), cal(2016, 12, 31, 23, 59, 59) },
        { cal(2017, 1, 1, 0, 0, 17), cal(2017, 1, 1, 0, 0, 0) },
        { cal(2017, 1, 1, 0, 0, 18), cal(2017, 1, 1, 0, 0, 0) },
        { cal(2017, 1, 1, 0, 0, 19), cal(2017, 1, 1, 0, 0, 1) },
        { cal(2016, 6, 1), cal(2016, 5, 31, 23, 59, 43) },
        { cal(1981, 6, 30, 23, 59, 59), cal(1981, 6, 30, 23, 59, 59) },
        { cal(1980, 1, 6), cal(1980, 1, 6) },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(etimegps2utc(c.gps).time, c.utc.time) << text(c.gps, 0);
    }
    EXPECT_EQ(etimeutc2gps(cal(2017, 1, 1)).time, cal(2017, 1, 1, 0, 0, 18).time);
    EXPECT_EQ(etimeutc2gps(cal(2016, 12, 31, 23, 59, 59)).time, cal(2017, 1, 1, 0, 0, 16).time);
    // The first leap second in the table is at 1981-07-01; 1981-06-30 23:59:59 GPS still has
    // offset 0 above.
    EXPECT_EQ(etimeutc2gps(cal(1981, 7, 1)).time, cal(1981, 7, 1, 0, 0, 1).time);
    // leapsecondsat gives UTC minus GPS, so it is negative: -18 after the 2017 change and -17 just
    // before it.
    EXPECT_DOUBLE_EQ(leapsecondsat(cal(2017, 1, 1, 0, 0, 18)), -18.0);
    EXPECT_DOUBLE_EQ(leapsecondsat(cal(2017, 1, 1, 0, 0, 16)), -17.0);
    EXPECT_DOUBLE_EQ(leapsecondsat(cal(1980, 1, 6)), 0.0);
    /* The fraction rides along. */
    epochtime_t u = etimegps2utc(cal(2020, 1, 1, 0, 0, 18.5));
    EXPECT_EQ(u.time, cal(2020, 1, 1).time);
    EXPECT_DOUBLE_EQ(u.sec, 0.5);
}

TEST(TimeScales, DaySecondsDayOfYearAndSiderealTime)
{
    epochtime_t day;
    // 13 h 14 min 15.5 s is 46800 + 840 + 15.5 = 47655.5 s, and day receives the start of that
    // day.
    EXPECT_DOUBLE_EQ(etimesecofday(cal(2020, 2, 29, 13, 14, 15.5), &day), 47655.5);
    EXPECT_EQ(day.time, cal(2020, 2, 29).time);
    EXPECT_DOUBLE_EQ(etimedoy(cal(2021, 1, 1)), 1.0);
    // Day of year starts at 1.0 on 1 January and carries the fraction of the day; 2020 is a leap
    // year, so noon on 31 December is 366.5.
    EXPECT_DOUBLE_EQ(etimedoy(cal(2020, 12, 31, 12)), 366.5);
    /* GMST at 2000-01-01 12:00 UT1 is 18.697374558 h (IERS / Astronomical Almanac). */
    EXPECT_NEAR(utcgmst(cal(2000, 1, 1, 12), 0.0), 18.697374558 * 15.0 * VZ_D2R, 1e-8);
    // The second argument is UT1 minus UTC: 11:59:59.5 UTC plus 0.5 s is 12:00 UT1, so GMST is
    // unchanged.
    EXPECT_NEAR(utcgmst(cal(2000, 1, 1, 11, 59, 59.5), 0.5), 18.697374558 * 15.0 * VZ_D2R, 1e-8);
}

TEST(TimeText, Forms)
{
    epochtime_t t = cal(2017, 1, 1, 0, 0, 18);
    struct {
        epochtime_t t;
        int n;
        const char *want;
    } cases[] = {
        { epochtime_t{ t.time, 0.123 }, 3, "2017/01/01 00:00:18.123" },
        { epochtime_t{ t.time, 0.9996 }, 3, "2017/01/01 00:00:19.000" },
        { epochtime_t{ t.time, 0.6 }, 0, "2017/01/01 00:00:19" },
        { epochtime_t{ t.time, 0.4 }, 0, "2017/01/01 00:00:18" },
        { epochtime_t{ t.time, 0.4 }, -1, "2017/01/01 00:00:18" },
        { epochtime_t{ t.time, 0.123456789 }, 9, "2017/01/01 00:00:18.123" },
        { epochtime_t{ t.time, 0.25 }, 1, "2017/01/01 00:00:18.2" },
        { epochtime_t{ t.time, 0.98 }, 1, "2017/01/01 00:00:19.0" },
        { cal(2016, 12, 31, 23, 59, 59.99), 1, "2017/01/01 00:00:00.0" },
        { epochtime_t{ 0, 0.0 }, 0, "1970/01/01 00:00:00" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text(c.t, c.n), c.want) << "n=" << c.n;
        EXPECT_STREQ(etimetext(c.t, c.n), c.want);
    }
    // 23 characters is "yyyy/mm/dd hh:mm:ss.fff", so a request for 12 decimals still prints 3.
    EXPECT_EQ(text(t, 12).size(), 23u);
}

TEST(TimeText, FieldsOfARinexNavigationFile)
{
    std::ifstream f(MARLITE_TEST_DATA "/demo.10n");
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 27u);
    /* First line of the PRN 13 record: " 99  9  2 19  0  0.0  .490025617182D-03 ..." */
    const std::string &rec = lines[19];
    ASSERT_EQ(rec.substr(0, 2), "13");
    EXPECT_DOUBLE_EQ(fieldtonum(rec.c_str(), 0, 2), 13.0);
    epochtime_t toc;
    // The two-digit year 99 is read as 1999, and a field ending in 'D' exponents parses with the
    // 'D' as 'E'.
    ASSERT_EQ(fieldtoetime(rec.c_str(), 3, 19, &toc), 0);
    EXPECT_EQ(toc.time, cal(1999, 9, 2, 19).time);
    EXPECT_DOUBLE_EQ(fieldtonum(rec.c_str(), 22, 19), .490025617182e-03);
    EXPECT_DOUBLE_EQ(fieldtonum(rec.c_str(), 41, 19), .204636307899e-11);
    /* The record's toe (line 4, column 3) and week (line 6, column 41)
     * name the same instant as its epoch. */
    int week;
    // The toe stored in the record should equal the GPS seconds of week of its epoch, and the
    // stored week should equal the week of that epoch.
    double tow = etimetogpsweek(toc, &week);
    EXPECT_DOUBLE_EQ(fieldtonum(lines[22].c_str(), 3, 19), tow);
    EXPECT_EQ(fieldtonum(lines[24].c_str(), 41, 19), week);
}

TEST(TimeText, FieldEdges)
{
    // Both 'D' and 'd' act as exponent markers; the width cuts the field, so position 1 and width
    // 2 of "12345" read 23.
    EXPECT_DOUBLE_EQ(fieldtonum("   1.5D+02", 0, 10), 150.0);
    EXPECT_DOUBLE_EQ(fieldtonum("x1.5d2", 1, 5), 150.0);
    EXPECT_DOUBLE_EQ(fieldtonum("12345", 1, 2), 23.0);
    EXPECT_DOUBLE_EQ(fieldtonum("      ", 0, 6), 0.0);
    // A start at or past the end or a negative start gives 0; width 256 is refused, while 255 is
    // accepted even past the end of the string.
    EXPECT_DOUBLE_EQ(fieldtonum("12345", 5, 3), 0.0);
    EXPECT_DOUBLE_EQ(fieldtonum("12345", 6, 3), 0.0);
    EXPECT_DOUBLE_EQ(fieldtonum("12345", -1, 3), 0.0);
    EXPECT_DOUBLE_EQ(fieldtonum("12345", 0, 256), 0.0);
    EXPECT_DOUBLE_EQ(fieldtonum("12345", 0, 255), 12345.0);

    epochtime_t t = { 7, 0.0 };
    ASSERT_EQ(fieldtoetime("99 12 31 23 59 59", 0, 17, &t), 0);
    EXPECT_EQ(t.time, cal(1999, 12, 31, 23, 59, 59).time);
    // Two-digit years put 79 in 2079 and 99 in 1999; a width longer than the text is accepted.
    ASSERT_EQ(fieldtoetime("79 1 1 0 0 0", 0, 12, &t), 0);
    EXPECT_EQ(t.time, cal(2079, 1, 1).time);
    ASSERT_EQ(fieldtoetime("  2021  3  4  5  6  7.5000000", 0, 400, &t), 0);
    EXPECT_EQ(t.time, cal(2021, 3, 4, 5, 6, 7).time);
    EXPECT_DOUBLE_EQ(t.sec, 0.5);
    t = epochtime_t{ 7, 0.0 };
    // Five fields, a width that cuts off the seconds, or a start outside the text all return -1,
    // and t keeps its earlier value of 7.
    EXPECT_EQ(fieldtoetime("99 12 31 23 59", 0, 20, &t), -1);
    EXPECT_EQ(fieldtoetime("99 12 31 23 59 59", 0, 14, &t), -1);
    EXPECT_EQ(fieldtoetime("99 12 31 23 59 59", 18, 5, &t), -1);
    EXPECT_EQ(fieldtoetime("99 12 31 23 59 59", -1, 5, &t), -1);
    EXPECT_EQ(t.time, 7);
}

TEST_F(InjectedNow, NowFollowsTheInjectedClock)
{
    epochtime_t want = cal(2031, 5, 6, 7, 8, 9);
    setnow(want);
    double d = etimediff(etimenow(), want);
    // The reading is taken after the injection, so it may run slightly ahead; 60 s leaves room for
    // a slow machine.
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 60.0);
}

TEST_F(InjectedNow, AdjustGpsWeek)
{
    setnow(etimegps2utc(gpsweektoetime(2300, 1000)));
    // The result is the week modulo 1024 plus the multiple of 1024 nearest the clock week (2300):
    // 100 becomes 2148, 1276 becomes 252 + 2048 = 2300, and 1900 stays because 1900 is 400 weeks
    // away while 2924 is 624.
    EXPECT_EQ(adjgpsweek(100), 2148);
    EXPECT_EQ(adjgpsweek(2300), 2300);
    EXPECT_EQ(adjgpsweek(1276), 2300);
    EXPECT_EQ(adjgpsweek(1900), 1900);
    EXPECT_EQ(adjgpsweek(2700), 2700);
    /* A clock before 2019 counts as week 2048. */
    setnow(cal(1999, 3, 1));
    EXPECT_EQ(adjgpsweek(100), 2148);
    // With the clock taken as week 2048, 1000 becomes 2024, 24 weeks away rather than 3048.
    EXPECT_EQ(adjgpsweek(1000), 2024);
}

TEST(TimeWeeks, AdjustWeek8)
{
    epochtime_t t = gpsweektoetime(2300, 1000);
    // The same rule modulo 256 around the week of t: 2300 is 252 modulo 256, so 10 becomes 2314
    // (14 ahead) and 200 becomes 2248 (52 behind).
    EXPECT_EQ(adjweek8(t, SYS_GPS, 10), 2314);
    EXPECT_EQ(adjweek8(t, SYS_GPS, 2300 % 256), 2300);
    EXPECT_EQ(adjweek8(t, SYS_GPS, 200), 2248);
    EXPECT_EQ(adjweek8(gpsweektoetime(2302, 0), SYS_GPS, 2), 2306);
    EXPECT_EQ(adjweek8(gpsweektoetime(2302, 0), SYS_GPS, 250), 2298);
    // 256 is not an 8-bit week and is returned as it stands; a time before the GPS epoch also
    // leaves the week unchanged.
    EXPECT_EQ(adjweek8(t, SYS_GPS, 256), 256);
    EXPECT_EQ(adjweek8(cal(1979, 1, 1), SYS_GPS, 10), 10);
    epochtime_t b = etimebds2gps(bdsweektoetime(1000, 0));
    EXPECT_EQ(adjweek8(b, SYS_BDS, 1000 % 256), 1000);
    // Under SYS_GPS the same instant is in GPS week 1000 + 1356 = 2356, so 232 resolves to 2280,
    // which is 76 weeks away rather than 2536, which is 180.
    EXPECT_EQ(adjweek8(b, SYS_GPS, 1000 % 256), 2280);
}

TEST_F(LeapTable, TextFileReplacesTheTable)
{
    // Rows read as y m d h m s offset, text after '#' is ignored, and a line that does not parse
    // is skipped without failing the read.
    std::string path = writefile("leap_text.txt", "# newest first: y m d h m s utc-gps\n"
                                                  "2030 7 1 0 0 0 -19  # announced\n"
                                                  "not a row\n"
                                                  "2017 1 1 0 0 0 -18\n");
    ASSERT_EQ(readleaptable(path.c_str()), 1);
    double rows[MAXLEAPROWS][7];
    leaptable_get(rows);
    // The rows stay in file order, newest first, and a row of zeros ends the table.
    const double want[3][7] = { { 2030, 7, 1, 0, 0, 0, -19 }, { 2017, 1, 1, 0, 0, 0, -18 }, { 0 } };
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 7; j++) EXPECT_EQ(rows[i][j], want[i][j]) << i << "," << j;
    }
    EXPECT_EQ(etimegps2utc(cal(2030, 7, 1, 0, 0, 19)).time, cal(2030, 7, 1).time);
    EXPECT_EQ(etimegps2utc(cal(2030, 7, 1, 0, 0, 17)).time, cal(2030, 6, 30, 23, 59, 59).time);
    /* Rows not in the file are gone. */
    EXPECT_EQ(etimegps2utc(cal(2010, 1, 1)).time, cal(2010, 1, 1).time);
}

TEST_F(LeapTable, TaiUtcListReplacesTheTableNewestFirst)
{
    std::string path = writefile(
        "tai-utc.dat",
        " 1972 JAN  1 =JD 2441317.5  TAI-UTC=  10.0       S + (MJD - 41317.) X 0.0      S\n"
        " 1980 JAN  1 =JD 2444239.5  TAI-UTC=  19.0       S + (MJD - 41317.) X 0.0      S\n"
        " 1981 Jul  1 =JD 2444786.5  TAI-UTC=  20.0       S + (MJD - 41317.) X 0.0      S\n"
        " 1981 JUL  1 =JD 2444786.5  TAI-UTC=  20.0       S + (MJD - 41317.) X 0.0      S\n"
        " 2017 JAN  1 =JD 2457754.5  TAI-UTC=  37.0       S + (MJD - 41317.) X 0.0      S\n");
    ASSERT_EQ(readleaptable(path.c_str()), 1);
    double rows[MAXLEAPROWS][7];
    leaptable_get(rows);
    const double want[4][7] = {
        { 2017, 1, 1, 0, 0, 0, -18 }, { 1981, 7, 1, 0, 0, 0, -1 }, { 1980, 1, 1, 0, 0, 0, 0 }, { 0 }
    };
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 7; j++) EXPECT_EQ(rows[i][j], want[i][j]) << i << "," << j;
    }
}

TEST_F(LeapTable, UnreadableFilesLeaveTheTableAlone)
{
    double before[MAXLEAPROWS][7], after[MAXLEAPROWS][7];
    leaptable_get(before);
    // A missing file, a file with no usable row and an empty file each return 0.
    EXPECT_EQ(readleaptable((::testing::TempDir() + "no-such-leap-file").c_str()), 0);
    EXPECT_EQ(readleaptable(writefile("leap_junk.txt", "junk\n1 2 3\n").c_str()), 0);
    EXPECT_EQ(readleaptable(writefile("leap_empty.txt", "").c_str()), 0);
    leaptable_get(after);
    EXPECT_EQ(memcmp(before, after, sizeof(before)), 0);
}

TEST_F(LeapTable, LongFileKeepsRoomForTheEndRow)
{
    std::string content;
    for (int i = 0; i < 70; i++) {
        // 70 rows, newest first, are more than the table keeps, so the reader must stop early and
        // still leave a zero row at index MAXLEAPUSED.
        content += std::to_string(2090 - i) + " 1 1 0 0 0 " + std::to_string(-90 + i) + "\n";
    }
    ASSERT_EQ(readleaptable(writefile("leap_long.txt", content).c_str()), 1);
    double rows[MAXLEAPROWS][7];
    leaptable_get(rows);
    EXPECT_EQ(rows[0][0], 2090);
    EXPECT_EQ(rows[MAXLEAPUSED - 1][0], 2090 - (MAXLEAPUSED - 1));
    for (int j = 0; j < 7; j++) EXPECT_EQ(rows[MAXLEAPUSED][j], 0.0);
    /* The oldest row read is the last one in force. */
    EXPECT_DOUBLE_EQ(leapsecondsat(cal(2028, 6, 1)), -90.0 + MAXLEAPUSED - 1);
    // 2027-06-01 falls before the oldest row kept and gets no offset.
    EXPECT_DOUBLE_EQ(leapsecondsat(cal(2027, 6, 1)), 0.0);
}

TEST_F(LeapTable, FullTableSetDirectlyIsReadOnlyTo63Rows)
{
    double rows[MAXLEAPROWS][7];
    for (int i = 0; i < MAXLEAPROWS; i++) {
        // Row i is year 2099 - i with offset -100 + i, so the row for 2037 (i = 62) carries -38.
        double r[7] = { 2099.0 - i, 1, 1, 0, 0, 0, -100.0 + i };
        memcpy(rows[i], r, sizeof(r));
    }
    leaptable_set(rows);
    double back[MAXLEAPROWS][7];
    leaptable_get(back);
    EXPECT_EQ(memcmp(rows, back, sizeof(rows)), 0);
    /* Row 63 (2036) is beyond the rows in force: a time in 2036 falls
     * before every row read and stays unchanged. */
    EXPECT_EQ(etimegps2utc(cal(2036, 6, 1)).time, cal(2036, 6, 1).time);
    EXPECT_DOUBLE_EQ(leapsecondsat(cal(2037, 6, 1)), -38.0);
}

TEST(TimeGlonass, DayNumbersToUtc)
{
    struct {
        uint32 tod;
        uint16 day, fouryear, string;
        epochtime_t want;
    } cases[] = {
        { 0, 1, 1, 1, cal(1995, 12, 31, 21) },
        { 0, 367, 1, 1, cal(1996, 12, 31, 21) },
        { 0, 732, 1, 1, cal(1997, 12, 31, 21) },
        { 0, 1097, 1, 1, cal(1998, 12, 31, 21) },
        { 0, 1461, 1, 1, cal(1999, 12, 30, 21) },
        { 3600, 1, 1, 3, cal(1995, 12, 31, 22, 0, 4) },
        { 86400, 60, 7, 15, cal(2020, 2, 29, 21, 0, 28) },
    };
    for (const auto &c : cases) {
        epochtime_t t = glodaytoetime(c.tod, c.day, c.fouryear, c.string);
        EXPECT_EQ(t.time, c.want.time) << c.day << " " << c.fouryear;
        EXPECT_EQ(t.sec, 0.0);
    }
    // Days outside 1..1461, strings outside 1..15, a tod above 86400 and intervals outside 1..26
    // all give the zero time.
    EXPECT_TRUE(iszero(glodaytoetime(0, 0, 1, 1)));
    EXPECT_TRUE(iszero(glodaytoetime(0, 1462, 1, 1)));
    EXPECT_TRUE(iszero(glodaytoetime(0, 1, 1, 16)));
    EXPECT_TRUE(iszero(glodaytoetime(0, 1, 1, 0)));
    EXPECT_TRUE(iszero(glodaytoetime(86401, 1, 1, 1)));
    EXPECT_TRUE(iszero(glodaytoetime(0, 1, 0, 1)));
    EXPECT_TRUE(iszero(glodaytoetime(0, 1, 32, 1)));
    /* Interval 27 starts in 2100, beyond the calendar. */
    EXPECT_TRUE(iszero(glodaytoetime(0, 1, 27, 1)));
    EXPECT_FALSE(iszero(glodaytoetime(0, 1, 26, 1)));
}

TEST(TimeGlonass, TimeOfDayNearTheReference)
{
    /* Reference just after UTC midnight; 23:59 Moscow time is 20:59 UTC of
     * the day before, not of the reference's own day. */
    epochtime_t ref = etimeutc2gps(cal(2020, 6, 1, 0, 5));
    epochtime_t t = glotodtoetime(ref, 23 * 3600 + 59 * 60);
    // Of the candidates 2020-05-31 20:59 UTC (3 h 6 min before the reference) and 2020-06-01 20:59
    // (20 h 54 min after), the one within 12 hours is chosen; the reference and the result are
    // both GPS time.
    EXPECT_EQ(t.time, etimeutc2gps(cal(2020, 5, 31, 20, 59)).time);
    EXPECT_LE(std::fabs(etimediff(ref, t)), 43200.0);
    /* With a reference late in the UTC day, 02:30 Moscow time is 23:30 UTC
     * of the same day and 04:00 Moscow time is early the next UTC day. */
    ref = etimeutc2gps(cal(2020, 6, 1, 23, 50));
    t = glotodtoetime(ref, 2.5 * 3600);
    EXPECT_EQ(t.time, etimeutc2gps(cal(2020, 6, 1, 23, 30)).time);
    t = glotodtoetime(ref, 4 * 3600 + 1.5);
    EXPECT_EQ(t.time, etimeutc2gps(cal(2020, 6, 2, 1, 0, 1)).time);
    // The half second of the time of day is kept in sec.
    EXPECT_DOUBLE_EQ(t.sec, 0.5);
}

TEST(TimeMisc, OnStepAndWeekBase)
{
    EXPECT_EQ(etimeonstep(gpsweektoetime(2000, 30), 30), 1);
    EXPECT_EQ(etimeonstep(gpsweektoetime(2000, 31), 30), 0);
    // The step applies to seconds of GPS week: 30.2 is a multiple of 0.1 and 30.25 is not; steps
    // of 0.001 and 0 both return 0.
    EXPECT_EQ(etimeonstep(gpsweektoetime(2000, 30.2), 0.1), 1);
    EXPECT_EQ(etimeonstep(gpsweektoetime(2000, 30.25), 0.1), 0);
    EXPECT_EQ(etimeonstep(gpsweektoetime(2000, 30), 0.001), 0);
    EXPECT_EQ(etimeonstep(gpsweektoetime(2000, 30), 0), 0);

    EXPECT_EQ(weekbaseget(), 2048);
    EXPECT_EQ(weekbaseset(1024), 1024);
    EXPECT_EQ(weekbaseget(), 1024);
    // The week base is process-wide, so the default of 2048 is put back for later tests.
    weekbaseset(2048);
}

TEST(TimeClock, TicksAreMonotonicAndAgree)
{
    uint64 a = tickms();
    uint64 b = tick100ns();
    sleepmsec(0);
    sleepmsec(-3);
    uint64 c = tickms();
    EXPECT_GT(b, 0u);
    // tick100ns counts 100 ns units, so dividing by 10000 gives ms; the +1 covers rounding between
    // the two clocks. sleepmsec is called with 0 and a negative value only to check that it
    // returns.
    EXPECT_LE(a, b / 10000 + 1);
    EXPECT_LE(b / 10000, c);
    EXPECT_LE(b, tick100ns());
}

namespace
{

/* A navigation set with the broadcast UTC parameters of one system. */
class LeapUpdate : public LeapTable
{
protected:
    void SetUp() override
    {
        // The base SetUp saves the leap table first. The new navdata_t is value-initialised, and
        // leaps = -1 marks the count as unknown, so a test can see whether leapupdate set it.
        LeapTable::SetUp();
        nav_.reset(new navdata_t());
        nav_->leaps = -1;
    }
    /* dtLS, dtLSF and the change at the start of the GPS day `day`. */
    void announcegps(double *utc, double dtls, double dtlsf, epochtime_t day)
    {
        // The utc array holds dtLS, dtLSF, WN_LSF and DN at indices 4..7; 2030-07-01 is a Monday,
        // so tow / 86400 = 1 and the change falls at the end of day 1, which is the start of that
        // Monday.
        int week;
        double tow = etimetogpsweek(day, &week);
        utc[4] = dtls;
        utc[5] = dtlsf;
        utc[6] = week;
        utc[7] = tow / 86400; /* DN: the change comes at the end of day DN */
    }
    std::unique_ptr<navdata_t> nav_;
};

} /* namespace */

TEST_F(LeapUpdate, GpsAnnouncementGoesOnTop)
{
    announcegps(nav_->utcgps, 18, 19, cal(2030, 7, 1));
    epochtime_t before = cal(2030, 5, 1);
    // Before the change leaps takes dtLS (18), and a row with offset -dtLSF goes on top.
    ASSERT_EQ(leapupdate(before, nav_.get(), SYS_GPS), 1);
    EXPECT_EQ(nav_->leaps, 18);
    double rows[MAXLEAPROWS][7];
    leaptable_get(rows);
    const double top[2][7] = { { 2030, 7, 1, 0, 0, 0, -19 }, { 2017, 1, 1, 0, 0, 0, -18 } };
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 7; j++) EXPECT_EQ(rows[i][j], top[i][j]) << i << "," << j;
    }
    // Every older row moves down by one: 1981 ends at index 18 and the zero row at 19, and the
    // navigation set's own copy of the table matches the global table.
    EXPECT_EQ(rows[18][0], 1981);
    EXPECT_EQ(rows[19][0], 0);
    EXPECT_EQ(memcmp(rows, nav_->leaptable, sizeof(rows)), 0);
    EXPECT_EQ(etimegps2utc(cal(2030, 7, 1, 0, 0, 19)).time, cal(2030, 7, 1).time);
    EXPECT_EQ(etimegps2utc(cal(2030, 7, 1, 0, 0, 17)).time, cal(2030, 6, 30, 23, 59, 59).time);

    /* The same announcement again adds nothing; after the change the count follows it. */
    EXPECT_EQ(leapupdate(cal(2030, 8, 1), nav_.get(), SYS_GPS), 0);
    EXPECT_EQ(nav_->leaps, 19);
    leaptable_get(rows);
    EXPECT_EQ(rows[1][0], 2017);
}

TEST_F(LeapUpdate, QzssAndBeidouUseTheirOwnRows)
{
    announcegps(nav_->utcqzs, 18, 19, cal(2031, 1, 1));
    // The GPS call reads only the utcgps words, which are still zero here, so only SYS_QZS adds
    // the 2031 row.
    EXPECT_EQ(leapupdate(cal(2030, 12, 1), nav_.get(), SYS_GPS), 0);
    EXPECT_EQ(leapupdate(cal(2030, 12, 1), nav_.get(), SYS_QZS), 1);
    EXPECT_EQ(nav_->leaptable[0][0], 2031);

    /* BeiDou: DN counted from 0, offsets 14 s smaller than GPS's. */
    int week;
    double tow = etimetobdsweek(cal(2032, 7, 1), &week);
    // DN is counted from 0, so the day before is given; the BeiDou offsets 5 and 6 become GPS
    // counts 19 and 20 once 14 s is added.
    double utc[8] = { 0, 0, 0, 0, 5, 6, (double)week, tow / 86400 - 1 };
    memcpy(nav_->utcbds, utc, sizeof(utc));
    EXPECT_EQ(leapupdate(cal(2032, 1, 1), nav_.get(), SYS_BDS), 1);
    EXPECT_EQ(nav_->leaps, 19);
    const double top[7] = { 2032, 7, 1, 0, 0, 0, -20 };
    for (int j = 0; j < 7; j++) EXPECT_EQ(nav_->leaptable[0][j], top[j]) << j;
    EXPECT_EQ(nav_->leaptable[1][0], 2031);
}

TEST_F(LeapUpdate, NothingAddedForStaleOrBadAnnouncements)
{
    double before[MAXLEAPROWS][7], after[MAXLEAPROWS][7];
    leaptable_get(before);
    /* The 2017 change, read again in 2020. */
    announcegps(nav_->utcgps, 18, 18, cal(2017, 1, 1));
    // No row is added for a change in the past, but leaps still takes dtLS.
    EXPECT_EQ(leapupdate(cal(2020, 1, 1), nav_.get(), SYS_GPS), 0);
    EXPECT_EQ(nav_->leaps, 18);
    /* No change announced and WN_LSF a roll-over of 256 weeks ahead: taken
     * back to the 2017 change. */
    nav_->leaps = -1;
    announcegps(nav_->utcgps, 18, 18, etimeadd(cal(2017, 1, 1), 256.0 * 604800));
    EXPECT_EQ(leapupdate(cal(2020, 1, 1), nav_.get(), SYS_GPS), 0);
    EXPECT_EQ(nav_->leaps, 18);
    /* Not 1 January or 1 July. */
    nav_->leaps = -1;
    announcegps(nav_->utcgps, 18, 19, cal(2030, 3, 1));
    EXPECT_EQ(leapupdate(cal(2030, 1, 1), nav_.get(), SYS_GPS), 0);
    // A change dated on a day other than 1 January or 1 July is refused, and leaps stays -1 as
    // well.
    EXPECT_EQ(nav_->leaps, -1);
    /* A count not above the newest row's. */
    announcegps(nav_->utcgps, 18, 17, cal(2030, 7, 1));
    EXPECT_EQ(leapupdate(cal(2030, 1, 1), nav_.get(), SYS_GPS), 0);
    /* Other systems, and words no int holds. */
    announcegps(nav_->utcgal, 18, 19, cal(2030, 7, 1));
    // Galileo parameters are not used for updates, and a NaN or 1e300 week is refused; across all
    // these cases the table stays byte for byte as it was.
    EXPECT_EQ(leapupdate(cal(2030, 1, 1), nav_.get(), SYS_GAL), 0);
    announcegps(nav_->utcgps, 18, 19, cal(2030, 7, 1));
    nav_->utcgps[6] = NAN;
    EXPECT_EQ(leapupdate(cal(2030, 1, 1), nav_.get(), SYS_GPS), 0);
    nav_->utcgps[6] = 1e300;
    EXPECT_EQ(leapupdate(cal(2030, 1, 1), nav_.get(), SYS_GPS), 0);
    leaptable_get(after);
    EXPECT_EQ(memcmp(before, after, sizeof(before)), 0);
}

TEST_F(LeapUpdate, FullTableKeepsItsEndRow)
{
    double rows[MAXLEAPROWS][7] = {};
    // The table holds exactly MAXLEAPUSED rows, newest 2029, with a zero row after them.
    for (int i = 0; i < MAXLEAPUSED; i++) {
        double r[7] = { 2029.0 - i, 1, 1, 0, 0, 0, -80.0 + i };
        memcpy(rows[i], r, sizeof(r));
    }
    leaptable_set(rows);
    announcegps(nav_->utcgps, 80, 81, cal(2030, 1, 1));
    ASSERT_EQ(leapupdate(cal(2029, 6, 1), nav_.get(), SYS_GPS), 1);
    leaptable_get(rows);
    EXPECT_EQ(rows[0][0], 2030);
    EXPECT_EQ(rows[0][6], -81);
    // The new 2030 row pushes every row down one place, so the old row MAXLEAPUSED - 2 ends last,
    // the oldest row drops out and the zero row at index MAXLEAPUSED stays.
    EXPECT_EQ(rows[MAXLEAPUSED - 1][0], 2029 - (MAXLEAPUSED - 2));
    for (int j = 0; j < 7; j++) EXPECT_EQ(rows[MAXLEAPUSED][j], 0.0);
}
