/* Solution text format: writers, and files read back through the reader. */
#include "textlog_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

using namespace textlog;

namespace
{

// Owns a temporary file holding the given text and unlinks it when the object goes out of scope,
// so each input file lasts only as long as the test body that made it.
struct TempFile {
    std::string path;
    TempFile(const std::string &text, const char *suffix = ".pos")
    {
        char tmpl[] = "/tmp/marlite_solXXXXXX";
        // mkstemp only picks a unique name: its file is closed and unlinked at once, and the file
        // actually written is that name plus the suffix, so the path ends in ".pos" unless another
        // suffix is given.
        int fd = mkstemp(tmpl);
        close(fd);
        unlink(tmpl);
        path = std::string(tmpl) + suffix;
        // Binary mode keeps the bytes on disk identical to the test text, line ends included.
        FILE *fp = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
    }
    ~TempFile() { unlink(path.c_str()); }
};

/* A solution with a full position covariance (a negative cross term among
 * them) and a velocity. */
std::unique_ptr<sol_t> sample(epochtime_t t, double lat, double lon)
{
    // Builds a fixed solution at the given latitude and longitude, 57.3456 m above the ellipsoid,
    // with status 2, 11 satellites, differential age 1.5 s and ratio 3.2.
    auto sol = new_sol();
    double geo[3] = { lat * VZ_D2R, lon * VZ_D2R, 57.3456 };
    geotoxyz(geo, sol->pos);
    double enu[3] = { 1.25, -0.5, 0.125 };
    // The ENU velocity (1.25 m/s east, -0.5 north, 0.125 up) is turned into ECEF and written into
    // pos[3..5], the velocity half of the six-element pos array.
    enutoxyz(geo, enu, sol->pos + 3);
    sol->time = t;
    sol->status = 2;
    sol->num_sats = 11;
    // The first three terms are variances 0.04, 0.09 and 0.16, that is standard deviations of 0.2,
    // 0.3 and 0.4 m; the -0.01 cross term checks that the sign survives a write and read.
    float pv[6] = { 0.04f, 0.09f, 0.16f, -0.01f, 0.004f, 0.002f };
    float vv[6] = { 0.0004f, 0.0009f, 0.0016f, 0.0001f, -0.0002f, 0.0003f };
    memcpy(sol->pos_var, pv, sizeof(pv));
    memcpy(sol->vel_var, vv, sizeof(vv));
    sol->diff_age = 1.5f;
    sol->ratio = 3.2f;
    return sol;
}

// Produces the text of a whole solution file: the header from outsolheads, then one record per
// solution from outsols. Each piece is appended by the byte count the writer returns, so one
// buffer is reused and never needs a terminator.
std::string write_file(const std::vector<sol_t> &sols, const solopts_t &opt, const double *base)
{
    std::vector<char> buf(SOL_TEXT_MAX);
    std::string text(buf.data(), outsolheads(buf.data(), &opt));
    for (const sol_t &s : sols) text.append(buf.data(), outsols(buf.data(), &s, base, &opt));
    return text;
}

// Writes the text to a temporary file and reads it with readsolt using zero start and end times
// and a zero interval, which the tests below treat as no limit. A quality of 0 keeps records of
// every status; 1 keeps only status 1, as the q1 case shows.
void read_file(const std::string &text, solbuffer_t *buf, int quality = 0)
{
    TempFile f(text);
    char *files[] = { (char *)f.path.c_str() };
    epochtime_t none = { 0, 0.0 };
    readsolt(files, 1, none, none, 0.0, quality, buf);
}

} /* namespace */

TEST(SolFormat, TemplateRecordAndHeader)
{
    solopts_t opt = solopts_default;
    auto sol = new_sol();
    double geo[3] = { 35 * VZ_D2R, 139 * VZ_D2R, 50 };
    geotoxyz(geo, sol->pos);
    sol->time = gpsweektoetime(2200, 100000.1234);
    sol->status = 5;
    sol->num_sats = 12;
    char buf[SOL_TEXT_MAX];
    outsols(buf, sol.get(), nullptr, &opt);
    // Week 2200 begins on Sunday 2022/03/06; 100000 s is 86400 + 13600, so one day plus 3 h 46 min
    // 40 s gives 2022/03/07 03:46:40, with .1234 cut to three decimals. GPST needs no leap seconds
    // here.
    EXPECT_EQ(std::string(buf).rfind("2022/03/07 03:46:40.123   35.000000000  139.000000000", 0),
              0u)
        << buf;
    outsolheads(buf, &opt);
    EXPECT_EQ(std::string(buf).rfind("% (lat/lon/height=WGS84/ellipsoidal,Q=1:fix,", 0), 0u);
    EXPECT_NE(std::string(buf).find("\n%  GPST                  latitude(deg) longitude(deg)"),
              std::string::npos)
        << buf;

    // Week and second form: 604799.9996 s rounds to 604800.000 at three decimals, so the writer
    // must carry it into week 2201 at 0.000 rather than print a second of week past its end.
    opt.time_format = 0;
    sol->time = gpsweektoetime(2200, 604799.9996);
    outsols(buf, sol.get(), nullptr, &opt);
    EXPECT_EQ(std::string(buf).rfind("2201      0.000 ", 0), 0u) << buf;
    // A negative decimal count prints the second with no fraction and still rolls it into week
    // 2201.
    opt.time_decimals = -2;
    outsols(buf, sol.get(), nullptr, &opt);
    EXPECT_EQ(std::string(buf).rfind("2201      0 ", 0), 0u) << buf;

    // With a 1 m limit, a variance of 4 (a 2 m deviation) stops the record: outsols writes nothing
    // and returns 0.
    opt = solopts_default;
    opt.max_std = 1.0;
    sol->pos_var[0] = 0.25f;
    sol->pos_var[1] = 4.0f;
    EXPECT_EQ(outsols(buf, sol.get(), nullptr, &opt), 0);
    opt = solopts_default;
    // The ENU form (2) and form 4 write no record with a base of all zeros, and the NMEA form (3)
    // writes no header.
    opt.pos_format = 2;
    double zero[3] = { 0, 0, 0 };
    EXPECT_EQ(outsols(buf, sol.get(), zero, &opt), 0);
    opt.pos_format = 4;
    EXPECT_EQ(outsols(buf, sol.get(), zero, &opt), 0);
    opt.pos_format = 3;
    EXPECT_EQ(outsolheads(buf, &opt), 0);
    opt = solopts_default;
    // Without the full header, outsolheads still writes a '%' line, but not the legend that holds
    // "Q=1:fix".
    opt.out_header = 0;
    outsolheads(buf, &opt);
    EXPECT_EQ(buf[0], '%');
    EXPECT_EQ(std::string(buf).find("Q=1:fix"), std::string::npos);
    // sqrt_signed keeps the sign: -0.04 gives -0.2, the form in which negative cross terms are
    // printed.
    EXPECT_DOUBLE_EQ(sqrt_signed(-0.04), -0.2);
}

/* Every record form written and read back within its print precision,
 * across midnight, a GPS week rollover and the 2016/2017 leap second. */
TEST(SolFormat, RoundTripsInEveryForm)
{
    // The first two times bracket the end-2016 leap second in UTC, the next two straddle the week
    // 2199/2200 rollover, and 86399.5 s is half a second before midnight on the first day of week
    // 2200.
    std::vector<epochtime_t> times = { etimeutc2gps(cal(2016, 12, 31, 23, 59, 59.0)),
                                       etimeutc2gps(cal(2017, 1, 1, 0, 0, 0.0)),
                                       gpsweektoetime(2199, 604799.0), gpsweektoetime(2200, 0.0),
                                       gpsweektoetime(2200, 86399.5) };
    // pos_format picks llh (0), ECEF (1) or ENU baseline (2); time_sys GPST (0), UTC (1) or JST
    // (2); time_format week form (0) or calendar (1); deg_format 1 prints degrees, minutes and
    // seconds.
    struct Form {
        const char *name;
        int pos_format, time_sys, time_format, deg_format, vel;
        const char *sep;
    };
    const Form forms[] = {
        { "llh, GPST calendar", 0, 0, 1, 0, 1, "" },
        { "llh d/m/s, UTC", 0, 1, 1, 1, 0, "" },
        { "llh, JST, tab", 0, 2, 1, 0, 1, "\\t" },
        { "llh, week form, comma", 0, 0, 0, 0, 1, "," },
        { "ecef, GPST", 1, 0, 1, 0, 1, "" },
        { "ecef, week form", 1, 0, 0, 0, 0, "" },
        { "enu baseline", 2, 0, 1, 0, 0, "" },
    };
    // The base at 35.1N 0.3W, 40 m is used only by the ENU form; samples lie 1e-4 degree of
    // latitude apart, about 11 m north of one another.
    double geo0[3] = { 35.1 * VZ_D2R, -0.3 * VZ_D2R, 40.0 }, base[3];
    geotoxyz(geo0, base);
    for (const Form &f : forms) {
        solopts_t opt = solopts_default;
        opt.pos_format = f.pos_format;
        opt.time_sys = f.time_sys;
        opt.time_format = f.time_format;
        opt.deg_format = f.deg_format;
        opt.out_velocity = f.vel;
        strcpy(opt.separator, f.sep);
        std::vector<sol_t> sols;
        for (size_t i = 0; i < times.size(); i++)
            sols.push_back(*sample(times[i], 35.1 + i * 1e-4, -0.3));
        std::string text = write_file(sols, opt, base);
        Buffer buf;
        read_file(text, buf.get());
        ASSERT_EQ(buf->count, (int)sols.size()) << f.name << "\n" << text;
        for (size_t i = 0; i < sols.size(); i++) {
            const sol_t &a = sols[i];
            const sol_t &b = *getsol(buf.get(), (int)i);
            EXPECT_NEAR(etimediff(b.time, a.time), 0.0, 1e-3) << f.name << " " << i;
            EXPECT_EQ(b.status, a.status);
            EXPECT_EQ(b.num_sats, a.num_sats);
            EXPECT_NEAR(b.diff_age, a.diff_age, 0.01);
            // The ENU form reads back east, north and up relative to the base, so the expected
            // values are a.pos minus the base turned into ENU at geo0; velocity and covariances
            // are not compared in this form.
            if (f.pos_format == 2) {
                double rr[3], enu[3];
                for (int k = 0; k < 3; k++) rr[k] = a.pos[k] - base[k];
                enufromxyz(geo0, rr, enu);
                for (int k = 0; k < 3; k++) EXPECT_NEAR(b.pos[k], enu[k], 1e-4);
                continue;
            }
            // 2e-4 m covers nine-decimal degrees: 1e-9 degree of latitude is about 1.1e-4 m on the
            // ground.
            for (int k = 0; k < 3; k++) EXPECT_NEAR(b.pos[k], a.pos[k], 2e-4) << f.name << " " << k;
            if (f.vel) {
                for (int k = 3; k < 6; k++) EXPECT_NEAR(b.pos[k], a.pos[k], 2e-5) << f.name;
            }
            /* Covariances, negative cross terms included, within the
             * printed 4 decimals of their square roots. */
            for (int k = 0; k < 6; k++) {
                // Each variance is printed as a signed standard deviation to four decimals: for
                // 0.4 m, an error of 5e-5 in the deviation moves the variance by about 2 x 0.4 x
                // 5e-5 = 4e-5, well inside 2e-4.
                EXPECT_NEAR(b.pos_var[k], a.pos_var[k], 2e-4) << f.name << " var " << k;
            }
        }
    }
}

// The four epochs run from 86398 to 86401 s, so the sentences cross midnight between the first and
// second day of the week.
TEST(SolFormat, NmeaFormRoundTrip)
{
    solopts_t opt = solopts_default;
    opt.pos_format = 3;
    std::vector<sol_t> sols;
    for (double s : { 86398.0, 86399.0, 86400.0, 86401.0 }) {
        sols.push_back(*sample(gpsweektoetime(2200, s), 35.0, 139.0));
        sols.back().status = 1;
    }
    std::string text = write_file(sols, opt, nullptr);
    EXPECT_EQ(text.rfind("$GNRMC,", 0), 0u);
    /* The reader keeps no RMC/GGA records (they only date the stream), but
     * the sentences decode to what was written. */
    Buffer lb;
    Fed f = feed(lb.get(), text);
    // Each epoch gives two sentences, RMC first (the text starts with "$GNRMC,") and then GGA, so
    // the decoded solution at index 2i+1, the second of each pair, is compared with sols[i].
    ASSERT_EQ(f.results, (std::vector<int>{ 2, 218, 2, 218, 2, 218, 2, 218 }));
    for (size_t i = 0; i < sols.size(); i++) {
        const sol_t &g = f.sols[2 * i + 1];
        EXPECT_NEAR(etimediff(g.time, sols[i].time), 0.0, 1e-6);
        EXPECT_EQ(g.status, 1);
        double a[3], b[3];
        xyztogeo(sols[i].pos, a);
        xyztogeo(g.pos, b);
        EXPECT_NEAR(a[0], b[0], 1e-10);
        EXPECT_NEAR(a[2], b[2], 1e-3);
    }
}

/* The option summary: each line's label exactly, and which lines each mode
 * writes. */
TEST(SolFormat, ProcessingOptionSummary)
{
    // Every case starts from the same options so that the expected text differs only through mode,
    // systems and baseline; the lambda returns a fresh heap copy of the defaults each call.
    auto base = [] {
        auto o = std::make_unique<procopts_t>(procopts_default);
        o->nfreq = 2;
        o->soldir = 0;
        o->elevmask = 10.0 * VZ_D2R;
        o->dynamics = 1;
        o->tidecorr = 0;
        o->ionomodel = 1;
        o->tropmodel = 1;
        o->ephsrc = 0;
        o->navisys = SYS_GPS;
        o->ambres = 1;
        o->ambglo = 2;
        o->arthres[0] = 3.0;
        o->baseline[0] = 0.0;
        strcpy(o->anttypes[0], "AOAD/M_T");
        // An empty second antenna type prints as a blank padded label followed by its zero
        // offsets, as the expected lines show.
        strcpy(o->anttypes[1], "");
        double d0[3] = { 0.1, 0.2, 1.5 }, d1[3] = { 0.0, 0.0, 0.0 };
        memcpy(o->antdelta[0], d0, sizeof(d0));
        memcpy(o->antdelta[1], d1, sizeof(d1));
        return o;
    };
    // The elevation mask appears in every mode, 10 degrees printed with one decimal.
    const char *tail = "% elev mask : 10.0 deg\n";
    struct Case {
        const char *what;
        int mode, navisys;
        double baseline;
        std::string text;
    } cases[] = {
        { "single point writes no mode lines", PMODE_SINGLE, SYS_GPS, 0.0,
          std::string("% pos mode  : single\n") + tail +
              "% ionos opt : broadcast\n% tropo opt : saastamoinen\n% ephemeris : broadcast\n" },
        { "kinematic with GLONASS", PMODE_KINEMA, SYS_GPS | SYS_GLO | SYS_GAL | SYS_SBS, 0.0,
          std::string("% pos mode  : kinematic\n% freqs     : L1+L2\n% solution  : forward\n") +
              tail +
              "% dynamics  : on\n% tidecorr  : off\n% ionos opt : broadcast\n"
              "% tropo opt : saastamoinen\n% ephemeris : broadcast\n"
              "% navi sys  : gps glonass galileo sbas\n% amb res   : continuous\n"
              "% amb glo   : auto calib\n% val thres : 3.0\n"
              "% antenna1  : AOAD/M_T              ( 0.1000  0.2000  1.5000)\n"
              "% antenna2  :                       ( 0.0000  0.0000  0.0000)\n" },
        { "moving base with a baseline constraint", PMODE_MOVEB, SYS_GPS, 5.0,
          std::string("% pos mode  : moving-base\n% freqs     : L1+L2\n% solution  : forward\n") +
              tail +
              "% dynamics  : on\n% tidecorr  : off\n% ionos opt : broadcast\n"
              "% tropo opt : saastamoinen\n% ephemeris : broadcast\n"
              "% amb res   : continuous\n% val thres : 3.0\n% baseline  : 5.0000 0.0100 m\n"
              "% antenna1  : AOAD/M_T              ( 0.1000  0.2000  1.5000)\n"
              "% antenna2  :                       ( 0.0000  0.0000  0.0000)\n" },
        { "PPP: one antenna, no ionosphere or ambiguity lines", PMODE_PPP_STATIC, SYS_GPS, 0.0,
          std::string("% pos mode  : ppp-static\n% solution  : forward\n") + tail +
              "% dynamics  : on\n% tidecorr  : off\n% tropo opt : saastamoinen\n"
              "% ephemeris : broadcast\n"
              "% antenna1  : AOAD/M_T              ( 0.1000  0.2000  1.5000)\n" },
        { "a mode beyond the names", 12, SYS_GPS, 0.0,
          std::string("% pos mode  : \n% solution  : forward\n") + tail +
              "% dynamics  : on\n% tidecorr  : off\n% tropo opt : saastamoinen\n"
              "% ephemeris : broadcast\n"
              "% antenna1  : AOAD/M_T              ( 0.1000  0.2000  1.5000)\n" },
    };
    std::vector<char> buf(SOL_TEXT_MAX);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto o = base();
        o->posmode = c.mode;
        o->navisys = c.navisys;
        o->baseline[0] = c.baseline;
        // Only the moving-base case, which sets 5.0 m, expects a baseline line, where 0.01 is
        // printed as 0.0100.
        o->baseline[1] = 0.01;
        // outprcopts returns the byte count; the second check shows that count equals the
        // terminated string's length, so nothing beyond the text is counted.
        int n = outprcopts(buf.data(), o.get());
        EXPECT_EQ(std::string(buf.data(), n), c.text);
        EXPECT_EQ(n, (int)strlen(buf.data()));
    }
}

/* The extended NMEA output: GSA then GSV, only in the NMEA form, only on the
 * grid of the second interval and within the deviation limit; the solution
 * status is not looked at. */
TEST(SolFormat, ExtendedOutputGating)
{
    // ssat is indexed by satindex minus one; four GPS satellites are marked valid at 30 degrees of
    // elevation.
    std::vector<satstatus_t> ssat(MAXSAT);
    for (int prn = 1; prn <= 4; prn++) {
        satstatus_t &s = ssat[satindex(SYS_GPS, prn) - 1];
        s.valid = 1;
        s.azel[1] = 30 * VZ_D2R;
        s.cn0[0] = 160;
    }
    auto sol = sample(gpsweektoetime(2200, 100000.0), 35.0, 139.0);
    // Status 0 shows that gating ignores the solution status.
    sol->status = 0;
    std::vector<char> expect(SOL_TEXT_MAX);
    // The expected output is built straight from the GSA writer with the GSV text appended after
    // it.
    int ne = outnmea_gsa(expect.data(), sol.get(), ssat.data(), 0);
    ne += outnmea_gsv(expect.data() + ne, sol.get(), ssat.data());
    ASSERT_GT(ne, 0);

    struct Case {
        const char *what;
        int pos_format;
        double interval, sec, max_std;
        bool written;
    } cases[] = {
        { "NMEA form on the grid", 3, 10.0, 100000.0, 0.0, true },
        { "every epoch", 3, 0.0, 100001.0, 0.0, true },
        { "off the grid", 3, 10.0, 100001.0, 0.0, false },
        { "interval negative: never", 3, -1.0, 100000.0, 0.0, false },
        { "not the NMEA form", 0, 10.0, 100000.0, 0.0, false },
        { "deviation above the limit", 3, 10.0, 100000.0, 0.1, false },
        { "deviation within the limit", 3, 10.0, 100000.0, 1.0, true },
    };
    std::vector<char> buf(SOL_TEXT_MAX);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        solopts_t opt = solopts_default;
        opt.pos_format = c.pos_format;
        opt.nmea_interval[1] = c.interval;
        opt.max_std = c.max_std;
        sol->time = gpsweektoetime(2200, c.sec);
        int n = outsolexs(buf.data(), sol.get(), ssat.data(), &opt);
        if (c.written) {
            /* GSA and GSV carry no time: the text is the same at any epoch. */
            EXPECT_EQ(std::string(buf.data(), n), std::string(expect.data(), ne));
        } else {
            // When gated off, outsolexs returns 0 and leaves an empty string.
            EXPECT_EQ(n, 0);
            EXPECT_EQ(buf[0], '\0');
        }
    }
}

TEST(SolFormat, ReaderOptionsAndFilters)
{
    const std::string text =
        "% ref pos   : 35.000000000   139.000000000   50.0000\n"
        "%  GPST                  latitude(deg) longitude(deg)  height(m)   Q  ns\n"
        "2022/03/07 03:46:40.000   35.000000000  139.000000000    50.0000   1   8\n"
        "2022/03/07 03:46:41.000   35.000000000  139.000000000    50.0000   2   8\n"
        "2022/03/07 03:46:42.000   35.000000000  139.000000000    50.0000   9   8\n"
        "2300  86400.0   35.0 139.0 50.0 1 8\n"
        "3001  86400.0   35.0 139.0 50.0 1 8\n"
        "2300  604800.0  35.0 139.0 50.0 1 8\n";
    Buffer buf;
    read_file(text, buf.get());
    // Of six record lines four are kept: the three calendar lines and week 2300 at 86400 s; the
    // week 3001 line and the 604800 s line are not kept, since either would sort after index 3.
    ASSERT_EQ(buf->count, 4);
    const sol_t *s = getsol(buf.get(), 0);
    double geo[3] = { 35 * VZ_D2R, 139 * VZ_D2R, 50 }, xyz[3];
    geotoxyz(geo, xyz);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(s->pos[k], xyz[k], 1e-6);
    EXPECT_EQ(s->status, 1);
    EXPECT_EQ(s->num_sats, 8);
    // A line without deviation columns leaves the variances at zero.
    EXPECT_EQ(s->pos_var[0], 0.0f);
    EXPECT_EQ(getsol(buf.get(), 2)->status, 0); /* quality 9 is none */
    int week;
    // etimetogpsweek returns the second of week and writes the week through its pointer.
    EXPECT_DOUBLE_EQ(etimetogpsweek(getsol(buf.get(), 3)->time, &week), 86400.0);
    EXPECT_EQ(week, 2300);
    // The "% ref pos" header line is read into ref_pos as ECEF.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(buf->ref_pos[k], xyz[k], 1e-6);

    Buffer q1;
    read_file(text, q1.get(), 1);
    // Quality 1 keeps only the two Q=1 records.
    EXPECT_EQ(q1->count, 2);

    /* JST: nine hours earlier before the leap seconds. */
    Buffer jst;
    // 12:46:40 JST is 03:46:40 UTC, nine hours earlier; etimeutc2gps then adds the leap seconds to
    // reach GPST.
    read_file("% JST latitude(deg) x\n2022/03/07 12:46:40.000 35 139 50 1 8\n", jst.get());
    ASSERT_EQ(jst->count, 1);
    EXPECT_DOUBLE_EQ(
        etimediff(getsol(jst.get(), 0)->time, etimeutc2gps(cal(2022, 3, 7, 3, 46, 40))), 0.0);
}

TEST(SolFormat, EcefVelocityCrossTermsNeedOneMoreValue)
{
    solopts_t opt = solopts_default;
    opt.pos_format = 1;
    // The first line has 24 values and leaves vel_var[3] at zero; the second adds one more value,
    // 9, after which the same 0.2 is taken as a cross term and squared to 0.04.
    char line1[] = "2200 100.0 1 2 3 1 5 0.1 0.1 0.1 0 0 0 0 0 1 1 1 0.1 0.1 0.1 0.2 0.2 0.2";
    char line2[] = "2200 100.0 1 2 3 1 5 0.1 0.1 0.1 0 0 0 0 0 1 1 1 0.1 0.1 0.1 0.2 0.2 0.2 9";
    auto sol = new_sol();
    ASSERT_EQ(decode_solpos(line1, &opt, sol.get()), 1);
    EXPECT_EQ(sol->vel_var[3], 0.0f);
    ASSERT_EQ(decode_solpos(line2, &opt, sol.get()), 1);
    EXPECT_NEAR(sol->vel_var[3], 0.04f, 1e-7);
}

/* A line longer than the line buffer is dropped whole: cut into buffer-sized
 * pieces, a long run of numbers decoded as records dated anywhere from 1980
 * on. A line that just fits (LF included) is still read. */
TEST(SolFormat, ReaderDropsOverlongLinesWhole)
{
    const std::string head = "%  GPST latitude(deg) longitude(deg) height(m) Q ns\n";
    const std::string first = "2022/03/07 03:46:40.000 35.0 139.0 50.0 1 8\n";
    const std::string last = "2022/03/07 03:46:42.000 35.0 139.0 50.0 1 8\n";
    std::string numbers;
    while (numbers.size() < 100000) numbers += "2000 100.5 35 139 50 ";
    // Builds a record line exactly bytes long, LF included, by padding with spaces before the
    // newline.
    auto padded = [](size_t bytes) {
        std::string line = "2022/03/07 03:46:41.000 35.0 139.0 50.0 1 8";
        return line + std::string(bytes - line.size() - 1, ' ') + "\n";
    };
    struct Case {
        const char *what;
        std::string middle;
        int count;
    } cases[] = {
        { "a run of numbers twelve buffers long", numbers + "\n", 2 },
        { "the same run at the end of the file", numbers, 1 },
        { "a record line that just fits", padded(SOL_LINE_MAX - 1), 3 },
        { "a record line one byte too long", padded(SOL_LINE_MAX), 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A middle that does not end in LF is the end of the file, so the final record is left out
        // and only the first one remains.
        bool at_end = c.middle.back() != '\n';
        Buffer buf;
        read_file(head + first + c.middle + (at_end ? "" : last), buf.get());
        ASSERT_EQ(buf->count, c.count);
        for (int i = 0; i < buf->count; i++) {
            // Every kept record must lie between 40 and 42 s, so no piece of the long numeric run
            // became a record with some other date.
            double dt = etimediff(getsol(buf.get(), i)->time, cal(2022, 3, 7, 3, 46, 40));
            EXPECT_GE(dt, 0.0);
            EXPECT_LE(dt, 2.0);
        }
    }
}

/* When the buffer cannot grow, the records read so far stay (the first of
 * the file, not its tail) and the reader says it did not finish. */
TEST(SolFormat, ReaderOutOfMemoryKeepsWhatItRead)
{
    std::string text;
    char line[64];
    const int n = 8192 + 100; /* one growth step and then some */
    // Lines are written in descending time, from n - 1 = 8291 s down to 0 s.
    for (int i = n - 1; i >= 0; i--) {
        snprintf(line, sizeof(line), "2200 %d.0 35.0 139.0 50.0 1 8\n", i);
        text += line;
    }
    Buffer buf;
    {
        // The inner block ends fail and the temporary file before the checks, so only readsolt
        // runs under the failing allocation.
        FailingRealloc fail(1);
        TempFile f(text);
        char *files[] = { (char *)f.path.c_str() };
        epochtime_t none = { 0, 0.0 };
        EXPECT_EQ(readsolt(files, 1, none, none, 0.0, 0, buf.get()), -1);
    }
    ASSERT_EQ(buf->count, 8192);
    int week;
    /* The file runs backwards in time: the records kept are its first lines,
     * sorted. */
    EXPECT_DOUBLE_EQ(etimetogpsweek(getsol(buf.get(), 0)->time, &week), 100.0);
    // The kept records are the file's first 8192 lines, seconds 8291 down to 100; once sorted,
    // index 0 is 100 s and index 8191 is 8291 s.
    EXPECT_DOUBLE_EQ(etimetogpsweek(getsol(buf.get(), 8191)->time, &week), (double)(n - 1));
}

/* A record line clears the whole record before its time is read, so a line
 * that is not a record leaves no field of an earlier solution behind. */
TEST(SolFormat, RecordLineClearsTheRecordFirst)
{
    auto sol = sample(gpsweektoetime(2200, 10.0), 35.0, 139.0);
    strcpy(sol->texts[0], "old");
    sol->text_count = 1;
    char notarecord[] = "nothing";
    // A line that is not a record returns 0 yet leaves sol byte for byte equal to new_sol(), its
    // stored text and text count included.
    EXPECT_EQ(decode_solpos(notarecord, &solopts_default, sol.get()), 0);
    auto zero = new_sol();
    EXPECT_EQ(memcmp(sol.get(), zero.get(), sizeof(sol_t)), 0);

    sol = sample(gpsweektoetime(2200, 10.0), 35.0, 139.0);
    char record[] = "2200 20.0 35.0 139.0 50.0";
    ASSERT_EQ(decode_solpos(record, &solopts_default, sol.get()), 1);
    // A record of time and position only leaves status, satellites, variances and velocity at zero
    // rather than the sample's 2, 11, 0.04 and ENU velocity.
    EXPECT_EQ(sol->status, 0);
    EXPECT_EQ(sol->num_sats, 0);
    EXPECT_EQ(sol->pos_var[0], 0.0f);
    EXPECT_EQ(sol->pos[3], 0.0);
}

/* A week or second of week that reads as "nan" (a clock file's or any text
 * line's word taken for a time) is no time: the line is not a record. */
TEST(SolFormat, NanWeekOrSecondIsNoRecord)
{
    auto sol = new_sol();
    for (const char *text : { "nan 20.0 35.0 139.0 50.0", "2200 nan 35.0 139.0 50.0", "NaN(1) 1 2 3 4" }) {
        char line[64];
        // decode_solpos takes a writable buffer, so each text is copied into line first.
        strcpy(line, text);
        EXPECT_EQ(decode_solpos(line, &solopts_default, sol.get()), 0) << text;
    }
}

/* The library prints and parses with the C conventions; the application
 * keeps LC_NUMERIC at "C" (setlocale right after the Qt application starts).
 * Under a decimal-comma locale the same code would misread "35.5". */
TEST(SolFormat, DecimalCommaLocale)
{
    const char *names[] = { "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8" };
    // The current name is copied because the string setlocale returns may be overwritten by later
    // calls.
    std::string old = setlocale(LC_NUMERIC, nullptr);
    const char *found = nullptr;
    for (const char *n : names) {
        if (setlocale(LC_NUMERIC, n)) {
            found = n;
            break;
        }
    }
    if (!found) {
        /* Build a German locale in a private folder when the system has none. */
        char dir[] = "/tmp/marlite_locXXXXXX";
        // When no listed locale exists, one is compiled into a private directory with localedef
        // and LOCPATH points there; if that fails too, the test is skipped.
        if (mkdtemp(dir)) {
            std::string cmd =
                std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
            if (system(cmd.c_str()) == 0) {
                setenv("LOCPATH", dir, 1);
                if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) found = "de_DE.UTF-8";
            }
        }
    }
    if (!found) GTEST_SKIP() << "no decimal-comma locale can be made here";
    ASSERT_EQ(localeconv()->decimal_point[0], ',');

    const std::string gga = nmea("GPGGA,120000.00,3530.0000,N,13900.0000,E,1,08,0.8,50.5,M,0,M,,");
    epochtime_t last = etimeutc2gps(cal(2022, 6, 15, 12, 0, 0));
    auto run = [&](double *lat, double *h) {
        Buffer buf;
        // The GGA sentence holds a time of day but no date, so the buffer is given a last time on
        // 2022-06-15 to date it.
        buf->last_time = last;
        Fed f = feed(buf.get(), gga);
        if (f.results != std::vector<int>{ 218 }) return false;
        double lon;
        llh_deg(f.sols[0], lat, &lon, h);
        return true;
    };
    double lat = 0, h = 0;
    bool ok_comma = run(&lat, &h);
    // Under the comma locale, either decoding fails or 3530.0000 (35 degrees 30 minutes, 35.5) and
    // 50.5 m are misread; either outcome counts as broken.
    bool wrong = !ok_comma || fabs(lat - 35.5) > 1e-6 || fabs(h - 50.5) > 1e-3;
    EXPECT_TRUE(wrong) << "a decimal-comma locale should break C number parsing";

    // Back in "C", the same sentence gives 35.5 degrees and 50.5 m, and the writer prints
    // "35.500000000" with a point.
    setlocale(LC_NUMERIC, "C"); /* what the application does at start */
    ASSERT_TRUE(run(&lat, &h));
    EXPECT_NEAR(lat, 35.5, 1e-9);
    EXPECT_NEAR(h, 50.5, 1e-4);
    char buf[SOL_TEXT_MAX];
    solopts_t opt = solopts_default;
    auto sol = sample(gpsweektoetime(2200, 1.0), 35.5, 139.0);
    outsols(buf, sol.get(), nullptr, &opt);
    EXPECT_NE(std::string(buf).find("35.500000000"), std::string::npos) << buf;
    // Restores the locale found at the start so later tests run under it.
    setlocale(LC_NUMERIC, old.c_str());
}
