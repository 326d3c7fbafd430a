/*
 * libFuzzer target of the JAVAD GREIS, BINEX, Hemisphere $BIN, Septentrio
 * SBF and Tersus decoders. The first input byte picks the format (bits
 * 0-2), the receiver options (bits 3-5) and whether the check bytes of every
 * frame found are repaired first (bit 6), so that mutated bodies reach the
 * message handlers; the rest goes byte by byte to the format's feeder and
 * then through its file reader.
 */
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

typedef std::vector<uint8> Bytes;

const int kFormats[] = { RAWFMT_JAVAD, RAWFMT_BINEX, RAWFMT_CRES, RAWFMT_SEPT, RAWFMT_TERSUS };
const int kNumFormats = sizeof(kFormats) / sizeof(kFormats[0]);
const char *const kOptions[] = { "",
                                 "-EPHALL",
                                 "-NOET -GL1W -RL1C -JL1Z",
                                 "-GL1X -GL2X -RL2C -JL1X",
                                 "-ENAGLO -TTCORR",
                                 "-INVCP -GL1C",
                                 "-GL1P -EL1B",
                                 "-ENAGLO -EPHALL -NOET" };

uint16 u2l(const Bytes &d, size_t i)
{
    return (uint16)(d[i] | d[i + 1] << 8);
}

bool hexdigit(uint8 c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

/* Rewrites the check bytes of every frame found, scanning like a decoder. */
void repair(int format, Bytes &d)
{
    for (size_t i = 0; i + 8 <= d.size(); i++) {
        size_t n = d.size() - i;
        uint8 *p = &d[i];
        if (format == RAWFMT_SEPT && p[0] == '$' && p[1] == '@') {
            size_t len = u2l(d, i + 6);
            if (len < 14 || len > n) continue;
            uint16 crc = rtk_crc16(p + 4, (int)len - 4);
            p[2] = (uint8)crc;
            p[3] = (uint8)(crc >> 8);
            i += len - 1;
        } else if (format == RAWFMT_TERSUS && n >= 32 && p[0] == 0xAA && p[1] == 0x44 &&
                   p[2] == 0x12) {
            size_t len = u2l(d, i + 8) + 28u;
            if (len + 4 > n) continue;
            uint32 crc = rtk_crc32(p, (int)len);
            std::memcpy(p + len, &crc, 4);
            i += len + 3;
        } else if (format == RAWFMT_CRES && n >= 12 && std::memcmp(p, "$BIN", 4) == 0) {
            size_t len = u2l(d, i + 6);
            if (len + 12 > n) continue;
            uint16 sum = 0;
            for (size_t k = 0; k < len; k++) sum = (uint16)(sum + p[8 + k]);
            p[8 + len] = (uint8)sum;
            p[9 + len] = (uint8)(sum >> 8);
            p[10 + len] = 0x0D;
            p[11 + len] = 0x0A;
            i += len + 11;
        } else if (format == RAWFMT_JAVAD && hexdigit(p[2]) && hexdigit(p[3]) && hexdigit(p[4]) &&
                   p[0] >= '0' && p[0] <= '~' && p[1] >= '0' && p[1] <= '~') {
            auto hv = [](uint8 c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
            size_t len = (size_t)(hv(p[2]) << 8 | hv(p[3]) << 4 | hv(p[4]));
            if (!len || len + 5 > n) continue;
            p[len + 4] = javad_cs(p, (int)len + 4);
            i += len + 4;
        } else if (format == RAWFMT_BINEX && p[0] == 0xE2) {
            uint32 len = 0;
            int m = bnxreadubnxi(p + 2, (int)(n - 2 < 4 ? n - 2 : 4), &len);
            if (!m) continue;
            size_t covered = 1 + m + (size_t)len;
            size_t check = covered < 128 ? 1 : covered < 4096 ? 2 : 4;
            if (1 + covered + check > n || check == 4) continue;
            if (check == 1) {
                uint8 x = 0;
                for (size_t k = 1; k <= covered; k++) x ^= p[k];
                p[1 + covered] = x;
            } else {
                uint16 crc = rtk_crc16(p + 1, (int)covered);
                p[1 + covered] = (uint8)(crc >> 8);
                p[2 + covered] = (uint8)crc;
            }
            i += covered + check;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    int format = kFormats[(data[0] & 7) % kNumFormats];
    const char *opt = kOptions[(data[0] >> 3) & 7];
    Bytes bytes(data + 1, data + size);
    if (data[0] & 0x40) repair(format, bytes);

    /* One channel record for the whole run: init_raw sets every member anew
     * for each input, so runs stay independent. */
    static rawdecoder_t *raw = (rawdecoder_t *)std::calloc(1, sizeof(rawdecoder_t));
    if (!raw || !init_raw(raw, format)) std::abort();
    std::snprintf(raw->options, sizeof raw->options, "%s", opt);
    raw->msg_text_on = (data[0] >> 7) & 1;
    for (uint8 b : bytes) input_raw(raw, format, b);
    free_raw(raw);

    if (!init_raw(raw, format)) std::abort();
    std::snprintf(raw->options, sizeof raw->options, "%s", opt);
    raw->flags = 1;
    if (!bytes.empty()) {
        FILE *fp = fmemopen(bytes.data(), bytes.size(), "rb");
        if (fp) {
            for (int guard = 0; guard < 100000 && input_rawf(raw, format, fp) != -2; guard++) {}
            std::fclose(fp);
        }
    }
    free_raw(raw);
    return 0;
}
