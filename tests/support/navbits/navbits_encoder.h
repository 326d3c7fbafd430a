/*
 * Test-side encoder of broadcast navigation messages, written from the public
 * documents: IS-GPS-200 (LNAV subframes, word parity), IS-QZSS-PNT, the
 * GLONASS ICD (strings and their check code KX), the BeiDou B1I ICD (D1/D2
 * subframes and pages with BCH(15,11) parity), the Galileo OS SIS ICD (I/NAV
 * words and nominal pages with CRC-24Q) and the NavIC SPS ICD (subframes with
 * CRC-24Q). It turns RINEX navigation records (rinexnav.h) into the bits a
 * receiver hands over, so that decoders can be checked against the values
 * the records hold. Nothing here uses the library under test.
 *
 * Bit positions count from the most significant bit of byte 0.
 *
 * Every encoder returns the names of the fields whose value did not fit
 * their bits (the low bits are written all the same); an empty list means
 * that every field was encoded within half a least significant bit.
 */
#ifndef NAVBITS_ENCODER_H
#define NAVBITS_ENCODER_H

#include "rinexnav.h"

#include <cstdint>
#include <string>
#include <vector>

namespace navbits
{

typedef std::vector<std::string> Overflow;

/* pi of the ICDs for semicircle fields. */
const double kPiIcd = 3.1415926535898;

/* ---- records in RINEX units (s, m, rad, rad/s) ------------------------- */

/* A Keplerian record (GPS, QZSS, Galileo, BeiDou, NavIC). Weeks follow the
 * RINEX conventions: GPS numbering for GPS, QZSS, Galileo and NavIC, BDT
 * numbering for BeiDou. */
struct Kepler {
    char sys = 'G';
    int prn = 0;
    int week = 0;     /* week of toe */
    int toc_week = 0; /* week of the toc epoch */
    double toc = 0.0; /* s of toc_week */
    double af0 = 0.0, af1 = 0.0, af2 = 0.0;
    int iode = 0, iodc = 0; /* BeiDou: AODE, AODC; Galileo: IODnav; NavIC: IODEC */
    double crs = 0.0, deln = 0.0, M0 = 0.0, cuc = 0.0, e = 0.0, cus = 0.0, sqrtA = 0.0;
    double toes = 0.0, cic = 0.0, OMG0 = 0.0, cis = 0.0, i0 = 0.0, crc = 0.0, omg = 0.0;
    double OMGd = 0.0, idot = 0.0;
    int code = 0;          /* GPS/QZSS codes on L2; Galileo data sources */
    int l2p = 0;           /* GPS/QZSS L2 P data flag */
    double accuracy = 0.0; /* m: URA (GPS, QZSS, BeiDou, NavIC), SISA (Galileo) */
    int health = 0;
    double tgd[2] = { 0.0, 0.0 }; /* TGD / TGD1, TGD2 / BGD E1-E5a, E1-E5b */
    double ttr = 0.0;             /* transmission time, s of week (may be negative) */
    double fit = 0.0;             /* GPS/QZSS fit interval (h) or QZSS fit flag */
};

/* A GLONASS record as RINEX 2/3 writes it (PZ-90 km, km/s, km/s^2). */
struct Glonass {
    int slot = 0;
    int freq = 0;       /* frequency channel -7..+6 */
    int toe[5] = { 0 }; /* UTC calendar of tb: year, month, day, hour, minute */
    double toe_sec = 0.0;
    double taun = 0.0; /* tau_n (s), the negated RINEX clock bias */
    double gamn = 0.0;
    double tk = 0.0; /* message frame time, s of the UTC day */
    double pos[3] = { 0 }, vel[3] = { 0 }, acc[3] = { 0 };
    int health = 0; /* Bn MSB */
    int age = 0;    /* En (days) */
};

/* Reads a RINEX record into the records above; false for another system. */
bool kepler_from_rinex(const RinexNavRecord &r, Kepler &k);
bool glonass_from_rinex(const RinexNavRecord &r, Glonass &g);

/* Week and seconds of week of a calendar time: GPS weeks from 1980-01-06
 * (also for Galileo in the RINEX numbering and NavIC), BDT weeks from
 * 2006-01-01. */
double calendar_to_week(const int ymdhm[5], double sec, char sys, int *week);

/* Index of an accuracy: URA (IS-GPS-200 thresholds 2.4 m ... 6144 m, 15 above)
 * and Galileo SISA (OS SIS ICD 5.1.12; 255 "no accuracy prediction"). */
int ura_index_of(double metres);
int sisa_index_of(double metres);

/* Bit writer with range accounting: value / scale is rounded to the nearest
 * integer; a value outside the field appends name to over. */
void put_bits(uint8_t *buf, int pos, int len, uint64_t value);
uint64_t get_bits(const uint8_t *buf, int pos, int len);
void put_scaled(uint8_t *buf, int pos, int len, double value, double scale, bool is_signed,
                const char *name, Overflow &over);
/* Sign-magnitude (GLONASS): sign bit first, len - 1 magnitude bits. */
void put_signmag(uint8_t *buf, int pos, int len, double value, double scale, const char *name,
                 Overflow &over);

/* ---- GPS and QZSS LNAV (IS-GPS-200 20.3.3) ----------------------------- */

/* Subframes 1 to 3, parity removed (ten words of 24 bits, 30 bytes). The
 * HOW TOW counts are ttr / 6 and the two that follow. */
Overflow lnav_ephemeris(const Kepler &k, uint8_t sf[3][30]);
/* Ionosphere/UTC page (SV ID 56) of subframe 4 with data ID 1 (GPS) or 3
 * (QZSS). utc: A0, A1, tot, WNt, dtLS, dtLSF, WNLSF, DN (weeks: the 8-bit
 * value is written). */
Overflow lnav_ionutc_page(const double ion[8], const double utc[8], int dataid, int tow_count,
                          uint8_t sf[30]);
/* An almanac page of subframe 4 or 5: di is the inclination offset from the
 * system's reference (rad); health the 8-bit word. */
struct LnavAlmanac {
    double e = 0.0, toa = 0.0, di = 0.0, OMGd = 0.0, sqrtA = 0.0, OMG0 = 0.0, omg = 0.0, M0 = 0.0,
           af0 = 0.0, af1 = 0.0;
    int health = 0;
};
Overflow lnav_almanac_page(const LnavAlmanac &a, int subframe, int dataid, int svid, int tow_count,
                           uint8_t sf[30]);
/* Words with parity (IS-GPS-200 20.3.5.2): word i is returned as D29* D30*
 * of the word before (bits 31, 30) over the 30 transmitted bits, the layout
 * of the library's decodeword. prev_d29/prev_d30 are those of the word
 * before word 1; words 2 and 10 get their two last data bits solved so that
 * their D29 and D30 are 0. */
void lnav_words(const uint8_t sf[30], uint32_t words[10], int prev_d29 = 0, int prev_d30 = 0);
/* Parity check of one word in that layout: true when it holds. */
bool lnav_word_ok(uint32_t word);

/* ---- GLONASS (ICD edition 5.1, section 4) ------------------------------ */

/* Strings 1 to 4 as 85 bits (idle bit 0 first, check code KX last) in 11
 * bytes each. nt: day number within the four-year interval. */
Overflow glo_strings(const Glonass &g, int nt, uint8_t str[4][11]);
/* String 5: NA, tau_c, N4, tau_GPS. */
Overflow glo_string5(int na, double tauc, int n4, double taugps, uint8_t str[11]);
/* Almanac pair (strings m and m + 1) of one satellite. */
struct GloAlmanac {
    int health = 1, mtype = 1, slot = 0, freq = 0;
    double taua = 0.0, lambda = 0.0, di = 0.0, eps = 0.0, omega = 0.0, tlambda = 0.0, dT = 0.0,
           dTdot = 0.0; /* di: offset from 63 degrees (rad) */
};
Overflow glo_almanac_strings(const GloAlmanac &a, int m, uint8_t str[2][11]);
/* Sets the check bits of an 85-bit string (ICD 4.7). */
void glo_set_kx(uint8_t str[11]);
/* Strings packed at the 80-bit stride the decoders read (n strings). */
void glo_pack(const uint8_t str[][11], int n, uint8_t *out);

/* ---- BeiDou D1/D2 (B1I ICD 3.0, sections 5.1-5.3) ---------------------- */

/* A subframe is 300 bits in 38 bytes with the parity bits in place: word 1
 * = 26 data bits (15 unprotected) + 4 parity bits, words 2-10 = 22 data bits
 * + 4 parity bits of the first 11 + 4 of the second 11. */
/* Writes len bits at broadcast position pos, skipping parity positions;
 * returns the position after the field. */
int bds_put(uint8_t sf[38], int pos, int len, uint64_t value);
int bds_put_scaled(uint8_t sf[38], int pos, int len, double value, double scale, bool is_signed,
                   const char *name, Overflow &over);
/* Preamble, reserved bits, FraID and SOW of word 1 and 2. */
void bds_header(uint8_t sf[38], int fraid, uint32_t sow);
/* BCH(15,11,1) parity (generator x^4 + x + 1) of every word. */
void bds_parity(uint8_t sf[38]);
/* true when every word's parity holds. */
bool bds_check(const uint8_t sf[38]);
/* D1 subframes 1 to 3 (SOW ttr, +6, +12). ion: alpha0..3, beta0..3. */
Overflow bds_d1_ephemeris(const Kepler &k, const double ion[8], uint8_t sf[3][38]);
/* D2 subframe 1 pages 1 to 10 (SOW ttr, +3, ...). */
Overflow bds_d2_ephemeris(const Kepler &k, const double ion[8], uint8_t page[10][38]);
/* Almanac page (D1 subframe 4/5, D2 subframe 5) of page number pnum. di is the
 * inclination offset (rad) from the reference of the PRN. */
struct BdsAlmanac {
    double sqrtA = 0.0, af0 = 0.0, af1 = 0.0, OMG0 = 0.0, e = 0.0, di = 0.0, toa = 0.0, OMGd = 0.0,
           omg = 0.0, M0 = 0.0;
    int amepid = 0;
};
Overflow bds_almanac_page(const BdsAlmanac &a, int fraid, int pnum, uint32_t sow, uint8_t sf[38]);

/* ---- Galileo I/NAV (OS SIS ICD 2.0, section 4.3.5) ---------------------- */

/* Word types 0 to 5 of the ephemeris, 16 bytes each. */
Overflow gal_inav_words(const Kepler &k, uint8_t words[6][16]);
/* Word types 7 to 10 carrying three almanacs (the SVIDs; 0 leaves a slot
 * empty). iod: IODa, wna: 2-bit almanac week, toa (s). */
struct GalAlmanac {
    int svid = 0;
    double dsqrtA = 0.0, e = 0.0, omg = 0.0, di = 0.0, OMG0 = 0.0, OMGd = 0.0, M0 = 0.0, af0 = 0.0,
           af1 = 0.0; /* di: offset from 56 degrees (rad) */
    int e1bhs = 0, e5bhs = 0;
};
Overflow gal_almanac_words(const GalAlmanac a[3], int iod, int wna, double toa,
                           uint8_t words[4][16]);
/* Nominal page of one word: even part and odd part, 120 bits each (15
 * bytes), with CRC-24Q over both (without tails). */
void gal_inav_page(const uint8_t word[16], uint8_t even[15], uint8_t odd[15]);
/* true when the CRC of a page pair holds. */
bool gal_inav_page_ok(const uint8_t even[15], const uint8_t odd[15]);

/* ---- NavIC (SPS ICD 1.1, section 5) ------------------------------------- */

/* Subframes 1 and 2 of 292 bits (37 bytes): TLM, TOWC, alert, autonav,
 * subframe ID, spare, 232 data bits, CRC-24Q, tail. TOWC of subframe 2 is
 * ttr / 12. */
Overflow irn_ephemeris(const Kepler &k, uint8_t sf[2][37]);
/* The two subframes as the decoders take them: their first 264 bits each. */
void irn_pack(const uint8_t sf[2][37], uint8_t row[66]);
bool irn_crc_ok(const uint8_t sf[37]);

/* CRC-24Q (RTCM, Galileo, NavIC) over nbits bits from bit 0. */
uint32_t crc24q_bits(const uint8_t *buf, int nbits);

} // namespace navbits

#endif
