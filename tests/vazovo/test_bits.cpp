/* Bit fields, CRCs and GPS word parity, on hand-made cases and on real
 * OEM-style, RTCM 3 and RTCM 2 captures. */
#include <gtest/gtest.h>

#include "vazovo/vazovo.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Reads a whole capture from the MARLITE_TEST_DATA directory. A file that does not open gives an
// empty vector, which each caller rejects with ASSERT_FALSE.
std::vector<uint8> readfile(const std::string &name)
{
    std::ifstream in(std::string(MARLITE_TEST_DATA) + "/" + name, std::ios::binary);
    // {} is the end-of-stream iterator; istreambuf_iterator keeps every byte, whitespace included.
    return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
}

// The nine check digits with no terminator; callers pass the length.
const uint8 kCheck[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };

} // namespace

TEST(Crc, CheckValuesOf123456789)
{
    EXPECT_EQ(rtk_crc32(kCheck, 9), 0x2DFD2D88u);
    EXPECT_EQ(rtk_crc24q(kCheck, 9), 0xCDE703u);
    EXPECT_EQ(rtk_crc16(kCheck, 9), 0x31C3u);
}

TEST(Crc, EmptyInputIsZero)
{
    // Length 0 leaves each register at its initial 0.
    EXPECT_EQ(rtk_crc32(kCheck, 0), 0u);
    EXPECT_EQ(rtk_crc24q(kCheck, 0), 0u);
    EXPECT_EQ(rtk_crc16(kCheck, 0), 0u);
}

/* The CRC-32 works eight bytes per step with a byte-wise tail: every length
 * and start offset (tail of 0..7 bytes, unaligned starts) gives the value of
 * the defining bit-by-bit register (reflected 0x04C11DB7, initial 0). */
TEST(Crc, Crc32MatchesBitwiseRegisterAtEveryLengthAndOffset)
{
    // 96 bytes give many eight-byte steps plus every tail length.
    std::vector<uint8> buf(96);
    for (size_t i = 0; i < buf.size(); i++) {
        buf[i] = (uint8)(i * 73 + 29);
    }
    for (int off = 0; off < 8; off++) {
        for (int n = 0; off + n <= (int)buf.size(); n++) {
            // An LSB-first register: each byte is XORed into the low end and shifted out over
            // eight steps with 0xEDB88320. Nothing is inverted before or after.
            uint32 r = 0;
            for (int i = 0; i < n; i++) {
                r ^= buf[off + i];
                for (int k = 0; k < 8; k++) {
                    r = (r & 1u) ? ((r >> 1) ^ 0xEDB88320u) : (r >> 1);
                }
            }
            ASSERT_EQ(rtk_crc32(buf.data() + off, n), r) << "offset " << off << " length " << n;
        }
    }
}

/* The CRC-16 (0x1021) and the CRC-24Q (0x864CFB, RTCM 10403) work eight
 * bytes per step too: every length and start offset gives the value of the
 * defining bit-by-bit register (most significant bit first, initial 0). */
TEST(Crc, MsbFirstCrcsMatchBitwiseRegisterAtEveryLengthAndOffset)
{
    // width and poly describe the reference register; crc is the function under test.
    struct Case {
        const char *name;
        int width;
        uint32 poly;
        uint32 (*crc)(const uint8 *, int);
    };
    const Case cases[] = {
        { "CRC-16", 16, 0x1021u, [](const uint8 *p, int n) -> uint32 { return rtk_crc16(p, n); } },
        { "CRC-24Q", 24, 0x864CFBu, rtk_crc24q },
    };
    std::vector<uint8> buf(96);
    for (size_t i = 0; i < buf.size(); i++) buf[i] = (uint8)(i * 151 + 7);
    for (const Case &c : cases) {
        // top is the register's highest bit and all is its mask: 0x8000 and 0xFFFF for width 16,
        // 0x800000 and 0xFFFFFF for width 24.
        uint32 top = 1u << (c.width - 1), all = (top << 1) - 1;
        for (int off = 0; off < 8; off++) {
            for (int n = 0; off + n <= (int)buf.size(); n++) {
                uint32 r = 0;
                for (int i = 0; i < n; i++) {
                    // Each byte enters at the top of the register, shifted up by width - 8.
                    r ^= (uint32)buf[off + i] << (c.width - 8);
                    for (int k = 0; k < 8; k++) r = (r & top) ? ((r << 1) ^ c.poly) : (r << 1);
                    // The left shifts carry bits past width, and the mask drops them.
                    r &= all;
                }
                ASSERT_EQ(c.crc(buf.data() + off, n), r)
                    << c.name << " offset " << off << " length " << n;
            }
        }
    }
}

TEST(Crc, Crc24qStaysWithin24Bits)
{
    std::vector<uint8> buf(4096);
    for (size_t i = 0; i < buf.size(); i++) {
        buf[i] = (uint8)(i * 131 + 7);
    }
    // Lengths 1, 98, 195 and so on up to 4075; the top byte of the 32-bit result must stay clear
    // for each.
    for (int n = 1; n < 4096; n += 97) {
        EXPECT_EQ(rtk_crc24q(buf.data(), n) & 0xFF000000u, 0u);
    }
}

/* Every binary frame of a real OEM-style capture carries its CRC-32
 * little-endian after the frame; one flipped bit breaks it. */
TEST(Crc, Crc32OfRealOemBinaryFrames)
{
    std::vector<uint8> d = readfile("BESTUTMBIN.GPS");
    ASSERT_FALSE(d.empty());
    int frames = 0;
    // i + 10 keeps the header bytes through the message length at bytes 8 and 9 readable.
    for (size_t i = 0; i + 10 <= d.size(); i++) {
        // A frame starts with the sync bytes AA 44 12.
        if (d[i] != 0xAA || d[i + 1] != 0x44 || d[i + 2] != 0x12) {
            continue;
        }
        // Byte 3 is the header length and bytes 8..9 are the message length, little-endian; the
        // CRC covers header and message.
        size_t hlen = d[i + 3];
        size_t mlen = d[i + 8] | (d[i + 9] << 8);
        size_t len = hlen + mlen;
        // The frame and its four CRC bytes must lie inside the file.
        ASSERT_LE(i + len + 4, d.size());
        uint32 stored = d[i + len] | (d[i + len + 1] << 8) | (d[i + len + 2] << 16) |
                        ((uint32)d[i + len + 3] << 24);
        EXPECT_EQ(rtk_crc32(&d[i], (int)len), stored) << "frame at " << i;
        std::vector<uint8> bad(d.begin() + i, d.begin() + i + len);
        // One flipped bit in the middle must change the CRC.
        bad[len / 2] ^= 0x10;
        EXPECT_NE(rtk_crc32(bad.data(), (int)len), stored);
        frames++;
        // Together with the loop's i++, this lands on the byte after the CRC.
        i += len + 3;
    }
    EXPECT_GE(frames, 1);
}

/* RTCM 3 frames (RTCM 10403: D3, 6 reserved bits, 10-bit length, payload,
 * CRC-24Q over everything before it); message types as pyrtcm decodes
 * them. */
TEST(Crc, Crc24qAndMessageTypesOfRealRtcm3Frames)
{
    std::vector<uint8> d = readfile("pygpsdata-RTCMMSM3.log");
    ASSERT_FALSE(d.empty());
    std::vector<int> types;
    size_t i = 0;
    while (i + 6 <= d.size()) {
        if (d[i] != 0xD3) {
            i++;
            continue;
        }
        // The length is the 10 bits after the D3 byte and the 6 reserved bits, that is bits
        // 14..23.
        int len = (int)rdbitsu(&d[i], 14, 10);
        // Three header bytes, the payload and three CRC bytes must all fit.
        ASSERT_LE(i + 3 + len + 3, d.size());
        // The CRC is taken over header and payload and compared with the 24 bits stored big-endian
        // right after them.
        EXPECT_EQ(rtk_crc24q(&d[i], 3 + len), rdbitsu(&d[i], (3 + len) * 8, 24));
        // The message type is the first 12 bits of the payload, at bit 24 of the frame.
        types.push_back((int)rdbitsu(&d[i], 24, 12));
        i += 3 + len + 3;
    }
    // The capture holds exactly these three frames, in this order.
    EXPECT_EQ(types, (std::vector<int>{ 1073, 1083, 1093 }));
}

TEST(Bits, ReadUnsignedAcrossByteEdges)
{
    const uint8 b[] = { 0x80, 0x01 };
    // 0x80 0x01 sets only bits 0 and 15, so bits 1..15 read as 1; width 0 reads 0.
    EXPECT_EQ(rdbitsu(b, 0, 1), 1u);
    EXPECT_EQ(rdbitsu(b, 15, 1), 1u);
    EXPECT_EQ(rdbitsu(b, 1, 15), 1u);
    EXPECT_EQ(rdbitsu(b, 0, 0), 0u);

    const uint8 c[] = { 0x12, 0x34, 0x56, 0x78, 0x9A };
    EXPECT_EQ(rdbitsu(c, 4, 12), 0x234u);
    // Bits 4..35 span all five bytes.
    EXPECT_EQ(rdbitsu(c, 4, 32), 0x23456789u);
    EXPECT_EQ(rdbitsu(c, 0, 32), 0x12345678u);
    EXPECT_EQ(rdbitsu(c, 7, 10), 0x068u); /* 0 0011 0100 0 */
}

/* Every position and width of 1 to 32 bits reads what the defining bit loop
 * reads. */
TEST(Bits, ReadUnsignedMatchesTheBitLoop)
{
    uint8 buf[12];
    for (int i = 0; i < 12; i++) buf[i] = (uint8)(i * 97 + 61);
    // pos runs over five bytes' worth of offsets, and len over every width from 1 to 32.
    for (int pos = 0; pos < 40; pos++) {
        for (int len = 1; len <= 32 && pos + len <= 96; len++) {
            uint32 want = 0;
            for (int p = pos; p < pos + len; p++)
                want = want << 1 | ((buf[p >> 3] >> (7 - (p & 7))) & 1u);
            ASSERT_EQ(rdbitsu(buf, pos, len), want) << pos << " " << len;
        }
    }
}

TEST(Bits, ReadSignedExtendsTheSign)
{
    // Short initializers leave the rest of bytes zero.
    struct {
        uint8 bytes[4];
        int pos, len;
        int32 want;
    } cases[] = {
        { { 0x80 }, 0, 5, -16 }, /* 10000 */
        { { 0x78 }, 0, 5, 15 },  /* 01111 */
        { { 0xFF, 0xFF, 0xFF, 0xFF }, 0, 32, -1 },
        { { 0x80, 0x00, 0x00, 0x00 }, 0, 32, INT32_MIN },
        { { 0x01, 0x80 }, 7, 2, -1 },        /* straddles bytes 0 and 1 */
        { { 0x03, 0xFF, 0x00 }, 6, 12, -4 }, /* 1111 1111 1100 */
        { { 0x02, 0x00 }, 6, 3, -4 },        /* 100 */
        { { 0x01, 0x00 }, 6, 3, 2 },         /* 010 */
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rdbitss(c.bytes, c.pos, c.len), c.want) << "pos " << c.pos << " len " << c.len;
    }
}

TEST(Bits, WriteRejectsWidthsOutsideOneTo32)
{
    // Widths 0 and 33 must write nothing, even with an all-ones value over the 0x5A pattern.
    uint8 b[6] = { 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A };
    wrbitsu(b, 3, 0, 0xFFFFFFFFu);
    wrbitsu(b, 3, 33, 0xFFFFFFFFu);
    wrbitss(b, 3, 0, -1);
    wrbitss(b, 3, 33, -1);
    for (uint8 x : b) {
        EXPECT_EQ(x, 0x5A);
    }
}

TEST(Bits, WriteUnsignedAndSigned)
{
    uint8 b[2] = { 0, 0 };
    // 0xAB at bit 4 splits into the low nibble of byte 0 and the high nibble of byte 1.
    wrbitsu(b, 4, 8, 0xAB);
    EXPECT_EQ(b[0], 0x0A);
    EXPECT_EQ(b[1], 0xB0);

    struct {
        int32 value;
        uint32 field;
    } cases[] = { { -1, 0xF }, { 20, 0x4 }, { -20, 0xC }, { 7, 0x7 }, { -8, 0x8 } };
    for (const auto &c : cases) {
        uint8 x[2] = { 0xFF, 0xFF };
        wrbitss(x, 6, 4, c.value);
        EXPECT_EQ(rdbitsu(x, 6, 4), c.field) << c.value;
        // Bits 0..5 and 10..15, outside the field, stay set.
        EXPECT_EQ(x[0] & 0xFC, 0xFC);
        EXPECT_EQ(x[1] & 0x3F, 0x3F);
    }
}

/* Write then read back at every position and width over a patterned buffer:
 * the field comes back and every bit outside it is untouched. */
TEST(Bits, RoundTripKeepsNeighbours)
{
    // pos + len stays below 56, inside the 64-bit buffer.
    for (int pos = 0; pos < 24; pos++) {
        for (int len = 1; len <= 32; len++) {
            uint8 buf[8], orig[8];
            for (int i = 0; i < 8; i++) {
                orig[i] = buf[i] = (uint8)(0x3C + 37 * i);
            }
            // The top len bits of 0xDEADBEEF, so every width gets a mixed value.
            uint32 v = 0xDEADBEEFu >> (32 - len);
            wrbitsu(buf, pos, len, v);
            ASSERT_EQ(rdbitsu(buf, pos, len), v) << pos << "/" << len;
            for (int p = 0; p < 64; p++) {
                if (p >= pos && p < pos + len) {
                    continue;
                }
                ASSERT_EQ(rdbitsu(buf, p, 1), rdbitsu(orig, p, 1)) << pos << "/" << len;
            }
            // -(2^(len-2)) lies inside the len-bit signed range; for len 1 the only negative value
            // is -1.
            int32 s = len > 1 ? -(1 << (len - 2)) : -1; /* negative, in range */
            wrbitss(buf, pos, len, s);
            ASSERT_EQ(rdbitss(buf, pos, len), s) << pos << "/" << len;
        }
    }
}

namespace
{

/* IS-GPS-200 parity equations (Table 20-XIV), written out independently of
 * the masks: d[1..24] data bits, p29 = D29*, p30 = D30*. */
uint32 isgpsparity(const int d[25], int p29, int p30)
{
    // Row k lists the data bits XORed into D25 + k; a zero ends a row, and d[0] is never read.
    const int eq[6][16] = {
        { 1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23 },
        { 2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24 },
        { 1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22 },
        { 2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23 },
        { 1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24 },
        { 3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24 },
    };
    // D25, D27 and D30 start from D29*; the other three start from D30*.
    const int usesp29[6] = { 1, 0, 1, 0, 0, 1 };
    uint32 par = 0;
    for (int k = 0; k < 6; k++) {
        int x = usesp29[k] ? p29 : p30;
        for (int j = 0; j < 16 && eq[k][j]; j++) {
            x ^= d[eq[k][j]];
        }
        // Built from D25 down, so D30 ends in bit 0 and the six bits compare directly with the low
        // six bits of the encoded word.
        par = (par << 1) | (uint32)x;
    }
    return par;
}

} // namespace

TEST(WordParity, EncodeMatchesTheIsGps200Equations)
{
    uint32 data = 0x8B0000u; /* a TLM preamble to start with */
    // A linear congruential step masked to 24 bits gives 200 data words after the preamble.
    for (int n = 0; n < 200; n++, data = (data * 1103515245u + 12345u) & 0xFFFFFFu) {
        for (int p = 0; p < 4; p++) {
            // p covers all four combinations of the previous word's D29* and D30*.
            int p29 = p >> 1, p30 = p & 1;
            int d[25];
            for (int k = 1; k <= 24; k++) {
                d[k] = (data >> (24 - k)) & 1;
            }
            uint32 word = 0;
            // encodeword takes the 24 data bits with D30* at bit 24 and D29* at bit 25, and
            // returns 1.
            ASSERT_EQ(encodeword(data | (uint32)p30 << 24 | (uint32)p29 << 25, &word), 1);
            // The word is 30 bits: 24 data bits, then six parity bits in bits 0..5.
            EXPECT_EQ(word >> 30, 0u);
            EXPECT_EQ(word & 0x3F, isgpsparity(d, p29, p30));
            // A set D30* inverts the transmitted data bits.
            uint32 sent = p30 ? (data ^ 0xFFFFFFu) : data;
            EXPECT_EQ((word >> 6) & 0xFFFFFFu, sent);
        }
    }
}

TEST(WordParity, RoundTripAndSingleBitErrors)
{
    // All zeros, all ones and mixed patterns.
    const uint32 samples[] = { 0x000000u, 0xFFFFFFu, 0x8B1234u, 0x5A5A5Au, 0x00C0FFu };
    for (uint32 data : samples) {
        for (int p = 0; p < 4; p++) {
            uint32 p29 = (uint32)(p >> 1), p30 = (uint32)(p & 1);
            uint32 word = 0;
            ASSERT_EQ(encodeword(data | p30 << 24 | p29 << 25, &word), 1);
            // decodeword takes the previous D29* and D30* from bits 31 and 30, so they are put
            // there before decoding.
            word |= p29 << 31 | p30 << 30;
            uint8 out[3] = { 0, 0, 0 };
            // Decoding returns 1 and the 24 data bits as three bytes, most significant first.
            ASSERT_EQ(decodeword(word, out), 1);
            EXPECT_EQ((uint32)out[0] << 16 | (uint32)out[1] << 8 | out[2], data);
            // Flipping any one of the 30 transmitted bits must fail parity and leave the output
            // bytes unchanged.
            for (int bit = 0; bit < 30; bit++) {
                uint8 keep[3] = { 0x11, 0x22, 0x33 };
                EXPECT_EQ(decodeword(word ^ (1u << bit), keep), 0) << "bit " << bit;
                EXPECT_EQ(keep[0], 0x11);
                EXPECT_EQ(keep[2], 0x33);
            }
        }
    }
}

/* RTCM 2 (RTCM 10402.3) carries GPS-parity words six bits per byte, least
 * significant bit first, after leading garbage. Frames are found by
 * preamble 0x66 and parity; the headers must be those that gpsdecode 3.22
 * reports for the same capture. */
TEST(WordParity, DecodesRealRtcm2Frames)
{
    std::vector<uint8> raw = readfile("rtcm2.log");
    ASSERT_FALSE(raw.empty());
    std::vector<uint8> d;
    // Lines that start with '#' are dropped; other lines are kept with their newline, which the
    // byte filter below skips.
    for (size_t i = 0; i < raw.size();) {
        size_t e = i;
        while (e < raw.size() && raw[e] != '\n') {
            e++;
        }
        if (raw[i] != '#') {
            d.insert(d.end(), raw.begin() + i, raw.begin() + std::min(e + 1, raw.size()));
        }
        i = e + 1;
    }

    struct header_t {
        int type, station, zcount, seq, length, firstsat;
    };
    std::vector<header_t> got;
    uint32 reg = 0;
    int bits = 0, synced = 0, nword = 0;
    uint8 w[3];
    std::vector<uint32> frame;
    for (uint8 byte : d) {
        // Only bytes whose top two bits are 01 carry data; newlines and other bytes are skipped.
        if ((byte & 0xC0) != 0x40) {
            continue;
        }
        // Six bits per byte, least significant first, go into reg. reg keeps only its last 32
        // bits, so bits 31 and 30 hold the previous word's D29 and D30 for decodeword.
        for (int k = 0; k < 6; k++) {
            reg = (reg << 1) | ((byte >> k) & 1u);
            bits++;
            // While hunting, every bit position is tried until a word passes parity and starts
            // with the preamble 0x66.
            if (!synced) {
                if (decodeword(reg, w) && w[0] == 0x66) {
                    synced = 1;
                    // Restarting the count makes the next word due 30 bits later.
                    bits = 0;
                    frame.assign(1, (uint32)w[0] << 16 | w[1] << 8 | w[2]);
                    // A placeholder until word 2 gives the real length.
                    nword = 2;
                }
                continue;
            }
            // Once synced, words are decoded only at each 30-bit boundary.
            if (bits < 30) {
                continue;
            }
            bits = 0;
            // A parity failure drops sync, and hunting restarts at the next bit.
            if (!decodeword(reg, w)) {
                synced = 0;
                continue;
            }
            frame.push_back((uint32)w[0] << 16 | w[1] << 8 | w[2]);
            if (frame.size() == 2) {
                // Bits 7..3 of word 2 count the data words that follow the two header words.
                nword = 2 + (int)((frame[1] >> 3) & 0x1F);
            }
            if ((int)frame.size() == nword) {
                header_t h;
                // Word 1 has the preamble in bits 23..16, the type in 15..10 and the station in
                // 9..0. Word 2 has the z-count in 23..11, the sequence in 10..8 and the length in
                // 7..3.
                h.type = (int)(frame[0] >> 10) & 0x3F;
                h.station = (int)frame[0] & 0x3FF;
                h.zcount = (int)(frame[1] >> 11);
                h.seq = (int)(frame[1] >> 8) & 7;
                h.length = (int)(frame[1] >> 3) & 0x1F;
                // The first satellite is bits 20..16 of word 3; a frame with no data words records
                // -1.
                h.firstsat = nword > 2 ? (int)(frame[2] >> 16) & 0x1F : -1;
                got.push_back(h);
                // After each full frame, the search for the next preamble begins again.
                synced = 0;
            }
        }
    }
    /* z-count in 0.6 s units: 249.6 s is 416. */
    const header_t want[] = {
        { 9, 268, 416, 1, 5, 13 }, { 9, 268, 418, 2, 4, 19 }, { 9, 268, 420, 3, 5, 27 },
        { 9, 268, 421, 4, 5, 13 }, { 9, 268, 423, 5, 4, 19 }, { 9, 268, 425, 6, 5, 27 },
        { 9, 268, 426, 7, 5, 2 },
    };
    // Seven frames, all type 9 from station 268, with sequence numbers 1 to 7.
    ASSERT_EQ(got.size(), sizeof(want) / sizeof(want[0]));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].station, want[i].station) << i;
        EXPECT_EQ(got[i].zcount, want[i].zcount) << i;
        EXPECT_EQ(got[i].seq, want[i].seq) << i;
        EXPECT_EQ(got[i].length, want[i].length) << i;
        EXPECT_EQ(got[i].firstsat, want[i].firstsat) << i;
    }
}
