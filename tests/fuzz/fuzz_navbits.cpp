/*
 * libFuzzer target of the navigation-bit decoders: random 52-byte records
 * (and 75-byte NavIC blocks) through decodenavbits, the coded-block decoder
 * of types 27/28 and the native decoder's raw-symbol entry, and random
 * store images through LoadRawEph followed by reads of every kind of slot
 * with GetRawEphBits. The first input byte chooses the path. Seeds:
 * tests/fuzz/seeds/navbits.
 */
#include "fuzz_tmp.h"
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

rawdecoder_t *setup()
{
    rawdecoder_t *raw = (rawdecoder_t *)std::calloc(1, sizeof(rawdecoder_t));
    if (!raw || !init_raw(raw, RAWFMT_ORVIK)) std::abort();
    return raw;
}

std::string folder()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/fuzz_raweph_XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        fuzztmp::removeatexit(dir);
        RawEphSetFolder(dir.c_str());
    }
    return dir;
}

void records(const uint8_t *d, size_t n, uint8 mode)
{
    static rawdecoder_t *raw = setup();
    static const uint8 types[] = { 1, 9, 20, 22, 23, 33, 28, 0 };
    raw->native_state.rcv_state = mode & 0x10 ? 2 : 1;
    raw->time = gpsweektoetime(2100 + (mode & 7), 3600.0 * (mode >> 3));
    for (size_t at = 0; at + 52 <= n; at += 52) {
        uint8 rec[52], blk[75];
        memcpy(rec, d + at, 52);
        rec[7] = types[rec[7] & 7];
        memset(blk, 0, sizeof blk);
        memcpy(blk, d + at, n - at < 75 ? n - at : 75);
        uint8 copy[52];
        memcpy(copy, rec, 52);
        decodenavbits(copy, blk);
        /* type 28 records (and 27) as coded blocks over the rest of the input */
        uint8 bits[94];
        if (rec[7] == 28 && (rec[8] & 1)) rec[7] = 27;
        DecodeConvBits(rec, d + at, (int)(n - at), bits, (int)sizeof bits);
        decode_rawnavbits(raw, rec);
    }
}

void store(const uint8_t *d, size_t n)
{
    std::string path = folder() + "/raweph.dat";
    std::vector<uint8> img(RAWEPH_SIZE);
    for (size_t i = 0; i < img.size(); i++) img[i] = n ? d[i % n] : 0;
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) return;
    /* the whole image or, now and then, a file of the wrong size */
    size_t len = (n && (d[0] & 1)) ? n : img.size();
    fwrite(img.data(), 1, len, fp);
    fclose(fp);
    LoadRawEph();
    static const int sats[][2] = { { SYS_GPS, 1 }, { SYS_GPS, 32 }, { SYS_QZS, 193 },
                                   { SYS_BDS, 1 }, { SYS_BDS, 6 },  { SYS_BDS, 60 },
                                   { SYS_GLO, 1 }, { SYS_GLO, 27 }, { SYS_GAL, 5 } };
    epochtime_t t = gpsweektoetime(2150, n ? d[n - 1] * 97.0 : 0.0);
    for (const auto &s : sats) {
        int sat = satindex(s[0], s[1]);
        for (int k = 0; k < 64; k++) {
            uint8 out;
            GetRawEphBits(sat, k & 3, etimeadd(t, k * 0.0137), &out);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] & 0x80)
        store(data + 1, size - 1);
    else
        records(data + 1, size - 1, data[0]);
    return 0;
}
