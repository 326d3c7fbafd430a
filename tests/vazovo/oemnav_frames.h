/*
 * Helpers of the navigation-data log tests and benchmarks: a decoder channel
 * on the heap and OEM-style log frames built from RINEX records (body layouts
 * of the logs). No test framework here: the benchmarks use it too.
 */
#ifndef TESTS_OEMNAV_FRAMES_H
#define TESTS_OEMNAV_FRAMES_H

#include "vazovo/vazovo.h"

#include "navbits_encoder.h"
#include "oem4_frames.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace oemnav
{

using navbits::Kepler;

/* toe, toc of a record as GPS time. */
inline epochtime_t record_time(char sys, int week, double sec)
{
    return sys == 'C' ? etimebds2gps(bdsweektoetime(week, sec)) : gpsweektoetime(week, sec);
}
using oemtest::Bytes;
using oemtest::long_frame;
using oemtest::put_r8;
using oemtest::put_u2;
using oemtest::put_u4;

/* A decoder channel on the heap (the record is large). */
struct Chan {
    rawdecoder_t *raw;
    explicit Chan(const char *options = "")
    {
        raw = (rawdecoder_t *)std::calloc(1, sizeof(rawdecoder_t));
        init_raw(raw, RAWFMT_OEM4);
        std::snprintf(raw->options, sizeof raw->options, "%s", options);
    }
    ~Chan()
    {
        free_raw(raw);
        std::free(raw);
    }
    /* Every byte of a frame; the result of its last byte. */
    int feed(const Bytes &f)
    {
        int r = 0;
        for (uint8 b : f) r = input_oem4(raw, b);
        return r;
    }
    const keplereph_t &eph(int sat) const { return raw->nav.eph[sat - 1]; }
    Chan(const Chan &) = delete;
    Chan &operator=(const Chan &) = delete;
};

inline int gps_week_of(const Kepler &k, double *tow)
{
    int week;
    *tow = etimetogpsweek(record_time(k.sys, k.week, k.toes), &week);
    return week;
}

/* ---- frames built from records ----------------------------------------- */

inline Bytes rawephem_frame(const Kepler &k, int id = 41)
{
    uint8 sf[3][30];
    navbits::lnav_ephemeris(k, sf);
    Bytes body(102, 0);
    put_u4(body, 0, (uint32)k.prn);
    for (int i = 0; i < 3; i++) std::memcpy(&body[12 + 30 * i], sf[i], 30);
    double tow;
    int week = gps_week_of(k, &tow);
    return long_frame(id, body, week, (uint32)(tow * 1000));
}

/* GPSEPHEM / QZSSEPHEMERIS body of a record; ura is the variance (m^2). */
inline Bytes gpsephem_body(const Kepler &k, bool qzss, double ura_var)
{
    Bytes b(qzss ? 225 : 224, 0);
    put_u4(b, 0, (uint32)(qzss ? 192 + k.prn : k.prn));
    put_r8(b, 4, k.ttr);
    put_u4(b, 12, (uint32)k.health);
    put_u4(b, 16, (uint32)k.iode);
    put_u4(b, 20, (uint32)k.iode);
    put_u4(b, 24, (uint32)k.week);
    put_u4(b, 28, (uint32)k.week);
    put_r8(b, 32, k.toes);
    put_r8(b, 40, k.sqrtA * k.sqrtA);
    const double orbit[] = { k.deln, k.M0,  k.e,   k.omg, k.cuc,  k.cus,  k.crc,
                             k.crs,  k.cic, k.cis, k.i0,  k.idot, k.OMG0, k.OMGd };
    for (int i = 0; i < 14; i++) put_r8(b, 48 + 8 * i, orbit[i]);
    put_u4(b, 160, (uint32)k.iodc);
    put_r8(b, 164, k.toc);
    put_r8(b, 172, k.tgd[0]);
    put_r8(b, 180, k.af0);
    put_r8(b, 188, k.af1);
    put_r8(b, 196, k.af2);
    put_u4(b, 204, 1);
    put_r8(b, 208, 1.45e-4);
    put_r8(b, 216, ura_var);
    if (qzss) b[224] = k.fit != 0.0 ? 1 : 0;
    return b;
}

inline Bytes gpsephem_frame(const Kepler &k, bool qzss = false, double ura_var = 4.0)
{
    double tow;
    int week = gps_week_of(k, &tow);
    return long_frame(qzss ? 1336 : 7, gpsephem_body(k, qzss, ura_var), week, (uint32)(tow * 1000));
}

/* GALEPHEMERIS body: F/NAV and I/NAV received flags, one record's clock in
 * the chosen set and another (made-up) clock in the other. */
inline Bytes galephem_body(const Kepler &k, bool fnav_rcvd, bool inav_rcvd)
{
    Bytes b(220, 0);
    put_u4(b, 0, (uint32)k.prn);
    put_u4(b, 4, fnav_rcvd);
    put_u4(b, 8, inav_rcvd);
    b[12] = (uint8)((k.health >> 1) & 3);
    b[13] = (uint8)((k.health >> 4) & 3);
    b[14] = (uint8)((k.health >> 7) & 3);
    b[15] = (uint8)(k.health & 1);
    b[16] = (uint8)((k.health >> 3) & 1);
    b[17] = (uint8)((k.health >> 6) & 1);
    b[18] = (uint8)navbits::sisa_index_of(k.accuracy);
    put_u4(b, 20, (uint32)k.iode);
    put_u4(b, 24, (uint32)k.toes);
    put_r8(b, 28, k.sqrtA);
    const double orbit[] = { k.deln, k.M0,  k.e,   k.omg, k.cuc,  k.cus,  k.crc,
                             k.crs,  k.cic, k.cis, k.i0,  k.idot, k.OMG0, k.OMGd };
    for (int i = 0; i < 14; i++) put_r8(b, 36 + 8 * i, orbit[i]);
    /* F/NAV clock: shifted so that the two sets can be told apart */
    put_u4(b, 148, (uint32)k.toc);
    put_r8(b, 152, k.af0 + 1e-9);
    put_r8(b, 160, k.af1);
    put_r8(b, 168, k.af2);
    put_u4(b, 176, (uint32)k.toc);
    put_r8(b, 180, k.af0);
    put_r8(b, 188, k.af1);
    put_r8(b, 196, k.af2);
    put_r8(b, 204, k.tgd[0]);
    put_r8(b, 212, k.tgd[1]);
    return b;
}

inline Bytes bdsephem_body(const Kepler &k)
{
    Bytes b(196, 0);
    put_u4(b, 0, (uint32)k.prn);
    put_u4(b, 4, (uint32)k.week);
    put_r8(b, 8, k.accuracy);
    put_u4(b, 16, (uint32)k.health);
    put_r8(b, 20, k.tgd[0]);
    put_r8(b, 28, k.tgd[1]);
    put_u4(b, 36, (uint32)k.iodc);
    put_u4(b, 40, (uint32)k.toc);
    put_r8(b, 44, k.af0);
    put_r8(b, 52, k.af1);
    put_r8(b, 60, k.af2);
    put_u4(b, 68, (uint32)k.iode);
    put_u4(b, 72, (uint32)k.toes);
    put_r8(b, 76, k.sqrtA);
    const double orbit[] = { k.e,    k.omg, k.deln, k.M0,  k.OMG0, k.OMGd, k.i0,
                             k.idot, k.cuc, k.cus,  k.crc, k.crs,  k.cic,  k.cis };
    for (int i = 0; i < 14; i++) put_r8(b, 84 + 8 * i, orbit[i]);
    return b;
}

/* GLOEPHEMERIS body of a record: GPS week and ms of the toe, the offset of
 * GLONASS time from GPS time, tk in GLONASS time (Moscow). */
inline Bytes gloephem_body(const navbits::Glonass &g, int leaps, int *week, double *tow)
{
    double ep[6] = { (double)g.toe[0], (double)g.toe[1], (double)g.toe[2],
                     (double)g.toe[3], (double)g.toe[4], g.toe_sec };
    epochtime_t toe = etimeadd(caltoetime(ep), leaps);
    *tow = etimetogpsweek(toe, week);
    int offset = 10800 - leaps;
    double tod_utc = g.toe[3] * 3600.0 + g.toe[4] * 60.0 + g.toe_sec;
    Bytes b(144, 0);
    put_u2(b, 0, (uint16)(g.slot + 37));
    put_u2(b, 2, (uint16)(g.freq + 7));
    b[4] = 1;
    put_u2(b, 6, (uint16)*week);
    put_u4(b, 8, (uint32)std::lround(*tow * 1000));
    put_u4(b, 12, (uint32)offset);
    put_u4(b, 20, (uint32)(std::fmod(tod_utc + 10800.0, 86400.0) / 900.0));
    put_u4(b, 24, (uint32)g.health);
    for (int i = 0; i < 3; i++) {
        put_r8(b, 28 + 8 * i, g.pos[i] * 1e3);
        put_r8(b, 52 + 8 * i, g.vel[i] * 1e3);
        put_r8(b, 76 + 8 * i, g.acc[i] * 1e3);
    }
    put_r8(b, 100, g.taun);
    put_r8(b, 116, g.gamn);
    put_u4(b, 124, (uint32)std::fmod(g.tk + 10800.0, 86400.0));
    put_u4(b, 136, (uint32)g.age);
    return b;
}

} // namespace oemnav

#endif
