/*
 * Helpers of the navigation-data tests: the library clock set to a record's
 * time (10-bit weeks are resolved against it), RINEX fixtures through the
 * test-side reader, and the comparison of a decoded Keplerian ephemeris with
 * the record it was encoded from, field by field within half a least
 * significant bit of the broadcast field.
 */
#ifndef TESTS_NAVTEST_UTIL_H
#define TESTS_NAVTEST_UTIL_H

#include "vazovo/rcvnav.h"
#include "vazovo/vazovo.h"

#include "navbits_encoder.h"
#include "oemnav_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace navtest
{

using navbits::Kepler;
using navbits::Overflow;

inline double p2(int n)
{
    return std::ldexp(1.0, n);
}

/* The library clock at t for the life of the object (adjgpsweek resolves
 * 10-bit weeks against it). */
struct ClockAt {
    double shift;
    explicit ClockAt(epochtime_t t)
    {
        double before = etimesetnow(etimenow());
        shift = etimesetnow(t) - before;
    }
    ~ClockAt() { etimesetnow(etimeadd(etimenow(), -shift)); }
    ClockAt(const ClockAt &) = delete;
    ClockAt &operator=(const ClockAt &) = delete;
};

inline std::string data_path(const std::string &name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

inline std::vector<navbits::RinexNavRecord> read_nav(const std::string &name,
                                                     navbits::RinexNavHeader *h = nullptr)
{
    std::vector<navbits::RinexNavRecord> recs;
    EXPECT_TRUE(navbits::read_rinex_nav(data_path(name), recs, h)) << name;
    return recs;
}

inline std::vector<Kepler> read_kepler(const std::string &name, char sys)
{
    std::vector<Kepler> out;
    for (const auto &r : read_nav(name)) {
        Kepler k;
        if (r.sys == sys && navbits::kepler_from_rinex(r, k)) out.push_back(k);
    }
    return out;
}

/* Least significant bits of the broadcast fields of one message (angles
 * already in radians). */
struct Lsb {
    double f0, f1, f2, tgd, crs, harm, deln, ang, e, sqrtA, toes, idot, OMGd, toc, ttr;
};
const double kPi = navbits::kPiIcd;
const Lsb kLsbLnav = { p2(-31), p2(-43),       p2(-55),       p2(-31), p2(-5),
                       p2(-29), p2(-43) * kPi, p2(-31) * kPi, p2(-33), p2(-19),
                       16.0,    p2(-43) * kPi, p2(-43) * kPi, 16.0,    6.0 };
const Lsb kLsbBds = { p2(-33), p2(-50),       p2(-66),       1e-10,   p2(-6),
                      p2(-31), p2(-43) * kPi, p2(-31) * kPi, p2(-33), p2(-19),
                      8.0,     p2(-43) * kPi, p2(-43) * kPi, 8.0,     1.0 };
const Lsb kLsbGal = { p2(-34), p2(-46),       p2(-59),       p2(-32), p2(-5),
                      p2(-29), p2(-43) * kPi, p2(-31) * kPi, p2(-33), p2(-19),
                      60.0,    p2(-43) * kPi, p2(-43) * kPi, 60.0,    1.0 };
const Lsb kLsbIrn = { p2(-31), p2(-43),       p2(-55),       p2(-31), p2(-4),
                      p2(-28), p2(-41) * kPi, p2(-31) * kPi, p2(-33), p2(-19),
                      16.0,    p2(-43) * kPi, p2(-41) * kPi, 16.0,    12.0 };

inline bool skipped(const Overflow &over, const char *name)
{
    return std::find(over.begin(), over.end(), std::string(name)) != over.end();
}

inline std::string names(const Overflow &over)
{
    std::string s;
    for (const std::string &n : over) s += n + " ";
    return s;
}

using oemnav::record_time;

/* Every field of e against k within half its LSB; fields that overflowed
 * the encoder are skipped. */
inline void expect_kepler(const keplereph_t &e, const Kepler &k, const Lsb &l, const Overflow &over,
                          const std::string &id)
{
    struct Field {
        const char *name;
        double got, want, lsb;
    };
    const Field fields[] = {
        { "af0", e.f0, k.af0, l.f0 },
        { "af1", e.f1, k.af1, l.f1 },
        { "af2", e.f2, k.af2, l.f2 },
        { "crs", e.crs, k.crs, l.crs },
        { "crc", e.crc, k.crc, l.crs },
        { "cuc", e.cuc, k.cuc, l.harm },
        { "cus", e.cus, k.cus, l.harm },
        { "cic", e.cic, k.cic, l.harm },
        { "cis", e.cis, k.cis, l.harm },
        { "deln", e.deln, k.deln, l.deln },
        { "M0", e.M0, k.M0, l.ang },
        { "OMG0", e.OMG0, k.OMG0, l.ang },
        { "i0", e.i0, k.i0, l.ang },
        { "omg", e.omg, k.omg, l.ang },
        { "e", e.e, k.e, l.e },
        { "sqrtA", std::sqrt(e.A), k.sqrtA, l.sqrtA },
        { "toe", e.toes, k.toes, l.toes },
        { "idot", e.idot, k.idot, l.idot },
        { "OMGd", e.OMGd, k.OMGd, l.OMGd },
    };
    for (const Field &f : fields) {
        if (skipped(over, f.name)) continue;
        EXPECT_NEAR(f.got, f.want, 0.5 * f.lsb * (1.0 + 1e-9)) << id << " " << f.name;
    }
    if (!skipped(over, "toe")) {
        EXPECT_NEAR(etimediff(e.toe, record_time(k.sys, k.week, k.toes)), 0.0, 0.5 * l.toes)
            << id << " toe";
    }
    if (!skipped(over, "toc")) {
        EXPECT_NEAR(etimediff(e.toc, record_time(k.sys, k.toc_week, k.toc)), 0.0, 0.5 * l.toc)
            << id << " toc";
    }
    EXPECT_NEAR(etimediff(e.ttr, record_time(k.sys, k.week, k.ttr)), 0.0, 0.5 * l.ttr + 1e-6)
        << id << " ttr";
    EXPECT_EQ(e.week, k.week) << id << " week";
}

} // namespace navtest

#endif
