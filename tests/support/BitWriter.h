/*
 * Test-side writer of bit-packed messages, independent of the library's
 * encoders: fields MSB first (RTCM 10403.3, RTCM 10402.3, RTCA DO-229, the
 * QZSS LEX message), RTCM 3 frames with their CRC-24Q, and RTCM 2 streams of
 * 30-bit words with IS-GPS-200 parity, inverted after a word whose last bit
 * is set, six bits per byte as RTCM 10402.3 sends them.
 *
 * Header-only, for library tests (GoogleTest) and fuzz seeds alike.
 */
#ifndef TESTS_SUPPORT_BITWRITER_H
#define TESTS_SUPPORT_BITWRITER_H

#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testbits
{

typedef std::vector<uint8_t> Bytes;

/* Appends fields of 1..64 bits, most significant bit first. */
struct BitWriter {
    Bytes bytes;
    int bits = 0;

    BitWriter &u(uint64_t value, int n)
    {
        bytes.resize((size_t)(bits + n + 7) / 8, 0);
        for (int k = n - 1; k >= 0; k--, bits++) {
            if ((value >> k) & 1u) bytes[(size_t)bits / 8] |= (uint8_t)(0x80u >> (bits % 8));
        }
        return *this;
    }
    /* Two's complement. */
    BitWriter &s(int64_t value, int n) { return u((uint64_t)value, n); }
    /* Sign bit then magnitude (GLONASS fields of RTCM 1020). */
    BitWriter &sm(int64_t value, int n)
    {
        uint64_t mag = (uint64_t)(value < 0 ? -value : value);
        u(value < 0 ? 1 : 0, 1);
        return u(mag, n - 1);
    }
    /* A value in units of unit, rounded: unsigned, two's complement, sign-magnitude. */
    BitWriter &ur(double value, double unit, int n)
    {
        return u((uint64_t)llround(value / unit), n);
    }
    BitWriter &sr(double value, double unit, int n) { return s(llround(value / unit), n); }
    BitWriter &smr(double value, double unit, int n) { return sm(llround(value / unit), n); }
    BitWriter &text(const std::string &t)
    {
        for (char c : t) u((uint8_t)c, 8);
        return *this;
    }
    /* Zero bits up to a whole byte, or up to a total of n bits. */
    BitWriter &align()
    {
        while (bits % 8) u(0, 1);
        return *this;
    }
    BitWriter &padto(int n)
    {
        while (bits < n) u(0, 1);
        return *this;
    }
    Bytes payload() const { return bytes; }
};

/* An RTCM 3 frame around a payload: 0xD3, 6 zero bits, 10-bit length,
 * payload, CRC-24Q. */
inline Bytes rtcm3frame(const Bytes &payload)
{
    Bytes f(3 + payload.size() + 3, 0);
    f[0] = 0xD3;
    f[1] = (uint8_t)((payload.size() >> 8) & 0x03);
    f[2] = (uint8_t)(payload.size() & 0xFF);
    for (size_t k = 0; k < payload.size(); k++) f[3 + k] = payload[k];
    uint32_t crc = rtk_crc24q(f.data(), (int)(3 + payload.size()));
    f[3 + payload.size()] = (uint8_t)(crc >> 16);
    f[4 + payload.size()] = (uint8_t)(crc >> 8);
    f[5 + payload.size()] = (uint8_t)crc;
    return f;
}

/* RTCM 2 sender: 24-bit data words to 30-bit words with parity, each word
 * sent as five bytes 01xxxxxx whose six bits go least significant first. The
 * sender keeps the last two bits of the word before (D29*, D30*). */
struct Rtcm2Sender {
    uint32_t prev = 0; /* D29* in bit 1, D30* in bit 0 */
    Bytes out;

    /* Sends one 24-bit data word; returns the 30-bit word sent. */
    uint32_t word(uint32_t data)
    {
        uint32_t w = 0;
        encodeword((data & 0xFFFFFFu) | (prev << 24), &w);
        for (int g = 0; g < 5; g++) {
            uint32_t six = (w >> (24 - 6 * g)) & 0x3F; /* bits in sending order */
            uint8_t b = 0;
            for (int k = 0; k < 6; k++) b |= (uint8_t)(((six >> (5 - k)) & 1u) << k);
            out.push_back((uint8_t)(0x40 | b));
        }
        prev = w & 3u;
        return w;
    }
    /* Sends a whole message given as its 24-bit words packed MSB first. */
    void message(const Bytes &words)
    {
        for (size_t k = 0; k + 2 < words.size(); k += 3) {
            word(((uint32_t)words[k] << 16) | ((uint32_t)words[k + 1] << 8) | words[k + 2]);
        }
    }
};

/* RTCM 2 header words: preamble 0x66, type, station id, modified Z-count
 * (0.6 s), sequence number, number of data words, health. */
inline BitWriter rtcm2header(int type, int staid, double zcount, int seqno, int nwords,
                             int health = 0)
{
    BitWriter w;
    w.u(0x66, 8).u((uint64_t)type, 6).u((uint64_t)staid, 10);
    w.u((uint64_t)llround(zcount / 0.6), 13).u((uint64_t)seqno, 3).u((uint64_t)nwords, 5);
    w.u((uint64_t)health, 3);
    return w;
}

} /* namespace testbits */

#endif /* TESTS_SUPPORT_BITWRITER_H */
