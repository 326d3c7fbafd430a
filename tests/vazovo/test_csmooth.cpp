// Carrier-smoothed pseudoranges: the Hatch filter's restart rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "pos_fixture.h"

namespace
{

const double kLam = 0.19029367279836487;

/* One satellite, one slot: a range moving at -500 m/s with code noise. */
struct Track {
    double range0 = 2.2e7, rate = -500.0;
    double code(int k) const { return range0 + rate * k + ((k * 37) % 7 - 3) * 0.5; }
    double phase(int k) const { return (range0 + rate * k) / kLam + 1234567.0; }
    float doppler() const { return (float)(-rate / kLam); }
};

struct Step {
    const char *what;
    double dt; /* seconds since the previous epoch */
    int lli;
    double dcode;    /* added to the code from this epoch on */
    double dphase_m; /* added to the carrier (m) from this epoch on */
    bool zerophase;
    bool restarted; /* output equals the raw code */
};

TEST(CarrierSmoothing, RestartRules)
{
    const Step steps[] = {
        { "first epoch", 1, 0, 0, 0, false, true },
        { "second epoch", 1, 0, 0, 0, false, true },
        { "third epoch smooths", 1, 0, 0, 0, false, false },
        { "loss of lock restarts", 1, 1, 0, 0, false, true },
        { "smoothing again", 1, 0, 0, 0, false, true },
        { "and again", 1, 0, 0, 0, false, false },
        { "1 ms clock jump in code and carrier keeps it", 1, 0, 299792.458, 299792.458, false,
          false },
        { "50 km code step restarts", 1, 0, 50000.0, 0, false, true },
        { "zero carrier: code 0, state kept", 1, 0, 0, 0, true, false },
        { "gap of 10 s restarts", 10, 0, 0, 0, false, true },
    };
    csmooth_reset();
    posfix::Nav n;
    int sat = satindex(SYS_GPS, 3);
    n.nav->wavelen[sat - 1][0] = kLam;
    Track tr;
    double t = 0.0, dcode = 0.0, dph = 0.0;
    epochtime_t t0 = posfix::gpst(2021, 4, 28, 19, 0, 0);
    double prevout = 0.0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        t += s.dt;
        dcode += s.dcode;
        dph += s.dphase_m;
        satobs_t r{};
        r.time = etimeadd(t0, t);
        r.sat = (uint8)sat;
        r.rcv = 1;
        r.range[0] = tr.code((int)t) + dcode;
        r.phase[0] = s.zerophase ? 0.0 : tr.phase((int)t) + dph / kLam;
        r.doppler[0] = tr.doppler();
        r.lli[0] = (uint8)s.lli;
        double raw = r.range[0];
        obs_t o{ 1, 0, &r };
        csmooth(&o, n.nav, 100);
        if (s.zerophase) {
            EXPECT_EQ(r.range[0], 0.0);
            continue;
        }
        if (s.restarted) {
            EXPECT_EQ(r.range[0], raw);
        } else {
            EXPECT_NE(r.range[0], raw);
            /* the smoothed value follows the true range closer than the code */
            EXPECT_LT(std::fabs(r.range[0] - (tr.range0 + tr.rate * t + dcode)), 1.6);
        }
        prevout = r.range[0];
    }
    (void)prevout;
    /* window 1: always the raw code; window 0: untouched */
    csmooth_reset();
    for (int k = 0; k < 5; k++) {
        satobs_t r{};
        r.time = etimeadd(t0, k);
        r.sat = (uint8)sat;
        r.rcv = 1;
        r.range[0] = tr.code(k);
        r.phase[0] = tr.phase(k);
        r.doppler[0] = tr.doppler();
        obs_t o{ 1, 0, &r };
        csmooth(&o, n.nav, 1);
        EXPECT_EQ(r.range[0], tr.code(k));
        r.phase[0] = 0.0;
        csmooth(&o, n.nav, 0);
        EXPECT_EQ(r.range[0], tr.code(k));
    }
}

} // namespace
