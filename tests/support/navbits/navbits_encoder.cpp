/*
 * Broadcast navigation message encoder for tests (see navbits_encoder.h for
 * the documents it follows).
 */
#include "navbits_encoder.h"

#include <cmath>
#include <cstring>

namespace navbits
{

namespace
{

// Seconds in a week; transmission times wrap on this value.
const double kWeekSec = 604800.0;

/* Days from 1970-01-01 of a proleptic Gregorian date. */
long days_from_civil(int y, int m, int d)
{
    // Counts years from March, so the leap day falls at the end of the counting year. For
    // 1970-01-01 the era is 4, year-of-era 369, day-of-year 306 and day-of-era 135080, and 4 *
    // 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

double p2(int n)
{
    // Exact power of two, used for every binary scale factor; p2(-31) is the weight of one step of
    // a field scaled by 2^-31.
    return std::ldexp(1.0, n);
}

uint64_t mask(int len)
{
    // A 64-bit shift by 64 is undefined, so the full-width mask is returned directly.
    return len >= 64 ? ~0ull : ((1ull << len) - 1);
}

/* The integer of a scaled field and whether it fits len bits. */
int64_t quantise(double value, double scale, int len, bool is_signed, bool *fits)
{
    // Rounds to the nearest step in the current rounding mode. The range is that of a len-bit
    // two's-complement or unsigned integer, for example -128..127 for a signed 8-bit field. A NaN
    // or infinite value fails the range check and yields 0, and huge values are clamped so the
    // cast to int64_t stays defined.
    double q = std::nearbyint(value / scale);
    double lo = is_signed ? -std::ldexp(1.0, len - 1) : 0.0;
    double hi = is_signed ? std::ldexp(1.0, len - 1) - 1 : std::ldexp(1.0, len) - 1;
    *fits = q >= lo && q <= hi;
    if (!std::isfinite(q)) return 0;
    if (q > 9.0e18) q = 9.0e18;
    if (q < -9.0e18) q = -9.0e18;
    return (int64_t)q;
}

/* Transmission week and seconds of a RINEX transmission time, which may
 * be negative or pass the week when it belongs to the week before or after. */
void transmission_week(int week, double ttr, int *tweek, double *tsec)
{
    // Moves whole weeks between the seconds and the week number until the seconds lie in
    // 0..604800; for example, week 2000 with -3 s becomes week 1999 with 604797 s.
    while (ttr < 0.0) {
        ttr += kWeekSec;
        week--;
    }
    while (ttr >= kWeekSec) {
        ttr -= kWeekSec;
        week++;
    }
    *tweek = week;
    *tsec = ttr;
}

} // namespace

/* ---- records ------------------------------------------------------------ */

double calendar_to_week(const int ymdhm[5], double sec, char sys, int *week)
{
    // BeiDou ('C') counts from 2006-01-01 and every other system from 1980-01-06, with no leap
    // seconds applied. For example, 1980-01-13 00:00:00 for 'G' is 604800 s, which gives week 1
    // and returns 0 s of the week.
    long days = days_from_civil(ymdhm[0], ymdhm[1], ymdhm[2]);
    long epoch = sys == 'C' ? days_from_civil(2006, 1, 1) : days_from_civil(1980, 1, 6);
    double t = (double)(days - epoch) * 86400.0 + ymdhm[3] * 3600.0 + ymdhm[4] * 60.0 + sec;
    int w = (int)std::floor(t / kWeekSec);
    if (week) *week = w;
    return t - w * kWeekSec;
}

bool kepler_from_rinex(const RinexNavRecord &r, Kepler &k)
{
    // GLONASS and unlisted systems are refused with k left untouched. Otherwise k is reset first,
    // so fields a system does not set keep their defaults.
    if (r.sys != 'G' && r.sys != 'J' && r.sys != 'E' && r.sys != 'C' && r.sys != 'I') return false;
    k = Kepler();
    k.sys = r.sys;
    k.prn = r.prn;
    k.toc = calendar_to_week(r.epoch, r.second, r.sys, &k.toc_week);
    // r.at(n) is the n-th value after the clock epoch, in record order: the three clock terms,
    // then the orbit lines of four values each.
    k.af0 = r.at(0);
    k.af1 = r.at(1);
    k.af2 = r.at(2);
    k.iode = (int)r.at(3);
    k.crs = r.at(4);
    k.deln = r.at(5);
    k.M0 = r.at(6);
    k.cuc = r.at(7);
    k.e = r.at(8);
    k.cus = r.at(9);
    k.sqrtA = r.at(10);
    k.toes = r.at(11);
    k.cic = r.at(12);
    k.OMG0 = r.at(13);
    k.cis = r.at(14);
    k.i0 = r.at(15);
    k.crc = r.at(16);
    k.omg = r.at(17);
    k.OMGd = r.at(18);
    k.idot = r.at(19);
    k.code = (int)r.at(20);
    k.week = (int)r.at(21);
    k.l2p = (int)r.at(22);
    k.accuracy = r.at(23);
    k.health = (int)r.at(24);
    k.tgd[0] = r.at(25);
    k.ttr = r.at(27);
    // Slot 26 holds IODC for GPS and QZSS but the second group delay for Galileo and BeiDou. Slot
    // 28 is the fit interval for GPS and QZSS and IODC for BeiDou. Galileo and NavIC get IODE
    // copied into IODC.
    switch (r.sys) {
    case 'G':
    case 'J':
        k.iodc = (int)r.at(26);
        k.fit = r.at(28);
        break;
    case 'E':
        k.tgd[1] = r.at(26);
        k.iodc = k.iode;
        break;
    case 'C':
        k.tgd[1] = r.at(26);
        k.iodc = (int)r.at(28);
        break;
    default: k.iodc = k.iode; break;
    }
    return true;
}

bool glonass_from_rinex(const RinexNavRecord &r, Glonass &g)
{
    if (r.sys != 'R') return false;
    g = Glonass();
    g.slot = r.prn;
    for (int i = 0; i < 5; i++) g.toe[i] = r.epoch[i];
    g.toe_sec = r.second;
    // The record stores the negative of tau_n, hence the sign flip.
    g.taun = -r.at(0);
    g.gamn = r.at(1);
    /* RINEX 2 writes tk in seconds of the UTC day, RINEX 3 and 4 of the week. */
    g.tk = std::fmod(r.at(2), 86400.0);
    // Position, velocity and acceleration of x, y and z lie at slots 3-5, 7-9 and 11-13. Slots 6,
    // 10 and 14 between them hold health, frequency channel and age.
    for (int i = 0; i < 3; i++) {
        g.pos[i] = r.at(3 + 4 * i);
        g.vel[i] = r.at(4 + 4 * i);
        g.acc[i] = r.at(5 + 4 * i);
    }
    g.health = (int)r.at(6);
    g.freq = (int)r.at(10);
    g.age = (int)r.at(14);
    return true;
}

int ura_index_of(double metres)
{
    // Returns the index of the first bound not below the accuracy; for example, 5.0 m passes 2.4,
    // 3.4 and 4.85 and stops at 6.85, index 3. Values beyond 6144 m give 15, and negative input
    // gives 0.
    static const double bound[15] = { 2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                                      96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0 };
    for (int i = 0; i < 15; i++) {
        if (metres <= bound[i]) return i;
    }
    return 15;
}

int sisa_index_of(double metres)
{
    // Steps are 1 cm up to 49 cm, 2 cm from 50 cm, 4 cm from 1 m and 16 cm from 2 m to 6 m, and
    // negative or larger values give 255. For example, 0.85 m gives 50 + round(17.5) = 68, and 3 m
    // gives 100 + round(6.25) = 106.
    if (metres < 0.0) return 255;
    double cm = metres * 100.0;
    if (cm < 49.5) return (int)std::lround(cm);
    if (cm < 99.0) return 50 + (int)std::lround((cm - 50.0) / 2.0);
    if (cm < 198.0) return 75 + (int)std::lround((cm - 100.0) / 4.0);
    if (cm <= 600.0) return 100 + (int)std::lround((cm - 200.0) / 16.0);
    return 255;
}

/* ---- bit writer --------------------------------------------------------- */

void put_bits(uint8_t *buf, int pos, int len, uint64_t value)
{
    // Bits are numbered from the buffer's start, most significant bit of each byte first. The
    // value's low len bits go out high bit first, and zeros are written too, so a field can be
    // rewritten in place. len is at most 64.
    for (int i = 0; i < len; i++) {
        int p = pos + i;
        uint8_t bit = (uint8_t)(0x80u >> (p & 7));
        if ((value >> (len - 1 - i)) & 1u)
            buf[p >> 3] |= bit;
        else
            buf[p >> 3] &= (uint8_t)~bit;
    }
}

// Inverse of put_bits: reads len bits from pos, with the first bit ending up most significant.
uint64_t get_bits(const uint8_t *buf, int pos, int len)
{
    uint64_t v = 0;
    for (int i = 0; i < len; i++) {
        int p = pos + i;
        v = (v << 1) | ((buf[p >> 3] >> (7 - (p & 7))) & 1u);
    }
    return v;
}

void put_scaled(uint8_t *buf, int pos, int len, double value, double scale, bool is_signed,
                const char *name, Overflow &over)
{
    bool fits;
    // An out-of-range value is named in over but still written, wrapped to its low len bits; for
    // example, -1 in 8 bits becomes 0xFF.
    int64_t q = quantise(value, scale, len, is_signed, &fits);
    if (!fits) over.push_back(name);
    put_bits(buf, pos, len, (uint64_t)q & mask(len));
}

void put_signmag(uint8_t *buf, int pos, int len, double value, double scale, const char *name,
                 Overflow &over)
{
    bool fits;
    // The magnitude goes in the low len - 1 bits after a sign bit. A value that rounds to zero
    // gets a clear sign, so -0.1 at scale 1 is all zeros, while -3 in 5 bits is 1 0011.
    int64_t q = quantise(std::fabs(value), scale, len - 1, false, &fits);
    if (!fits) over.push_back(name);
    put_bits(buf, pos, 1, (value < 0.0 && q != 0) ? 1 : 0);
    put_bits(buf, pos + 1, len - 1, (uint64_t)q & mask(len - 1));
}

/* ---- GPS and QZSS LNAV -------------------------------------------------- */

namespace
{

const uint8_t kLnavPreamble = 0x8B;

void lnav_head(uint8_t sf[30], int tow_count, int id)
{
    // Each subframe buffer holds only the 240 data bits, ten words of 24; lnav_words adds the
    // parity later.
    std::memset(sf, 0, 30);
    put_bits(sf, 0, 8, kLnavPreamble);
    put_bits(sf, 24, 17, (uint64_t)tow_count);
    put_bits(sf, 43, 3, (uint64_t)id);
}

/* Parity bits D25..D30 of source bits d (d1 in bit 23) after D29*, D30*
 * (IS-GPS-200 table 20-XIV); returned D25 in bit 5 ... D30 in bit 0. */
uint32_t lnav_parity(uint32_t d, int d29s, int d30s)
{
    // Each row lists data bits, numbered 1-24 with d1 the most significant bit of d, whose XOR
    // with D29* or D30* gives one parity bit. Rows end at their first 0, and the 16 slots leave a
    // terminating 0 even after the longest row of 15.
    static const int sets[6][16] = {
        { 1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23, 0 },
        { 2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24, 0 },
        { 1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22, 0 },
        { 2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23, 0 },
        { 1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24 },
        { 3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24, 0 },
    };
    static const int star[6] = { 29, 30, 29, 30, 30, 29 };
    uint32_t out = 0;
    for (int k = 0; k < 6; k++) {
        int p = star[k] == 29 ? d29s : d30s;
        for (int j = 0; j < 16 && sets[k][j]; j++) p ^= (d >> (24 - sets[k][j])) & 1;
        out = (out << 1) | (uint32_t)p;
    }
    return out;
}

} // namespace

Overflow lnav_ephemeris(const Kepler &k, uint8_t sf[3][30])
{
    Overflow over;
    int tweek;
    double tsec;
    transmission_week(k.week, k.ttr, &tweek, &tsec);
    // The TOW count is in 6 s steps, so subframes 2 and 3 carry the next two counts, wrapping at
    // 100800 (604800 / 6); for example, 345600 s gives counts 57600, 57601 and 57602.
    int count = (int)std::lround(tsec / 6.0);
    const double pi = kPiIcd;

    uint8_t *s1 = sf[0];
    lnav_head(s1, count, 1);
    put_bits(s1, 48, 10, (uint64_t)(tweek % 1024));
    put_bits(s1, 58, 2, (uint64_t)k.code);
    put_bits(s1, 60, 4, (uint64_t)ura_index_of(k.accuracy));
    put_bits(s1, 64, 6, (uint64_t)k.health);
    // IODC is split: its top two bits go here and its low eight at bit 168.
    put_bits(s1, 70, 2, (uint64_t)(k.iodc >> 8));
    put_bits(s1, 72, 1, (uint64_t)k.l2p);
    put_scaled(s1, 160, 8, k.tgd[0], p2(-31), true, "tgd", over);
    put_bits(s1, 168, 8, (uint64_t)(k.iodc & 0xFF));
    put_scaled(s1, 176, 16, k.toc, 16.0, false, "toc", over);
    put_scaled(s1, 192, 8, k.af2, p2(-55), true, "af2", over);
    put_scaled(s1, 200, 16, k.af1, p2(-43), true, "af1", over);
    put_scaled(s1, 216, 22, k.af0, p2(-31), true, "af0", over);

    uint8_t *s2 = sf[1];
    lnav_head(s2, (count + 1) % 100800, 2);
    put_bits(s2, 48, 8, (uint64_t)(k.iode & 0xFF));
    put_scaled(s2, 56, 16, k.crs, p2(-5), true, "crs", over);
    // Angles and angular rates are written in semicircles, hence the division by kPiIcd before
    // scaling.
    put_scaled(s2, 72, 16, k.deln / pi, p2(-43), true, "deln", over);
    put_scaled(s2, 88, 32, k.M0 / pi, p2(-31), true, "M0", over);
    put_scaled(s2, 120, 16, k.cuc, p2(-29), true, "cuc", over);
    put_scaled(s2, 136, 32, k.e, p2(-33), false, "e", over);
    put_scaled(s2, 168, 16, k.cus, p2(-29), true, "cus", over);
    put_scaled(s2, 184, 32, k.sqrtA, p2(-19), false, "sqrtA", over);
    put_scaled(s2, 216, 16, k.toes, 16.0, false, "toe", over);
    /* GPS writes the fit interval in hours, QZSS its flag. */
    int fitflag = k.sys == 'J' ? (k.fit != 0.0) : (k.fit > 4.0);
    // For example, a GPS fit of 4 h gives 0 and 6 h gives 1, while any nonzero QZSS flag gives 1.
    put_bits(s2, 232, 1, (uint64_t)fitflag);

    uint8_t *s3 = sf[2];
    lnav_head(s3, (count + 2) % 100800, 3);
    put_scaled(s3, 48, 16, k.cic, p2(-29), true, "cic", over);
    put_scaled(s3, 64, 32, k.OMG0 / pi, p2(-31), true, "OMG0", over);
    put_scaled(s3, 96, 16, k.cis, p2(-29), true, "cis", over);
    put_scaled(s3, 112, 32, k.i0 / pi, p2(-31), true, "i0", over);
    put_scaled(s3, 144, 16, k.crc, p2(-5), true, "crc", over);
    put_scaled(s3, 160, 32, k.omg / pi, p2(-31), true, "omg", over);
    put_scaled(s3, 192, 24, k.OMGd / pi, p2(-43), true, "OMGd", over);
    put_bits(s3, 216, 8, (uint64_t)(k.iode & 0xFF));
    put_scaled(s3, 224, 14, k.idot / pi, p2(-43), true, "idot", over);
    return over;
}

Overflow lnav_ionutc_page(const double ion[8], const double utc[8], int dataid, int tow_count,
                          uint8_t sf[30])
{
    Overflow over;
    lnav_head(sf, tow_count, 4);
    put_bits(sf, 48, 2, (uint64_t)dataid);
    // Page ID 56 marks the ionosphere and UTC page of subframe 4.
    put_bits(sf, 50, 6, 56);
    static const int ionscale[8] = { -30, -27, -24, -24, 11, 14, 16, 16 };
    for (int i = 0; i < 8; i++)
        put_scaled(sf, 56 + 8 * i, 8, ion[i], p2(ionscale[i]), true, "ion", over);
    // utc[] holds A0, A1, tot, WNt, dtLS, dtLSF, WNLSF and DN in that order, while the page sends
    // A1 first. WNt and WNLSF are truncated to 8 bits.
    put_scaled(sf, 120, 24, utc[1], p2(-50), true, "A1", over);
    put_scaled(sf, 144, 32, utc[0], p2(-30), true, "A0", over);
    put_scaled(sf, 176, 8, utc[2], p2(12), false, "tot", over);
    put_bits(sf, 184, 8, (uint64_t)((int)utc[3] & 0xFF));
    put_scaled(sf, 192, 8, utc[4], 1.0, true, "dtLS", over);
    put_bits(sf, 200, 8, (uint64_t)((int)utc[6] & 0xFF));
    put_scaled(sf, 208, 8, utc[7], 1.0, false, "DN", over);
    put_scaled(sf, 216, 8, utc[5], 1.0, true, "dtLSF", over);
    return over;
}

Overflow lnav_almanac_page(const LnavAlmanac &a, int subframe, int dataid, int svid, int tow_count,
                           uint8_t sf[30])
{
    Overflow over;
    const double pi = kPiIcd;
    lnav_head(sf, tow_count, subframe);
    put_bits(sf, 48, 2, (uint64_t)dataid);
    put_bits(sf, 50, 6, (uint64_t)svid);
    put_scaled(sf, 56, 16, a.e, p2(-21), false, "e", over);
    put_scaled(sf, 72, 8, a.toa, p2(12), false, "toa", over);
    put_scaled(sf, 80, 16, a.di / pi, p2(-19), true, "di", over);
    put_scaled(sf, 96, 16, a.OMGd / pi, p2(-38), true, "OMGd", over);
    put_bits(sf, 112, 8, (uint64_t)a.health);
    put_scaled(sf, 120, 24, a.sqrtA, p2(-11), false, "sqrtA", over);
    put_scaled(sf, 144, 24, a.OMG0 / pi, p2(-23), true, "OMG0", over);
    put_scaled(sf, 168, 24, a.omg / pi, p2(-23), true, "omg", over);
    put_scaled(sf, 192, 24, a.M0 / pi, p2(-23), true, "M0", over);
    bool fits;
    // af0's 11 bits are split around af1: the high 8 go at bit 216 and the low 3 at 235, after
    // af1's 11 bits at 224. For example, 0x5A3 becomes 0xB4 and 3.
    int64_t af0 = quantise(a.af0, p2(-20), 11, true, &fits);
    if (!fits) over.push_back("af0");
    put_bits(sf, 216, 8, ((uint64_t)af0 & 0x7FF) >> 3);
    put_bits(sf, 235, 3, (uint64_t)af0 & 7);
    put_scaled(sf, 224, 11, a.af1, p2(-38), true, "af1", over);
    return over;
}

void lnav_words(const uint8_t sf[30], uint32_t words[10], int prev_d29, int prev_d30)
{
    // prev_d29 and prev_d30 are the last two parity bits of the preceding word, 0 and 0 for a
    // fresh start.
    int d29s = prev_d29, d30s = prev_d30;
    for (int i = 0; i < 10; i++) {
        uint32_t d = (uint32_t)get_bits(sf, 24 * i, 24);
        uint32_t par = lnav_parity(d, d29s, d30s);
        if (i == 1 || i == 9) {
            /* Non-information bits 23-24 chosen so that D29 = D30 = 0. */
            for (uint32_t t = 0; t < 4; t++) {
                // With D30 = 0 the following word is sent uninverted, so after word 10 the next
                // subframe's preamble goes out as written.
                uint32_t dt = (d & ~3u) | t;
                uint32_t pt = lnav_parity(dt, d29s, d30s);
                if ((pt & 3u) == 0) {
                    d = dt;
                    par = pt;
                    break;
                }
            }
        }
        uint32_t sent = d30s ? (~d & 0xFFFFFFu) : d;
        // Bit 31 holds D29* and bit 30 D30*. Bits 29-6 hold the 24 data bits as sent, inverted
        // when D30* is 1, and bits 5-0 hold D25-D30.
        words[i] = ((uint32_t)d29s << 31) | ((uint32_t)d30s << 30) | (sent << 6) | par;
        // This word's D29 and D30 become the next word's D29* and D30*.
        d29s = (int)((par >> 1) & 1u);
        d30s = (int)(par & 1u);
    }
}

bool lnav_word_ok(uint32_t word)
{
    // Undoes the inversion that D30* implies, then recomputes the six parity bits from the word's
    // own D29* and D30*.
    int d29s = (int)(word >> 31) & 1, d30s = (int)(word >> 30) & 1;
    uint32_t sent = (word >> 6) & 0xFFFFFFu;
    uint32_t d = d30s ? (~sent & 0xFFFFFFu) : sent;
    return lnav_parity(d, d29s, d30s) == (word & 0x3Fu);
}

/* ---- GLONASS ------------------------------------------------------------ */

namespace
{

/* Bit b (1..85) of an 85-bit string stands at offset 85 - b. */
int glo_bit(const uint8_t str[11], int b)
{
    // Buffer offsets 0..84 hold bits 85 down to 1, so bit 85 is offset 0; the last three bits of
    // the 11 bytes are unused.
    return (int)get_bits(str, 85 - b, 1);
}

void glo_set_bit(uint8_t str[11], int b, int v)
{
    put_bits(str, 85 - b, 1, (uint64_t)v);
}

/* The data bits of check sums C1..C7 (ICD 4.7), as ranges of bit numbers. */
struct Range {
    int lo, hi;
};
const std::vector<std::vector<Range>> &kx_sets()
{
    // Built once on first use and shared afterwards; each inner vector is the set for one check
    // bit, C1 first.
    static std::vector<std::vector<Range>> sets;
    if (!sets.empty()) return sets;
    auto list = [](std::initializer_list<int> bits) {
        std::vector<Range> r;
        for (int b : bits) r.push_back({ b, b });
        return r;
    };
    sets.push_back(
        list({ 9,  10, 12, 13, 15, 17, 19, 20, 22, 24, 26, 28, 30, 32, 34, 35, 37, 39, 41, 43, 45,
               47, 49, 51, 53, 55, 57, 59, 61, 63, 65, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84 }));
    sets.push_back(
        list({ 9,  11, 12, 14, 15, 18, 19, 21, 22, 25, 26, 29, 30, 33, 34, 36, 37, 40, 41, 44, 45,
               48, 49, 52, 53, 56, 57, 60, 61, 64, 65, 67, 68, 71, 72, 75, 76, 79, 80, 83, 84 }));
    sets.push_back({ { 10, 12 },
                     { 16, 19 },
                     { 23, 26 },
                     { 31, 34 },
                     { 38, 41 },
                     { 46, 49 },
                     { 54, 57 },
                     { 62, 65 },
                     { 69, 72 },
                     { 77, 80 },
                     { 85, 85 } });
    sets.push_back({ { 13, 19 }, { 27, 34 }, { 42, 49 }, { 58, 65 }, { 73, 80 } });
    sets.push_back({ { 20, 34 }, { 50, 65 }, { 81, 85 } });
    sets.push_back({ { 35, 65 } });
    sets.push_back({ { 66, 85 } });
    return sets;
}

void glo_tk(double tk, uint8_t str[11])
{
    // For example, tk = 75630 s gives 86430 mod 86400 = 30 s Moscow time: hours 0, minutes 0, and
    // the 30 s flag set since 30 >= 29.5. The offsets written here are buffer offsets, holding
    // bits 76 down to 65.
    double t = std::fmod(tk + 10800.0, 86400.0); /* Moscow time of day */
    int h = (int)(t / 3600.0);
    int m = (int)((t - h * 3600.0) / 60.0);
    int half = (t - h * 3600.0 - m * 60.0) >= 29.5 ? 1 : 0;
    put_bits(str, 9, 5, (uint64_t)h);
    put_bits(str, 14, 6, (uint64_t)m);
    put_bits(str, 20, 1, (uint64_t)half);
}

} // namespace

void glo_set_kx(uint8_t str[11])
{
    const auto &sets = kx_sets();
    // C1..C7 are set first because the overall bit 8 covers them as well as data bits 9-85, which
    // makes the whole string even. Call this only after every data field is written, since it
    // reads them.
    for (int k = 0; k < 7; k++) {
        int p = 0;
        for (const Range &r : sets[k])
            for (int b = r.lo; b <= r.hi; b++) p ^= glo_bit(str, b);
        glo_set_bit(str, k + 1, p);
    }
    int all = 0;
    for (int b = 1; b <= 7; b++) all ^= glo_bit(str, b);
    for (int b = 9; b <= 85; b++) all ^= glo_bit(str, b);
    glo_set_bit(str, 8, all);
}

Overflow glo_strings(const Glonass &g, int nt, uint8_t str[4][11])
{
    Overflow over;
    // Each string's number goes at offsets 1-4. x, y and z each fill one of strings 1-3 with
    // velocity, acceleration and position in sign-magnitude.
    std::memset(str, 0, 4 * 11);
    static const char *posname[3] = { "x", "y", "z" };
    for (int k = 0; k < 4; k++) put_bits(str[k], 1, 4, (uint64_t)(k + 1));
    for (int k = 0; k < 3; k++) {
        put_signmag(str[k], 21, 24, g.vel[k], p2(-20), posname[k], over);
        put_signmag(str[k], 45, 5, g.acc[k], p2(-30), posname[k], over);
        put_signmag(str[k], 50, 27, g.pos[k], p2(-11), posname[k], over);
    }
    glo_tk(g.tk, str[0]);

    double tod = g.toe[3] * 3600.0 + g.toe[4] * 60.0 + g.toe_sec;
    // tb counts 15-minute steps of Moscow time of day; for example, a toe of 00:15:00 is 900 s,
    // plus 10800 gives 11700, so tb is 13.
    double tb = std::fmod(tod + 10800.0, 86400.0) / 900.0;
    // Only the Bn bit of health is kept, as the top bit of the 3-bit field.
    put_bits(str[1], 5, 3, (uint64_t)((g.health & 1) << 2));
    put_scaled(str[1], 9, 7, tb, 1.0, false, "tb", over);

    put_signmag(str[2], 6, 11, g.gamn, p2(-40), "gamn", over);

    put_signmag(str[3], 5, 22, g.taun, p2(-30), "taun", over);
    put_bits(str[3], 32, 5, (uint64_t)g.age);
    put_bits(str[3], 59, 11, (uint64_t)nt);
    put_bits(str[3], 70, 5, (uint64_t)g.slot);
    // Check bits are set last, once every field of each string is in place.
    for (int k = 0; k < 4; k++) glo_set_kx(str[k]);
    return over;
}

Overflow glo_string5(int na, double tauc, int n4, double taugps, uint8_t str[11])
{
    Overflow over;
    std::memset(str, 0, 11);
    // String 5 carries NA, tau_c, N4 and tau_GPS.
    put_bits(str, 1, 4, 5);
    put_bits(str, 5, 11, (uint64_t)na);
    put_signmag(str, 16, 32, tauc, p2(-31), "tauc", over);
    put_bits(str, 49, 5, (uint64_t)n4);
    put_signmag(str, 54, 22, taugps, p2(-30), "taugps", over);
    glo_set_kx(str);
    return over;
}

Overflow glo_almanac_strings(const GloAlmanac &a, int m, uint8_t str[2][11])
{
    Overflow over;
    std::memset(str, 0, 2 * 11);
    // One satellite's almanac takes strings m and m + 1, with m given by the caller.
    put_bits(str[0], 1, 4, (uint64_t)m);
    put_bits(str[0], 5, 1, (uint64_t)a.health);
    put_bits(str[0], 6, 2, (uint64_t)a.mtype);
    put_bits(str[0], 8, 5, (uint64_t)a.slot);
    put_signmag(str[0], 13, 10, a.taua, p2(-18), "taua", over);
    put_signmag(str[0], 23, 21, a.lambda / kPiIcd, p2(-20), "lambda", over);
    put_signmag(str[0], 44, 18, a.di / kPiIcd, p2(-20), "di", over);
    put_scaled(str[0], 62, 15, a.eps, p2(-20), false, "eps", over);
    put_bits(str[1], 1, 4, (uint64_t)(m + 1));
    put_signmag(str[1], 5, 16, a.omega / kPiIcd, p2(-15), "omega", over);
    put_scaled(str[1], 21, 21, a.tlambda, p2(-5), false, "tlambda", over);
    put_signmag(str[1], 42, 22, a.dT, p2(-9), "dT", over);
    put_signmag(str[1], 64, 7, a.dTdot, p2(-14), "dTdot", over);
    // A negative channel is kept as its 5-bit two's complement; for example, -7 becomes 25.
    put_bits(str[1], 71, 5, (uint64_t)a.freq & 0x1F);
    glo_set_kx(str[0]);
    glo_set_kx(str[1]);
    return over;
}

// out must hold 10 * n bytes, with the strings packed back to back.
void glo_pack(const uint8_t str[][11], int n, uint8_t *out)
{
    /* The first 80 bits of a string are its first 10 bytes. */
    for (int k = 0; k < n; k++) std::memcpy(out + 10 * k, str[k], 10);
}

/* ---- BeiDou ------------------------------------------------------------- */

namespace
{

bool bds_parity_pos(int pos)
{
    // Word 1 has 26 information bits with parity at 26-29. Every later 30-bit word has 22
    // information bits with parity at its positions 22-29, so positions 26 and 52 are both parity.
    int in = pos % 30;
    return pos < 30 ? in >= 26 : in >= 22;
}

/* BCH(15,11,1) parity of 11 bits (MSB first), generator x^4 + x + 1. */
uint32_t bch15_parity(uint32_t info)
{
    // A shift register over the 11 bits, high bit first. 0x3 feeds back the x + 1 terms of the
    // generator, the x^4 term being the bit shifted out, and the result is the 4-bit remainder.
    uint32_t r = 0;
    for (int i = 10; i >= 0; i--) {
        uint32_t fb = ((info >> i) & 1u) ^ ((r >> 3) & 1u);
        r = (r << 1) & 0xFu;
        if (fb) r ^= 0x3u;
    }
    return r;
}

const uint32_t kBdsPreamble = 0x712; /* 11100010010 */

/* Two's-complement bits of a scaled field (range recorded in over). */
uint64_t scaled_bits(double value, double scale, int len, bool is_signed, const char *name,
                     Overflow &over)
{
    // Quantises the same way as put_scaled but returns the bits, so the caller can split a field
    // across words or pages.
    bool fits;
    int64_t q = quantise(value, scale, len, is_signed, &fits);
    if (!fits) over.push_back(name);
    return (uint64_t)q & mask(len);
}

} // namespace

int bds_put(uint8_t sf[38], int pos, int len, uint64_t value)
{
    // Skips parity positions before each bit and returns the next free position, so consecutive
    // calls chain.
    for (int i = 0; i < len; i++) {
        while (bds_parity_pos(pos)) pos++;
        put_bits(sf, pos, 1, (value >> (len - 1 - i)) & 1u);
        pos++;
    }
    return pos;
}

int bds_put_scaled(uint8_t sf[38], int pos, int len, double value, double scale, bool is_signed,
                   const char *name, Overflow &over)
{
    return bds_put(sf, pos, len, scaled_bits(value, scale, len, is_signed, name, over));
}

void bds_header(uint8_t sf[38], int fraid, uint32_t sow)
{
    std::memset(sf, 0, 38);
    // The header ends at 42. The preamble takes 0-10, the 4 zero bits 11-14, FraID 15-17 and SOW's
    // first 8 bits 18-25. Parity positions 26-29 are then skipped, and SOW's other 12 bits take
    // 30-41.
    int p = bds_put(sf, 0, 11, kBdsPreamble);
    p = bds_put(sf, p, 4, 0);
    p = bds_put(sf, p, 3, (uint64_t)fraid);
    bds_put(sf, p, 20, sow);
}

void bds_parity(uint8_t sf[38])
{
    // Word 1's parity covers only bits 15-25, leaving the first 15 bits unprotected. Later words
    // get two parity groups, each over 11 of their 22 information bits. Run this after all fields
    // are written.
    put_bits(sf, 26, 4, bch15_parity((uint32_t)get_bits(sf, 15, 11)));
    for (int w = 1; w < 10; w++) {
        int s = 30 * w;
        put_bits(sf, s + 22, 4, bch15_parity((uint32_t)get_bits(sf, s, 11)));
        put_bits(sf, s + 26, 4, bch15_parity((uint32_t)get_bits(sf, s + 11, 11)));
    }
}

bool bds_check(const uint8_t sf[38])
{
    if (get_bits(sf, 26, 4) != bch15_parity((uint32_t)get_bits(sf, 15, 11))) return false;
    for (int w = 1; w < 10; w++) {
        int s = 30 * w;
        if (get_bits(sf, s + 22, 4) != bch15_parity((uint32_t)get_bits(sf, s, 11))) return false;
        if (get_bits(sf, s + 26, 4) != bch15_parity((uint32_t)get_bits(sf, s + 11, 11)))
            return false;
    }
    return true;
}

Overflow bds_d1_ephemeris(const Kepler &k, const double ion[8], uint8_t sf[3][38])
{
    Overflow over;
    const double pi = kPiIcd;
    // A negative transmission time belongs to the previous week, so 604800 s is added and the week
    // lowered; SOW is rounded to whole seconds.
    uint32_t sow = (uint32_t)std::lround(k.ttr < 0 ? k.ttr + kWeekSec : k.ttr);
    int week = k.ttr < 0 ? k.week - 1 : k.week;
    static const int ionscale[8] = { -30, -27, -24, -24, 11, 14, 16, 16 };

    uint8_t *s = sf[0];
    bds_header(s, 1, sow);
    int p = 42;
    p = bds_put(s, p, 1, (uint64_t)k.health);
    p = bds_put(s, p, 5, (uint64_t)k.iodc);
    p = bds_put(s, p, 4, (uint64_t)ura_index_of(k.accuracy));
    p = bds_put(s, p, 13, (uint64_t)week);
    p = bds_put_scaled(s, p, 17, k.toc, 8.0, false, "toc", over);
    p = bds_put_scaled(s, p, 10, k.tgd[0], 1e-10, true, "tgd1", over);
    p = bds_put_scaled(s, p, 10, k.tgd[1], 1e-10, true, "tgd2", over);
    for (int i = 0; i < 8; i++)
        p = bds_put_scaled(s, p, 8, ion[i], p2(ionscale[i]), true, "ion", over);
    p = bds_put_scaled(s, p, 11, k.af2, p2(-66), true, "af2", over);
    p = bds_put_scaled(s, p, 24, k.af0, p2(-33), true, "af0", over);
    p = bds_put_scaled(s, p, 22, k.af1, p2(-50), true, "af1", over);
    bds_put(s, p, 5, (uint64_t)k.iode);
    bds_parity(s);

    s = sf[1];
    // Subframes follow each other 6 s apart.
    bds_header(s, 2, sow + 6);
    p = 42;
    p = bds_put_scaled(s, p, 16, k.deln / pi, p2(-43), true, "deln", over);
    p = bds_put_scaled(s, p, 18, k.cuc, p2(-31), true, "cuc", over);
    p = bds_put_scaled(s, p, 32, k.M0 / pi, p2(-31), true, "M0", over);
    p = bds_put_scaled(s, p, 32, k.e, p2(-33), false, "e", over);
    p = bds_put_scaled(s, p, 18, k.cus, p2(-31), true, "cus", over);
    p = bds_put_scaled(s, p, 18, k.crc, p2(-6), true, "crc", over);
    p = bds_put_scaled(s, p, 18, k.crs, p2(-6), true, "crs", over);
    p = bds_put_scaled(s, p, 32, k.sqrtA, p2(-19), false, "sqrtA", over);
    // toe is 17 bits in 8 s steps, split across subframes: the top 2 bits end subframe 2 and the
    // low 15 start subframe 3. For example, 345600 s is 43200 steps, giving 1 and 10432.
    uint64_t toe = scaled_bits(k.toes, 8.0, 17, false, "toe", over);
    bds_put(s, p, 2, toe >> 15);
    bds_parity(s);

    s = sf[2];
    bds_header(s, 3, sow + 12);
    p = 42;
    p = bds_put(s, p, 15, toe & 0x7FFF);
    p = bds_put_scaled(s, p, 32, k.i0 / pi, p2(-31), true, "i0", over);
    p = bds_put_scaled(s, p, 18, k.cic, p2(-31), true, "cic", over);
    p = bds_put_scaled(s, p, 24, k.OMGd / pi, p2(-43), true, "OMGd", over);
    p = bds_put_scaled(s, p, 18, k.cis, p2(-31), true, "cis", over);
    p = bds_put_scaled(s, p, 14, k.idot / pi, p2(-43), true, "idot", over);
    p = bds_put_scaled(s, p, 32, k.OMG0 / pi, p2(-31), true, "OMG0", over);
    bds_put_scaled(s, p, 32, k.omg / pi, p2(-31), true, "omg", over);
    bds_parity(s);
    return over;
}

Overflow bds_d2_ephemeris(const Kepler &k, const double ion[8], uint8_t page[10][38])
{
    Overflow over;
    const double pi = kPiIcd;
    uint32_t sow = (uint32_t)std::lround(k.ttr < 0 ? k.ttr + kWeekSec : k.ttr);
    int week = k.ttr < 0 ? k.week - 1 : k.week;
    static const int ionscale[8] = { -30, -27, -24, -24, 11, 14, 16, 16 };
    int p[10];
    for (int n = 0; n < 10; n++) {
        // The ten pages are 3 s apart, all with FraID 1 and a page number 1-10 in the 4 bits at
        // 42; p[n] is each page's next free position.
        bds_header(page[n], 1, sow + 3 * (uint32_t)n);
        p[n] = bds_put(page[n], 42, 4, (uint64_t)(n + 1));
    }
    // Fields that straddle two pages are quantised once here and then split as high/low bits: af1
    // 4/18, cuc 14/4, e 10/22, cic 10/8, i0 21/11, OMGd 19/5 and omg 27/5.
    uint64_t a1 = scaled_bits(k.af1, p2(-50), 22, true, "af1", over);
    uint64_t cuc = scaled_bits(k.cuc, p2(-31), 18, true, "cuc", over);
    uint64_t e = scaled_bits(k.e, p2(-33), 32, false, "e", over);
    uint64_t cic = scaled_bits(k.cic, p2(-31), 18, true, "cic", over);
    uint64_t i0 = scaled_bits(k.i0 / pi, p2(-31), 32, true, "i0", over);
    uint64_t omgd = scaled_bits(k.OMGd / pi, p2(-43), 24, true, "OMGd", over);
    uint64_t omg = scaled_bits(k.omg / pi, p2(-31), 32, true, "omg", over);

    uint8_t *s = page[0];
    int q = p[0];
    q = bds_put(s, q, 1, (uint64_t)k.health);
    q = bds_put(s, q, 5, (uint64_t)k.iodc);
    q = bds_put(s, q, 4, (uint64_t)ura_index_of(k.accuracy));
    q = bds_put(s, q, 13, (uint64_t)week);
    q = bds_put_scaled(s, q, 17, k.toc, 8.0, false, "toc", over);
    q = bds_put_scaled(s, q, 10, k.tgd[0], 1e-10, true, "tgd1", over);
    bds_put_scaled(s, q, 10, k.tgd[1], 1e-10, true, "tgd2", over);

    s = page[1];
    q = p[1];
    for (int i = 0; i < 8; i++)
        q = bds_put_scaled(s, q, 8, ion[i], p2(ionscale[i]), true, "ion", over);

    s = page[2];
    q = bds_put(s, p[2], 38, 0); /* reserved */
    q = bds_put_scaled(s, q, 24, k.af0, p2(-33), true, "af0", over);
    bds_put(s, q, 4, a1 >> 18);

    s = page[3];
    q = bds_put(s, p[3], 18, a1 & 0x3FFFF);
    q = bds_put_scaled(s, q, 11, k.af2, p2(-66), true, "af2", over);
    q = bds_put(s, q, 5, (uint64_t)k.iode);
    q = bds_put_scaled(s, q, 16, k.deln / pi, p2(-43), true, "deln", over);
    bds_put(s, q, 14, cuc >> 4);

    s = page[4];
    q = bds_put(s, p[4], 4, cuc & 0xF);
    q = bds_put_scaled(s, q, 32, k.M0 / pi, p2(-31), true, "M0", over);
    q = bds_put_scaled(s, q, 18, k.cus, p2(-31), true, "cus", over);
    bds_put(s, q, 10, e >> 22);

    s = page[5];
    q = bds_put(s, p[5], 22, e & 0x3FFFFF);
    q = bds_put_scaled(s, q, 32, k.sqrtA, p2(-19), false, "sqrtA", over);
    bds_put(s, q, 10, cic >> 8);

    s = page[6];
    q = bds_put(s, p[6], 8, cic & 0xFF);
    q = bds_put_scaled(s, q, 18, k.cis, p2(-31), true, "cis", over);
    q = bds_put_scaled(s, q, 17, k.toes, 8.0, false, "toe", over);
    bds_put(s, q, 21, i0 >> 11);

    s = page[7];
    q = bds_put(s, p[7], 11, i0 & 0x7FF);
    q = bds_put_scaled(s, q, 18, k.crc, p2(-6), true, "crc", over);
    q = bds_put_scaled(s, q, 18, k.crs, p2(-6), true, "crs", over);
    bds_put(s, q, 19, omgd >> 5);

    s = page[8];
    q = bds_put(s, p[8], 5, omgd & 0x1F);
    q = bds_put_scaled(s, q, 32, k.OMG0 / pi, p2(-31), true, "OMG0", over);
    bds_put(s, q, 27, omg >> 5);

    s = page[9];
    q = bds_put(s, p[9], 5, omg & 0x1F);
    bds_put_scaled(s, q, 14, k.idot / pi, p2(-43), true, "idot", over);

    // Parity is set on all ten pages only once their fields are complete.
    for (int n = 0; n < 10; n++) bds_parity(page[n]);
    return over;
}

Overflow bds_almanac_page(const BdsAlmanac &a, int fraid, int pnum, uint32_t sow, uint8_t sf[38])
{
    Overflow over;
    const double pi = kPiIcd;
    bds_header(sf, fraid, sow);
    // A zero bit comes before the 7-bit page number; fraid and sow are given by the caller.
    int p = bds_put(sf, 42, 1, 0);
    p = bds_put(sf, p, 7, (uint64_t)pnum);
    p = bds_put_scaled(sf, p, 24, a.sqrtA, p2(-11), false, "sqrtA", over);
    p = bds_put_scaled(sf, p, 11, a.af1, p2(-38), true, "af1", over);
    p = bds_put_scaled(sf, p, 11, a.af0, p2(-20), true, "af0", over);
    p = bds_put_scaled(sf, p, 24, a.OMG0 / pi, p2(-23), true, "OMG0", over);
    p = bds_put_scaled(sf, p, 17, a.e, p2(-21), false, "e", over);
    p = bds_put_scaled(sf, p, 16, a.di / pi, p2(-19), true, "di", over);
    p = bds_put_scaled(sf, p, 8, a.toa, p2(12), false, "toa", over);
    p = bds_put_scaled(sf, p, 17, a.OMGd / pi, p2(-38), true, "OMGd", over);
    p = bds_put_scaled(sf, p, 24, a.omg / pi, p2(-23), true, "omg", over);
    p = bds_put_scaled(sf, p, 24, a.M0 / pi, p2(-23), true, "M0", over);
    bds_put(sf, p, 2, (uint64_t)a.amepid);
    bds_parity(sf);
    return over;
}

/* ---- Galileo ------------------------------------------------------------ */

Overflow gal_inav_words(const Kepler &k, uint8_t words[6][16])
{
    Overflow over;
    const double pi = kPiIcd;
    std::memset(words, 0, 6 * 16);
    int tweek;
    double tsec;
    transmission_week(k.week, k.ttr, &tweek, &tsec);
    // For example, transmission week 2139 gives 1115.
    int wn = tweek - 1024; /* RINEX numbers Galileo weeks as GPS weeks */

    uint8_t *w = words[0];
    // Word type 0 carries 2 in the two bits after the type, then WN and TOW at 96-127; bits 8-95
    // stay zero.
    put_bits(w, 0, 6, 0);
    put_bits(w, 6, 2, 2);
    put_bits(w, 96, 12, (uint64_t)wn);
    put_scaled(w, 108, 20, tsec, 1.0, false, "tow", over);

    w = words[1];
    put_bits(w, 0, 6, 1);
    // Words 1-4 each repeat IODnav in the 10 bits after the type, which ties them to one ephemeris
    // set.
    put_bits(w, 6, 10, (uint64_t)k.iode);
    // toe and toc are written in 60 s steps.
    put_scaled(w, 16, 14, k.toes, 60.0, false, "toe", over);
    put_scaled(w, 30, 32, k.M0 / pi, p2(-31), true, "M0", over);
    put_scaled(w, 62, 32, k.e, p2(-33), false, "e", over);
    put_scaled(w, 94, 32, k.sqrtA, p2(-19), false, "sqrtA", over);

    w = words[2];
    put_bits(w, 0, 6, 2);
    put_bits(w, 6, 10, (uint64_t)k.iode);
    put_scaled(w, 16, 32, k.OMG0 / pi, p2(-31), true, "OMG0", over);
    put_scaled(w, 48, 32, k.i0 / pi, p2(-31), true, "i0", over);
    put_scaled(w, 80, 32, k.omg / pi, p2(-31), true, "omg", over);
    put_scaled(w, 112, 14, k.idot / pi, p2(-43), true, "idot", over);

    w = words[3];
    put_bits(w, 0, 6, 3);
    put_bits(w, 6, 10, (uint64_t)k.iode);
    put_scaled(w, 16, 24, k.OMGd / pi, p2(-43), true, "OMGd", over);
    put_scaled(w, 40, 16, k.deln / pi, p2(-43), true, "deln", over);
    put_scaled(w, 56, 16, k.cuc, p2(-29), true, "cuc", over);
    put_scaled(w, 72, 16, k.cus, p2(-29), true, "cus", over);
    put_scaled(w, 88, 16, k.crc, p2(-5), true, "crc", over);
    put_scaled(w, 104, 16, k.crs, p2(-5), true, "crs", over);
    // The SISA index comes from sisa_index_of and is 255 when the accuracy is outside its range.
    put_bits(w, 120, 8, (uint64_t)sisa_index_of(k.accuracy));

    w = words[4];
    put_bits(w, 0, 6, 4);
    put_bits(w, 6, 10, (uint64_t)k.iode);
    put_bits(w, 16, 6, (uint64_t)k.prn);
    put_scaled(w, 22, 16, k.cic, p2(-29), true, "cic", over);
    put_scaled(w, 38, 16, k.cis, p2(-29), true, "cis", over);
    put_scaled(w, 54, 14, k.toc, 60.0, false, "toc", over);
    put_scaled(w, 68, 31, k.af0, p2(-34), true, "af0", over);
    put_scaled(w, 99, 21, k.af1, p2(-46), true, "af1", over);
    put_scaled(w, 120, 6, k.af2, p2(-59), true, "af2", over);

    /* RINEX health: bit 0 E1-B DVS, 1-2 E1-B HS, 3 E5a DVS, 4-5 E5a HS,
     * 6 E5b DVS, 7-8 E5b HS. */
    w = words[5];
    put_bits(w, 0, 6, 5);
    put_scaled(w, 47, 10, k.tgd[0], p2(-32), true, "bgd_e5a", over);
    put_scaled(w, 57, 10, k.tgd[1], p2(-32), true, "bgd_e5b", over);
    // E5b HS (RINEX bits 7-8) goes at 67, E1-B HS (bits 1-2) at 69, E5b DVS (bit 6) at 71 and E1-B
    // DVS (bit 0) at 72; the E5a bits are not sent.
    put_bits(w, 67, 2, (uint64_t)(k.health >> 7) & 3);
    put_bits(w, 69, 2, (uint64_t)(k.health >> 1) & 3);
    put_bits(w, 71, 1, (uint64_t)(k.health >> 6) & 1);
    put_bits(w, 72, 1, (uint64_t)k.health & 1);
    put_bits(w, 73, 12, (uint64_t)wn);
    // Word 5 repeats WN and TOW, with TOW rounded to whole seconds.
    put_bits(w, 85, 20, (uint64_t)std::lround(tsec));
    return over;
}

Overflow gal_almanac_words(const GalAlmanac a[3], int iod, int wna, double toa,
                           uint8_t words[4][16])
{
    Overflow over;
    const double pi = kPiIcd;
    std::memset(words, 0, 4 * 16);
    for (int k = 0; k < 4; k++) {
        // Word types 7-10, each followed by the 4-bit IODa.
        put_bits(words[k], 0, 6, (uint64_t)(7 + k));
        put_bits(words[k], 6, 4, (uint64_t)iod);
    }
    /* Orbit fields of one satellite from a position: dsqrtA, e, omg, di, OMG0, OMGd. */
    auto orbit = [&](uint8_t *w, int pos, const GalAlmanac &s) {
        put_scaled(w, pos, 13, s.dsqrtA, p2(-9), true, "dsqrtA", over);
        put_scaled(w, pos + 13, 11, s.e, p2(-16), false, "e", over);
        put_scaled(w, pos + 24, 16, s.omg / pi, p2(-15), true, "omg", over);
        put_scaled(w, pos + 40, 11, s.di / pi, p2(-14), true, "di", over);
    };
    auto node = [&](uint8_t *w, int pos, const GalAlmanac &s) {
        put_scaled(w, pos, 16, s.OMG0 / pi, p2(-15), true, "OMG0", over);
        put_scaled(w, pos + 16, 11, s.OMGd / pi, p2(-33), true, "OMGd", over);
    };
    auto clock = [&](uint8_t *w, int pos, const GalAlmanac &s) {
        put_scaled(w, pos, 16, s.af0, p2(-19), true, "af0", over);
        put_scaled(w, pos + 16, 13, s.af1, p2(-38), true, "af1", over);
        put_bits(w, pos + 29, 2, (uint64_t)s.e5bhs);
        put_bits(w, pos + 31, 2, (uint64_t)s.e1bhs);
    };
    // Three satellites are spread over four words: a[0] across words 7 and 8, a[1] across 8 and 9,
    // and a[2] across 9 and 10. Each position given is the first bit of its field.
    uint8_t *w7 = words[0], *w8 = words[1], *w9 = words[2], *w10 = words[3];
    put_bits(w7, 10, 2, (uint64_t)wna);
    put_scaled(w7, 12, 10, toa, 600.0, false, "toa", over);
    put_bits(w7, 22, 6, (uint64_t)a[0].svid);
    orbit(w7, 28, a[0]);
    node(w7, 79, a[0]);
    put_scaled(w7, 106, 16, a[0].M0 / pi, p2(-15), true, "M0", over);

    clock(w8, 10, a[0]);
    put_bits(w8, 43, 6, (uint64_t)a[1].svid);
    orbit(w8, 49, a[1]);
    node(w8, 100, a[1]);

    put_bits(w9, 10, 2, (uint64_t)wna);
    put_scaled(w9, 12, 10, toa, 600.0, false, "toa", over);
    put_scaled(w9, 22, 16, a[1].M0 / pi, p2(-15), true, "M0", over);
    clock(w9, 38, a[1]);
    put_bits(w9, 71, 6, (uint64_t)a[2].svid);
    orbit(w9, 77, a[2]);

    node(w10, 10, a[2]);
    put_scaled(w10, 37, 16, a[2].M0 / pi, p2(-15), true, "M0", over);
    clock(w10, 53, a[2]);
    return over;
}

uint32_t crc24q_bits(const uint8_t *buf, int nbits)
{
    // Processes bits in buffer order, starting from zero with no final inversion, so the length
    // need not be a multiple of 8.
    uint32_t crc = 0;
    for (int i = 0; i < nbits; i++) {
        uint32_t bit = (uint32_t)get_bits(buf, i, 1);
        uint32_t top = (crc >> 23) & 1u;
        crc = (crc << 1) & 0xFFFFFFu;
        if (top ^ bit) crc ^= 0x864CFBu;
    }
    return crc;
}

namespace
{

/* The 196 bits the page CRC covers: even part without its tail, odd part up
 * to the CRC. */
void gal_crc_input(const uint8_t even[15], const uint8_t odd[15], uint8_t out[25])
{
    // Takes 114 bits from the even half (its two flag bits and 112 word bits), then the odd half's
    // first 82 bits: 196 bits in all, held in 25 bytes.
    std::memset(out, 0, 25);
    for (int i = 0; i < 114; i++) put_bits(out, i, 1, get_bits(even, i, 1));
    for (int i = 0; i < 82; i++) put_bits(out, 114 + i, 1, get_bits(odd, i, 1));
}

} // namespace

void gal_inav_page(const uint8_t word[16], uint8_t even[15], uint8_t odd[15])
{
    std::memset(even, 0, 15);
    std::memset(odd, 0, 15);
    put_bits(even, 0, 1, 0); /* even part */
    put_bits(even, 1, 1, 0); /* nominal page */
    // Word bits 0-111 go to the even half and bits 112-127 to the odd half at 2-17; odd bits 18-81
    // stay zero.
    for (int i = 0; i < 112; i++) put_bits(even, 2 + i, 1, get_bits(word, i, 1));
    put_bits(odd, 0, 1, 1);
    put_bits(odd, 1, 1, 0);
    for (int i = 0; i < 16; i++) put_bits(odd, 2 + i, 1, get_bits(word, 112 + i, 1));
    uint8_t in[25];
    gal_crc_input(even, odd, in);
    // The CRC sits at odd bits 82-105 and can only be computed after both halves are filled.
    put_bits(odd, 82, 24, crc24q_bits(in, 196));
}

bool gal_inav_page_ok(const uint8_t even[15], const uint8_t odd[15])
{
    uint8_t in[25];
    gal_crc_input(even, odd, in);
    return crc24q_bits(in, 196) == (uint32_t)get_bits(odd, 82, 24);
}

/* ---- NavIC -------------------------------------------------------------- */

Overflow irn_ephemeris(const Kepler &k, uint8_t sf[2][37])
{
    Overflow over;
    const double pi = kPiIcd;
    std::memset(sf, 0, 2 * 37);
    int tweek;
    double tsec;
    transmission_week(k.week, k.ttr, &tweek, &tsec);
    // TOWC counts 12 s steps, and subframe n carries towc2 - 1 + n wrapped at 50400 (604800 / 12).
    // So tsec 12 gives 0 and 1, while tsec 0 gives 50399 and 0.
    int towc2 = (int)std::lround(tsec / 12.0);
    // Health bit 2 is the alert flag and bit 0 the L5 flag.
    int alert = (k.health >> 2) & 1, l5 = k.health & 1;
    for (int n = 0; n < 2; n++) {
        put_bits(sf[n], 0, 8, 0x8B);
        put_bits(sf[n], 8, 17, (uint64_t)((towc2 - 1 + n + 50400) % 50400));
        put_bits(sf[n], 25, 1, (uint64_t)alert);
        // Subframe ID 0 or 1 goes in bits 27-28.
        put_bits(sf[n], 27, 2, (uint64_t)n);
    }
    uint8_t *s = sf[0];
    put_bits(s, 30, 10, (uint64_t)(tweek % 1024));
    put_scaled(s, 40, 22, k.af0, p2(-31), true, "af0", over);
    put_scaled(s, 62, 16, k.af1, p2(-43), true, "af1", over);
    put_scaled(s, 78, 8, k.af2, p2(-55), true, "af2", over);
    put_bits(s, 86, 4, (uint64_t)ura_index_of(k.accuracy));
    put_scaled(s, 90, 16, k.toc, 16.0, false, "toc", over);
    put_scaled(s, 106, 8, k.tgd[0], p2(-31), true, "tgd", over);
    put_scaled(s, 114, 22, k.deln / pi, p2(-41), true, "deln", over);
    put_bits(s, 136, 8, (uint64_t)k.iode);
    put_bits(s, 154, 1, (uint64_t)l5);
    put_scaled(s, 156, 15, k.cuc, p2(-28), true, "cuc", over);
    put_scaled(s, 171, 15, k.cus, p2(-28), true, "cus", over);
    put_scaled(s, 186, 15, k.cic, p2(-28), true, "cic", over);
    put_scaled(s, 201, 15, k.cis, p2(-28), true, "cis", over);
    put_scaled(s, 216, 15, k.crc, p2(-4), true, "crc", over);
    put_scaled(s, 231, 15, k.crs, p2(-4), true, "crs", over);
    put_scaled(s, 246, 14, k.idot / pi, p2(-43), true, "idot", over);

    s = sf[1];
    put_scaled(s, 30, 32, k.M0 / pi, p2(-31), true, "M0", over);
    put_scaled(s, 62, 16, k.toes, 16.0, false, "toe", over);
    put_scaled(s, 78, 32, k.e, p2(-33), false, "e", over);
    put_scaled(s, 110, 32, k.sqrtA, p2(-19), false, "sqrtA", over);
    put_scaled(s, 142, 32, k.OMG0 / pi, p2(-31), true, "OMG0", over);
    put_scaled(s, 174, 32, k.omg / pi, p2(-31), true, "omg", over);
    put_scaled(s, 206, 22, k.OMGd / pi, p2(-41), true, "OMGd", over);
    put_scaled(s, 228, 32, k.i0 / pi, p2(-31), true, "i0", over);

    // Each subframe's CRC covers its first 262 bits and sits at bits 262-285.
    for (int n = 0; n < 2; n++) put_bits(sf[n], 262, 24, crc24q_bits(sf[n], 262));
    return over;
}

void irn_pack(const uint8_t sf[2][37], uint8_t row[66])
{
    std::memset(row, 0, 66);
    // Copies the first 264 bits of each subframe back to back, 528 bits in 66 bytes.
    for (int n = 0; n < 2; n++)
        for (int i = 0; i < 264; i++) put_bits(row, 264 * n + i, 1, get_bits(sf[n], i, 1));
}

bool irn_crc_ok(const uint8_t sf[37])
{
    // Recomputes the CRC over the same 262 bits and compares it with bits 262-285.
    return crc24q_bits(sf, 262) == (uint32_t)get_bits(sf, 262, 24);
}

} // namespace navbits
