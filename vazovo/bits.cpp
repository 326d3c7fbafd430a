/*
 * Bit fields, checksums and GPS word parity.
 *
 * Bit fields are read and written most significant bit first (network bit
 * order), as every binary format of the library lays them out. The CRCs are
 * those of the OEM-style binary logs (CRC-32), RTCM 10403 (CRC-24Q) and the
 * XMODEM parameters (CRC-16). The word parity follows the encoding equations
 * of IS-GPS-200 (section 20.3.5.2), which RTCM 2 reuses for its words.
 */
#include "vazovo/vazovo.h"

#include <array>

namespace
{

/* Parity masks for D25..D30 in the navigation-word layout (D29* bit 31,
 * D30* bit 30, d1..d24 bits 29-6); bit i selects a bit of the word that
 * enters the parity bit. */
const uint32 kParityMask[6] = { 0xBB1F3480u, 0x5D8F9A40u, 0xAEC7CD00u,
                                0x5763E680u, 0x6BB1F340u, 0x8B7A89C0u };

/* Data bits 29-6, inverted on air after a word whose D30 was 1. */
const uint32 kDataBits = 0x3FFFFFC0u;

inline int parity32(uint32 v)
{
    return __builtin_parity(v);
}

constexpr uint32 kCrc32Poly = 0xEDB88320u; /* 0x04C11DB7 reflected */
constexpr uint32 kCrc24qPoly = 0x864CFBu;
constexpr uint16 kCrc16Poly = 0x1021u;

/* Non-reflected tables: entry i is the register after shifting
 * i << (width - 8) through eight steps. */
constexpr std::array<uint32, 256> makecrc24qtable()
{
    std::array<uint32, 256> t{};
    for (uint32 i = 0; i < 256; i++) {
        uint32 r = i << 16;
        for (int k = 0; k < 8; k++) {
            r = (r & 0x800000u) ? ((r << 1) ^ kCrc24qPoly) : (r << 1);
        }
        t[i] = r & 0xFFFFFFu;
    }
    return t;
}

constexpr std::array<uint16, 256> makecrc16table()
{
    std::array<uint16, 256> t{};
    for (uint32 i = 0; i < 256; i++) {
        uint32 r = i << 8;
        for (int k = 0; k < 8; k++) {
            r = (r & 0x8000u) ? ((r << 1) ^ kCrc16Poly) : (r << 1);
        }
        t[i] = (uint16)(r & 0xFFFFu);
    }
    return t;
}

/* Reflected CRC-32 tables for eight bytes per step (slicing-by-8): t[0] is
 * the usual byte table, t[k][i] the register after byte i and k zero bytes.
 * Every OEM-style frame and every "*hhhhhhhh" ASCII log passes through this
 * check, so it has to keep pace with a whole recording being read. */
struct Crc32Tables {
    uint32 t[8][256];
    constexpr Crc32Tables() : t()
    {
        for (uint32 i = 0; i < 256; i++) {
            uint32 r = i;
            for (int k = 0; k < 8; k++) {
                r = (r & 1u) ? ((r >> 1) ^ kCrc32Poly) : (r >> 1);
            }
            t[0][i] = r;
        }
        for (int k = 1; k < 8; k++) {
            for (int i = 0; i < 256; i++) {
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
            }
        }
    }
};

/* CRC-16 (0x1021, most significant bit first) tables for eight bytes per
 * step: t[0] the byte table, t[k][i] the register after byte i and k zero
 * bytes. Septentrio SBF and BINEX blocks are checked with it byte for byte
 * of a recording. */
struct Crc16Tables {
    uint16 t[8][256];
    constexpr Crc16Tables() : t()
    {
        std::array<uint16, 256> t0 = makecrc16table();
        for (int i = 0; i < 256; i++) t[0][i] = t0[i];
        for (int k = 1; k < 8; k++) {
            for (int i = 0; i < 256; i++) {
                uint16 r = t[k - 1][i];
                t[k][i] = (uint16)((r << 8) ^ t[0][r >> 8]);
            }
        }
    }
};

/* CRC-24Q tables for eight bytes per step, the 24-bit register kept in the
 * top of a 32-bit word: t[0][i] the byte table shifted up by 8, t[k][i] the
 * register after byte i and k zero bytes. Every RTCM 3 frame read or made
 * is checked with it. */
struct Crc24qTables {
    uint32 t[8][256];
    constexpr Crc24qTables() : t()
    {
        std::array<uint32, 256> t0 = makecrc24qtable();
        for (int i = 0; i < 256; i++) t[0][i] = t0[i] << 8;
        for (int k = 1; k < 8; k++) {
            for (int i = 0; i < 256; i++) {
                uint32 r = t[k - 1][i];
                t[k][i] = (r << 8) ^ t[0][r >> 24];
            }
        }
    }
};

constexpr Crc32Tables kCrc32 = Crc32Tables();
constexpr Crc24qTables kCrc24q = Crc24qTables();
constexpr Crc16Tables kCrc16 = Crc16Tables();

} // namespace

uint32 rdbitsu(const uint8 *buf, int pos, int len)
{
    if (len <= 0) return 0;
    /* Whole bytes at a time: broadcast messages read hundreds of fields per
     * ephemeris. A field of up to 32 bits spans at most five bytes. */
    int first = pos >> 3, last = (pos + len - 1) >> 3;
    uint64 window = 0;
    for (int i = first; i <= last; i++) window = (window << 8) | buf[i];
    window >>= (last + 1) * 8 - (pos + len);
    return (uint32)(len >= 32 ? window : window & ((1ull << len) - 1));
}

int32 rdbitss(const uint8 *buf, int pos, int len)
{
    uint32 bits = rdbitsu(buf, pos, len);
    if (len <= 0 || len >= 32 || !(bits & (1u << (len - 1)))) {
        return (int32)bits;
    }
    return (int32)(bits | (~0u << len));
}

void wrbitsu(uint8 *buf, int pos, int len, uint32 value)
{
    if (len <= 0 || len > 32) {
        return;
    }
    /* the bytes that hold the field, at most five, written whole from the
     * last: only the field's bits change */
    uint8 *p = buf + (pos >> 3);
    int total = (pos & 7) + len;
    int nbytes = (total + 7) >> 3;
    int shift = nbytes * 8 - total;
    uint64 mask = ((len == 32 ? 0xFFFFFFFFull : (1ull << len) - 1)) << shift;
    uint64 field = ((uint64)value << shift) & mask;
    for (int i = nbytes - 1; i >= 0; i--, mask >>= 8, field >>= 8) {
        p[i] = (uint8)((p[i] & ~(uint8)mask) | (uint8)field);
    }
}

void wrbitss(uint8 *buf, int pos, int len, int32 value)
{
    if (len <= 0 || len > 32) {
        return;
    }
    uint32 u = (uint32)value;
    uint32 sign = 1u << (len - 1);
    u = value < 0 ? (u | sign) : (u & ~sign);
    wrbitsu(buf, pos, len, u);
}

uint32 rtk_crc32(const uint8 *buf, int len)
{
    const auto &t = kCrc32.t;
    uint32 crc = 0;
    for (; len >= 8; len -= 8, buf += 8) {
        /* The register lines up with the next four bytes taken little-endian. */
        uint32 a = crc ^ ((uint32)buf[0] | (uint32)buf[1] << 8 | (uint32)buf[2] << 16 |
                          (uint32)buf[3] << 24);
        crc = t[7][a & 0xFFu] ^ t[6][(a >> 8) & 0xFFu] ^ t[5][(a >> 16) & 0xFFu] ^ t[4][a >> 24] ^
              t[3][buf[4]] ^ t[2][buf[5]] ^ t[1][buf[6]] ^ t[0][buf[7]];
    }
    for (; len > 0; len--, buf++) {
        crc = t[0][(crc ^ *buf) & 0xFFu] ^ (crc >> 8);
    }
    return crc;
}

uint32 rtk_crc24q(const uint8 *buf, int len)
{
    const auto &t = kCrc24q.t;
    uint32 crc = 0; /* register << 8 */
    for (; len >= 8; len -= 8, buf += 8) {
        /* The register lines up with the next four bytes taken big-endian. */
        uint32 a = crc ^ ((uint32)buf[0] << 24 | (uint32)buf[1] << 16 | (uint32)buf[2] << 8 |
                          (uint32)buf[3]);
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFFu] ^ t[5][(a >> 8) & 0xFFu] ^ t[4][a & 0xFFu] ^
              t[3][buf[4]] ^ t[2][buf[5]] ^ t[1][buf[6]] ^ t[0][buf[7]];
    }
    for (; len > 0; len--, buf++) {
        crc = (crc << 8) ^ t[0][(crc >> 24) ^ *buf];
    }
    return crc >> 8;
}

uint16 rtk_crc16(const uint8 *buf, int len)
{
    const auto &t = kCrc16.t;
    uint32 crc = 0;
    for (; len >= 8; len -= 8, buf += 8) {
        /* The register lines up with the first two of the eight bytes. */
        crc = t[7][(crc >> 8) ^ buf[0]] ^ t[6][(crc & 0xFFu) ^ buf[1]] ^ t[5][buf[2]] ^
              t[4][buf[3]] ^ t[3][buf[4]] ^ t[2][buf[5]] ^ t[1][buf[6]] ^ t[0][buf[7]];
    }
    for (; len > 0; len--, buf++) {
        crc = ((crc << 8) ^ t[0][((crc >> 8) ^ *buf) & 0xFFu]) & 0xFFFFu;
    }
    return (uint16)crc;
}

int decodeword(uint32 word, uint8 *data)
{
    if (word & 0x40000000u) {
        word ^= kDataBits;
    }
    uint32 parity = 0;
    for (int i = 0; i < 6; i++) {
        parity = (parity << 1) | (uint32)parity32(word & kParityMask[i]);
    }
    if (parity != (word & 0x3Fu)) {
        return 0;
    }
    if (data) {
        data[0] = (uint8)(word >> 22);
        data[1] = (uint8)(word >> 14);
        data[2] = (uint8)(word >> 6);
    }
    return 1;
}

int encodeword(uint32 bits, uint32 *word)
{
    if (!word) {
        return 0;
    }
    uint32 w = bits & 0xFFFFFFu;
    for (int i = 0; i < 6; i++) {
        /* The masks shifted down by six line D29*, D30* and d1..d24 up with
         * bits 25, 24 and 23-0 of the input. */
        w = (w << 1) | (uint32)parity32(bits & (kParityMask[i] >> 6));
    }
    if (bits & 0x1000000u) {
        w ^= kDataBits;
    }
    *word = w;
    return 1;
}
