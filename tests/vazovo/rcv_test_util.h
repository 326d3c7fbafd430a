// Shared helpers of the other makers' decoder tests: a decoder channel that
// releases itself, fixture files, feeding bytes one at a time or in chunks.
#ifndef RCV_TEST_UTIL_H
#define RCV_TEST_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vazovo/vazovo.h"

namespace rcvtest
{

typedef std::vector<uint8> Bytes;

struct Channel {
    rawdecoder_t *raw;
    explicit Channel(int format) : raw((rawdecoder_t *)calloc(1, sizeof(rawdecoder_t)))
    {
        ok = init_raw(raw, format);
    }
    ~Channel()
    {
        free_raw(raw);
        free(raw);
    }
    rawdecoder_t *operator->() { return raw; }
    int ok;
};

inline std::string dataPath(const char *name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

inline Bytes readFile(const char *name)
{
    Bytes out;
    FILE *fp = fopen(dataPath(name).c_str(), "rb");
    if (!fp) return out;
    int c;
    while ((c = fgetc(fp)) != EOF) out.push_back((uint8)c);
    fclose(fp);
    return out;
}

// Feeds every byte and returns the non-zero results in order.
inline std::vector<int> feed(rawdecoder_t *raw, int format, const Bytes &b)
{
    std::vector<int> out;
    for (uint8 c : b) {
        int r = input_raw(raw, format, c);
        if (r) out.push_back(r);
    }
    return out;
}

// Feeds bytes and calls fn(result) for each non-zero result.
template <class Fn> void feedEach(rawdecoder_t *raw, int format, const Bytes &b, Fn fn)
{
    for (uint8 c : b) {
        int r = input_raw(raw, format, c);
        if (r) fn(r);
    }
}

// Reads a file through the format's file reader until the end: results in
// order (0 results of a scan limit are left out).
inline std::vector<int> readAll(rawdecoder_t *raw, int format, const Bytes &b)
{
    std::vector<int> out;
    FILE *fp = tmpfile();
    fwrite(b.data(), 1, b.size(), fp);
    rewind(fp);
    for (int guard = 0; guard < 1000000; guard++) {
        int r = input_rawf(raw, format, fp);
        if (r == -2) break;
        if (r) out.push_back(r);
    }
    fclose(fp);
    return out;
}

inline Bytes cat(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

inline void putU2L(Bytes &b, size_t at, unsigned v)
{
    b[at] = (uint8)v;
    b[at + 1] = (uint8)(v >> 8);
}
inline void putU4L(Bytes &b, size_t at, uint32 v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (uint8)(v >> (8 * i));
}
inline void putR8L(Bytes &b, size_t at, double v)
{
    uint64 u;
    memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++) b[at + i] = (uint8)(u >> (8 * i));
}
inline void putR4L(Bytes &b, size_t at, float v)
{
    uint32 u;
    memcpy(&u, &v, 4);
    putU4L(b, at, u);
}
inline void putU2B(Bytes &b, size_t at, unsigned v)
{
    b[at] = (uint8)(v >> 8);
    b[at + 1] = (uint8)v;
}
inline void putU4B(Bytes &b, size_t at, uint32 v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (uint8)(v >> (24 - 8 * i));
}
inline void putR8B(Bytes &b, size_t at, double v)
{
    uint64 u;
    memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++) b[at + i] = (uint8)(u >> (56 - 8 * i));
}
inline void putR4B(Bytes &b, size_t at, float v)
{
    uint32 u;
    memcpy(&u, &v, 4);
    putU4B(b, at, u);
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
