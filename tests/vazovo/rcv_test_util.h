// The decoder-test helpers of rcvtest_util.h under the names the older
// decoder tests use, and the table of framing variants of one good frame.
#ifndef RCV_TEST_UTIL_H
#define RCV_TEST_UTIL_H

#include <string>
#include <vector>

#include "rcvtest_util.h"

namespace rcvtest
{

/* The names the older decoder tests use, over the shared helpers. */
inline std::string dataPath(const char *name)
{
    return data_path(name);
}
inline Bytes readFile(const char *name)
{
    return read_file(name);
}
/* Feeds every byte as format and returns the non-zero results in order. */
inline std::vector<int> feed(rawdecoder_t *raw, int format, const Bytes &b)
{
    return feed_bytes(raw, b, nullptr, format);
}
/* Feeds bytes and calls fn(result) for each non-zero result. */
template <class Fn> void feedEach(rawdecoder_t *raw, int format, const Bytes &b, Fn fn)
{
    feed_bytes(
        raw, b, [&](rawdecoder_t *, int r) { fn(r); }, format);
}
/* Reads the bytes through the format's file reader until the end. */
inline std::vector<int> readAll(rawdecoder_t *raw, int format, const Bytes &b)
{
    return feed_file(raw, b, nullptr, format);
}
inline Bytes cat(const Bytes &a, const Bytes &b)
{
    return concat({ a, b });
}
inline void putU2L(Bytes &b, size_t at, unsigned v)
{
    put_u2l(b, at, (uint16)v);
}
inline void putU4L(Bytes &b, size_t at, uint32 v)
{
    put_u4l(b, at, v);
}
inline void putR8L(Bytes &b, size_t at, double v)
{
    put_r8l(b, at, v);
}
inline void putR4L(Bytes &b, size_t at, float v)
{
    put_r4l(b, at, v);
}
inline void putU2B(Bytes &b, size_t at, unsigned v)
{
    put_u2b(b, at, (uint16)v);
}
inline void putU4B(Bytes &b, size_t at, uint32 v)
{
    put_u4b(b, at, v);
}
inline void putR8B(Bytes &b, size_t at, double v)
{
    put_r8b(b, at, v);
}
inline void putR4B(Bytes &b, size_t at, float v)
{
    put_r4b(b, at, v);
}

// A Trimble packet (RT17, CMR/CMR+): STX, status, type, length, data, the
// 8-bit sum of status .. data, ETX.
inline Bytes trimblePacket(uint8 type, const Bytes &data, uint8 status)
{
    Bytes p = { 0x02, status, type, (uint8)data.size() };
    p.insert(p.end(), data.begin(), data.end());
    uint8 sum = 0;
    for (size_t i = 1; i < p.size(); i++) sum = (uint8)(sum + p[i]);
    p.push_back(sum);
    p.push_back(0x03);
    return p;
}

// The framing variants of one good frame (house style: a table of damage).
// check(bytes, expectedResultsOfGoodFrame) is run by the caller.
struct Variant {
    const char *name;
    Bytes bytes;
    int good; // how many times the good frame's result must appear
};

inline std::vector<Variant> framingVariants(const Bytes &frame, size_t checkAt)
{
    std::vector<Variant> v;
    Bytes garbage = { 0x00, 0x13, 0xFF, 0x42, 0x07 };
    v.push_back({ "plain", frame, 1 });
    v.push_back({ "garbage before", cat(garbage, frame), 1 });
    v.push_back({ "two back to back", cat(frame, frame), 2 });
    Bytes cut(frame.begin(), frame.end() - 3);
    v.push_back({ "cut short then a good frame", cat(cut, frame), 1 });
    Bytes flipped = frame;
    flipped[checkAt] ^= 0x01;
    v.push_back({ "checksum flipped then a good frame", cat(flipped, frame), 1 });
    return v;
}

} // namespace rcvtest

#endif
