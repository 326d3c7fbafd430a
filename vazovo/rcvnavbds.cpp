/*
 * BeiDou D1 and D2 ephemeris (BeiDou ICD B1I, version 3.0, section 5.2 and
 * 5.3): D1 subframes 1 to 3 of the MEO and IGSO satellites and pages 1 to 10
 * of D2 subframe 1 of the GEO satellites into a Keplerian ephemeris and the
 * eight ionosphere coefficients.
 *
 * Subframes are kept as broadcast, 300 bits with the parity bits in place
 * (word 1: 26 data and 4 parity bits, words 2 to 10: 22 data and 8 parity
 * bits), 38 bytes (304 bits) apart; fields wider than the data of one word
 * are read in pieces. Parity is the caller's business.
 */
#include "vazovo/rcvnav_internal.h"

using rcvnav::p2;
using rcvnav::sc;

namespace
{

// Subframe or page k starts at bit 304 x k, so a field of a later subframe sits at its subframe-1
// position plus a multiple of 304: the frame number of subframe 2 is read at 304 + 15 = 319.
const int kStride = 304;        /* bits between stored subframes or pages */
const double kTgdScale = 1e-10; /* TGD in 0.1 ns */
const int kD2Pages = 10;

// SOW is 20 bits cut by the parity of word 1. The high 8 bits end word 1 (start + 18 to 25) and
// the low 12 open word 2 at start + 30, so a high part h and a low part l give h x 4096 + l
// seconds.
uint32 sow_at(const uint8 *buff, int start)
{
    return readbits_split(buff, start + 18, 8, start + 30, 12);
}

/* toe, toc and the transmission time from the BeiDou week and the SOW of
 * the first subframe, as GPS time. toe lies within half a week of the
 * transmission time. */
void bds_times(keplereph_t *eph, double sow1, double toc)
{
    // ttr uses the week as broadcast, before the rollover step below changes it. That step moves
    // the week so that toe lies within half a week of sow1: sow1 = 604000 and toes = 200 give 200
    // < 604000 - 302400, so the week goes up by one. toc also uses the adjusted week, and
    // eph->week keeps it.
    eph->ttr = etimebds2gps(bdsweektoetime(eph->week, sow1));
    if (eph->toes > sow1 + rcvnav::kHalfWeek)
        eph->week--;
    else if (eph->toes < sow1 - rcvnav::kHalfWeek)
        eph->week++;
    eph->toe = etimebds2gps(bdsweektoetime(eph->week, eph->toes));
    eph->toc = etimebds2gps(bdsweektoetime(eph->week, toc));
}

} // namespace

int decode_bds_d1(const uint8 *buff, keplereph_t *eph, double *ion)
{
    // Null buffers or records give 0 before anything is written.
    if (!buff || !eph) return 0;

    /* subframe 1 */
    int frn1 = (int)rdbitsu(buff, 15, 3);
    uint32 sow1 = sow_at(buff, 0);
    eph->svh = (int16)rdbitsu(buff, 42, 1);
    eph->iodc = (int32)rdbitsu(buff, 43, 5);
    eph->sva = (int32)rdbitsu(buff, 48, 4);
    eph->week = (int32)rdbitsu(buff, 60, 13);
    // toc is 17 bits, 9 ending word 3 and 8 opening word 4, in units of 8 s.
    double toc = readbits_split(buff, 73, 9, 90, 8) * 8.0;
    eph->tgd[0] = rdbitss(buff, 98, 10) * kTgdScale;
    eph->tgd[1] = readbits_split_s(buff, 108, 4, 120, 6) * kTgdScale;
    // The eight coefficients are four alpha terms (2^-30 to 2^-24) and then four beta terms (2^11
    // to 2^16). ion[4] and ion[7] straddle a parity block and are read in two pieces.
    if (ion) {
        ion[0] = rdbitss(buff, 126, 8) * p2(-30);
        ion[1] = rdbitss(buff, 134, 8) * p2(-27);
        ion[2] = rdbitss(buff, 150, 8) * p2(-24);
        ion[3] = rdbitss(buff, 158, 8) * p2(-24);
        ion[4] = readbits_split_s(buff, 166, 6, 180, 2) * p2(11);
        ion[5] = rdbitss(buff, 182, 8) * p2(14);
        ion[6] = rdbitss(buff, 190, 8) * p2(16);
        ion[7] = readbits_split_s(buff, 198, 4, 210, 4) * p2(16);
    }
    eph->f2 = rdbitss(buff, 214, 11) * p2(-66);
    eph->f0 = readbits_split_s(buff, 225, 7, 240, 17) * p2(-33);
    eph->f1 = readbits_split_s(buff, 257, 5, 270, 17) * p2(-50);
    eph->iode = (int32)rdbitsu(buff, 287, 5);

    /* subframe 2 */
    int frn2 = (int)rdbitsu(buff, 319, 3);
    uint32 sow2 = sow_at(buff, kStride);
    eph->deln = sc(readbits_split_s(buff, 346, 10, 364, 6), -43);
    eph->cuc = readbits_split_s(buff, 370, 16, 394, 2) * p2(-31);
    eph->M0 = sc(readbits_split_s(buff, 396, 20, 424, 12), -31);
    eph->e = readbits_split(buff, 436, 10, 454, 22) * p2(-33);
    eph->cus = rdbitss(buff, 484, 18) * p2(-31);
    eph->crc = readbits_split_s(buff, 502, 4, 514, 14) * p2(-6);
    eph->crs = readbits_split_s(buff, 528, 8, 544, 10) * p2(-6);
    double sqrt_a = readbits_split(buff, 554, 12, 574, 20) * p2(-19);
    uint32 toe_msb = rdbitsu(buff, 594, 2);

    /* subframe 3 */
    int frn3 = (int)rdbitsu(buff, 623, 3);
    uint32 sow3 = sow_at(buff, 2 * kStride);
    uint32 toe_lsb = readbits_split(buff, 650, 10, 668, 5);
    eph->i0 = sc(readbits_split_s(buff, 673, 17, 698, 15), -31);
    eph->cic = readbits_split_s(buff, 713, 7, 728, 11) * p2(-31);
    eph->OMGd = sc(readbits_split_s(buff, 739, 11, 758, 13), -43);
    eph->cis = readbits_split_s(buff, 771, 9, 788, 9) * p2(-31);
    eph->idot = sc(readbits_split_s(buff, 797, 13, 818, 1), -43);
    eph->OMG0 = sc(readbits_split_s(buff, 819, 21, 848, 11), -31);
    eph->omg = sc(readbits_split_s(buff, 859, 11, 878, 21), -31);

    // Frame numbers and SOW are checked only after every field has been read, so a rejected set
    // still leaves the fields written above in eph. A, toes and the times are set only on success.
    if (frn1 != 1 || frn2 != 2 || frn3 != 3) {
        dbgprint(3, "decode_bds_d1 error: frn=%d %d %d", frn1, frn2, frn3);
        return 0;
    }
    // Subframes follow each other every 6 s, so sow1 = 1000 needs 1006 and 1012.
    if (sow2 != sow1 + 6 || sow3 != sow2 + 6) {
        dbgprint(3, "decode_bds_d1 error: sow=%u %u %u", sow1, sow2, sow3);
        return 0;
    }
    eph->A = sqrt_a * sqrt_a;
    // toe is 17 bits: the 2 high bits from subframe 2 and the 15 low bits from subframe 3, joined
    // as lsb + msb x 32768 and scaled by 8 s.
    eph->toes = mergebits(toe_msb, toe_lsb, 15) * 8.0;
    bds_times(eph, sow1, toc);
    return 1;
}

int decode_bds_d2(const uint8 *buff, keplereph_t *eph, double *ion)
{
    if (!buff || !eph) return 0;
    // The SOW and the 4-bit page number (bit 42, right after the SOW) of each page are gathered
    // first for the checks at the end.
    uint32 sow[kD2Pages];
    int pnum[kD2Pages];
    for (int k = 0; k < kD2Pages; k++) {
        sow[k] = sow_at(buff, kStride * k);
        pnum[k] = (int)rdbitsu(buff, kStride * k + 42, 4);
    }

    /* page 1 */
    eph->svh = (int16)rdbitsu(buff, 46, 1);
    eph->iodc = (int32)rdbitsu(buff, 47, 5);
    eph->sva = (int32)rdbitsu(buff, 60, 4);
    eph->week = (int32)rdbitsu(buff, 64, 13);
    double toc = readbits_split(buff, 77, 5, 90, 12) * 8.0;
    eph->tgd[0] = rdbitss(buff, 102, 10) * kTgdScale;
    eph->tgd[1] = rdbitss(buff, 120, 10) * kTgdScale;

    /* page 2 */
    if (ion) {
        ion[0] = readbits_split_s(buff, 350, 6, 364, 2) * p2(-30);
        ion[1] = rdbitss(buff, 366, 8) * p2(-27);
        ion[2] = rdbitss(buff, 374, 8) * p2(-24);
        ion[3] = readbits_split_s(buff, 382, 4, 394, 4) * p2(-24);
        ion[4] = rdbitss(buff, 398, 8) * p2(11);
        ion[5] = rdbitss(buff, 406, 8) * p2(14);
        ion[6] = readbits_split_s(buff, 414, 2, 424, 6) * p2(16);
        ion[7] = rdbitss(buff, 430, 8) * p2(16);
    }

    /* pages 3 to 10: fields cut across pages are joined after the checks */
    eph->f0 = readbits_split_s(buff, 708, 12, 728, 12) * p2(-33);
    // Fields spanning two pages are kept as a signed high part and an unsigned low part. f1 has
    // its 4 high bits at the end of page 3 and its 18 low bits at 958 = 3 x 304 + 46, early in
    // page 4.
    int32 f1_msb = rdbitss(buff, 740, 4);
    uint32 f1_lsb = readbits_split(buff, 958, 6, 972, 12);
    eph->f2 = readbits_split_s(buff, 984, 10, 1002, 1) * p2(-66);
    eph->iode = (int32)rdbitsu(buff, 1003, 5);
    eph->deln = sc(rdbitss(buff, 1008, 16), -43);
    int32 cuc_msb = rdbitss(buff, 1032, 14);
    uint32 cuc_lsb = rdbitsu(buff, 1262, 4);
    eph->M0 = sc(readbits_split3_s(buff, 1266, 2, 1276, 22, 1306, 8), -31);
    eph->cus = readbits_split_s(buff, 1314, 14, 1336, 4) * p2(-31);
    uint32 e_msb = rdbitsu(buff, 1340, 10);
    uint32 e_lsb = readbits_split(buff, 1566, 6, 1580, 16);
    double sqrt_a = readbits_split3(buff, 1596, 6, 1610, 22, 1640, 4) * p2(-19);
    int32 cic_msb = rdbitss(buff, 1644, 10);
    uint32 cic_lsb = readbits_split(buff, 1870, 6, 1884, 2);
    eph->cis = rdbitss(buff, 1886, 18) * p2(-31);
    eph->toes = readbits_split(buff, 1904, 2, 1914, 15) * 8.0;
    int32 i0_msb = readbits_split_s(buff, 1929, 7, 1944, 14);
    uint32 i0_lsb = readbits_split(buff, 2174, 6, 2188, 5);
    eph->crc = readbits_split_s(buff, 2193, 17, 2218, 1) * p2(-6);
    eph->crs = rdbitss(buff, 2219, 18) * p2(-6);
    int32 omgd_msb = readbits_split_s(buff, 2237, 3, 2248, 16);
    uint32 omgd_lsb = rdbitsu(buff, 2478, 5);
    eph->OMG0 = sc(readbits_split3_s(buff, 2483, 1, 2492, 22, 2522, 9), -31);
    int32 omg_msb = readbits_split_s(buff, 2531, 13, 2552, 14);
    uint32 omg_lsb = rdbitsu(buff, 2782, 5);
    eph->idot = sc(readbits_split_s(buff, 2787, 1, 2796, 13), -43);

    // Page k (counting from 0) must carry number k + 1, and each SOW must be 3 s after the
    // previous one, e.g. 3000, 3003, ..., 3027.
    for (int k = 0; k < kD2Pages; k++) {
        if (pnum[k] != k + 1) {
            dbgprint(3, "decode_bds_d2 error: page %d holds %d", k + 1, pnum[k]);
            return 0;
        }
        if (k > 0 && sow[k] != sow[k - 1] + 3) {
            dbgprint(3, "decode_bds_d2 error: sow=%u %u", sow[k - 1], sow[k]);
            return 0;
        }
    }
    // These are joined only after the checks. On a rejected set, f1, cuc, e, cic, i0, OMGd, omg, A
    // and the times keep their previous values while the single-page fields above are already
    // overwritten.
    eph->f1 = mergebits_s(f1_msb, f1_lsb, 18) * p2(-50);
    eph->cuc = mergebits_s(cuc_msb, cuc_lsb, 4) * p2(-31);
    eph->e = mergebits(e_msb, e_lsb, 22) * p2(-33);
    eph->cic = mergebits_s(cic_msb, cic_lsb, 8) * p2(-31);
    eph->i0 = sc(mergebits_s(i0_msb, i0_lsb, 11), -31);
    eph->OMGd = sc(mergebits_s(omgd_msb, omgd_lsb, 5), -43);
    eph->omg = sc(mergebits_s(omg_msb, omg_lsb, 5), -31);
    eph->A = sqrt_a * sqrt_a;
    bds_times(eph, sow[0], toc);
    return 1;
}
