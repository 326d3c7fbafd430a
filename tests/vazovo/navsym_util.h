/*
 * Raw navigation symbols built in the tests, written from the public
 * documents: a textbook K=7 rate-1/2 convolutional encoder (generators 171
 * and 133 octal, the newest bit at the top of the register), the Galileo
 * I/NAV (30 x 8) and NavIC (73 x 8) block interleavers, GLONASS relative
 * code with meander and time mark, BeiDou word interleaving, GPS words with
 * parity, and the 52-byte raw-symbol record of the native format.
 */
#ifndef NAVSYM_UTIL_H
#define NAVSYM_UTIL_H

#include "navbits_encoder.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace navsym
{

using navbits::get_bits;
typedef std::vector<uint8_t> Bits; /* one bit per element */

/* Textbook encoder: register with the newest bit at bit 6; G1 = 171,
 * G2 = 133 (octal). Starts in state 0; the caller appends the tail. */
inline Bits conv_encode(const Bits &data, bool invert_g2)
{
    Bits out;
    uint32_t reg = 0;
    for (uint8_t b : data) {
        reg = (reg >> 1) | ((uint32_t)b << 6);
        out.push_back((uint8_t)__builtin_parity(reg & 0171));
        out.push_back((uint8_t)(__builtin_parity(reg & 0133) ^ (invert_g2 ? 1 : 0)));
    }
    return out;
}

inline Bits random_bits(std::mt19937 &rng, int n)
{
    Bits b((size_t)n);
    for (auto &x : b) x = (uint8_t)(rng() & 1);
    return b;
}

inline std::vector<uint8_t> soft(const Bits &s)
{
    std::vector<uint8_t> v;
    for (uint8_t b : s) v.push_back(b ? 255 : 0);
    return v;
}

inline Bits unpack(const uint8_t *bytes, int n)
{
    Bits b;
    for (int i = 0; i < n; i++) b.push_back((uint8_t)((bytes[i >> 3] >> (7 - (i & 7))) & 1));
    return b;
}

/* A 52-byte record with the stream symbols (symbol k at word 9 - k / 32,
 * bit 31 - k % 32). */
inline std::vector<uint8_t> record(int frametype, const Bits &stream, bool invert)
{
    uint32_t w[10] = { 0 };
    for (size_t k = 0; k < stream.size() && k < 320; k++)
        if (stream[k] ^ (invert ? 1 : 0)) w[9 - k / 32] |= 1u << (31 - k % 32);
    if (invert)
        for (size_t k = stream.size(); k < 320; k++) w[9 - k / 32] |= 1u << (31 - k % 32);
    std::vector<uint8_t> r(52, 0);
    r[7] = (uint8_t)frametype;
    for (int i = 0; i < 10; i++)
        for (int k = 0; k < 4; k++) r[12 + 4 * i + k] = (uint8_t)(w[i] >> (8 * k));
    return r;
}

inline uint32_t word_of(const std::vector<uint8_t> &r, int i)
{
    return (uint32_t)r[12 + 4 * i] | (uint32_t)r[13 + 4 * i] << 8 | (uint32_t)r[14 + 4 * i] << 16 |
           (uint32_t)r[15 + 4 * i] << 24;
}

/* GPS: the ten transmitted words of a subframe (30 bits each); data the
 * 24 source bits of each word (two bits of words 2 and 10 are solved for
 * the parity). */
inline Bits lnav_stream(const uint8_t sf[30], uint32_t data[10])
{
    uint32_t words[10];
    navbits::lnav_words(sf, words, 0, 0);
    for (int i = 0; i < 10; i++)
        data[i] = ((words[i] >> 6) & 0xFFFFFF) ^ ((words[i] >> 30 & 1) ? 0xFFFFFF : 0);
    Bits s;
    for (int i = 0; i < 10; i++)
        for (int k = 29; k >= 0; k--) s.push_back((uint8_t)((words[i] >> k) & 1));
    return s;
}

/* GLONASS chips of a string: relative code, meander, then the time mark. */
inline Bits glo_chips(const uint8_t str[11])
{
    Bits c;
    int r = 0;
    for (int k = 0; k < 85; k++) {
        int d = (str[k >> 3] >> (7 - (k & 7))) & 1;
        r = k == 0 ? 0 : (d ^ r);
        c.push_back((uint8_t)r);
        c.push_back((uint8_t)!r);
    }
    const char *mark = "111110001101110101000010010110";
    for (int i = 0; i < 30; i++) c.push_back((uint8_t)(mark[i] - '0'));
    return c;
}

/* BeiDou: a 38-byte subframe with parity in place into transmitted
 * symbols (words 2-10 interleaved: bits of codeword 1 and 2 alternate). */
inline Bits bds_stream(const uint8_t sf[38])
{
    Bits s;
    for (int w = 0; w < 10; w++) {
        uint32_t v = (uint32_t)get_bits(sf, 30 * w, 30);
        if (w == 0) {
            for (int k = 29; k >= 0; k--) s.push_back((uint8_t)((v >> k) & 1));
            continue;
        }
        /* codeword 1: info 1 (11) + parity 1 (4); codeword 2 likewise */
        uint32_t info1 = v >> 19, info2 = (v >> 8) & 0x7FF, p1 = (v >> 4) & 0xF, p2 = v & 0xF;
        uint32_t c1 = info1 << 4 | p1, c2 = info2 << 4 | p2;
        for (int k = 14; k >= 0; k--) {
            s.push_back((uint8_t)((c1 >> k) & 1));
            s.push_back((uint8_t)((c2 >> k) & 1));
        }
    }
    return s;
}

/* Galileo page part: 114 bits + 6 tail, coded (G2 inverted), interleaved
 * 30 x 8, behind the sync 0101100000 at stream symbols 50-59. */
inline Bits gal_stream(const uint8_t half[15], std::mt19937 &rng)
{
    Bits data = unpack(half, 114);
    data.insert(data.end(), 6, 0);
    Bits coded = conv_encode(data, true);
    Bits tx(240);
    for (int c = 0; c < 30; c++)
        for (int r = 0; r < 8; r++) tx[(size_t)(30 * r + c)] = coded[(size_t)(8 * c + r)];
    Bits s = random_bits(rng, 50);
    for (char ch : std::string("0101100000")) s.push_back((uint8_t)(ch - '0'));
    s.insert(s.end(), tx.begin(), tx.end());
    return s;
}

/* NavIC: 292-bit subframe coded, interleaved 73 x 8 behind the sync EB 90. */
inline std::vector<uint8_t> navic_block(const uint8_t sf[37], bool invert, int errors)
{
    Bits data = unpack(sf, 286);
    data.insert(data.end(), 6, 0);
    Bits coded = conv_encode(data, false);
    Bits tx(584);
    for (int c = 0; c < 73; c++)
        for (int r = 0; r < 8; r++) tx[(size_t)(73 * r + c)] = coded[(size_t)(8 * c + r)];
    for (int e = 0; e < errors; e++) tx[(size_t)(100 + 150 * e)] ^= 1;
    std::vector<uint8_t> b(75, 0);
    b[0] = 0xEB;
    b[1] = 0x90;
    for (int k = 0; k < 584; k++)
        if (tx[(size_t)k]) b[(size_t)((16 + k) >> 3)] |= (uint8_t)(0x80 >> ((16 + k) & 7));
    if (invert)
        for (auto &x : b) x = (uint8_t)~x;
    return b;
}

} // namespace navsym

#endif
