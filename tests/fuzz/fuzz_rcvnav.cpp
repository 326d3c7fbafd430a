/*
 * libFuzzer target of the broadcast-message decoders: the first input byte
 * picks the decoder (LNAV subframe, GLONASS strings, time strings and
 * almanac pair, BeiDou D1/D2 ephemeris and pages, integrity pages, Galileo
 * I/NAV ephemeris and almanac, NavIC), the second the broadcasting PRN or
 * page number; the rest fills the message buffer (zero-padded to the size
 * the decoder reads). The records and stores persist between runs, as a
 * decoder channel keeps them.
 * Seeds: tests/fuzz/seeds/rcvnav.
 */
#include "vazovo/vazovo.h"

#include <cstring>

namespace
{

struct Stores {
    keplereph_t eph;
    gloeph_t geph;
    gloalm_t galm;
    glotimeparams_t tp;
    almanac_t alm[MAXSAT];
    double ion[8], utc[8];
    int leaps;
    uint8 amepid[BDS_NPRN];
    double delay[NAV_BDSIONGRID];
    float give[NAV_BDSIONGRID];
    bdsiongrid_t grid;
    bdsintegrity_t integ;
};

const size_t kBuf = 400; /* D2 pages: 10 x 38 bytes, the largest reader */

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Stores s;
    if (size < 2) return 0;
    s.grid.delay = s.delay;
    s.grid.give = s.give;
    uint8 pick = data[0];
    int arg = data[1];
    uint8 buf[kBuf] = { 0 };
    std::memcpy(buf, data + 2, size - 2 < kBuf ? size - 2 : kBuf);

    switch (pick % 16) {
    case 0: decodefrm(buf, &s.eph, s.alm, s.ion, s.utc, &s.leaps); break;
    case 1:
        decodefrm(buf, nullptr, (pick & 0x10) ? s.alm : nullptr, nullptr, nullptr, nullptr);
        break;
    case 2: glostr_check(buf); break;
    case 3:
        s.geph.tof = gpsweektoetime(2200, arg * 2400.0);
        decode_glostr(buf, &s.geph);
        break;
    case 4:
        decode_glo_str5(buf, &s.tp);
        decode_glo_str14(buf, &s.tp);
        decode_glo_almanac(buf, &s.galm);
        break;
    case 5: decode_bds_d1(buf, &s.eph, (pick & 0x10) ? s.ion : nullptr); break;
    case 6: decode_bds_d2(buf, &s.eph, (pick & 0x10) ? s.ion : nullptr); break;
    case 7:
        decode_bds_d1_subfrm4(buf, s.alm);
        decode_bds_d1_subfrm5(buf, s.alm, s.utc, s.amepid, arg);
        break;
    case 8: decode_bds_d2_subfrm5(buf, s.alm, s.utc, &s.grid, pick & 0x10, s.amepid, arg); break;
    case 9: decode_bds_d2_subfrm2(arg % 70, (pick >> 4) % 8, buf, &s.integ); break;
    case 10: decode_bds_d2_subfrm3(arg % 70, (pick >> 4) % 8, buf, &s.integ); break;
    case 11: decode_gal_inav(buf, &s.eph); break;
    case 12: decode_gal_inav_alm(buf, s.alm); break;
    case 13: decode_irnss_nav(buf, &s.eph); break;
    case 14: decode_almanac_bds(buf, arg, s.alm, s.amepid); break;
    default:
        decode_almanac(buf, arg, s.alm);
        bds_udre_vote(arg % 70, pick & 0x10, buf[0], &s.integ);
        decode_bds_d2_subfrm(arg % 70, pick & 0x10, buf[1], (int8)buf[2] * 0.1, &s.integ);
        break;
    }
    return 0;
}
