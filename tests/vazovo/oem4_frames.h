/*
 * Helpers of the OEM-style log tests: frames built from the OEM4 binary
 * layout, fixture files, and the receiver server record with its two decoder
 * channels set up as the application sets them up.
 */
#ifndef TESTS_OEM4_FRAMES_H
#define TESTS_OEM4_FRAMES_H

#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace oemtest
{

typedef std::vector<uint8> Bytes;

inline void put_u2(Bytes &b, size_t off, uint16 v)
{
    std::memcpy(&b[off], &v, 2);
}
inline void put_u4(Bytes &b, size_t off, uint32 v)
{
    std::memcpy(&b[off], &v, 4);
}
inline void put_i4(Bytes &b, size_t off, int32 v)
{
    std::memcpy(&b[off], &v, 4);
}
inline void put_r4(Bytes &b, size_t off, float v)
{
    std::memcpy(&b[off], &v, 4);
}
inline void put_r8(Bytes &b, size_t off, double v)
{
    std::memcpy(&b[off], &v, 8);
}

inline void append_crc(Bytes &f)
{
    uint32 crc = rtk_crc32(f.data(), (int)f.size());
    f.resize(f.size() + 4);
    put_u4(f, f.size() - 4, crc);
}

inline void append_body(Bytes &f, const Bytes &body)
{
    size_t n = f.size();
    f.resize(n + body.size());
    if (!body.empty()) std::memcpy(f.data() + n, body.data(), body.size());
}

/* Long-header frame: AA 44 12, 28-byte header, body, CRC-32. */
inline Bytes long_frame(int id, const Bytes &body, int week, uint32 ms, uint8 msgtype = 0,
                        uint8 port = 0x20, uint8 idle = 0x75, uint8 timestatus = 180,
                        uint16 version = 16248)
{
    Bytes f(28, 0);
    f[0] = 0xAA;
    f[1] = 0x44;
    f[2] = 0x12;
    f[3] = 28;
    put_u2(f, 4, (uint16)id);
    f[6] = msgtype;
    f[7] = port;
    put_u2(f, 8, (uint16)body.size());
    f[12] = idle;
    f[13] = timestatus;
    put_u2(f, 14, (uint16)week);
    put_u4(f, 16, ms);
    put_u2(f, 26, version);
    append_body(f, body);
    append_crc(f);
    return f;
}

/* Short-header frame: AA 44 13, body length byte, id, week, ms, body, CRC-32. */
inline Bytes short_frame(int id, const Bytes &body, int week, uint32 ms)
{
    Bytes f(12, 0);
    f[0] = 0xAA;
    f[1] = 0x44;
    f[2] = 0x13;
    f[3] = (uint8)body.size();
    put_u2(f, 4, (uint16)id);
    put_u2(f, 6, (uint16)week);
    put_u4(f, 8, ms);
    append_body(f, body);
    append_crc(f);
    return f;
}

/* Tracking status word: system, signal type and flag bits. */
inline uint32 word(int sys, int sigtype, uint32 flags = 0)
{
    return ((uint32)sys << 16) | ((uint32)sigtype << 21) | flags;
}

const uint32 kPhaseLock = 1u << 10, kParity = 1u << 11, kCodeLock = 1u << 12, kHalf = 1u << 28;
const uint32 kLocked = kPhaseLock | kParity | kCodeLock;

/* RANGECMP records (OEM7 compressed range layout, 24 bytes each). */
struct CmpRecord {
    uint32 word;
    int64 doppler256; /* 28-bit two's complement, 1/256 Hz */
    uint64 psr128;    /* 36 bits, 1/128 m */
    int32 adr256;     /* 1/256 cycle */
    int adr_std4;
    int prn;
    uint32 lock32; /* 21 bits, 1/32 s */
    int cn0_20;    /* 5 bits, dB-Hz - 20 */
    int glofreq7;  /* 6 bits */
    uint8 byte22, byte23;
};

/* Packs a record bit by bit (bit b = bit b%8 of byte b/8). */
inline void put_bits(uint8 *p, int pos, int len, uint64 v)
{
    for (int i = 0; i < len; i++) {
        int b = pos + i;
        if ((v >> i) & 1)
            p[b / 8] |= (uint8)(1u << (b % 8));
        else
            p[b / 8] &= (uint8) ~(1u << (b % 8));
    }
}

inline Bytes rangecmp_body(const std::vector<CmpRecord> &recs)
{
    Bytes b(4 + 24 * recs.size(), 0);
    put_u4(b, 0, (uint32)recs.size());
    for (size_t i = 0; i < recs.size(); i++) {
        uint8 *p = &b[4 + 24 * i];
        const CmpRecord &r = recs[i];
        put_bits(p, 0, 32, r.word);
        put_bits(p, 32, 28, (uint64)r.doppler256 & 0x0FFFFFFF);
        put_bits(p, 60, 36, r.psr128);
        put_bits(p, 96, 32, (uint32)r.adr256);
        put_bits(p, 132, 4, (uint64)r.adr_std4);
        put_bits(p, 136, 8, (uint64)r.prn);
        put_bits(p, 144, 21, r.lock32);
        put_bits(p, 165, 5, (uint64)r.cn0_20);
        put_bits(p, 170, 6, (uint64)r.glofreq7);
        p[22] = r.byte22;
        p[23] = r.byte23;
    }
    return b;
}

inline CmpRecord gps_l1(int prn, double psr, double adr, double lock)
{
    CmpRecord r = {};
    r.word = word(0, 0, kLocked);
    r.doppler256 = -1234 * 256 - 128;
    r.psr128 = (uint64)std::llround(psr * 128.0);
    r.adr256 = (int32)std::llround(adr * 256.0);
    r.prn = prn;
    r.lock32 = (uint32)std::llround(lock * 32.0);
    r.cn0_20 = 25;
    r.glofreq7 = 7;
    return r;
}

inline Bytes read_file(const std::string &name)
{
    std::ifstream in(std::string(MARLITE_TEST_DATA) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* Every byte to input_oem4 as the application's parse loop does it (the
 * last-log id cleared between bytes; the one of the last byte is kept for
 * the test to read); the result of each byte. */
inline std::vector<int> feed(rawdecoder_t &raw, const Bytes &d)
{
    std::vector<int> out;
    out.reserve(d.size());
    for (uint8 b : d) {
        raw.last_log_id = 0;
        out.push_back(input_oem4(&raw, b));
    }
    return out;
}

/* What the application does at start and stop: the receiver server record
 * zero-filled on the heap and published through ReceiverServer, rtksvrinit,
 * channels 0 and 1 set up for no format, channel 1 as channel 0's
 * secondary-antenna partner; at the end free_raw on both and rtksvrdispose. */
struct Channels {
    rcvserver_t *svr;
    Channels()
    {
        svr = (rcvserver_t *)std::calloc(1, sizeof(rcvserver_t));
        ReceiverServer = svr;
        rtksvrinit(svr);
        init_raw(&svr->raw[0], -1);
        init_raw(&svr->raw[1], -1);
        oem4_set_partner(&svr->raw[0], &svr->raw[1]);
    }
    ~Channels()
    {
        oem4_set_partner(&svr->raw[0], nullptr);
        free_raw(&svr->raw[0]);
        free_raw(&svr->raw[1]);
        rtksvrdispose(svr);
        ReceiverServer = nullptr;
        std::free(svr);
    }
    rawdecoder_t &raw(int i) { return svr->raw[i]; }
    Channels(const Channels &) = delete;
    Channels &operator=(const Channels &) = delete;
};

} // namespace oemtest

#endif
