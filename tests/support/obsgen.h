/*
 * Observation generator for the positioning tests and benchmarks: code,
 * carrier-phase and Doppler records of a receiver at a known position,
 * computed from broadcast ephemerides (light time, earth rotation, satellite
 * clock), with a receiver clock, broadcast ionosphere, Saastamoinen
 * troposphere, integer ambiguities, white noise and chosen cycle slips.
 * Records of a rover at a baseline from the base share the base's
 * atmosphere, so that short-baseline double differences keep only noise.
 */
#ifndef TESTS_SUPPORT_OBSGEN_H
#define TESTS_SUPPORT_OBSGEN_H

#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace obsgen
{

struct Receiver {
    double pos[3] = { 0, 0, 0 }; /* ECEF antenna position (m) */
    double vel[3] = { 0, 0, 0 }; /* m/s */
    double clock = 0.0;          /* receiver clock (m) */
    double drift = 0.0;          /* m/s */
    int rcv = 1;                 /* receiver number of the records */
};

struct Options {
    int sysmask = SYS_GPS;
    double elmask_deg = 10.0;
    int nfreq = 2;
    double code_sigma = 0.3;     /* m */
    double phase_sigma = 0.002;  /* m */
    double doppler_sigma = 0.02; /* Hz */
    bool atmosphere = true;      /* broadcast ionosphere and Saastamoinen troposphere */
    int ephsrc = 0;              /* orbit and clock source (0 broadcast, 1 precise) */
    double ztd = 0.0;            /* > 0: zenith total delay (m) with Niell mapping instead */
    uint32_t seed = 1;
};

/* Geometric range with light time and earth rotation; satellite position
 * and velocity at transmission and its clock bias and drift. */
inline bool geometry(const navdata_t *nav, epochtime_t t, int sat, const double *rr, double *range,
                     double *e, double *rs, double *dts, int ephsrc = 0)
{
    double var;
    int svh;
    double tau = 0.075;
    for (int it = 0; it < 6; it++) {
        epochtime_t tx = etimeadd(t, -tau);
        if (!satposopt(tx, t, sat, ephsrc, nav, rs, dts, &var, &svh, nullptr) || svh != 0)
            return false;
        double r = sagnacrange(rs, rr, e);
        if (r <= 0.0) return false;
        if (std::fabs(r / VZ_CLIGHT - tau) < 1e-12) {
            *range = r;
            return true;
        }
        tau = r / VZ_CLIGHT;
    }
    *range = tau * VZ_CLIGHT;
    return true;
}

/* Every satellite in the mask with an ephemeris and above the elevation mask. */
inline std::vector<int> visible(const navdata_t *nav, epochtime_t t, const double *rr,
                                const Options &o)
{
    std::vector<int> out;
    double pos[3], azel[2], range, e[3], rs[6], dts[2];
    xyztogeo(rr, pos);
    for (int sat = 1; sat <= MAXSAT; sat++) {
        if (!(satindexsys(sat, nullptr) & o.sysmask)) continue;
        if (!geometry(nav, t, sat, rr, &range, e, rs, dts, o.ephsrc)) continue;
        if (sightazel(pos, e, azel) < o.elmask_deg * VZ_D2R) continue;
        out.push_back(sat);
    }
    return out;
}

/* A base (receiver 2) at basepos and a rover (receiver 1) at the local
 * east/north/up offset enu (m) from it, with different receiver clocks;
 * d (may be null) gets the ECEF baseline rover - base. */
inline void baselinepair(const double *basepos, const double *enu, Receiver *base, Receiver *rover,
                         double *d = nullptr)
{
    double pos[3], dr[3];
    for (int i = 0; i < 3; i++) base->pos[i] = basepos[i];
    base->rcv = 2;
    base->clock = 120.0;
    xyztogeo(basepos, pos);
    enutoxyz(pos, enu, dr);
    for (int i = 0; i < 3; i++) rover->pos[i] = basepos[i] + dr[i];
    rover->rcv = 1;
    rover->clock = -350.0;
    if (d) {
        for (int i = 0; i < 3; i++) d[i] = dr[i];
    }
}

/* Atmosphere of a satellite seen from pos (shared by base and rover). */
inline void atmosphere(const navdata_t *nav, epochtime_t t, const double *rr, const double *e,
                       double *iono_l1, double *trop, double ztd = 0.0)
{
    double pos[3], azel[2];
    xyztogeo(rr, pos);
    sightazel(pos, e, azel);
    *iono_l1 = klobucharion(t, nav->iongps, pos, azel);
    if (ztd > 0.0) {
        double zenith[2] = { 0.0, VZ_PI / 2.0 }, mapw;
        double zhd = tropsaast(t, pos, zenith, 0.0);
        double maph = tropmapf(t, pos, azel, &mapw);
        *trop = maph * zhd + mapw * (ztd - zhd);
    } else {
        *trop = tropsaast(t, pos, azel, 0.7);
    }
}

class Generator
{
public:
    Generator(const navdata_t *nav, Options o) : nav_(nav), o_(o), rng_(o.seed) {}

    /* Integer ambiguity of a satellite and slot (cycles), fixed per run. */
    double ambiguity(int rcv, int sat, int f)
    {
        uint32_t h = (uint32_t)(rcv * 7919 + sat * 104729 + f * 1299709);
        return (double)((int)(h % 2000001u) - 1000000);
    }

    /* Records of one epoch at GPS time t for the satellites sats; the
     * atmosphere is taken at atmo_pos (the base) when given. */
    std::vector<satobs_t> epoch(epochtime_t t, const Receiver &r, const std::vector<int> &sats,
                                const double *atmo_pos = nullptr)
    {
        std::vector<satobs_t> out;
        std::normal_distribution<double> n01(0.0, 1.0);
        for (int sat : sats) {
            double range, e[3], rs[6], dts[2];
            if (!geometry(nav_, t, sat, r.pos, &range, e, rs, dts, o_.ephsrc)) continue;
            double iono = 0.0, trop = 0.0;
            if (o_.atmosphere) {
                double ea[3], ra, rsa[6], dtsa[2];
                const double *ap = atmo_pos ? atmo_pos : r.pos;
                if (geometry(nav_, t, sat, ap, &ra, ea, rsa, dtsa, o_.ephsrc))
                    atmosphere(nav_, t, ap, ea, &iono, &trop, o_.ztd);
            }
            satobs_t ob{};
            ob.time = t;
            ob.sat = (uint8)sat;
            ob.rcv = (uint8)r.rcv;
            double rate =
                (rs[3] - r.vel[0]) * e[0] + (rs[4] - r.vel[1]) * e[1] + (rs[5] - r.vel[2]) * e[2];
            for (int f = 0; f < o_.nfreq && f < NAV_NFREQ; f++) {
                double lam = nav_->wavelen[sat - 1][f];
                if (lam <= 0.0) continue;
                double ion = iono * (lam / 0.19029367279836487) * (lam / 0.19029367279836487);
                double rho = range + r.clock - VZ_CLIGHT * dts[0] + trop;
                /* broadcast group delay (IS-GPS-200 20.3.3.3.3.2): L1 code late by
                 * TGD, L2 by gamma TGD */
                double lam1 = nav_->wavelen[sat - 1][0];
                double tgd = satgroupdelay(sat, nav_) * (lam / lam1) * (lam / lam1);
                ob.range[f] = rho + ion + tgd + o_.code_sigma * n01(rng_);
                ob.phase[f] =
                    (rho - ion + o_.phase_sigma * n01(rng_)) / lam + ambiguity(r.rcv, sat, f);
                ob.doppler[f] = (float)(-(rate + r.drift - VZ_CLIGHT * dts[1]) / lam +
                                        o_.doppler_sigma * n01(rng_));
                ob.snr[f] = (uint8)(45 * 4);
                ob.code[f] = (uint8)slotobscode(sat, f);
            }
            out.push_back(ob);
        }
        return out;
    }

private:
    const navdata_t *nav_;
    Options o_;
    std::mt19937 rng_;
};

} // namespace obsgen

#endif /* TESTS_SUPPORT_OBSGEN_H */
