/*
 * Navigation-bit re-encoding for the raw navigation store: GPS/QZSS word
 * parity (IS-GPS-200 20.3.5.2, Table 20-XIV), BeiDou BCH(15,11) parity with
 * the generator x^4 + x + 1 and the word interleaving of the B1I ICD
 * (5.1.3), the GLONASS check code KX (GLONASS ICD 4.7), relative code,
 * meander and time mark (ICD 3.3.2.2), and the setters of the time fields.
 */
#include "vazovo/nav/ephslip.h"
#include "vazovo/rcvnav_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

/* x^4 m(x) mod (x^4 + x + 1) of a nibble m, a nibble at a time. */
const uint8 kBchNibble[16] = { 0, 3, 6, 5, 12, 15, 10, 9, 11, 8, 13, 14, 7, 4, 1, 2 };

/* IS-GPS-200 parity equations over the 24 source data bits (d1 at bit 23):
 * D25..D30, each with D29* (0) or D30* (1) of the word before. */
const uint32 kGpsMask[6] = { 0xEC7CD2, 0x763E69, 0xBB1F34, 0x5D8F9A, 0xAEC7CD, 0x2DEA27 };
const int kGpsPrev[6] = { 0, 1, 0, 1, 1, 0 };

/* The 30 chips of the GLONASS time mark 111110001101110101000010010110. */
const uint32 kTimeMark = 0x3E375096 & 0x3FFFFFFF;

const int kGloStringBytes = 11;
const int kGloSpareOffset = 375; /* string 1 to the frame's sixteenth slot */

uint32 gps_parity(uint32 d, int d29s, int d30s)
{
    uint32 p = 0;
    for (int i = 0; i < 6; i++)
        p = p << 1 | (uint32)(__builtin_parity(d & kGpsMask[i]) ^ (kGpsPrev[i] ? d30s : d29s));
    return p;
}

/* BCH parity of the 11 bits at bit pos of buf. */
uint32 bch_of(const uint8 *buf, int pos)
{
    uint8 two[2];
    uint32 v = rdbitsu(buf, pos, 11);
    two[0] = (uint8)(v >> 8);
    two[1] = (uint8)v;
    return Bch1511Parity(two);
}

} // namespace

uint8 Bch1511Parity(uint8 *buf)
{
    buf[0] &= 0x07;
    uint8 r = 0;
    for (int i = 0; i < 2; i++) {
        r = kBchNibble[r ^ (buf[i] >> 4)];
        r = kBchNibble[r ^ (buf[i] & 0xF)];
    }
    return r;
}

void BdsInterleave(const uint8 *cw1, const uint8 *cw2, uint8 *out)
{
    for (int i = 1; i <= 15; i++) {
        wrbitsu(out, 2 * i, 1, rdbitsu(cw1, i, 1));
        wrbitsu(out, 2 * i + 1, 1, rdbitsu(cw2, i, 1));
    }
}

void GpsWordEncode(uint8 *word, int d29s, int d30s, int solve)
{
    uint32 d = rdbitsu(word, 0, 24);
    if (solve) {
        d &= ~3u;
        if (gps_parity(d, d29s, d30s) & 2) d |= 1; /* D29 to 0 through d24 */
        if (gps_parity(d, d29s, d30s) & 1) d |= 2; /* D30 to 0 through d23 */
    }
    uint32 par = gps_parity(d, d29s, d30s);
    uint32 tx = d30s ? d ^ 0xFFFFFF : d;
    wrbitsu(word, 0, 24, tx);
    wrbitsu(word, 24, 6, par);
    wrbitsu(word, 30, 2, 0);
}

void GpsSubframeEncode(uint8 *subframe)
{
    for (int w = 1; w <= 10; w++) {
        if (w == 2) continue;
        int pos = 30 * (w - 1);
        int d29s = 0, d30s = 0;
        if (w > 3) {
            d29s = (int)rdbitsu(subframe, pos - 2, 1);
            d30s = (int)rdbitsu(subframe, pos - 1, 1);
        }
        uint8 word[4] = { 0, 0, 0, 0 };
        wrbitsu(word, 0, 24, rdbitsu(subframe, pos, 24));
        GpsWordEncode(word, d29s, d30s, w == 10);
        wrbitsu(subframe, pos, 30, rdbitsu(word, 0, 30));
    }
}

uint8 GloHammingCode(const uint8 *str)
{
    uint8 s[kGloStringBytes];
    memcpy(s, str, sizeof s);
    wrbitsu(s, 77, 8, 0);
    int sums[8];
    rcvnav::glo_check_sums(s, sums);
    uint8 code = 0;
    for (int k = 0; k < 7; k++) code |= (uint8)(sums[k] << k); /* b1..b7 */
    wrbitsu(s, 77, 8, code);
    rcvnav::glo_check_sums(s, sums);
    code |= (uint8)(sums[7] << 7); /* b8 makes the overall sum even */
    return code;
}

void GloMeander(uint8 *buf)
{
    uint8 chips[25];
    memset(chips, 0, sizeof chips);
    int r = 0;
    for (int k = 0; k < 85; k++) {
        if (k > 0) r ^= (int)rdbitsu(buf, k, 1);
        wrbitsu(chips, 2 * k, 1, (uint32)r);
        wrbitsu(chips, 2 * k + 1, 1, (uint32)!r);
    }
    wrbitsu(chips, 170, 30, kTimeMark);
    memcpy(buf, chips, sizeof chips);
}

void BdsSetSow(uint8 *sf, uint32 value, int add)
{
    uint32 sow = add ? (rdbitsu(sf, 18, 8) << 12 | rdbitsu(sf, 30, 12)) + value : value;
    wrbitsu(sf, 18, 8, (sow >> 12) & 0xFF);
    wrbitsu(sf, 30, 12, sow & 0xFFF);
    wrbitsu(sf, 26, 4, bch_of(sf, 15));
    wrbitsu(sf, 52, 4, bch_of(sf, 30));
    wrbitsu(sf, 56, 4, bch_of(sf, 41));
}

void GpsSetTow(uint8 *sf, uint32 value, int add)
{
    uint32 tow = add ? rdbitsu(sf, 30, 17) + value / 6 : value;
    wrbitsu(sf, 30, 17, tow & 0x1FFFF);
}

uint8 *GloStr1Spare(uint8 *str1slot)
{
    return str1slot + kGloSpareOffset;
}

int GloSetStr1Time(uint8 *slot, epochtime_t t)
{
    double tod =
        rdbitsu(slot, 9, 5) * 3600.0 + rdbitsu(slot, 14, 6) * 60.0 + rdbitsu(slot, 20, 1) * 30.0;
    double d = etimediff(t, glotodtoetime(t, tod));
    if (d < 2.0) return 0;
    if (d > 1800.0) return -1;
    int s = (int)etimesecofday(etimeadd(etimegps2utc(t), 10800.0), nullptr);
    wrbitsu(slot, 7, 2, 0);
    wrbitsu(slot, 9, 5, (uint32)(s / 3600));
    wrbitsu(slot, 14, 6, (uint32)((s % 3600) / 60));
    wrbitsu(slot, 20, 1, (uint32)(s % 60 >= 30));
    wrbitsu(slot, 77, 8, GloHammingCode(slot));
    uint8 *spare = GloStr1Spare(slot);
    memcpy(spare, slot, kGloStringBytes);
    GloMeander(spare);
    return 1;
}
