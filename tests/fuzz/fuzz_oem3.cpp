/*
 * libFuzzer target of the OEM3 binary log decoder: every input byte to
 * input_oem3, then the same bytes through the file reader. The first input
 * byte chooses the receiver options and whether the checksum byte of every
 * frame found is repaired first (so that mutated bodies reach the logs).
 * Seeds: tests/fuzz/seeds/oem3.
 */
#include "vazovo/oem4_internal.h"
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
    if (!raw || !init_raw(raw, RAWFMT_OEM3)) std::abort();
    return raw;
}

/* Makes the XOR of every frame found 0, scanning like the decoder. */
void repair_checksums(std::vector<uint8> &d)
{
    for (size_t i = 0; i + 12 <= d.size();) {
        if (d[i] == 0xAA && d[i + 1] == 0x44 && d[i + 2] == 0x11) {
            uint32 len = oem_u4(&d[i + 8]);
            if (len >= 12 && len <= MAXRAWLEN && i + len <= d.size()) {
                d[i + 3] = 0;
                d[i + 3] = oem3_xor(&d[i], (int)len);
                i += len;
                continue;
            }
        }
        i++;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static rawdecoder_t *raw = setup();
    static rawdecoder_t *file = setup();
    if (size == 0) return 0;
    uint8 mode = data[0];
    raw->msg_text_on = mode & 1;
    std::snprintf(raw->options, sizeof raw->options, "%s", (mode & 2) ? "-EPHALL" : "");
    std::vector<uint8> bytes(data + 1, data + size);
    if (mode & 4) repair_checksums(bytes);
    for (uint8 b : bytes) input_oem3(raw, b);
    if (bytes.empty()) return 0;

    FILE *fp = fmemopen(bytes.data(), bytes.size(), "rb");
    if (fp) {
        for (int n = 0; n < 10000 && input_oem3f(file, fp) != -2; n++) {}
        std::fclose(fp);
    }
    return 0;
}
