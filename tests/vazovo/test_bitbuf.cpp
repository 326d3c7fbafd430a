/* Bounds-checked bit buffer: readers, appenders, copy and merge. */
#include <gtest/gtest.h>

#include "vazovo/vazovo.h"

#include <climits>
#include <cstring>

TEST(BitBuf, BytesForBitsAndPositions)
{
    // Each pair is a bit count and the byte count it needs. Counts round up, so 9 bits take 2
    // bytes, and a negative count gives 0. INT_MAX gives 268435456, its exact rounded-up quotient;
    // adding 7 before dividing would overflow int.
    const int cases[][2] = { { 0, 0 }, { 1, 1 },  { 8, 1 },
                             { 9, 2 }, { -5, 0 }, { INT_MAX, 268435456 } };
    for (const auto &c : cases) {
        EXPECT_EQ(bitsforbytes(c[0]), c[1]) << c[0];
    }
    // Both outputs start at -7, so position 0 shows that bitposition writes each of them rather
    // than finding them zero already.
    int byte = -7, bit = -7;
    bitposition(0, &byte, &bit);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(bit, 0);
    // 13 is 1 * 8 + 5.
    bitposition(13, &byte, &bit);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(bit, 5);
}

TEST(BitBuf, GetUnsignedAndBounds)
{
    // Bits are read most significant first: 0x12 0x34 0x56 is 0001 0010 0011 0100 0101 0110. So
    // bits 4..15 are 0x234, bit 22 is 1 and bit 23 is 0. Reaching past the 24 bits gives
    // BITBUF_ERANGE, a width above 32 or below 0 gives BITBUF_ETOOWIDE, and width 0 reads 0.
    const uint8 d[] = { 0x12, 0x34, 0x56 };
    struct {
        int pos, n, ret, value;
    } cases[] = {
        { 4, 12, BITBUF_OK, 0x234 },      { 0, 24, BITBUF_OK, 0x123456 },
        { 23, 1, BITBUF_OK, 0 },          { 22, 1, BITBUF_OK, 1 },
        { 12, 12, BITBUF_OK, 0x456 },     { 12, 13, BITBUF_ERANGE, 0 }, /* one bit past the data */
        { 24, 1, BITBUF_ERANGE, 0 },      { 0, 33, BITBUF_ETOOWIDE, 0 },
        { -1, 4, BITBUF_ERANGE, 0 },      /* never reads before the buffer */
        { INT_MAX, 8, BITBUF_ERANGE, 0 }, /* pos + n must not wrap */
        { 0, -3, BITBUF_ETOOWIDE, 0 },    { 5, 0, BITBUF_OK, 0 },
    };
    for (const auto &c : cases) {
        // Seeded with 12345 because each error case expects 0 back: a failed read clears the
        // output instead of leaving it.
        int out = 12345;
        EXPECT_EQ(bitfieldgetu(&out, d, 24, c.pos, c.n), c.ret) << c.pos << "/" << c.n;
        EXPECT_EQ(out, c.value) << c.pos << "/" << c.n;
    }
    int out = 0;
    const uint8 e[] = { 0x9A, 0xBC, 0xDE, 0xF0, 0x12 };
    // Bits 4..35 touch all five bytes; the cast keeps the comparison unsigned, since the top bit
    // is set and out is negative as an int.
    EXPECT_EQ(bitfieldgetu(&out, e, 40, 4, 32), BITBUF_OK); /* spans five bytes */
    EXPECT_EQ((uint32)out, 0xABCDEF01u);
    // A null output is rejected with BITBUF_EARG.
    EXPECT_EQ(bitfieldgetu(nullptr, e, 40, 0, 8), BITBUF_EARG);
}

TEST(BitBuf, SignedAndSignMagnitude)
{
    // As two's complement, 1110 is 14 - 16 = -2. As sign and magnitude it is a set sign with
    // magnitude 110, so -6.
    const uint8 d[] = { 0xE0 }; /* 1110 */
    int out = 0;
    EXPECT_EQ(bitfieldgets(&out, d, 8, 0, 4), BITBUF_OK);
    EXPECT_EQ(out, -2);
    EXPECT_EQ(bitfieldgetsm(&out, d, 8, 0, 4), BITBUF_OK);
    EXPECT_EQ(out, -6);
    // Bits 1..4 are 1100, and 12 - 16 = -4.
    EXPECT_EQ(bitfieldgets(&out, d, 8, 1, 4), BITBUF_OK); /* 1100 */
    EXPECT_EQ(out, -4);
    EXPECT_EQ(bitfieldgetsm(&out, d, 8, 3, 4), BITBUF_OK); /* 0000 */
    EXPECT_EQ(out, 0);
    const uint8 f[] = { 0xFF, 0xFF, 0xFF, 0xFF };
    // 32 ones are -1 in two's complement; as sign and magnitude, the 31-bit magnitude 0x7FFFFFFF
    // gives -INT_MAX.
    EXPECT_EQ(bitfieldgets(&out, f, 32, 0, 32), BITBUF_OK);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(bitfieldgetsm(&out, f, 32, 0, 32), BITBUF_OK);
    EXPECT_EQ(out, -INT_MAX);
    // The length here is 16 bits and 10 + 7 = 17 passes it; the output, -INT_MAX before, is
    // cleared to 0.
    EXPECT_EQ(bitfieldgets(&out, f, 16, 10, 7), BITBUF_ERANGE);
    EXPECT_EQ(out, 0);
}

TEST(BitBuf, Get64)
{
    const uint8 d[] = { 0x81, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xF0 };
    uint64 u = 0;
    EXPECT_EQ(bitfieldgetu64(&u, d, 72, 0, 64), BITBUF_OK);
    EXPECT_EQ(u, 0x8123456789ABCDEFull);
    // From bit 4 the read takes ten nibbles, 1 through A; from bit 8 it takes the 16 bits 0x2345.
    EXPECT_EQ(bitfieldgetu64(&u, d, 72, 4, 40), BITBUF_OK);
    EXPECT_EQ(u, 0x123456789Aull);
    EXPECT_EQ(bitfieldgetu64(&u, d, 72, 8, 16), BITBUF_OK);
    EXPECT_EQ(u, 0x2345ull);
    EXPECT_EQ(bitfieldgetu64(&u, d, 72, 0, 65), BITBUF_ETOOWIDE);
    // 9 + 64 = 73 runs past the 72 bits, and u is cleared.
    EXPECT_EQ(bitfieldgetu64(&u, d, 72, 9, 64), BITBUF_ERANGE);
    EXPECT_EQ(u, 0u);

    int64 s = 0;
    // The top bit of 0x81 is the sign; the other 63 bits are the magnitude 0x0123456789ABCDEF.
    EXPECT_EQ(bitfieldgetsm64(&s, d, 72, 0, 64), BITBUF_OK);
    EXPECT_EQ(s, -(int64)0x0123456789ABCDEFll);
    // Bits 1..32 are 0x81234567 shifted left once plus the top bit of 0x89: 0x02468ACE + 1 =
    // 0x02468ACF.
    EXPECT_EQ(bitfieldgetsm64(&s, d, 72, 0, 33), BITBUF_OK); /* sign, then 32 bits */
    EXPECT_EQ(s, -(int64)0x02468ACFll);
    // Bit 8 is the top bit of 0x23, which is clear, so the value is positive.
    EXPECT_EQ(bitfieldgetsm64(&s, d, 72, 8, 36), BITBUF_OK);
    EXPECT_EQ(s, 0x23456789All);
    // 0x81 as 8 bits is a set sign with magnitude 0000001.
    EXPECT_EQ(bitfieldgetsm64(&s, d, 72, 0, 8), BITBUF_OK);
    EXPECT_EQ(s, -1);
}

TEST(BitBuf, Extract)
{
    const uint8 d[] = { 0x12, 0x34, 0x56 };
    uint8 dst[4] = { 0xEE, 0xEE, 0xEE, 0xEE };
    // Bits 4..15 of d, 0x234, land left-aligned in dst as 0x23 0x40. The four bits after the field
    // are zeroed and dst[2] keeps its old value.
    EXPECT_EQ(bitfieldextract(dst, 32, d, 24, 4, 12), BITBUF_OK);
    EXPECT_EQ(dst[0], 0x23);
    EXPECT_EQ(dst[1], 0x40);
    EXPECT_EQ(dst[2], 0xEE);
    EXPECT_EQ(bitfieldextract(dst, 11, d, 24, 4, 12), BITBUF_ERANGE); /* dst too small */
    // 13 + 12 = 25 passes the 24 source bits.
    EXPECT_EQ(bitfieldextract(dst, 32, d, 24, 13, 12), BITBUF_ERANGE);
    // A zero width succeeds.
    EXPECT_EQ(bitfieldextract(dst, 32, d, 24, 0, 0), BITBUF_OK);
}

TEST(BitBuf, AppendClearsTheFreeBitsAfterTheField)
{
    uint8 b[2] = { 0xFC, 0x00 };
    // The buffer holds 6 bits, 111111. 101 goes in at bits 6..8, giving 1111 1110 and 1000 0000.
    EXPECT_EQ(bitfieldappendu(b, 6, 16, 0x5, 3), BITBUF_OK);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0x80);

    /* A short field inside one byte: garbage after the field in src and in
     * the buffer becomes 0. */
    uint8 c[1] = { 0xFF };
    const uint8 src[1] = { 0xBF }; /* field 10, then garbage */
    // Only the first two bits of src are taken and placed at bit 3; c's own ones at bits 5..7 are
    // cleared.
    EXPECT_EQ(bitfieldappend(c, 3, 8, src, 2), BITBUF_OK);
    EXPECT_EQ(c[0], 0xF0); /* 111 10 000 */

    uint8 z[2] = { 0xAA, 0xAA };
    // Appending at bit 0 over 0xAA 0xAA clears the low nibble of byte 1 instead of keeping it.
    EXPECT_EQ(bitfieldappendu(z, 0, 16, 0xABC, 12), BITBUF_OK);
    EXPECT_EQ(z[0], 0xAB);
    EXPECT_EQ(z[1], 0xC0);
}

TEST(BitBuf, AppendBuildsAStreamAndRespectsCapacity)
{
    uint8 buf[16];
    memset(buf, 0x55, sizeof(buf));
    const int cap = 100; /* bits: the last 4 bits of byte 12 are not ours */
    int len = 0;
    // The caller advances len itself; each appender writes at the bit length it is given.
    ASSERT_EQ(bitfieldappendu(buf, len, cap, 0x5, 3), BITBUF_OK);
    len += 3;
    // -3 in five bits of two's complement is 11101.
    ASSERT_EQ(bitfieldappends(buf, len, cap, -3, 5), BITBUF_OK);
    len += 5;
    // In sign and magnitude, -9 is 1 01001 and 9 is 0 01001.
    ASSERT_EQ(bitfieldappendsm(buf, len, cap, -9, 6), BITBUF_OK);
    len += 6;
    ASSERT_EQ(bitfieldappendsm(buf, len, cap, 9, 6), BITBUF_OK);
    len += 6;
    ASSERT_EQ(bitfieldappendu64(buf, len, cap, 0x123456789ull, 36), BITBUF_OK);
    len += 36;
    // 3 + 5 + 6 + 6 + 36 + 40 = 96 bits so far.
    ASSERT_EQ(bitfieldappendsm64(buf, len, cap, -0x12345678Dll, 40), BITBUF_OK);
    len += 40;
    EXPECT_EQ(len, 96);
    // 96 + 5 = 101 passes the 100-bit capacity. Appenders report that as BITBUF_ETOOWIDE, not the
    // readers' BITBUF_ERANGE.
    EXPECT_EQ(bitfieldappendu(buf, len, cap, 0x1F, 5), BITBUF_ETOOWIDE);
    // Four bits fill the capacity exactly, so one more bit is refused.
    EXPECT_EQ(bitfieldappendu(buf, len, cap, 0xF, 4), BITBUF_OK);
    len += 4;
    EXPECT_EQ(bitfieldappendu(buf, len, cap, 0, 1), BITBUF_ETOOWIDE);
    // Widths over 32, and over 64 for the 64-bit appender, are refused even at position 0 with
    // room to spare.
    EXPECT_EQ(bitfieldappendu(buf, 0, cap, 0, 33), BITBUF_ETOOWIDE);
    EXPECT_EQ(bitfieldappendu64(buf, 0, cap, 0, 65), BITBUF_ETOOWIDE);
    EXPECT_EQ(buf[13], 0x55); /* nothing written past the capacity's bytes */

    int v = 0;
    uint64 u = 0;
    int64 s = 0;
    // Reading back at the running offsets 0, 3, 8, 14, 20, 56 and 96 returns each value in its own
    // encoding.
    EXPECT_EQ(bitfieldgetu(&v, buf, len, 0, 3), BITBUF_OK);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(bitfieldgets(&v, buf, len, 3, 5), BITBUF_OK);
    EXPECT_EQ(v, -3);
    EXPECT_EQ(bitfieldgetsm(&v, buf, len, 8, 6), BITBUF_OK);
    EXPECT_EQ(v, -9);
    EXPECT_EQ(bitfieldgetsm(&v, buf, len, 14, 6), BITBUF_OK);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(bitfieldgetu64(&u, buf, len, 20, 36), BITBUF_OK);
    EXPECT_EQ(u, 0x123456789ull);
    EXPECT_EQ(bitfieldgetsm64(&s, buf, len, 56, 40), BITBUF_OK);
    EXPECT_EQ(s, -0x12345678Dll);
    EXPECT_EQ(bitfieldgetu(&v, buf, len, 96, 4), BITBUF_OK);
    EXPECT_EQ(v, 0xF);
}

TEST(BitBuf, SignMagnitudeOfTheMostNegativeValue)
{
    uint8 buf[8] = { 0 };
    EXPECT_EQ(bitfieldappendsm(buf, 0, 64, INT32_MIN, 32), BITBUF_OK);
    EXPECT_EQ(buf[0], 0x80); /* the magnitude 2^31 does not fit 31 bits */
    // The 64-bit appender gives INT64_MIN the same first byte, the sign bit alone.
    EXPECT_EQ(bitfieldappendsm64(buf, 0, 64, INT64_MIN, 64), BITBUF_OK);
    EXPECT_EQ(buf[0], 0x80);
}

TEST(BitBuf, CopyKeepsTheNeighbouringBits)
{
    /* Ten bits from source bit 3 into destination bits 5..14 of all-ones. */
    struct Case {
        // want is the whole destination after the copy.
        uint8 src[2], want[3];
    } cases[] = {
        { { 0x00, 0x00 }, { 0xF8, 0x01, 0xFF } },
        { { 0xA5, 0x5A }, { 0xF9, 0x57, 0xFF } },
    };
    // With src 0xA5 0x5A, bits 3..12 are 0010101011. They fill bits 5..7 of byte 0, giving 0xF9,
    // and bits 8..14 of byte 1, leaving bit 15 set, giving 0x57.
    for (const Case &k : cases) {
        uint8 a[3] = { 0xFF, 0xFF, 0xFF };
        EXPECT_EQ(bitfieldcopy(a, 5, 24, k.src, 3, 10), BITBUF_OK);
        for (int i = 0; i < 3; i++) EXPECT_EQ(a[i], k.want[i]) << i;
    }

    const uint8 src[2] = { 0xA5, 0x5A };

    uint8 c[3] = { 0xFF, 0xFF, 0xFF };
    // 20 + 5 = 25 passes the 24-bit destination.
    EXPECT_EQ(bitfieldcopy(c, 20, 24, src, 0, 5), BITBUF_ETOOWIDE);
    // Width 0 succeeds and writes nothing.
    EXPECT_EQ(bitfieldcopy(c, 5, 24, src, 0, 0), BITBUF_OK);
    EXPECT_EQ(c[0], 0xFF);
}

/* Every source position, destination position and width against a bit-by-bit
 * model: the field lands, everything else stays. */
TEST(BitBuf, CopyMatchesABitModel)
{
    uint8 src[8];
    for (int i = 0; i < 8; i++) {
        // A mixed pattern, so a misplaced bit shows.
        src[i] = (uint8)(0x9E + 0x5B * i);
    }
    // Offsets 0..11 take every bit offset within a byte and some past one. Widths reach 40, beyond
    // one 32-bit word, while dp + n and sp + n stay within 64 bits.
    for (int sp = 0; sp < 12; sp++) {
        for (int dp = 0; dp < 12; dp++) {
            for (int n = 1; n <= 40; n++) {
                uint8 dst[8], want[8];
                for (int i = 0; i < 8; i++) {
                    dst[i] = want[i] = (uint8)(0x3C ^ (0x11 * i));
                }
                // The model moves one bit at a time with rdbitsu and wrbitsu.
                for (int k = 0; k < n; k++) {
                    wrbitsu(want, dp + k, 1, rdbitsu(src, sp + k, 1));
                }
                ASSERT_EQ(bitfieldcopy(dst, dp, 64, src, sp, n), BITBUF_OK);
                ASSERT_EQ(memcmp(dst, want, 8), 0) << sp << " " << dp << " " << n;
            }
        }
    }
}

TEST(BitBuf, PutKeepsNeighboursAndChecksCapacity)
{
    uint8 b[4] = { 0xFF, 0xFF, 0xFF, 0xFF };
    // Twelve zeros at bits 6..17 of all ones give 1111 1100, 0000 0000, 0011 1111. Unlike with the
    // appenders, the bits after the field stay set.
    EXPECT_EQ(bitfieldputu(b, 6, 32, 0, 12), BITBUF_OK);
    EXPECT_EQ(b[0], 0xFC);
    EXPECT_EQ(b[1], 0x00);
    EXPECT_EQ(b[2], 0x3F);
    EXPECT_EQ(b[3], 0xFF);
    EXPECT_EQ(bitfieldputu(b, 0, 32, 0xDEADBEEFu, 32), BITBUF_OK);
    EXPECT_EQ(b[0], 0xDE);
    EXPECT_EQ(b[3], 0xEF);
    // 30 + 3 = 33 passes the 32 bits, and a width of 33 is refused whatever the room. b[3] still
    // being 0xEF shows these calls wrote nothing there.
    EXPECT_EQ(bitfieldputu(b, 30, 32, 0, 3), BITBUF_ETOOWIDE);
    EXPECT_EQ(bitfieldputu(b, 0, 64, 0, 33), BITBUF_ETOOWIDE);
    EXPECT_EQ(b[3], 0xEF);
}

TEST(BitBuf, BigEndianWriters)
{
    uint8 b[8];
    // Most significant byte first.
    putbe32(b, 0x01020304u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    putbe64(b, 0x0102030405060708ull);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[7], 8);
}

TEST(BitBuf, Merge)
{
    int out = 0;
    // hi goes above the nlo bits of lo: 11 then 0101 is 0x35. hi is first masked to its nhi bits.
    EXPECT_EQ(bitfieldmerge(&out, 0x3, 2, 0x5, 4), BITBUF_OK);
    EXPECT_EQ(out, 0x35);
    EXPECT_EQ(bitfieldmerge(&out, 0xFF, 2, 0x5, 4), BITBUF_OK); /* hi masked */
    EXPECT_EQ(out, 0x35);
    // bitfieldmerges reads hi as signed in nhi bits. 10 is -2, and -2 * 16 + 1 = -31; 01 is 1,
    // giving 0x11.
    EXPECT_EQ(bitfieldmerges(&out, 0x2, 2, 0x1, 4), BITBUF_OK);
    EXPECT_EQ(out, -31);
    EXPECT_EQ(bitfieldmerges(&out, 0x1, 2, 0x1, 4), BITBUF_OK);
    EXPECT_EQ(out, 0x11);
    // A one-bit hi of 1 is -1, and -1 placed above 31 zero bits is INT32_MIN.
    EXPECT_EQ(bitfieldmerges(&out, 0x1, 1, 0x0, 31), BITBUF_OK);
    EXPECT_EQ(out, INT32_MIN);
    // Widths of 0, a total over 32 (16 + 17 = 33) and a null output each give BITBUF_EARG.
    EXPECT_EQ(bitfieldmerge(&out, 1, 0, 1, 4), BITBUF_EARG);
    EXPECT_EQ(bitfieldmerge(&out, 1, 4, 1, 0), BITBUF_EARG);
    EXPECT_EQ(bitfieldmerge(&out, 1, 16, 1, 17), BITBUF_EARG);
    EXPECT_EQ(bitfieldmerge(nullptr, 1, 2, 1, 2), BITBUF_EARG);
}
