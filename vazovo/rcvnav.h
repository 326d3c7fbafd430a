/*
 * Broadcast navigation messages (rcvnav*.cpp): GPS and QZSS LNAV subframes (IS-GPS-200,
 * IS-QZSS-PNT), GLONASS strings (GLONASS ICD, FDMA), BeiDou D1/D2 subframes
 * and pages (BeiDou B1I ICD), Galileo I/NAV words (Galileo OS SIS ICD) and
 * NavIC subframes (NavIC SPS ICD) into the navigation records.
 *
 * The decoders are plain functions over the caller's buffers and records.
 * Bit positions count from bit 0, the most significant bit of byte 0.
 * Results: 1..5 a subframe, 9 ionosphere/UTC parameters, 100 and above a
 * page kind (100 health or configuration, 101 ionosphere grid, 102 D2
 * integrity complete, 104 almanac reference), 0 nothing decoded.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVNAV_H
#define VAZOVO_RCVNAV_H

/* ---- split-field readers (fields cut by parity bits) ------------------- */

/* (high len1 bits at pos1) << len2 + (low len2 bits at pos2). */
uint32 readbits_split(const uint8 *buff, int pos1, int len1, int pos2, int len2);
/* The same as a two's-complement value whose sign is the bit at pos1. */
int32 readbits_split_s(const uint8 *buff, int pos1, int len1, int pos2, int len2);
/* Three pieces: (p1 << (len2 + len3)) + (p2 << len3) + p3. */
uint32 readbits_split3(const uint8 *buff, int pos1, int len1, int pos2, int len2, int pos3,
                       int len3);
int32 readbits_split3_s(const uint8 *buff, int pos1, int len1, int pos2, int len2, int pos3,
                        int len3);
/* low + (high << shift), unsigned and signed. */
uint32 mergebits(uint32 high, uint32 low, int shift);
int32 mergebits_s(int32 high, uint32 low, int shift);
/* Sign-magnitude field: sign bit at pos, magnitude in the len - 1 bits after it. */
double readbits_signmag(const uint8 *buff, int pos, int len);

/* ---- GPS and QZSS LNAV ------------------------------------------------- */

/* One 30-byte subframe (ten words of 24 data bits, parity removed). eph is
 * needed for subframes 1 to 3 (the same record for the three, in order);
 * alm (indexed by satellite index - 1), ion (8), utc (8) and leaps may be
 * null. Results: 1, 2 a subframe decoded; 3 subframe 3 decoded with IODEs
 * consistent and the times complete; 4 or 5 a subframe 4 or 5 of another
 * data ID (nothing written); 9 ionosphere/UTC page; 100 GPS configuration
 * page; 104 almanac reference page; 0 anything else (almanac pages
 * included, although they are written). */
int decodefrm(const uint8 *buff, keplereph_t *eph, almanac_t *alm, double *ion, double *utc,
              int *leaps);
int decode_subfrm1(const uint8 *buff, keplereph_t *eph);
int decode_subfrm2(const uint8 *buff, keplereph_t *eph);
int decode_subfrm3(const uint8 *buff, keplereph_t *eph);
int decode_subfrm4(const uint8 *buff, almanac_t *alm, double *ion, double *utc, int *leaps);
int decode_subfrm5(const uint8 *buff, almanac_t *alm, double *ion, double *utc);
int decode_subfrm4_gps(const uint8 *buff, almanac_t *alm, double *ion, double *utc, int *leaps);
int decode_subfrm5_gps(const uint8 *buff, almanac_t *alm);
int decode_subfrm45_qzs(const uint8 *buff, almanac_t *alm, double *ion, double *utc);
/* One GPS or QZSS almanac page into alm[sat - 1]; always 0. */
int decode_almanac(const uint8 *buff, int sat, almanac_t *alm);

/* ---- GLONASS strings --------------------------------------------------- */

/* 1 when an 85-bit string (11 bytes, idle bit first) passes the check code
 * KX: no error, or a single error in a check bit. Nothing is corrected. */
int glostr_check(const uint8 *buff);
/* Strings 1 to 4 at a stride of 10 bytes. geph's time of frame must hold the
 * receiver's current time (GPS time) before the call. 1 decoded, 0 a string
 * number out of place or a slot without a satellite index. */
int decode_glostr(const uint8 *buff, gloeph_t *geph);
/* String 5: always 0 (the fields are written whatever the string number). */
int decode_glo_str5(const uint8 *buff, glotimeparams_t *tp);
/* String 14: 1 when its number is 14, else 0 (fields written all the same). */
int decode_glo_str14(const uint8 *buff, glotimeparams_t *tp);
/* An almanac string pair (two strings at a stride of 10 bytes): 1 for a
 * valid pair (even number, then the next one), else 0. */
int decode_glo_almanac(const uint8 *buff, gloalm_t *alm);

/* ---- BeiDou D1/D2 ephemeris -------------------------------------------- */

/* Subframes of 300 bits with the parity bits in place, 38 bytes apart. D1:
 * subframes 1 to 3; D2: pages 1 to 10 of subframe 1. ion (8) may be null.
 * 1 when the ephemeris is complete, else 0. toe, toc and the transmission
 * time are GPS time; the week stays the BeiDou week. */
int decode_bds_d1(const uint8 *buff, keplereph_t *eph, double *ion);
int decode_bds_d2(const uint8 *buff, keplereph_t *eph, double *ion);

/* ---- Galileo I/NAV and NavIC ------------------------------------------- */

/* I/NAV words of 128 bits stored at word type x 16 bytes. Ephemeris from
 * types 0 to 5 (sets the satellite index): 1 or 0. */
int decode_gal_inav(const uint8 *buff, keplereph_t *eph);
/* Almanac from types 0 and 7 to 10 into alm (indexed by satellite index -
 * 1): 104 when a satellite was decoded, else 0. A set in order has the first
 * byte of its words 7 to 10 cleared so that it is not decoded twice. */
int decode_gal_inav_alm(uint8 *buff, almanac_t *alm);
/* NavIC subframes 1 and 2, 33 bytes apart: 1 or 0. */
int decode_irnss_nav(const uint8 *buff, keplereph_t *eph);

/* ---- BeiDou almanac, health, UTC, ionosphere grid and integrity -------- */

/* One almanac page into alm[sat - 1]; *amepid gets its AmEpID. 0. */
int decode_almanac_bds(const uint8 *buff, int sat, almanac_t *alm, uint8 *amepid);
/* D1 subframe 4: 0. */
int decode_bds_d1_subfrm4(const uint8 *buff, almanac_t *alm);
/* D1 subframe 5 of broadcasting PRN prn; amepid the 63 AmEpID flags. 0, 9,
 * 100 or 104. */
int decode_bds_d1_subfrm5(const uint8 *buff, almanac_t *alm, double *utc, uint8 *amepid, int prn);
/* D2 subframe 5: as D1 subframe 5, plus the ionosphere grid pages (101) when
 * gridon is non-zero and grid is given. */
int decode_bds_d2_subfrm5(const uint8 *buff, almanac_t *alm, double *utc, bdsiongrid_t *grid,
                          int gridon, uint8 *amepid, int prn);
/* D2 integrity pages a (1..6) of subframes 2 and 3 from GEO prn: 102 when the
 * store is complete, else 0. */
int decode_bds_d2_subfrm2(int prn, int a, const uint8 *buff, bdsintegrity_t *store);
int decode_bds_d2_subfrm3(int prn, int a, const uint8 *buff, bdsintegrity_t *store);
/* 3 when the AmEpID flag of prn is 3 (extended almanac broadcast), else 0. */
int bds_extalm_enabled(const uint8 *amepid, int prn);
/* Grid index (20 x column + row) of grid point number n (1..320). */
int bds_igpindex(int n);
/* Vote on one RURAI/dt of PRN prn: 1 taken, 0 rejected. */
int decode_bds_d2_subfrm(int prn, int repeat, int rurai, double dt, bdsintegrity_t *store);
/* Vote on one UDREI of PRN prn: always 1. */
int bds_udre_vote(int prn, int repeat, int udrei, bdsintegrity_t *store);
/* BDID list keeping: page 1 stores the incoming list, pages 2 to 6 must match
 * it. 1 stored or equal, 0 changed (the stored list is cleared). */
int bds_bdid_keep(int a, uint8 *list, const uint8 *incoming);
/* 1 when none of 63 bytes is 0. */
int bds_allset63(const uint8 *bytes);

#endif /* VAZOVO_RCVNAV_H */
