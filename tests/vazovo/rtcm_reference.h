/*
 * Reference decodes of real RTCM 3 streams made by an independent decoder
 * (pyrtcm, one "<RTCM(number, FIELD=value, ...)>" line per message), and a
 * small heap-held decoder record for the RTCM tests.
 */
#ifndef TESTS_VAZOVO_RTCM_REFERENCE_H
#define TESTS_VAZOVO_RTCM_REFERENCE_H

#include "tests/support/ReplayClock.h"
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rtcmref
{

/* One decoded message: its number and its fields by name. */
struct Message {
    int type = 0;
    std::map<std::string, std::string> fields;

    bool has(const std::string &name) const { return fields.count(name) > 0; }
    double num(const std::string &name) const
    {
        auto it = fields.find(name);
        EXPECT_NE(it, fields.end()) << "field " << name << " of " << type;
        return it == fields.end() ? 0.0 : atof(it->second.c_str());
    }
    std::string str(const std::string &name) const
    {
        auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }
    /* Field of a repeated group: name + "_" + two-digit number. */
    double num(const std::string &name, int k) const
    {
        char s[64];
        snprintf(s, sizeof(s), "%s_%02d", name.c_str(), k);
        return num(s);
    }
    std::string str(const std::string &name, int k) const
    {
        char s[64];
        snprintf(s, sizeof(s), "%s_%02d", name.c_str(), k);
        return str(s);
    }
};

inline std::vector<Message> readdump(const std::string &path)
{
    std::vector<Message> out;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    while (std::getline(in, line)) {
        size_t p = line.find("<RTCM(");
        if (p == std::string::npos) continue;
        Message m;
        m.type = atoi(line.c_str() + p + 6);
        size_t end = line.rfind(")>");
        std::string body =
            line.substr(p + 6, end == std::string::npos ? std::string::npos : end - p - 6);
        /* fields are ", NAME=value"; values hold no ", " in the streams used */
        size_t q = body.find(", ");
        while (q != std::string::npos) {
            size_t next = body.find(", ", q + 2);
            std::string item =
                body.substr(q + 2, next == std::string::npos ? std::string::npos : next - q - 2);
            size_t eq = item.find('=');
            if (eq != std::string::npos) m.fields[item.substr(0, eq)] = item.substr(eq + 1);
            q = next;
        }
        out.push_back(m);
    }
    return out;
}

inline std::vector<uint8> readbytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

/* The decoder record is large: keep it on the heap. */
struct Decoder {
    std::unique_ptr<rtcmdecoder_t> rtcm{ new rtcmdecoder_t };
    Decoder() { EXPECT_EQ(init_rtcm(rtcm.get()), 1); }
    ~Decoder() { free_rtcm(rtcm.get()); }
    rtcmdecoder_t *operator->() { return rtcm.get(); }
    rtcmdecoder_t *get() { return rtcm.get(); }
};

/* The RTCM 3 frames of a capture (sync, length and room checked; the CRC
 * is left to the decoder). */
inline std::vector<std::vector<uint8>> frames(const std::string &path)
{
    std::vector<uint8> d = readbytes(path);
    std::vector<std::vector<uint8>> out;
    for (size_t i = 0; i + 6 <= d.size();) {
        size_t n = (size_t)((d[i + 1] & 3) << 8 | d[i + 2]);
        if (d[i] == 0xD3 && (d[i + 1] & 0xFC) == 0 && i + n + 6 <= d.size()) {
            out.emplace_back(d.begin() + (long)i, d.begin() + (long)(i + n + 6));
            i += n + 6;
        } else {
            i++;
        }
    }
    return out;
}

/* A record for encoder round trips: fed RTCM 3 or RTCM 2 bytes, and the
 * message that the last gen_rtcm3 / gen_rtcm2 made. */
struct Record {
    Decoder d;
    rtcmdecoder_t *r = d.get();
    /* the last non-zero result of the RTCM 3 bytes */
    int feed3(const std::vector<uint8> &b)
    {
        int ret = 0;
        for (uint8 c : b) {
            int v = input_rtcm3(r, c);
            if (v) ret = v;
        }
        return ret;
    }
    /* every non-zero result of the RTCM 2 bytes */
    std::vector<int> feed2(const std::vector<uint8> &b)
    {
        std::vector<int> out;
        for (uint8 c : b) {
            int v = input_rtcm2(r, c);
            if (v) out.push_back(v);
        }
        return out;
    }
    std::vector<uint8> out() const
    {
        return std::vector<uint8>(r->msgbuf, r->msgbuf + r->bufcount);
    }
};

using ::ReplayClock;

/* The GPS time a recorded stream of the test data is replayed at. The
 * NTRIP capture's ephemerides and first epoch date it; the other captures
 * carry only times of week or Z-counts, so a fixed day stands for theirs,
 * the same on every run whatever the date. */
inline epochtime_t recordingtime(const std::string &name)
{
    if (name.find("USCL00CHL0") != std::string::npos) return gpsweektoetime(2305, 318945.0);
    return gpsweektoetime(2191, 172800.0);
}

inline uint32 totalcount(const rtcmdecoder_t *rtcm)
{
    uint32 n = 0;
    for (uint32 c : rtcm->msgcount3) n += c;
    return n;
}

/* Feeds a stream byte by byte and calls f(result) after every frame the
 * decoder took in (counted, or with a non-zero result). */
template <class F> void forframes(rtcmdecoder_t *rtcm, const std::vector<uint8> &stream, F f)
{
    for (uint8 b : stream) {
        uint32 before = totalcount(rtcm);
        int ret = input_rtcm3(rtcm, b);
        if (ret == 0 && totalcount(rtcm) == before) continue;
        f(ret);
    }
}

} /* namespace rtcmref */

#endif /* TESTS_VAZOVO_RTCM_REFERENCE_H */
