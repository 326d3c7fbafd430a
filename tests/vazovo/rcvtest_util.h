/*
 * Helpers of the receiver-format tests (JAVAD GREIS, BINEX, Hemisphere,
 * SBF, Tersus): a decoder channel on the heap, fixture files, and the three
 * ways of feeding a stream (byte by byte, random chunks through input_raw,
 * the file reader) with the result of every call.
 */
#ifndef TESTS_RCVTEST_UTIL_H
#define TESTS_RCVTEST_UTIL_H

#include "tests/support/ReplayClock.h"
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace rcvtest
{

typedef std::vector<uint8> Bytes;

/* A decoder channel set up for one format and released at the end. */
struct Channel {
    rawdecoder_t *raw;
    explicit Channel(int format, const char *options = "")
    {
        raw = (rawdecoder_t *)std::calloc(1, sizeof(rawdecoder_t));
        if (!raw || !init_raw(raw, format)) std::abort();
        std::snprintf(raw->options, sizeof raw->options, "%s", options);
    }
    ~Channel()
    {
        free_raw(raw);
        std::free(raw);
    }
    rawdecoder_t *operator->() { return raw; }
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;
};

using RecordingClock = ::ReplayClock;

inline std::string data_path(const std::string &name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

inline Bytes read_file(const std::string &name)
{
    std::ifstream in(data_path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string &name)
{
    Bytes b = read_file(name);
    return std::string(b.begin(), b.end());
}

/* A callback after each non-zero result, with the channel and the result. */
typedef std::function<void(rawdecoder_t *, int)> OnResult;

/* Every byte through input_raw (as format, -1: the channel's own); the
 * non-zero results in order. */
inline std::vector<int> feed_bytes(rawdecoder_t *raw, const Bytes &d, const OnResult &on = nullptr,
                                   int format = -1)
{
    std::vector<int> out;
    if (format < 0) format = raw->format;
    for (uint8 b : d) {
        int r = input_raw(raw, format, b);
        if (!r) continue;
        out.push_back(r);
        if (on) on(raw, r);
    }
    return out;
}

/* Every byte through input_raw; the result of the last byte (a frame's
 * result, 0 included, when the bytes end with a frame). */
inline int feed_last(rawdecoder_t *raw, const Bytes &d)
{
    int r = 0;
    for (uint8 b : d) r = input_raw(raw, raw->format, b);
    return r;
}

/* The same stream cut into random chunks, each chunk copied out first as a
 * reader thread would hand it over; results as feed_bytes. */
inline std::vector<int> feed_chunks(rawdecoder_t *raw, const Bytes &d, unsigned seed,
                                    const OnResult &on = nullptr)
{
    std::vector<int> out;
    std::mt19937 rng(seed);
    for (size_t pos = 0; pos < d.size();) {
        size_t n = std::min(d.size() - pos, (size_t)(1 + rng() % 600));
        Bytes chunk(d.begin() + (long)pos, d.begin() + (long)(pos + n));
        std::vector<int> r = feed_bytes(raw, chunk, on);
        out.insert(out.end(), r.begin(), r.end());
        pos += n;
    }
    return out;
}

/* The stream through the file reader (as format, -1: the channel's own)
 * until it reports the end of the file; the non-zero results before it. */
inline std::vector<int> feed_file(rawdecoder_t *raw, const Bytes &d, const OnResult &on = nullptr,
                                  int format = -1)
{
    std::vector<int> out;
    if (format < 0) format = raw->format;
    Bytes copy = d;
    if (copy.empty()) copy.push_back(0);
    FILE *fp = fmemopen(copy.data(), d.size() ? d.size() : 1, "rb");
    if (!fp) return out;
    for (int guard = 0; guard < 1000000; guard++) {
        int r = input_rawf(raw, format, fp);
        if (r == -2) break;
        if (!r) continue;
        out.push_back(r);
        if (on) on(raw, r);
    }
    std::fclose(fp);
    return out;
}

inline void put_u2l(Bytes &b, size_t off, uint16 v)
{
    b[off] = (uint8)v;
    b[off + 1] = (uint8)(v >> 8);
}
inline void put_u4l(Bytes &b, size_t off, uint32 v)
{
    for (int i = 0; i < 4; i++) b[off + i] = (uint8)(v >> (8 * i));
}
inline void put_r4l(Bytes &b, size_t off, float v)
{
    uint32 u;
    std::memcpy(&u, &v, 4);
    put_u4l(b, off, u);
}
inline void put_r8l(Bytes &b, size_t off, double v)
{
    uint64 u;
    std::memcpy(&u, &v, 8);
    put_u4l(b, off, (uint32)u);
    put_u4l(b, off + 4, (uint32)(u >> 32));
}
inline void put_u2b(Bytes &b, size_t off, uint16 v)
{
    b[off] = (uint8)(v >> 8);
    b[off + 1] = (uint8)v;
}
inline void put_u4b(Bytes &b, size_t off, uint32 v)
{
    for (int i = 0; i < 4; i++) b[off + i] = (uint8)(v >> (24 - 8 * i));
}
inline void put_r4b(Bytes &b, size_t off, float v)
{
    uint32 u;
    std::memcpy(&u, &v, 4);
    put_u4b(b, off, u);
}
inline void put_r8b(Bytes &b, size_t off, double v)
{
    uint64 u;
    std::memcpy(&u, &v, 8);
    put_u4b(b, off, (uint32)(u >> 32));
    put_u4b(b, off + 4, (uint32)u);
}

inline Bytes concat(const std::vector<Bytes> &parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

/* "key=value" fields of one line of a pysbf2 or similar dump. */
inline std::vector<std::pair<std::string, std::string>> dump_fields(const std::string &line)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = line.find('(');
    while (pos != std::string::npos && pos < line.size()) {
        size_t eq = line.find('=', pos);
        if (eq == std::string::npos) break;
        size_t kstart = line.rfind(' ', eq);
        size_t comma = line.rfind(',', eq);
        size_t paren = line.rfind('(', eq);
        size_t start = kstart == std::string::npos ? 0 : kstart + 1;
        if (comma != std::string::npos && comma + 1 > start) start = comma + 1;
        if (paren != std::string::npos && paren + 1 > start) start = paren + 1;
        size_t end = line.find(", ", eq);
        size_t close = line.find(")>", eq);
        if (end == std::string::npos || (close != std::string::npos && close < end)) end = close;
        if (end == std::string::npos) end = line.size();
        out.emplace_back(line.substr(start, eq - start), line.substr(eq + 1, end - eq - 1));
        pos = end;
    }
    return out;
}

/* A GREIS message: id, three hex digits of the length, body, checksum. */
inline Bytes greis(const char *id, const Bytes &body)
{
    char head[6];
    std::snprintf(head, sizeof head, "%c%c%03X", id[0], id[1], (unsigned)(body.size() + 1) & 0xFFF);
    Bytes m(head, head + 5);
    m.insert(m.end(), body.begin(), body.end());
    m.push_back(javad_cs(m.data(), (int)m.size()));
    return m;
}

/* "$BIN", id, length, data, 16-bit sum of the data, CR LF. */
inline Bytes bin(int id, const Bytes &data)
{
    Bytes m = { '$', 'B', 'I', 'N', 0, 0, 0, 0 };
    put_u2l(m, 4, (uint16)id);
    put_u2l(m, 6, (uint16)data.size());
    m.insert(m.end(), data.begin(), data.end());
    uint16 sum = 0;
    for (uint8 b : data) sum = (uint16)(sum + b);
    m.push_back((uint8)sum);
    m.push_back((uint8)(sum >> 8));
    m.push_back(0x0D);
    m.push_back(0x0A);
    return m;
}

} // namespace rcvtest

#endif
