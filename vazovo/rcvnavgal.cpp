/*
 * Galileo I/NAV words (Galileo OS SIS ICD, issue 2.0, section 4.3.5: word
 * types 0 to 5 into an ephemeris, 7 to 10 into three almanac slots) and the
 * NavIC navigation message (NavIC SPS ICD, version 1.1: subframes 1 and 2
 * into an ephemeris).
 *
 * I/NAV words of 128 bits (word type in the first 6 bits, as assembled from
 * the even and odd page parts) stand 16 bytes apart, word type k at bit 128 k.
 * NavIC subframes hold their first 262 bits (TLM, TOWC, alert, autonav,
 * subframe ID, spare, navigation data) and stand 264 bits (33 bytes) apart.
 */
#include "vazovo/rcvnav_internal.h"

#include <cmath>
#include <cstring>

using rcvnav::p2;
using rcvnav::sc;

namespace
{

// Word k of the buffer starts at bit 128 k, so every field offset below is absolute. For example,
// word 1 spans bits 128 to 255, and its IODnav sits right after its 6-bit type, at bit 134.
const int kWordBits = 128;
const int kGpsWeekOffset = 1024; /* Galileo week 0 is GPS week 1024 */
const int kTimeFieldTowWn = 2;   /* word 0 "time" field: WN and TOW valid */
// Almanac slots whose SVID falls outside 1 to 36 are taken as empty. decode_gal_inav_alm skips
// them and resets its order check.
const int kGalMaxSvid = 36;

/* Almanac reference: sqrt(29 600 000 m) and 56 degrees (OS SIS ICD 5.1.10). */
const double kAlmSqrtA = 5440.588203494177;
const double kAlmI0Ref = 56.0 / 180.0 * rcvnav::kPiIcd; /* 0.9773843811168267 rad */

const int kIrnStride = 264; /* bits between NavIC subframes 1 and 2 */

/* Per satellite of an almanac set: positions of its fields. */
struct AlmFields {
    // Each member is the absolute bit offset of one field in the buffer that holds words 7 to 10,
    // named after the field almanac_slot reads there.
    int wna, toa, svid, dsqrta, e, omg, di, omg0, omgd, m0, af0, af1, hs;
};
// Slot 1 lies in words 7 and 8. Slot 2 takes its SVID to OMGd from word 8 (bits 1024 to 1151) and
// its WNa, toa and the rest from word 9, which is why its svid offset 1067 precedes its wna offset
// 1162. Slot 3 spans words 9 and 10 and shares word 9's WNa and toa with slot 2.
const AlmFields kAlm[3] = {
    { 906, 908, 918, 924, 937, 948, 964, 975, 991, 1002, 1034, 1050, 1065 },
    { 1162, 1164, 1067, 1073, 1086, 1097, 1113, 1124, 1140, 1174, 1190, 1206, 1221 },
    { 1162, 1164, 1223, 1229, 1242, 1253, 1269, 1290, 1306, 1317, 1333, 1349, 1364 },
};

// Fills alm[sat - 1], so sat must be a 1-based satellite index. wn is the full Galileo week from
// word 0 and is used to widen the two-bit WNa.
void almanac_slot(const uint8 *buff, const AlmFields &f, int sat, int svid, int wn, almanac_t *alm)
{
    almanac_t *a = &alm[sat - 1];
    a->sat = (int16)sat;
    a->sys = SYS_GAL;
    a->prn = (uint8)svid;
    a->week = 0;
    int wna = (int)rdbitsu(buff, f.wna, 2);
    a->toas = rdbitsu(buff, f.toa, 10) * 600.0;
    // The field is a signed offset from the reference root semi-major axis; the sum is squared
    // into A.
    double sqrt_a = kAlmSqrtA + rdbitss(buff, f.dsqrta, 13) * p2(-9);
    a->A = sqrt_a * sqrt_a;
    a->e = rdbitsu(buff, f.e, 11) * p2(-16);
    a->omg = sc(rdbitss(buff, f.omg, 16), -15);
    // The field is an offset from the 56-degree reference inclination.
    a->i0 = sc(rdbitss(buff, f.di, 11), -14) + kAlmI0Ref;
    a->OMG0 = sc(rdbitss(buff, f.omg0, 16), -15);
    a->OMGd = sc(rdbitss(buff, f.omgd, 11), -33);
    a->M0 = sc(rdbitss(buff, f.m0, 16), -15);
    a->f0 = rdbitss(buff, f.af0, 16) * p2(-19);
    a->f1 = rdbitss(buff, f.af1, 13) * p2(-38);
    a->svh = (int16)rdbitsu(buff, f.hs, 2);

    /* WNa is the two low bits of the almanac's week. */
    int week = (wn & ~3) + wna;
    // Worked example: wn = 1234 and WNa = 3 give (1234 & ~3) + 3 = 1235. toa is formed on that
    // Galileo week, and the stored week is 1235 + 1024 = 2259.
    a->toa = galweektoetime(week, a->toas);
    a->week = week + kGpsWeekOffset;
}

} // namespace

// Reads every field of words 0 to 5 before validating, so eph is partly written even when 0 is
// returned. A return of 1 means the word types, the time field, the four IODnav copies and the
// SVID all passed.
int decode_gal_inav(const uint8 *buff, keplereph_t *eph)
{
    if (!buff || !eph) return 0;
    int type[6];
    // Word k must carry type k; this is checked only after all the reads.
    for (int k = 0; k < 6; k++) type[k] = (int)rdbitsu(buff, kWordBits * k, 6);

    // WN and TOW come from word 0 and give the transmission time. They are used only when the time
    // field equals kTimeFieldTowWn.
    int time_field = (int)rdbitsu(buff, 6, 2);
    int week = (int)rdbitsu(buff, 96, 12);
    double tow = rdbitsu(buff, 108, 20);

    // Words 1 to 4 each carry their own IODnav; a mismatch means the words belong to different
    // issues.
    int iod[4];
    iod[0] = (int)rdbitsu(buff, 134, 10);
    eph->toes = rdbitsu(buff, 144, 14) * 60.0;
    eph->M0 = sc(rdbitss(buff, 158, 32), -31);
    eph->e = rdbitsu(buff, 190, 32) * p2(-33);
    double sqrt_a = rdbitsu(buff, 222, 32) * p2(-19);

    iod[1] = (int)rdbitsu(buff, 262, 10);
    eph->OMG0 = sc(rdbitss(buff, 272, 32), -31);
    eph->i0 = sc(rdbitss(buff, 304, 32), -31);
    eph->omg = sc(rdbitss(buff, 336, 32), -31);
    eph->idot = sc(rdbitss(buff, 368, 14), -43);

    iod[2] = (int)rdbitsu(buff, 390, 10);
    eph->OMGd = sc(rdbitss(buff, 400, 24), -43);
    eph->deln = sc(rdbitss(buff, 424, 16), -43);
    eph->cuc = rdbitss(buff, 440, 16) * p2(-29);
    eph->cus = rdbitss(buff, 456, 16) * p2(-29);
    eph->crc = rdbitss(buff, 472, 16) * p2(-5);
    eph->crs = rdbitss(buff, 488, 16) * p2(-5);
    eph->sva = (int32)rdbitsu(buff, 504, 8);

    iod[3] = (int)rdbitsu(buff, 518, 10);
    int svid = (int)rdbitsu(buff, 528, 6);
    eph->cic = rdbitss(buff, 534, 16) * p2(-29);
    eph->cis = rdbitss(buff, 550, 16) * p2(-29);
    double toc = rdbitsu(buff, 566, 14) * 60.0;
    eph->f0 = rdbitss(buff, 580, 31) * p2(-34);
    eph->f1 = rdbitss(buff, 611, 21) * p2(-46);
    eph->f2 = rdbitss(buff, 632, 6) * p2(-59);

    eph->tgd[0] = rdbitss(buff, 687, 10) * p2(-32);
    eph->tgd[1] = rdbitss(buff, 697, 10) * p2(-32);
    int e5b_hs = (int)rdbitsu(buff, 707, 2);
    int e1b_hs = (int)rdbitsu(buff, 709, 2);
    int e5b_dvs = (int)rdbitsu(buff, 711, 1);
    int e1b_dvs = (int)rdbitsu(buff, 712, 1);

    for (int k = 0; k < 6; k++) {
        if (type[k] != k) {
            dbgprint(3, "decode_gal_inav error: word %d type %d", k, type[k]);
            return 0;
        }
    }
    if (time_field != kTimeFieldTowWn) {
        dbgprint(3, "decode_gal_inav error: time field %d", time_field);
        return 0;
    }
    if (iod[1] != iod[0] || iod[2] != iod[0] || iod[3] != iod[0]) {
        dbgprint(3, "decode_gal_inav error: iod=%d %d %d %d", iod[0], iod[1], iod[2], iod[3]);
        return 0;
    }
    eph->sat = (int16)satindex(SYS_GAL, svid);
    if (!eph->sat) {
        dbgprint(2, "decode_gal_inav error: svid=%d", svid);
        return 0;
    }
    eph->A = sqrt_a * sqrt_a;
    eph->iode = eph->iodc = iod[0];
    // Health is packed into bits 8-7 (E5b HS), bit 6 (E5b DVS), bits 2-1 (E1-B HS) and bit 0 (E1-B
    // DVS). For example, e5b_hs = 1 alone gives 128, and e1b_hs = 2 alone gives 4.
    eph->svh = (int16)((e5b_hs << 7) | (e5b_dvs << 6) | (e1b_hs << 1) | e1b_dvs);
    eph->ttr = galweektoetime(week, tow);

    // toe takes the week lying within half a week of the transmission time. If toes is near the
    // start of a week but the word was sent near the end of the previous one, dt falls below minus
    // kHalfWeek and toe and toc move to the next week.
    double dt = etimediff(galweektoetime(week, eph->toes), eph->ttr);
    if (dt > rcvnav::kHalfWeek)
        week--;
    else if (dt < -rcvnav::kHalfWeek)
        week++;
    eph->toe = galweektoetime(week, eph->toes);
    eph->toc = galweektoetime(week, toc);
    // Stored on the GPS week count, as the almanac slots are.
    eph->week = week + kGpsWeekOffset;
    eph->code = 1; /* data source: I/NAV E1-B */
    return 1;
}

// buff is written to: after decoding, the first byte of words 7 to 10 is zeroed, which clears each
// 6-bit word type. A repeat call on the same buffer therefore fails the type check until new words
// arrive.
int decode_gal_inav_alm(uint8 *buff, almanac_t *alm)
{
    if (!buff || !alm) return 0;
    if (rdbitsu(buff, 6, 2) != kTimeFieldTowWn) {
        dbgprint(3, "decode_gal_inav_alm error: time field");
        return 0;
    }
    // The full Galileo week of word 0 widens each slot's two-bit WNa.
    int wn = (int)rdbitsu(buff, 96, 12);
    for (int k = 7; k <= 10; k++) {
        if ((int)rdbitsu(buff, kWordBits * k, 6) != k) {
            dbgprint(3, "decode_gal_inav_alm error: word type at %d", k);
            return 0;
        }
    }
    int decoded = 0;
    int prev = 0; /* satellite index of the previous decoded satellite */
    // Decoded slots must hold consecutive satellite indices. An empty slot resets prev, so the
    // slot after it is not checked against the one before.
    for (int j = 0; j < 3; j++) {
        int svid = (int)rdbitsu(buff, kAlm[j].svid, 6);
        if (svid < 1 || svid > kGalMaxSvid) {
            prev = 0;
            continue;
        }
        int sat = satindex(SYS_GAL, svid);
        if (prev && sat != prev + 1) {
            dbgprint(3, "decode_gal_inav_alm error: svid order %d", svid);
            return 0;
        }
        almanac_slot(buff, kAlm[j], sat, svid, wn, alm);
        prev = sat;
        decoded++;
    }
    /* The word types 7 to 10 are spent. */
    for (int k = 7; k <= 10; k++) buff[k * kWordBits / 8] = 0;
    // Returns 104 if any slot was decoded, the same value decode_subfrm5_gps and
    // decode_subfrm45_qzs return for their almanac reference pages; otherwise returns 0.
    return decoded ? 104 : 0;
}

// Subframe 1 starts at bit 0 and subframe 2 at bit 264. Everything is read before checking, so eph
// is partly written on a 0 return.
int decode_irnss_nav(const uint8 *buff, keplereph_t *eph)
{
    if (!buff || !eph) return 0;
    const int s2 = kIrnStride;
    // TOWC follows the 8-bit TLM; the same field sits at bit 272 in subframe 2.
    uint32 towc1 = rdbitsu(buff, 8, 17);
    int alert1 = (int)rdbitsu(buff, 25, 1);
    int autonav1 = (int)rdbitsu(buff, 26, 1);
    int id1 = (int)rdbitsu(buff, 27, 2);
    int wn = (int)rdbitsu(buff, 30, 10);
    eph->f0 = rdbitss(buff, 40, 22) * p2(-31);
    eph->f1 = rdbitss(buff, 62, 16) * p2(-43);
    eph->f2 = rdbitss(buff, 78, 8) * p2(-55);
    eph->sva = (int32)rdbitsu(buff, 86, 4);
    double toc = rdbitsu(buff, 90, 16) * 16.0;
    eph->tgd[0] = rdbitss(buff, 106, 8) * p2(-31);
    eph->deln = sc(rdbitss(buff, 114, 22), -41);
    eph->iode = eph->iodc = (int32)rdbitsu(buff, 136, 8);
    int l5flag = (int)rdbitsu(buff, 154, 1);
    eph->cuc = rdbitss(buff, 156, 15) * p2(-28);
    eph->cus = rdbitss(buff, 171, 15) * p2(-28);
    eph->cic = rdbitss(buff, 186, 15) * p2(-28);
    eph->cis = rdbitss(buff, 201, 15) * p2(-28);
    eph->crc = rdbitss(buff, 216, 15) * p2(-4);
    eph->crs = rdbitss(buff, 231, 15) * p2(-4);
    eph->idot = sc(rdbitss(buff, 246, 14), -43);

    uint32 towc2 = rdbitsu(buff, s2 + 8, 17);
    int alert2 = (int)rdbitsu(buff, s2 + 25, 1);
    int autonav2 = (int)rdbitsu(buff, s2 + 26, 1);
    int id2 = (int)rdbitsu(buff, s2 + 27, 2);
    eph->M0 = sc(rdbitss(buff, s2 + 30, 32), -31);
    eph->toes = rdbitsu(buff, s2 + 62, 16) * 16.0;
    eph->e = rdbitsu(buff, s2 + 78, 32) * p2(-33);
    double sqrt_a = rdbitsu(buff, s2 + 110, 32) * p2(-19);
    eph->OMG0 = sc(rdbitss(buff, s2 + 142, 32), -31);
    eph->omg = sc(rdbitss(buff, s2 + 174, 32), -31);
    eph->OMGd = sc(rdbitss(buff, s2 + 206, 22), -41);
    eph->i0 = sc(rdbitss(buff, s2 + 228, 32), -31);

    // The subframe ID must be 0 in the first subframe and 1 in the second.
    if (id1 != 0 || id2 != 1) {
        dbgprint(3, "decode_irnss_nav error: subframe id %d %d", id1, id2);
        return 0;
    }
    // The two subframes must be consecutive: subframe 2's TOWC must be exactly one more than
    // subframe 1's.
    if (towc2 != towc1 + 1) {
        dbgprint(3, "decode_irnss_nav error: towc=%u %u", towc1, towc2);
        return 0;
    }
    if (alert1 != alert2 || autonav1 != autonav2) {
        dbgprint(3, "decode_irnss_nav error: flags differ");
        return 0;
    }
    eph->A = sqrt_a * sqrt_a;
    // Health holds the alert flag in bit 2 and the L5 flag in bit 0; alert = 1 and l5flag = 1 give
    // 5.
    eph->svh = (int16)((alert1 << 2) | l5flag);
    int week = adjgpsweek(wn);
    // TOWC counts 12-second steps, so towc2 = 100 gives a transmission time of 1200 s into the
    // week, before the week check below adjusts the week.
    eph->ttr = gpsweektoetime(week, towc2 * 12.0);
    double dt = etimediff(gpsweektoetime(week, eph->toes), eph->ttr);
    if (dt > rcvnav::kHalfWeek)
        week--;
    else if (dt < -rcvnav::kHalfWeek)
        week++;
    eph->toe = gpsweektoetime(week, eph->toes);
    eph->toc = gpsweektoetime(week, toc);
    // Kept on the GPS week count, with no offset added as for Galileo.
    eph->week = week;
    return 1;
}
