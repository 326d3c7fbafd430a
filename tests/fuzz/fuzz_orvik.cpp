/*
 * libFuzzer target of the native "orvikbin" decoder: every input byte to
 * input_orvik on a channel with a partner (second antenna), frames of result
 * 46 and 47 also through decode_orvik2, then the same bytes through the file
 * reader. The first input byte chooses the receiver options, the message
 * text and whether the CRC-32 of every frame of types 17 to 20 found is
 * repaired first (so that mutated blocks reach the decoders). Seeds:
 * tests/fuzz/seeds/orvik.
 */
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

rawdecoder_t *setup()
{
    rawdecoder_t *raw = (rawdecoder_t *)std::calloc(1, sizeof(rawdecoder_t));
    if (!raw || !init_raw(raw, RAWFMT_ORVIK)) std::abort();
    return raw;
}

/* Writes the CRC-32 of every frame of types 17-20 whose tail holds. */
void repair_crcs(std::vector<uint8> &d)
{
    for (size_t i = 0; i + 6 <= d.size(); i++) {
        if (d[i] != 0x01 || d[i + 1] < 17 || d[i + 1] > 20) continue;
        size_t len = ((size_t)d[i + 2] << 8 | d[i + 3]) + 6;
        if (len < 10 || i + len > d.size() || d[i + len - 2] != 0 || d[i + len - 1] != 0xFF)
            continue;
        uint32 crc = rtk_crc32(&d[i], (int)len - 6);
        for (int k = 0; k < 4; k++) d[i + len - 6 + k] = (uint8)(crc >> (8 * k));
        i += len - 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static rawdecoder_t *raw = setup();
    static rawdecoder_t *second = setup();
    static rawdecoder_t *file = setup();
    raw->partner = second;
    if (size == 0) return 0;
    uint8 mode = data[0];
    raw->msg_text_on = mode & 1;
    const char *opts[4] = { "", "-EPHALL", "-GL1P -GL2X", "-RL2C -EL1B" };
    std::snprintf(raw->options, sizeof raw->options, "%s", opts[(mode >> 1) & 3]);
    std::vector<uint8> bytes(data + 1, data + size);
    if (mode & 8) repair_crcs(bytes);
    for (uint8 b : bytes) {
        int r = input_orvik(raw, b);
        if (r == 46 || r == 47) decode_orvik2(second, raw->frame, raw->frame_len);
    }
    if (bytes.empty()) return 0;
    FILE *fp = fmemopen(bytes.data(), bytes.size(), "rb");
    if (fp) {
        for (int n = 0; n < 10000 && input_orvikf(file, fp) != -2; n++) {}
        std::fclose(fp);
    }
    return 0;
}
