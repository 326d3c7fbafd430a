/*
 * libFuzzer target of the u-blox, Superstar II, SkyTraq, Furuno GW10, NVS
 * and QZSS LEX receiver decoders. The first input byte picks the
 * format and the receiver options; the rest goes byte by byte to the
 * format's feeder, then through its file reader, and the command
 * generators get the bytes as text.
 */
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const int kFormats[] = { RAWFMT_UBX, RAWFMT_SS2, RAWFMT_STQ, RAWFMT_GW10, RAWFMT_NVS, RAWFMT_LEXR };
const int kNumFormats = sizeof(kFormats) / sizeof(kFormats[0]);
const char *kOptions[] = { "", "-EPHALL", "-TADJ=0.1 -INVCP", "-STD_SLIP=1 -WEEK=2300 -STA=3" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    int format = kFormats[data[0] % kNumFormats];
    const char *opt = kOptions[(data[0] >> 3) % 4];
    data++;
    size--;

    rawdecoder_t *raw = (rawdecoder_t *)calloc(1, sizeof(rawdecoder_t));
    if (!raw || !init_raw(raw, format)) std::abort();
    strcpy(raw->options, opt);
    raw->msg_text_on = data[0 % (size ? size : 1)] & 1;
    for (size_t i = 0; i < size; i++) input_raw(raw, format, data[i]);
    free_raw(raw);

    if (!init_raw(raw, format)) std::abort();
    strcpy(raw->options, opt);
    FILE *fp = fmemopen((void *)data, size ? size : 1, "rb");
    if (fp) {
        for (int guard = 0; guard < 100000 && input_rawf(raw, format, fp) != -2; guard++) {}
        fclose(fp);
    }
    free_raw(raw);
    free(raw);

    std::string text((const char *)data, size);
    text = text.substr(0, text.find('\0'));
    uint8 out[1024];
    gen_ubxf(text.c_str(), out);
    gen_stq(text.c_str(), out);
    gen_nvs(text.c_str(), out);
    gen_lexr(text.c_str(), out);
    return 0;
}
