/*
 * RTCM 3 observations: legacy messages 1001-1012, the maker's 1104 and the
 * multiple signal messages, on real streams against an independent decode
 * and on messages built here from the RTCM 10403.3 layouts.
 */
#include "tests/support/BitWriter.h"
#include "tests/vazovo/navfile_util.h"
#include "tests/vazovo/rtcm_reference.h"
#include "vazovo/rtcm3_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using rtcmref::Decoder;
using rtcmref::Message;
using testbits::BitWriter;
using testbits::Bytes;

namespace
{

const double kLightMs = 299792.458;
const double kNoPhaseM = -262.144; /* DF012/DF018 -524288 x 0.0005 m */
const double kNoL2DiffM = -163.84; /* DF017 -8192 x 0.02 m */

std::string datapath(const char *name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

/* Carrier frequency (Hz) of a RINEX band digit, worked out here from the
 * interface documents, not from the library. */
double bandfreq(int sys, char band, int k)
{
    switch (sys) {
    case SYS_GLO:
        if (band == '1') return 1602e6 + k * 0.5625e6;
        if (band == '2') return 1246e6 + k * 0.4375e6;
        return 1202.025e6;
    case SYS_BDS:
        if (band == '2') return 1561.098e6;
        if (band == '7') return 1207.14e6;
        if (band == '6') return 1268.52e6;
        if (band == '1') return 1575.42e6;
        return 1176.45e6;
    default:
        if (band == '1') return 1575.42e6;
        if (band == '2') return 1227.60e6;
        if (band == '5') return 1176.45e6;
        if (band == '6') return 1278.75e6;
        if (band == '7') return 1207.14e6;
        return 1191.795e6;
    }
}

/* The library names RINEX's L5/E5a I and Q codes "5D" and "5P". */
std::string localcode(const std::string &rinex)
{
    if (rinex == "5I") return "5D";
    if (rinex == "5Q") return "5P";
    return rinex;
}

int msmsystem(int type)
{
    static const struct {
        int base, sys;
    } r[] = { { 1070, SYS_GPS }, { 1080, SYS_GLO }, { 1090, SYS_GAL }, { 1100, SYS_SBS },
              { 1110, SYS_QZS }, { 1120, SYS_BDS }, { 1130, SYS_IRN } };
    for (auto &x : r) {
        if (type > x.base && type <= x.base + 7) return x.sys;
    }
    return 0;
}

const satobs_t *findobs(rtcmdecoder_t *rtcm, int sat)
{
    for (int i = 0; i < rtcm->obs.count; i++) {
        if (rtcm->obs.records[i].sat == sat) return rtcm->obs.records + i;
    }
    return nullptr;
}

/* GPS time of week of the decoder's time, in the given scale's week. */
double towof(epochtime_t t)
{
    int week = 0;
    return etimetogpsweek(t, &week);
}

/* Compares the cells of an MSM4..7 with the reference: returns the number
 * of slot values compared. */
int checkmsm(rtcmdecoder_t *rtcm, const Message &m)
{
    int sys = msmsystem(m.type);
    int kind = m.type % 10;
    int nsat = (int)m.num("NSat");
    int ncell = (int)m.num("NCell");
    /* epoch time */
    if (sys == SYS_GLO) {
        epochtime_t moscow = etimeadd(etimegps2utc(rtcm->time), 10800.0);
        EXPECT_NEAR(fmod(towof(moscow), 86400.0), m.num("DF034") * 0.001, 1e-6);
    } else if (sys == SYS_BDS) {
        EXPECT_NEAR(fmod(towof(rtcm->time), 604800.0), m.num("DF427") * 0.001 + 14.0, 1e-6);
    } else {
        const char *tf = sys == SYS_GAL   ? "DF248"
                         : sys == SYS_QZS ? "DF428"
                         : sys == SYS_IRN ? "DF546"
                                          : "DF004";
        EXPECT_NEAR(towof(rtcm->time), m.num(tf) * 0.001, 1e-6);
    }
    int compared = 0;
    std::vector<int> prns(nsat + 1);
    for (int k = 1; k <= nsat; k++) prns[k] = (int)m.num("PRN", k);
    for (int c = 1; c <= ncell; c++) {
        int prn = (int)m.num("CELLPRN", c);
        std::string code = localcode(m.str("CELLSIG", c));
        int sat = satindex(sys, prn);
        if (!sat) continue; /* an id the library cannot number (SBAS 158) */
        const satobs_t *o = findobs(rtcm, sat);
        EXPECT_NE(o, nullptr) << m.type << " prn " << prn;
        if (!o) continue;
        int freq = 0;
        int num = obscodeparse(code.c_str(), &freq);
        int slot = -1;
        for (int s = 0; s < 3; s++) {
            if (o->code[s] == num && num) slot = s;
        }
        if (slot < 0) continue; /* another code holds the slot */
        int k = 1;
        while (k <= nsat && prns[k] != prn) k++;
        double ms = m.num("DF397", k) + m.num("DF398", k);
        /* a GLONASS channel comes from the message (MSM5/7) or from an
         * ephemeris decoded before; without either there is no phase */
        bool haschan = true;
        int chan = 0;
        if (sys == SYS_GLO && m.has("DF419_01")) {
            chan = (int)m.num("DF419", k) - 7;
        } else if (sys == SYS_GLO) {
            haschan = rtcm->nav.geph[prn - 1].sat == sat;
            chan = rtcm->nav.geph[prn - 1].frq;
        }
        double lam = VZ_CLIGHT / bandfreq(sys, code[0], chan);
        int hi = kind >= 6;
        double fr = m.num(hi ? "DF405" : "DF400", c);
        double fp = m.num(hi ? "DF406" : "DF401", c);
        SCOPED_TRACE(std::to_string(m.type) + " prn " + std::to_string(prn) + " " + code);
        EXPECT_NEAR(o->range[slot], (ms + fr) * kLightMs, hi ? 0.0003 : 0.001);
        EXPECT_NEAR(o->phase[slot], haschan ? (ms + fp) * kLightMs / lam : 0.0,
                    hi ? 0.0003 : 0.003);
        double cnr = m.num(hi ? "DF408" : "DF403", c);
        EXPECT_EQ(o->snr[slot], (int)std::min(255.0, floor(cnr * 4.0)));
        EXPECT_EQ(o->lock_sec[slot], (float)m.num(hi ? "DF407" : "DF402", c));
        EXPECT_EQ(o->lli[slot] & 2, m.num("DF420", c) ? 2 : 0);
        if ((kind == 5 || kind == 7) && haschan) {
            /* DF404 -16384 x 0.0001 m/s: no rate, no Doppler */
            double fine = m.num("DF404", c);
            double rate = m.num("DF399", k) + fine;
            double want = fine == -1.6384 ? 0.0 : -rate / lam;
            EXPECT_NEAR(o->doppler[slot], want, 0.001 + 1e-6 * fabs(want));
        }
        if (sys == SYS_GLO && m.has("DF419_01")) {
            EXPECT_EQ(o->freq_channel, chan);
        }
        compared++;
    }
    return compared;
}

/* Compares a legacy observation message with the reference. */
int checklegacy(rtcmdecoder_t *rtcm, const Message &m)
{
    int glo = m.type >= 1009;
    int l2 = m.type == 1004 || m.type == 1012;
    int nsat = (int)m.num(glo ? "DF035" : "DF006");
    if (glo) {
        epochtime_t moscow = etimeadd(etimegps2utc(rtcm->time), 10800.0);
        EXPECT_NEAR(fmod(towof(moscow), 86400.0), m.num("DF034") * 0.001, 1e-6);
    } else {
        EXPECT_NEAR(towof(rtcm->time), m.num("DF004") * 0.001, 1e-6);
    }
    int compared = 0;
    for (int k = 1; k <= nsat; k++) {
        int prn = (int)m.num(glo ? "DF038" : "DF009", k);
        int sat = glo         ? satindex(SYS_GLO, prn)
                  : prn >= 40 ? satindex(SYS_SBS, prn + 80)
                              : satindex(SYS_GPS, prn);
        const satobs_t *o = findobs(rtcm, sat);
        EXPECT_NE(o, nullptr) << m.type << " prn " << prn;
        if (!o) continue;
        SCOPED_TRACE(std::to_string(m.type) + " prn " + std::to_string(prn));
        int chan = glo ? (int)m.num("DF040", k) - 7 : 0;
        double f1 = glo ? 1602e6 + chan * 0.5625e6 : 1575.42e6;
        double f2 = glo ? 1246e6 + chan * 0.4375e6 : 1227.60e6;
        double amb = m.num(glo ? "DF044" : "DF014", k) * (glo ? 2 * kLightMs : kLightMs);
        double pr1 = m.num(glo ? "DF041" : "DF011", k) + amb;
        double ppr1 = m.num(glo ? "DF042" : "DF012", k);
        /* phase: modulo the 1500-cycle wrap of the phase-range field; the
         * field's "no phase" value -524288 x 0.0005 m leaves both zero */
        if (ppr1 == kNoPhaseM) {
            EXPECT_EQ(o->range[0], 0.0);
            EXPECT_EQ(o->phase[0], 0.0);
        } else {
            EXPECT_NEAR(o->range[0], pr1, 1e-6);
            double d = o->phase[0] - (pr1 + ppr1) * f1 / VZ_CLIGHT;
            EXPECT_NEAR(d - 1500.0 * round(d / 1500.0), 0.0, 1e-6);
        }
        EXPECT_EQ(o->snr[0], (int)llround(m.num(glo ? "DF045" : "DF015", k) * 4.0));
        EXPECT_EQ(o->code[0],
                  obscodeparse(m.num(glo ? "DF039" : "DF010", k) ? "1P" : "1C", nullptr));
        if (glo) {
            EXPECT_EQ(o->freq_channel, chan);
        }
        if (l2) {
            double d2 = m.num(glo ? "DF047" : "DF017", k);
            double ppr2 = m.num(glo ? "DF048" : "DF018", k);
            EXPECT_NEAR(o->range[1], d2 == kNoL2DiffM ? 0.0 : pr1 + d2, 1e-6);
            if (ppr2 == kNoPhaseM) {
                EXPECT_EQ(o->phase[1], 0.0);
            } else {
                double e = o->phase[1] - (pr1 + ppr2) * f2 / VZ_CLIGHT;
                EXPECT_NEAR(e - 1500.0 * round(e / 1500.0), 0.0, 1e-6);
            }
            EXPECT_EQ(o->snr[1], (int)llround(m.num(glo ? "DF050" : "DF020", k) * 4.0));
        }
        compared++;
    }
    return compared;
}

} /* namespace */

/* Every observation value of the real streams equals the independent
 * decode within the field's resolution. */
TEST(Rtcm3Obs, RealStreamsAgainstReference)
{
    struct Case {
        const char *file;
        int minlegacy; /* satellites of legacy messages compared at least */
        int mincells;  /* MSM cells compared at least */
    } cases[] = {
        { "pygpsdata-NTRIP-USCL00CHL0.log", 38, 170 },
        { "pygpsdata-RTCM3.log", 0, 60 },
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.file);
        rtcmref::ReplayClock clock(rtcmref::recordingtime(cs.file));
        std::vector<Message> ref = rtcmref::readdump(datapath(cs.file) + ".pyrtcm-1.1.12.txt");
        Decoder d;
        size_t n = 0;
        int legacy = 0, cells = 0;
        rtcmref::forframes(d.get(), rtcmref::readbytes(datapath(cs.file)), [&](int ret) {
            ASSERT_LT(n, ref.size());
            const Message &m = ref[n++];
            ASSERT_EQ(rdbitsu(d->lastframe, 24, 12), (uint32)m.type);
            bool legacyobs =
                (m.type >= 1001 && m.type <= 1004) || (m.type >= 1009 && m.type <= 1012);
            if (legacyobs) {
                EXPECT_EQ(ret, m.num("DF005") ? 4 : 1) << m.type;
                if (m.type % 2 == 0) legacy += checklegacy(d.get(), m);
            }
            if (msmsystem(m.type) && m.type % 10 >= 4) {
                EXPECT_EQ(ret, m.num("DF393") ? 4 : 1) << m.type;
                cells += checkmsm(d.get(), m);
            }
            /* each message is compared on its own: legacy and MSM messages of
             * one epoch would otherwise share the slots of a satellite */
            d->obs.count = 0;
        });
        EXPECT_EQ(n, ref.size());
        EXPECT_GE(legacy, cs.minlegacy);
        EXPECT_GE(cells, cs.mincells);
    }
}

/* MSM3 carries no whole milliseconds: without a station position and
 * ephemerides the messages are refused and nothing is stored. */
TEST(Rtcm3Obs, Msm3WithoutEphemerisOrStation)
{
    std::vector<Message> ref =
        rtcmref::readdump(datapath("pygpsdata-RTCMMSM3.log") + ".pyrtcm-1.1.12.txt");
    Decoder d;
    size_t n = 0;
    rtcmref::forframes(d.get(), rtcmref::readbytes(datapath("pygpsdata-RTCMMSM3.log")),
                       [&](int ret) {
                           ASSERT_LT(n, ref.size());
                           EXPECT_EQ(rdbitsu(d->lastframe, 24, 12), (uint32)ref[n++].type);
                           EXPECT_EQ(ret, -1);
                       });
    EXPECT_EQ(n, ref.size());
    EXPECT_EQ(d->obs.count, 0);
}

/* ---- messages built here ------------------------------------------------ */

namespace
{

/* One satellite of a legacy GPS message 1002/1004. */
struct LegacySat {
    int prn;
    double pr;     /* full pseudorange (m) */
    double ppr;    /* phase range - pseudorange (m); NAN = no phase */
    int lock;      /* lock-time indicator */
    double cnr;    /* dB-Hz */
    double l2diff; /* L2 - L1 range (m) */
};

Bytes legacy1004(int type, int staid, double tow, int sync, const std::vector<LegacySat> &sats)
{
    BitWriter w;
    w.u((uint64_t)type, 12).u((uint64_t)staid, 12).ur(tow, 0.001, 30).u((uint64_t)sync, 1);
    w.u(sats.size(), 5).u(0, 1).u(0, 3);
    for (const LegacySat &s : sats) {
        int amb = (int)floor(s.pr / kLightMs);
        double rest = s.pr - amb * kLightMs;
        w.u((uint64_t)s.prn, 6).u(0, 1).ur(rest, 0.02, 24);
        if (std::isnan(s.ppr)) {
            w.s(-524288, 20);
        } else {
            w.sr(s.ppr, 0.0005, 20);
        }
        w.u((uint64_t)s.lock, 7).u((uint64_t)amb, 8).ur(s.cnr, 0.25, 8);
        if (type == 1004) {
            w.u(0, 2).sr(s.l2diff, 0.02, 14);
            if (std::isnan(s.ppr)) {
                w.s(-524288, 20);
            } else {
                w.sr(s.ppr, 0.0005, 20);
            }
            w.u((uint64_t)s.lock, 7).ur(s.cnr, 0.25, 8);
        }
    }
    return testbits::rtcm3frame(w.align().payload());
}

/* The pseudorange as the legacy fields carry it (0.02 m). */
double sentpr(double pr)
{
    int amb = (int)floor(pr / kLightMs);
    return amb * kLightMs + llround((pr - amb * kLightMs) / 0.02) * 0.02;
}

int feed(rtcmdecoder_t *rtcm, const Bytes &frame)
{
    int last = 0;
    for (uint8 b : frame) last = input_rtcm3(rtcm, b);
    return last;
}

/* Sets the decoder's time to a GPS week and time of week. */
void settime(rtcmdecoder_t *rtcm, int week, double tow)
{
    rtcm->time = gpsweektoetime(week, tow);
}

} /* namespace */

TEST(Rtcm3Obs, LegacyEdgeCases)
{
    Decoder d;
    settime(d.get(), 2150, 100000.0);
    const double pr = 21e6 + 0.37;
    /* PRN 40 is SBAS 120; a satellite without phase keeps no range */
    int ret =
        feed(d.get(), legacy1004(1002, 7, 100001.0, 0,
                                 { { 40, pr, 1.25, 10, 45.0, 0 }, { 5, pr, NAN, 10, 40.0, 0 } }));
    EXPECT_EQ(ret, 1);
    ASSERT_EQ(d->obs.count, 2);
    const satobs_t *sbas = findobs(d.get(), satindex(SYS_SBS, 120));
    ASSERT_NE(sbas, nullptr);
    EXPECT_NEAR(sbas->range[0], sentpr(pr), 1e-6);
    EXPECT_EQ(sbas->snr[0], 180);
    const satobs_t *g5 = findobs(d.get(), satindex(SYS_GPS, 5));
    ASSERT_NE(g5, nullptr);
    EXPECT_EQ(g5->range[0], 0.0);
    EXPECT_EQ(g5->phase[0], 0.0);
    EXPECT_EQ(d->epochcomplete, 0); /* 1002 leaves the epoch flag alone */

    /* Phase-range increments: lock indicator 100 then 20 is a slip, two
     * zeros are one; a jump of more than 750 cycles is folded back. */
    struct Step {
        double ppr; /* m */
        int lock;
        int lli;
        double phasemod; /* cycles added by the wrap */
    } steps[] = {
        { 0.0, 100, 0, 0.0 },
        { 1.0, 20, 1, 0.0 },
        { 1.0, 0, 1, 0.0 },
        { 1.0, 0, 1, 0.0 },
        { 1.0 + 900.0 * VZ_CLIGHT / 1575.42e6, 30, 0, -1500.0 },
    };
    double tow = 100010.0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.lock);
        feed(d.get(), legacy1004(1004, 7, tow, 0, { { 3, pr, s.ppr, s.lock, 40.0, 1.0 } }));
        tow += 1.0;
        const satobs_t *o = findobs(d.get(), satindex(SYS_GPS, 3));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->lli[0], s.lli);
        double lam = VZ_CLIGHT / 1575.42e6;
        double want = (sentpr(pr) + round(s.ppr / 0.0005) * 0.0005) / lam + s.phasemod;
        EXPECT_NEAR(o->phase[0], want, 1e-6);
        EXPECT_EQ(d->epochcomplete, 1);
    }
}

namespace
{

/* An MSM built from RTCM 10403.3 3.5.12: satellite ranges are split into
 * whole milliseconds, the rough range and the fine values. */
struct MsmSpec {
    int type = 1074;
    int staid = 7;
    double tow = 100000.0; /* s of the system's week (GLONASS: time of day) */
    int sync = 0;
    int clocksteering = 1;
    std::vector<int> sats;        /* satellite ids */
    std::vector<int> sigs;        /* signal ids */
    std::vector<uint8_t> cells;   /* nsat x nsig, empty = all present */
    std::vector<double> range;    /* per satellite (m); NAN = no whole ms */
    std::vector<int> ext;         /* per satellite, MSM5/7 (default 15) */
    std::vector<double> rate;     /* per satellite (m/s), MSM5/7 */
    std::vector<int> lock;        /* per cell (default 5) */
    std::vector<int> half;        /* per cell */
    std::vector<double> cnr;      /* per cell (dB-Hz, default 45) */
    std::vector<double> finerate; /* per cell (m/s), MSM5/7 */
    std::vector<uint8_t> nophase; /* per cell: fine phase range absent */
};

Bytes msm(const MsmSpec &s)
{
    int kind = s.type % 10;
    int ext = kind == 5 || kind == 7, hi = kind >= 6;
    size_t nsat = s.sats.size(), nsig = s.sigs.size();
    std::vector<uint8_t> cells = s.cells.empty() ? std::vector<uint8_t>(nsat * nsig, 1) : s.cells;
    BitWriter w;
    w.u((uint64_t)s.type, 12).u((uint64_t)s.staid, 12);
    if (s.type >= 1081 && s.type <= 1087) {
        w.u(0, 3).ur(s.tow, 0.001, 27);
    } else {
        w.ur(s.tow, 0.001, 30);
    }
    w.u((uint64_t)s.sync, 1).u(0, 3).u(0, 7).u((uint64_t)s.clocksteering, 2).u(0, 2).u(0, 1);
    w.u(0, 3);
    uint64_t satmask = 0;
    for (int id : s.sats) satmask |= 1ull << (64 - id);
    w.u(satmask, 64);
    uint32_t sigmask = 0;
    for (int id : s.sigs) sigmask |= 1u << (32 - id);
    w.u(sigmask, 32);
    for (uint8_t c : cells) w.u(c, 1);

    std::vector<int> whole(nsat), rough(nsat);
    std::vector<double> fine(nsat);
    std::vector<uint8_t> nowhole(nsat);
    for (size_t k = 0; k < nsat; k++) {
        double r = k < s.range.size() ? s.range[k] : 2e7;
        nowhole[k] = std::isnan(r);
        double ms = nowhole[k] ? 70.3 : r / kLightMs;
        whole[k] = (int)floor(ms);
        rough[k] = (int)llround((ms - whole[k]) * 1024.0);
        if (rough[k] == 1024) {
            whole[k]++;
            rough[k] = 0;
        }
        fine[k] = ms - whole[k] - rough[k] / 1024.0; /* within +-1/2048 ms */
    }
    if (kind != 3) {
        for (size_t k = 0; k < nsat; k++) w.u(nowhole[k] ? 255 : whole[k], 8);
    }
    if (ext) {
        for (size_t k = 0; k < nsat; k++) w.u(k < s.ext.size() ? s.ext[k] : 15, 4);
    }
    for (size_t k = 0; k < nsat; k++) w.u((uint64_t)rough[k], 10);
    if (ext) {
        for (size_t k = 0; k < nsat; k++) w.s(k < s.rate.size() ? llround(s.rate[k]) : 0, 14);
    }
    std::vector<double> cf;
    for (size_t k = 0; k < nsat; k++) {
        for (size_t j = 0; j < nsig; j++) {
            if (cells[k * nsig + j]) cf.push_back(fine[k]);
        }
    }
    size_t ncell = cf.size();
    for (double f : cf) w.sr(f, hi ? 1.0 / 536870912.0 : 1.0 / 16777216.0, hi ? 20 : 15);
    if (kind == 3) {
        for (double f : cf) w.sr(f, 1.0 / 536870912.0, 22);
    } else {
        for (size_t c = 0; c < ncell; c++) {
            if (c < s.nophase.size() && s.nophase[c]) {
                w.s(hi ? -8388608 : -2097152, hi ? 24 : 22);
            } else {
                w.sr(cf[c], hi ? 1.0 / 2147483648.0 : 1.0 / 536870912.0, hi ? 24 : 22);
            }
        }
    }
    for (size_t c = 0; c < ncell; c++) w.u(c < s.lock.size() ? s.lock[c] : 5, hi ? 10 : 4);
    for (size_t c = 0; c < ncell; c++) w.u(c < s.half.size() ? s.half[c] : 0, 1);
    if (kind != 3) {
        for (size_t c = 0; c < ncell; c++) {
            double v = c < s.cnr.size() ? s.cnr[c] : 45.0;
            if (hi) {
                w.ur(v, 0.0625, 10);
            } else {
                w.ur(v, 1.0, 6);
            }
        }
    }
    if (ext) {
        for (size_t c = 0; c < ncell; c++) {
            w.sr(c < s.finerate.size() ? s.finerate[c] : 0.0, 0.0001, 15);
        }
    }
    return testbits::rtcm3frame(w.align().payload());
}

/* The maker's 1104: BeiDou observations laid out like 1004. */
struct Bds1104Sat {
    int prn;
    double pr[3];   /* per signal present */
    int codeind[3]; /* 0 = I */
};

Bytes maker1104(double bdstow, int mask, const std::vector<Bds1104Sat> &sats, int extrabytes = 0)
{
    int nsig = ((mask >> 2) & 1) + ((mask >> 1) & 1) + (mask & 1);
    BitWriter w;
    w.u(1104, 12).u(7, 12).ur(bdstow, 0.001, 30).u(0, 1).u(sats.size(), 5).u(0, 4);
    w.u((uint64_t)mask, 3);
    for (const Bds1104Sat &s : sats) {
        w.u((uint64_t)s.prn, 6);
        for (int k = 0; k < nsig; k++) {
            int amb = (int)floor(s.pr[k] / kLightMs);
            w.u((uint64_t)s.codeind[k], 2).ur(s.pr[k] - amb * kLightMs, 0.02, 24).s(0, 20);
            w.u(9, 7).u((uint64_t)amb, 8).ur(42.0, 0.25, 8);
        }
    }
    Bytes p = w.align().payload();
    p.resize(p.size() + (size_t)extrabytes, 0);
    return testbits::rtcm3frame(p);
}

std::string codetext(const satobs_t *o, int slot)
{
    return obscodetext(o->code[slot], nullptr);
}

} /* namespace */

TEST(Rtcm3Obs, Maker1104)
{
    /* mask 7 and two satellites: the maker's layout exactly when the payload
     * is 62 bytes (8 x 62 - 2 x 213 - 67 = 3 spare bits) */
    struct LenCase {
        int extra;
        bool maker;
    } lens[] = { { 0, true }, { 1, false }, { -1, false } };
    for (const LenCase &c : lens) {
        SCOPED_TRACE(c.extra);
        Decoder d;
        settime(d.get(), 2150, 200000.0);
        Bds1104Sat s = { 11, { 2.1e7, 2.1e7 + 1.0, 2.1e7 + 2.0 }, { 0, 0, 0 } };
        Bytes f = maker1104(200000.0, 7, { s, s }, c.extra > 0 ? c.extra : 0);
        if (c.extra < 0) {
            Bytes p(f.begin() + 3, f.end() - 4); /* one payload byte less */
            f = testbits::rtcm3frame(p);
        }
        EXPECT_EQ(f.size() - 6, (size_t)(62 + c.extra));
        int ret = feed(d.get(), f);
        const satobs_t *o = findobs(d.get(), satindex(SYS_BDS, 11));
        EXPECT_EQ(o != nullptr, c.maker);
        if (c.maker) {
            EXPECT_EQ(ret, 1);
            EXPECT_EQ(codetext(o, 0), "1I");
            EXPECT_EQ(codetext(o, 1), "7I");
            EXPECT_EQ(codetext(o, 2), "6I");
        }
    }

    /* mask 5: B1 in slot 0, B3 in slot 1; a code indicator of 2 is Q */
    Decoder d;
    settime(d.get(), 2150, 200000.0);
    Bds1104Sat s = { 11, { 2.1e7, 2.1e7 + 3.0 }, { 0, 2 } };
    EXPECT_EQ(feed(d.get(), maker1104(200000.0, 5, { s })), 1);
    const satobs_t *o = findobs(d.get(), satindex(SYS_BDS, 11));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(codetext(o, 0), "1I");
    EXPECT_EQ(codetext(o, 1), "6Q");
    EXPECT_EQ(o->code[2], 0);
    EXPECT_NEAR(o->range[1], sentpr(2.1e7 + 3.0), 1e-6);
    EXPECT_NEAR(o->phase[1], o->range[1] * 1268.52e6 / VZ_CLIGHT, 1e-6);
    EXPECT_EQ(o->snr[0], 168);

    /* BeiDou time of week 14 s short of a week is GPS time of week 0 */
    Decoder e;
    settime(e.get(), 2150, 604790.0);
    feed(e.get(), maker1104(604800.0 - 14.0, 4, { { 11, { 2.1e7 }, { 0 } } }));
    int week = 0;
    EXPECT_EQ(etimetogpsweek(e->time, &week), 0.0);
    EXPECT_EQ(week, 2151);
}

TEST(Rtcm3Obs, MsmRefusals)
{
    struct Case {
        const char *what;
        int nsat, nsig;
        int cut; /* payload bytes taken off */
        int result;
    } cases[] = {
        { "9 x 8 cells", 9, 8, 0, -1 },
        { "8 x 8 cells", 8, 8, 0, 1 },
        { "cell mask cut", 8, 8, 410, -1 },
        { "cells cut", 2, 1, 2, -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MsmSpec s;
        for (int k = 0; k < c.nsat; k++) s.sats.push_back(k + 1);
        for (int k = 0; k < c.nsig; k++) s.sigs.push_back(k + 2);
        Bytes f = msm(s);
        if (c.cut) f = testbits::rtcm3frame(Bytes(f.begin() + 3, f.end() - 3 - c.cut));
        Decoder d;
        settime(d.get(), 2150, 100000.0);
        EXPECT_EQ(feed(d.get(), f), c.result);
        if (c.result < 0) {
            EXPECT_EQ(d->obs.count, 0);
            EXPECT_EQ(d->msgcount3[74], 0u);
        }
    }

    /* MSM1: the header only, 1 with the multiple-message flag clear */
    for (int sync = 0; sync <= 1; sync++) {
        Decoder d;
        settime(d.get(), 2150, 100000.0);
        BitWriter w;
        w.u(1071, 12).u(7, 12).ur(100000.0, 0.001, 30).u((uint64_t)sync, 1).u(0, 18);
        w.u(1ull << 63, 64).u(1u << 30, 32).u(1, 1).u(0, 10);
        EXPECT_EQ(feed(d.get(), testbits::rtcm3frame(w.align().payload())), sync ? 0 : 1);
        EXPECT_EQ(d->obs.count, 0);
        EXPECT_EQ(d->epochcomplete, !sync);
    }
}

TEST(Rtcm3Obs, MsmCellsToSlots)
{
    /* GPS: 1C, 1P, 2W, 2L for one satellite. 1P finds 1C in slot 0 and is
     * passed over; 2L replaces 2W. */
    Decoder d;
    settime(d.get(), 2150, 100000.0);
    MsmSpec s;
    s.type = 1077;
    s.sats = { 3 };
    s.sigs = { 2, 3, 10, 16 };
    s.range = { 2.2e7 };
    s.rate = { 100.0 };
    s.finerate = { 0.5, 0.5, 0.5, 0.5 };
    s.cnr = { 44.0625, 40.0, 30.0, 64.0 - 0.0625 };
    s.half = { 0, 0, 0, 1 };
    EXPECT_EQ(feed(d.get(), msm(s)), 1);
    const satobs_t *o = findobs(d.get(), 3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(codetext(o, 0), "1C");
    EXPECT_EQ(codetext(o, 1), "2L");
    EXPECT_EQ(o->snr[0], 176);
    EXPECT_EQ(o->snr[1], 255); /* 63.9375 dB-Hz */
    EXPECT_EQ(o->lli[1], 2);   /* half-cycle flag of 2L */
    double lam1 = VZ_CLIGHT / 1575.42e6;
    EXPECT_NEAR(o->range[0], 2.2e7, 1e-3);
    EXPECT_NEAR(o->phase[0], 2.2e7 / lam1, 1e-3);
    /* receding at 100.5 m/s: Doppler negative, as RINEX and the boards */
    EXPECT_NEAR(o->doppler[0], -100.5 / lam1, 1e-3);
    EXPECT_EQ(o->lock_sec[0], 5.0f);
    EXPECT_EQ(o->track_status[1], (uint32)(4 + (17 << 21)));
    EXPECT_STREQ(d->msmsignals[0], "L1C,L1P,L2W,L2L");

    /* a code that replaces another takes nothing of it: 2L without a phase
     * leaves the slot's phase empty, not 2W's */
    Decoder r;
    settime(r.get(), 2150, 100000.0);
    MsmSpec w = s;
    w.sigs = { 10, 16 };
    w.cnr = { 44.0, 40.0 };
    w.half = {};
    w.nophase = { 0, 1 };
    EXPECT_EQ(feed(r.get(), msm(w)), 1);
    o = findobs(r.get(), 3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(codetext(o, 1), "2L");
    EXPECT_NEAR(o->range[1], 2.2e7, 1e-3);
    EXPECT_EQ(o->phase[1], 0.0);
    EXPECT_EQ(o->snr[1], 160);

    /* whole milliseconds 255: no range or phase, the rest is stored */
    Decoder e;
    settime(e.get(), 2150, 100000.0);
    MsmSpec n;
    n.sats = { 4 };
    n.sigs = { 2 };
    n.range = { NAN };
    n.cnr = { 33 };
    n.lock = { 0 };
    EXPECT_EQ(feed(e.get(), msm(n)), 1);
    o = findobs(e.get(), 4);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->range[0], 0.0);
    EXPECT_EQ(o->phase[0], 0.0);
    EXPECT_EQ(o->snr[0], 132);
    EXPECT_EQ(o->lli[0], 1); /* lock indicator 0 with none before */
    EXPECT_EQ(codetext(o, 0), "1C");

    /* BeiDou: time of week is BeiDou time; B1I slot 0, signal 14 "7I"
     * (frequency index 5) lands in slot 1 */
    Decoder b;
    settime(b.get(), 2150, 100000.0);
    MsmSpec bd;
    bd.type = 1127;
    bd.tow = 99990.0;
    bd.sats = { 8 };
    bd.sigs = { 2, 14 };
    bd.range = { 3.6e7 };
    EXPECT_EQ(feed(b.get(), msm(bd)), 1);
    EXPECT_NEAR(towof(b->time), 100004.0, 1e-9);
    o = findobs(b.get(), satindex(SYS_BDS, 8));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(codetext(o, 0), "2I");
    EXPECT_EQ(codetext(o, 1), "7I");
    EXPECT_NEAR(o->phase[1], 3.6e7 * 1207.14e6 / VZ_CLIGHT, 1e-3);
    EXPECT_EQ(o->track_status[1], (uint32)(4 + (4 << 16) + (1 << 21)));
}

TEST(Rtcm3Obs, MsmGlonassChannel)
{
    /* extended info 10: channel 3 from the message; 15: channel from the
     * stored ephemeris, wavelength through the library */
    Decoder d;
    gloeph_t *g = &d->nav.geph[4];
    g->sat = (int16)satindex(SYS_GLO, 5);
    g->frq = -2;
    settime(d.get(), 2150, 100000.0);
    epochtime_t moscow = etimeadd(etimegps2utc(d->time), 10800.0);
    double tod = fmod(towof(moscow), 86400.0);
    MsmSpec s;
    s.type = 1085;
    s.tow = tod;
    s.sats = { 4, 5 };
    s.sigs = { 2, 8 };
    s.range = { 2.1e7, 2.3e7 };
    s.ext = { 10, 15 };
    EXPECT_EQ(feed(d.get(), msm(s)), 1);
    const satobs_t *a = findobs(d.get(), satindex(SYS_GLO, 4));
    const satobs_t *b = findobs(d.get(), satindex(SYS_GLO, 5));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->freq_channel, 3);
    EXPECT_EQ(b->freq_channel, -2);
    EXPECT_NEAR(a->phase[0], 2.1e7 * (1602e6 + 3 * 0.5625e6) / VZ_CLIGHT, 1e-3);
    EXPECT_NEAR(a->phase[1], 2.1e7 * (1246e6 + 3 * 0.4375e6) / VZ_CLIGHT, 1e-3);
    EXPECT_NEAR(b->phase[0], 2.3e7 * (1602e6 - 2 * 0.5625e6) / VZ_CLIGHT, 1e-3);
    EXPECT_NEAR(b->phase[1], 2.3e7 * (1246e6 - 2 * 0.4375e6) / VZ_CLIGHT, 1e-3);
}

TEST(Rtcm3Obs, SixtyFifthSatelliteAndSignalList)
{
    /* 32 GPS and 33 Galileo satellites of one epoch: 64 records */
    Decoder d;
    settime(d.get(), 2150, 100000.0);
    MsmSpec g;
    g.sync = 1;
    for (int k = 1; k <= 32; k++) g.sats.push_back(k);
    g.sigs = { 2 };
    g.range.assign(32, 2.1e7);
    EXPECT_EQ(feed(d.get(), msm(g)), 4);
    MsmSpec e;
    e.type = 1094;
    for (int k = 1; k <= 33; k++) e.sats.push_back(k);
    e.sigs = { 2 };
    e.range.assign(33, 2.5e7);
    EXPECT_EQ(feed(d.get(), msm(e)), 1);
    EXPECT_EQ(d->obs.count, 64);
    EXPECT_EQ(findobs(d.get(), satindex(SYS_GAL, 33)), nullptr);
    EXPECT_NE(findobs(d.get(), satindex(SYS_GAL, 32)), nullptr);

    /* 32 signals, many unknown: the list stays within its 128 characters */
    Decoder l;
    settime(l.get(), 2150, 100000.0);
    MsmSpec m;
    m.sats = { 1, 2 };
    for (int k = 1; k <= 32; k++) m.sigs.push_back(k);
    m.range = { 2.1e7, 2.2e7 };
    EXPECT_EQ(feed(l.get(), msm(m)), 1);
    EXPECT_LT(strlen(l->msmsignals[0]), sizeof(l->msmsignals[0]));
    EXPECT_EQ(strncmp(l->msmsignals[0], "(1),L1C,L1P,L1W,L1Y,L1M,(7),L2C", 31), 0);
}

/* MSM3 sends ranges modulo one millisecond: the whole milliseconds come
 * from the broadcast ephemerides (gnss_lib_py's brdc1180.21n) and the
 * station position. A prediction 0.4 ms off still gives the right whole
 * milliseconds, 0.6 ms off gives one too few. */
TEST(Rtcm3Obs, Msm3WholeMillisecondsFromEphemeris)
{
    std::vector<keplereph_t> nav = navtest::readgpsnav(datapath("brdc1180.21n.slice"));
    ASSERT_FALSE(nav.empty());
    const double rr[3] = { -2700400.0, -4292560.0, 3855270.0 }; /* a station in California */
    Decoder d;
    d->station.pos[0] = rr[0];
    d->station.pos[1] = rr[1];
    d->station.pos[2] = rr[2];
    /* three satellites of the first epoch: the third one unhealthy */
    std::vector<keplereph_t> used;
    for (const keplereph_t &e : nav) {
        if (etimediff(e.toe, nav[0].toe) == 0.0 && used.size() < 3) used.push_back(e);
    }
    ASSERT_EQ(used.size(), 3u);
    used[2].svh = 0x20;
    for (const keplereph_t &e : used) d->nav.eph[e.sat - 1] = e;
    epochtime_t t = etimeadd(used[0].toe, 600.0);
    d->time = t;

    struct Case {
        double offset_ms; /* true range minus the decoder's prediction */
        double error_ms;  /* whole milliseconds the decode misses by */
    } cases[] = { { 0.4, 0.0 }, { -0.4, 0.0 }, { 0.6, -1.0 }, { -0.6, 1.0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset_ms);
        MsmSpec s;
        s.type = 1073;
        s.tow = towof(t);
        s.sigs = { 2 };
        std::vector<double> truth;
        for (const keplereph_t &e : used) {
            double rs[3], dts = 0.0, var = 0.0;
            eph2pos(t, &e, rs, &dts, &var);
            double p = sqrt((rs[0] - rr[0]) * (rs[0] - rr[0]) + (rs[1] - rr[1]) * (rs[1] - rr[1]) +
                            (rs[2] - rr[2]) * (rs[2] - rr[2])) -
                       dts * VZ_CLIGHT;
            s.sats.push_back(e.sat);
            truth.push_back(p + c.offset_ms * kLightMs);
        }
        s.range = truth;
        d->obs.count = 0;
        EXPECT_EQ(feed(d.get(), msm(s)), 1);
        for (size_t k = 0; k < used.size(); k++) {
            const satobs_t *o = findobs(d.get(), used[k].sat);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(codetext(o, 0), "1C");
            if (k == 2) {
                EXPECT_EQ(o->range[0], 0.0); /* unhealthy: no range */
                EXPECT_EQ(o->phase[0], 0.0);
                continue;
            }
            /* MSM3 fine pseudorange resolution: 2^-24 ms, 0.018 m */
            EXPECT_NEAR(o->range[0], truth[k] + c.error_ms * kLightMs, 0.009);
            EXPECT_NEAR(o->phase[0], (truth[k] + c.error_ms * kLightMs) * 1575.42e6 / VZ_CLIGHT,
                        0.01);
        }
    }

    /* a receiver clock that is not steered is refused */
    MsmSpec u;
    u.type = 1073;
    u.tow = towof(t);
    u.clocksteering = 0;
    u.sats = { used[0].sat };
    u.sigs = { 2 };
    EXPECT_EQ(feed(d.get(), msm(u)), -1);
}
