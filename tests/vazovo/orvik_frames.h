/*
 * Test-side encoder of the maker's native "orvikbin" frames, written from the
 * format's published layouts: head (0x01, type, big-endian length), payload,
 * tail 00 FF, CRC-32 (reflected 0xEDB88320, initial 0, no final inversion)
 * for types 17 to 20; observation blocks of types 1 (byte layout), 17 and
 * 20 (bit-packed); navigation-word payloads of types 10, 18, 16 and 19.
 * Nothing here uses the library under test.
 */
#ifndef ORVIK_FRAMES_H
#define ORVIK_FRAMES_H

#include "navbits_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvik
{

typedef std::vector<uint8_t> Bytes;

inline uint32_t crc32(const uint8_t *p, size_t n)
{
    uint32_t c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

inline void put_le(Bytes &b, size_t at, uint64_t v, int n)
{
    for (int i = 0; i < n; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

/* A whole frame; with_crc appends the CRC-32 inside the payload length. */
inline Bytes frame(int type, const Bytes &payload, bool with_crc)
{
    size_t len = payload.size() + (with_crc ? 4 : 0);
    Bytes f(4 + payload.size());
    f[0] = 0x01;
    f[1] = (uint8_t)type;
    f[2] = (uint8_t)(len >> 8);
    f[3] = (uint8_t)len;
    std::copy(payload.begin(), payload.end(), f.begin() + 4);
    if (with_crc) {
        uint32_t c = crc32(f.data(), f.size());
        for (int i = 0; i < 4; i++) f.push_back((uint8_t)(c >> (8 * i)));
    }
    f.push_back(0x00);
    f.push_back(0xFF);
    return f;
}

/* Counters of one tracking channel. */
struct Chan {
    int channel = 1, prn = 0, sigtype = 3;
    int lockcnt = 1000; /* type 20: slip byte | lock indicator << 8 */
    uint32_t power = 0, noise = 0, ratio = 0;
    uint32_t chipfrac = 0, chips = 0, ms = 0; /* type 20: ms low 12 = bits, high = words */
    uint32_t carrfrac = 0;
    int32_t cycles = 0, doppler = 0;
    uint32_t track = 0;
    uint32_t status = 0x0F03; /* carrier lock, range whole, half cycle resolved */
};

struct Head {
    int week = 0, sec = 0, frac = 0; /* BeiDou week, seconds, 1e-4 s */
    int hwtype = 0, status = 2;
};

inline Bytes type1_payload(const Head &h, const std::vector<Chan> &a,
                           const std::vector<Chan> *second = nullptr)
{
    Bytes p(second ? 15392 + 256 * 60 : 15392, 0);
    put_le(p, 0, (uint32_t)h.week, 4);
    put_le(p, 4, (uint32_t)h.sec, 4);
    put_le(p, 8, (uint32_t)h.frac, 4);
    put_le(p, 12, (uint32_t)h.hwtype, 4);
    put_le(p, 16, (uint32_t)a.size(), 4);
    put_le(p, 20, (uint32_t)h.status, 4);
    auto put_recs = [&p](size_t base, const std::vector<Chan> &v) {
        for (size_t i = 0; i < v.size(); i++) {
            size_t o = base + i * 60;
            const Chan &c = v[i];
            put_le(p, o, (uint32_t)c.channel, 4);
            put_le(p, o + 4, (uint32_t)c.prn, 4);
            put_le(p, o + 8, (uint32_t)c.sigtype, 4);
            put_le(p, o + 14, (uint16_t)c.lockcnt, 2);
            put_le(p, o + 16, c.power, 4);
            put_le(p, o + 20, c.chipfrac, 4);
            put_le(p, o + 24, c.chips, 4);
            put_le(p, o + 28, c.ms, 4);
            put_le(p, o + 36, c.carrfrac, 4);
            put_le(p, o + 40, (uint32_t)c.cycles, 4);
            put_le(p, o + 44, (uint32_t)c.doppler, 4);
            put_le(p, o + 48, c.track, 4);
            put_le(p, o + 52, c.noise, 4);
            put_le(p, o + 56, c.status, 2);
        }
    };
    put_recs(32, a);
    if (second) put_recs(15392, *second);
    return p;
}

/* Bit-packed block of types 17 and 20 (without the CRC, which frame()
 * appends). */
inline Bytes packed_payload(const Head &h, const std::vector<Chan> &a,
                            const std::vector<Chan> *second = nullptr)
{
    size_t n = a.size();
    size_t bits = 73 + n * 268 * (second ? 2 : 1);
    Bytes p((bits + 7) / 8, 0);
    using navbits::put_bits;
    put_bits(p.data(), 0, 13, (uint32_t)h.week);
    put_bits(p.data(), 13, 20, (uint32_t)h.sec);
    put_bits(p.data(), 33, 14, (uint32_t)h.frac);
    put_bits(p.data(), 47, 14, (uint32_t)h.hwtype);
    put_bits(p.data(), 61, 8, (uint32_t)n);
    put_bits(p.data(), 69, 4, (uint32_t)h.status);
    auto put_rec = [&p](int pos, const Chan &c) {
        put_bits(p.data(), pos, 9, (uint32_t)c.channel);
        put_bits(p.data(), pos + 9, 8, (uint32_t)c.prn);
        put_bits(p.data(), pos + 17, 8, (uint32_t)c.sigtype);
        put_bits(p.data(), pos + 26, 16, (uint16_t)c.lockcnt);
        put_bits(p.data(), pos + 42, 32, c.ratio);
        put_bits(p.data(), pos + 74, 16, c.chipfrac);
        put_bits(p.data(), pos + 90, 18, c.chips);
        put_bits(p.data(), pos + 108, 12, c.ms & 0xFFF);
        put_bits(p.data(), pos + 120, 20, c.ms >> 12);
        put_bits(p.data(), pos + 140, 16, c.carrfrac);
        put_bits(p.data(), pos + 156, 32, (uint32_t)c.cycles);
        put_bits(p.data(), pos + 188, 32, (uint32_t)c.doppler);
        put_bits(p.data(), pos + 220, 32, c.track);
        put_bits(p.data(), pos + 252, 16, c.status);
    };
    for (size_t i = 0; i < n; i++) put_rec((int)(73 + i * 268), a[i]);
    if (second)
        for (size_t i = 0; i < second->size() && i < n; i++)
            put_rec((int)(73 + (n + i) * 268), (*second)[i]);
    return p;
}

/* Chip period of a signal type (s). */
inline double chip_period(int sigtype)
{
    switch (sigtype) {
    case 3:
    case 5:
    case 15: return 1 / 1.023e6;
    case 0:
    case 1:
    case 10:
    case 13:
    case 17: return 1 / 2.046e6;
    case 4:
    case 6: return 1 / 0.511e6;
    default: return 1 / 10.23e6;
    }
}

const double kClight = 299792458.0;
const double kDopScale = 1e8 / 8589934592.0;

/* Counters of a measurement for types 1/17 (frac: the receive fraction of
 * the block, s). Pseudorange P (m), carrier phase L (cycles, as RINEX
 * writes it), Doppler D (Hz), C/N0 (dB-Hz). */
inline void set_measurement(Chan &c, double frac, double P, double L, double D, double cn0,
                            bool packed)
{
    double tc = chip_period(c.sigtype);
    double cp = frac - P / kClight; /* code phase within the second */
    cp -= std::floor(cp);
    c.ms = (uint32_t)std::floor(cp / 0.001);
    double rem = cp - c.ms * 0.001;
    c.chips = (uint32_t)std::floor(rem / tc);
    c.chipfrac = (uint32_t)std::lround((rem - c.chips * tc) / tc * 65536.0);
    double phi = -L; /* the decoder stores -phi */
    double whole = std::floor(phi);
    c.cycles = (int32_t)std::fmod(whole, 8388608.0);
    c.carrfrac = (uint32_t)std::lround((phi - whole) * 65536.0);
    if (c.carrfrac == 65536) {
        c.carrfrac = 0;
        c.cycles += 1;
    }
    c.doppler = (int32_t)std::lround(D / kDopScale);
    double x = std::pow(10.0, cn0 / 10.0) / 100.0;
    if (packed) {
        c.ratio = (uint32_t)std::lround(x);
    } else {
        /* power ratio about 2.5 (a/b)^2: a = b sqrt(x / 2.5) */
        c.noise = 1u << 16;
        c.power = (uint32_t)std::lround(c.noise * std::sqrt(x / 2.5));
    }
}

/* Type-20 counters of the transmit time for pseudorange P (GPS signal
 * types 3 and 5: bits of 20 ms; GLONASS 4 and 6: bits of 10 ms). */
inline void set_txtime(Chan &c, double frac, double P)
{
    double tc = chip_period(c.sigtype);
    double tb = (c.sigtype == 4 || c.sigtype == 6) ? 0.01 : 0.02;
    double cp = frac - P / kClight;
    cp -= std::floor(cp);
    uint32_t bits = (uint32_t)std::floor(cp / tb);
    double rem = cp - bits * tb;
    c.chips = (uint32_t)std::floor(rem / tc);
    c.chipfrac = (uint32_t)std::lround((rem - c.chips * tc) / tc * 65536.0);
    c.ms = bits; /* words 0 */
}

/* Payload of types 10/18: head and words (little-endian). */
inline Bytes words_payload(int type, int prn, int sigtype, const uint32_t *words, int n)
{
    Bytes p;
    if (type == 10) {
        p.assign(16, 0);
        p[4] = (uint8_t)prn;
        p[8] = (uint8_t)sigtype;
    } else {
        p.assign(4, 0);
        p[1] = (uint8_t)prn;
        p[2] = (uint8_t)sigtype;
    }
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 4; k++) p.push_back((uint8_t)(words[i] >> (8 * k)));
    return p;
}

/* 52-byte record of types 16/19: PRN, frame type and ten words. */
inline Bytes bits_record(int prn, int frametype, const uint32_t words[10])
{
    Bytes r(52, 0);
    r[4] = (uint8_t)prn;
    r[7] = (uint8_t)frametype;
    for (int i = 0; i < 10; i++) put_le(r, 12 + 4 * i, words[i], 4);
    return r;
}

} // namespace orvik

#endif
