/*
 * GPS and QZSS LNAV subframes (IS-GPS-200 section 20.3.3, IS-QZSS-PNT) into
 * the Keplerian ephemeris, the almanac table, the ionosphere and UTC
 * parameters and the leap-second count, and the split-field bit readers that
 * the GLONASS and BeiDou decoders share.
 *
 * A subframe is 30 bytes: ten words of 24 data bits each, parity removed,
 * most significant bit first; word n starts at bit 24 (n - 1). Fields that
 * IS-GPS-200 splits over two words are contiguous in this packing.
 */
#include "vazovo/rcvnav_internal.h"

#include <cmath>

using rcvnav::p2;
using rcvnav::sc;

namespace
{

// All 32 GPS PRNs get configuration bits from the configuration page and a week from the almanac
// reference page.
const int kGpsAlmPrnMax = 32; /* GPS PRNs of the almanac pages */
const int kQzsPrnFirst = 193;
// QZSS PRNs 193 to 202 are the ten satellites whose almanac week or health the QZSS reference page
// sets.
const int kQzsHealthCount = 10; /* QZSS PRNs 193..202 of the health page */

/* Almanac inclination and eccentricity references. */
const double kGpsI0Ref = 0.3 * rcvnav::kPiIcd;  /* 0.94247779607694 rad */
const double kQzsI0Ref = 0.25 * rcvnav::kPiIcd; /* 0.78539816339745 rad */
// Added to the eccentricity of QZSS almanacs for which qzsupperprn does not hold.
const double kQzsEccRef = 0.06;

/* Data ID of the subframe 4 and 5 page layouts. */
const int kDataIdGps = 1;
// The two-bit data ID at bit 48 chooses between the GPS and the QZSS decoders of subframes 4 and
// 5. Any other value is passed over.
const int kDataIdQzs = 3;

const int kPageIonUtc = 56;
const int kPageConfig = 63;
const int kPageAlmRef = 51;

// Either pointer may be null to skip that part. ion[0..3] and ion[4..7] are two groups of four
// 8-bit signed coefficients. utc[0] takes the 32-bit field at bit 144, while the 24-bit field at
// bit 120, which comes first in the page, goes to utc[1].
void ionutc_page(const uint8 *buff, double *ion, double *utc)
{
    if (ion) {
        ion[0] = rdbitss(buff, 56, 8) * p2(-30);
        ion[1] = rdbitss(buff, 64, 8) * p2(-27);
        ion[2] = rdbitss(buff, 72, 8) * p2(-24);
        ion[3] = rdbitss(buff, 80, 8) * p2(-24);
        ion[4] = rdbitss(buff, 88, 8) * p2(11);
        ion[5] = rdbitss(buff, 96, 8) * p2(14);
        ion[6] = rdbitss(buff, 104, 8) * p2(16);
        ion[7] = rdbitss(buff, 112, 8) * p2(16);
    }
    if (utc) {
        utc[1] = rdbitss(buff, 120, 24) * p2(-50);
        utc[0] = rdbitss(buff, 144, 32) * p2(-30);
        utc[2] = rdbitsu(buff, 176, 8) * p2(12);
        utc[3] = rdbitsu(buff, 184, 8);
        utc[4] = rdbitss(buff, 192, 8);
        utc[6] = rdbitsu(buff, 200, 8);
        utc[7] = rdbitsu(buff, 208, 8);
        utc[5] = rdbitss(buff, 216, 8);
    }
}

/* Almanac reference page: the weeks of the slots whose almanac belongs to
 * this reference toa. */
void almanac_weeks(almanac_t *alm, int sat, double toa, int wna)
{
    almanac_t *a = &alm[sat - 1];
    // Slots never decoded (A not above 0) or holding an almanac of another toa get -1, so only
    // almanacs matching this reference carry a week.
    a->week = (a->A > 0.0 && a->toas == toa) ? wna : -1;
}

} // namespace

/* ---- split-field readers ------------------------------------------------ */

uint32 readbits_split(const uint8 *buff, int pos1, int len1, int pos2, int len2)
{
    // Concatenates two pieces; for example, 8 bits 0xAB and 3 bits 101 give (0xAB << 3) + 5 =
    // 0x55D.
    return (rdbitsu(buff, pos1, len1) << len2) + rdbitsu(buff, pos2, len2);
}

int32 readbits_split_s(const uint8 *buff, int pos1, int len1, int pos2, int len2)
{
    // If the sign bit is clear, the plain concatenation is the value. Otherwise the high piece is
    // read signed and the low piece is added below it.
    if (!rdbitsu(buff, pos1, 1)) return (int32)readbits_split(buff, pos1, len1, pos2, len2);
    return mergebits_s(rdbitss(buff, pos1, len1), rdbitsu(buff, pos2, len2), len2);
}

uint32 readbits_split3(const uint8 *buff, int pos1, int len1, int pos2, int len2, int pos3,
                       int len3)
{
    return (rdbitsu(buff, pos1, len1) << (len2 + len3)) + (rdbitsu(buff, pos2, len2) << len3) +
           rdbitsu(buff, pos3, len3);
}

int32 readbits_split3_s(const uint8 *buff, int pos1, int len1, int pos2, int len2, int pos3,
                        int len3)
{
    if (!rdbitsu(buff, pos1, 1))
        return (int32)readbits_split3(buff, pos1, len1, pos2, len2, pos3, len3);
    // The second and third pieces form one unsigned low part of len2 + len3 bits.
    int32 low = (int32)((rdbitsu(buff, pos2, len2) << len3) + rdbitsu(buff, pos3, len3));
    return mergebits_s(rdbitss(buff, pos1, len1), (uint32)low, len2 + len3);
}

uint32 mergebits(uint32 high, uint32 low, int shift)
{
    return low + (high << shift);
}

// Example: high = -1, low = 5 and shift = 3 give -8 + 5 = -3.
int32 mergebits_s(int32 high, uint32 low, int shift)
{
    /* Multiplying keeps a negative high piece well defined. */
    return (int32)((int64)high * ((int64)1 << shift) + (int64)low);
}

double readbits_signmag(const uint8 *buff, int pos, int len)
{
    // Sign and magnitude, not two's complement: the first bit is the sign and the next len - 1
    // bits are the magnitude, so the 5 bits 10011 give -3.
    double mag = (double)rdbitsu(buff, pos + 1, len - 1);
    return rdbitsu(buff, pos, 1) ? -mag : mag;
}

/* ---- subframes 1 to 3 --------------------------------------------------- */

int decode_subfrm1(const uint8 *buff, keplereph_t *eph)
{
    dbgprint(4, "decode_subfrm1:");
    dbgbytes(5, buff, 30);
    // The TOW count of the HOW is in 6-second units. The 10-bit week is widened by adjgpsweek
    // before ttr and toc are formed.
    double tow = rdbitsu(buff, 24, 17) * 6.0;
    int week = (int)rdbitsu(buff, 48, 10);
    eph->code = (int32)rdbitsu(buff, 58, 2);
    eph->sva = (int32)rdbitsu(buff, 60, 4);
    eph->svh = (int16)rdbitsu(buff, 64, 6);
    // IODC is split into 2 high bits here and 8 low bits at bit 168; msb 1 and lsb 35 give 256 +
    // 35 = 291.
    int iodc_msb = (int)rdbitsu(buff, 70, 2);
    eph->flag = (int32)rdbitsu(buff, 72, 1);
    int tgd = rdbitss(buff, 160, 8);
    int iodc_lsb = (int)rdbitsu(buff, 168, 8);
    double toc = rdbitsu(buff, 176, 16) * 16.0;
    eph->f2 = rdbitss(buff, 192, 8) * p2(-55);
    eph->f1 = rdbitss(buff, 200, 16) * p2(-43);
    eph->f0 = rdbitss(buff, 216, 22) * p2(-31);

    /* IS-GPS-200: the TGD bit pattern 10000000 means "not available". */
    eph->tgd[0] = tgd == -128 ? 0.0 : tgd * p2(-31);
    eph->iodc = (iodc_msb << 8) + iodc_lsb;
    eph->week = adjgpsweek(week);
    // ttr and toc use subframe 1's week; decode_subfrm3 may move both to the week of toe.
    eph->ttr = gpsweektoetime(eph->week, tow);
    eph->toc = gpsweektoetime(eph->week, toc);
    return 1;
}

int decode_subfrm2(const uint8 *buff, keplereph_t *eph)
{
    dbgprint(4, "decode_subfrm2:");
    dbgbytes(5, buff, 30);
    // Kept in eph so that decode_subfrm3 can compare it with its own IODE.
    eph->iode = (int32)rdbitsu(buff, 48, 8);
    eph->crs = rdbitss(buff, 56, 16) * p2(-5);
    eph->deln = sc(rdbitss(buff, 72, 16), -43);
    eph->M0 = sc(rdbitss(buff, 88, 32), -31);
    eph->cuc = rdbitss(buff, 120, 16) * p2(-29);
    eph->e = rdbitsu(buff, 136, 32) * p2(-33);
    eph->cus = rdbitss(buff, 168, 16) * p2(-29);
    double sqrt_a = rdbitsu(buff, 184, 32) * p2(-19);
    eph->toes = rdbitsu(buff, 216, 16) * 16.0;
    // A fit interval flag of 0 gives 4.0; a flag of 1 gives 0.0.
    eph->fit = rdbitsu(buff, 232, 1) ? 0.0 : 4.0;
    eph->A = sqrt_a * sqrt_a;
    // Returns the subframe number, as decode_subfrm1 and decode_subfrm3 do.
    return 2;
}

int decode_subfrm3(const uint8 *buff, keplereph_t *eph)
{
    dbgprint(4, "decode_subfrm3:");
    dbgbytes(5, buff, 30);
    eph->cic = rdbitss(buff, 48, 16) * p2(-29);
    eph->OMG0 = sc(rdbitss(buff, 64, 32), -31);
    eph->cis = rdbitss(buff, 96, 16) * p2(-29);
    eph->i0 = sc(rdbitss(buff, 112, 32), -31);
    eph->crc = rdbitss(buff, 144, 16) * p2(-5);
    eph->omg = sc(rdbitss(buff, 160, 32), -31);
    eph->OMGd = sc(rdbitss(buff, 192, 24), -43);
    int iode = (int)rdbitsu(buff, 216, 8);
    eph->idot = sc(rdbitss(buff, 224, 14), -43);

    // Subframe 3 is accepted only if its IODE equals subframe 2's IODE and the low 8 bits of
    // subframe 1's IODC; for example, IODC 291 needs IODE 35. Otherwise the three subframes belong
    // to different issues and 0 is returned.
    if (iode != eph->iode || iode != (eph->iodc & 0xFF)) {
        dbgprint(2, "decode_subfrm3 iode mismatch: %d %d %d", iode, eph->iode, eph->iodc);
        return 0;
    }
    // Recovers the week and seconds of subframe 1's ttr and toc, which were formed on subframe 1's
    // week.
    double tow = etimetogpsweek(eph->ttr, &eph->week);
    double toc = etimetogpsweek(eph->toc, nullptr);

    /* toe belongs to the week nearest the transmission time. */
    if (eph->toes < tow - rcvnav::kHalfWeek) {
        eph->week++;
        tow -= rcvnav::kWeek;
    } else if (eph->toes > tow + rcvnav::kHalfWeek) {
        eph->week--;
        tow += rcvnav::kWeek;
    }
    eph->toe = gpsweektoetime(eph->week, eph->toes);
    eph->toc = gpsweektoetime(eph->week, toc);
    eph->ttr = gpsweektoetime(eph->week, tow);
    return 3;
}

/* ---- almanac pages ------------------------------------------------------ */

int decode_almanac(const uint8 *buff, int sat, almanac_t *alm)
{
    // Only a sat in 1 to MAXSAT is written, into alm[sat - 1]; the system and PRN come from
    // satindexsys.
    if (!alm || !buff || sat <= 0 || sat > MAXSAT) return 0;
    almanac_t *a = &alm[sat - 1];
    int prn = 0;
    int sys = satindexsys(sat, &prn);

    a->sat = (int16)sat;
    a->sys = (uint8)sys;
    a->prn = (uint8)prn;
    a->e = rdbitsu(buff, 56, 16) * p2(-21);
    a->toas = rdbitsu(buff, 72, 8) * p2(12);
    double di = sc(rdbitss(buff, 80, 16), -19);
    a->OMGd = sc(rdbitss(buff, 96, 16), -38);
    a->svh = (int16)rdbitsu(buff, 112, 8);
    double sqrt_a = rdbitsu(buff, 120, 24) * p2(-11);
    a->OMG0 = sc(rdbitss(buff, 144, 24), -23);
    a->omg = sc(rdbitss(buff, 168, 24), -23);
    a->M0 = sc(rdbitss(buff, 192, 24), -23);
    // af0 is split around af1: its 8 high bits are at 216, the 11-bit af1 sits at 224, and af0's 3
    // low bits are at 235.
    a->f0 = readbits_split_s(buff, 216, 8, 235, 3) * p2(-20);
    a->f1 = rdbitss(buff, 224, 11) * p2(-38);
    a->A = sqrt_a * sqrt_a;

    // The inclination field is an offset. GPS adds 0.3 semicircle; QZSS satellites for which
    // qzsupperprn holds use the field unchanged; other QZSS satellites add 0.25 semicircle and
    // also add 0.06 to the eccentricity.
    if (sys != SYS_QZS) {
        a->i0 = di + kGpsI0Ref;
    } else if (qzsupperprn(prn)) {
        a->i0 = di; /* QZO references of IS-QZSS for PRN 199..201 */
    } else {
        a->i0 = di + kQzsI0Ref;
        a->e += kQzsEccRef;
    }
    return 0;
}

/* ---- subframes 4 and 5 -------------------------------------------------- */

int decode_subfrm4_gps(const uint8 *buff, almanac_t *alm, double *ion, double *utc, int *leaps)
{
    int svid = (int)rdbitsu(buff, 50, 6);
    // Pages with SV ID 25 to 32 carry the almanac of that PRN.
    if (svid >= 25 && svid <= 32) {
        decode_almanac(buff, satindex(SYS_GPS, svid), alm);
        return 0;
    }
    if (svid == kPageConfig) {
        if (alm) {
            // Four configuration bits per PRN, starting at bit 56; PRN 32 reads bits 180 to 183.
            for (int prn = 1; prn <= kGpsAlmPrnMax; prn++) {
                alm[satindex(SYS_GPS, prn) - 1].svconf =
                    (int32)rdbitsu(buff, 56 + 4 * (prn - 1), 4);
            }
        }
        // Returns 100 for the configuration page, whether or not alm was given.
        return 100;
    }
    if (svid == kPageIonUtc) {
        ionutc_page(buff, ion, utc);
        // leaps and utc[4] read the same 8-bit signed field at bit 192.
        if (leaps) *leaps = rdbitss(buff, 192, 8);
        // A zero leap-second field makes the page count as not decoded, although ion, utc and
        // leaps were already written.
        if (utc && std::fabs(utc[4]) < 1e-6) {
            dbgprint(3, "decode_subfrm4 zero leap seconds");
            return 0;
        }
        return 9;
    }
    return 0;
}

int decode_subfrm5_gps(const uint8 *buff, almanac_t *alm)
{
    int svid = (int)rdbitsu(buff, 50, 6);
    // Subframe 5 pages with SV ID 1 to 24 carry the almanac of that PRN.
    if (svid >= 1 && svid <= 24) {
        decode_almanac(buff, satindex(SYS_GPS, svid), alm);
        return 0;
    }
    // The reference page sets each GPS slot's week from one toa and WNa; without alm the function
    // returns 0.
    if (svid == kPageAlmRef && alm) {
        double toa = rdbitsu(buff, 56, 8) * p2(12);
        int wna = (int)rdbitsu(buff, 64, 8);
        for (int prn = 1; prn <= kGpsAlmPrnMax; prn++) {
            almanac_weeks(alm, satindex(SYS_GPS, prn), toa, wna);
        }
        return 104;
    }
    return 0;
}

int decode_subfrm45_qzs(const uint8 *buff, almanac_t *alm, double *ion, double *utc)
{
    int subframe = (int)rdbitsu(buff, 43, 3);
    int svid = (int)rdbitsu(buff, 50, 6);
    // TrackQzssTpt receives the subframe, the 17-bit TOW count and the SV ID of every QZSS page,
    // before any decoding.
    TrackQzssTpt((uint8)subframe, rdbitsu(buff, 24, 17), (uint8)svid);

    if (svid >= 1 && svid <= 9) {
        // SV IDs 1 to 9 map to PRNs 193 to 201.
        decode_almanac(buff, satindex(SYS_QZS, kQzsPrnFirst - 1 + svid), alm);
        return 0;
    }
    if (svid == kPageAlmRef) {
        if (!alm) return 0;
        double toa = rdbitsu(buff, 56, 8) * p2(12);
        int wna = (int)rdbitsu(buff, 64, 8);
        for (int k = 0; k < kQzsHealthCount; k++) {
            int sat = satindex(SYS_QZS, kQzsPrnFirst + k);
            almanac_t *a = &alm[sat - 1];
            // A slot that holds this satellite's almanac with the same toa gets the week. Any
            // other slot takes its 6-bit health from the page at bit 72 + 6 k, for example bits
            // 126 to 131 for PRN 202.
            if (a->sat == sat && a->toas == toa) {
                a->week = wna;
            } else {
                a->svh = (int16)rdbitsu(buff, 72 + 6 * k, 6);
            }
        }
        return 104;
    }
    if (svid == kPageIonUtc) {
        ionutc_page(buff, ion, utc);
        return 9;
    }
    return 0;
}

int decode_subfrm4(const uint8 *buff, almanac_t *alm, double *ion, double *utc, int *leaps)
{
    // An unknown data ID returns 4, just as decode_subfrm5 returns 5, with nothing decoded.
    int dataid = (int)rdbitsu(buff, 48, 2);
    if (dataid == kDataIdGps) return decode_subfrm4_gps(buff, alm, ion, utc, leaps);
    if (dataid == kDataIdQzs) return decode_subfrm45_qzs(buff, alm, ion, utc);
    return 4;
}

int decode_subfrm5(const uint8 *buff, almanac_t *alm, double *ion, double *utc)
{
    int dataid = (int)rdbitsu(buff, 48, 2);
    if (dataid == kDataIdGps) return decode_subfrm5_gps(buff, alm);
    if (dataid == kDataIdQzs) return decode_subfrm45_qzs(buff, alm, ion, utc);
    return 5;
}

int decodefrm(const uint8 *buff, keplereph_t *eph, almanac_t *alm, double *ion, double *utc,
              int *leaps)
{
    if (!buff) return 0;
    // The subframe ID in bits 43 to 45 selects the decoder. Subframes 1 to 3 need eph, while
    // subframes 4 and 5 accept null alm, ion, utc or leaps, each of which is checked before use
    // further down.
    int id = (int)rdbitsu(buff, 43, 3);
    dbgprint(4, "decodefrm: id=%d", id);
    switch (id) {
    case 1: return eph ? decode_subfrm1(buff, eph) : 0;
    case 2: return eph ? decode_subfrm2(buff, eph) : 0;
    case 3: return eph ? decode_subfrm3(buff, eph) : 0;
    case 4: return decode_subfrm4(buff, alm, ion, utc, leaps);
    case 5: return decode_subfrm5(buff, alm, ion, utc);
    default: return 0;
    }
}
