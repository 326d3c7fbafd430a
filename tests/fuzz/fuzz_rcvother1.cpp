/*
 * libFuzzer target of the u-blox, Superstar II, SkyTraq, Furuno GW10, NVS,
 * QZSS LEX, Trimble RT17 and CMR/CMR+ receiver decoders. The first input
 * byte picks the format and the receiver options; the rest goes byte by
 * byte to the format's feeder, then through its file reader, and the
 * command generators get the bytes as text. A CMR channel is also fed with
 * a rover's observations and a server whose navigation data it reads, so
 * that the referencing paths run.
 */
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const int kFormats[] = { RAWFMT_UBX, RAWFMT_SS2,  RAWFMT_STQ,  RAWFMT_GW10,
                         RAWFMT_NVS, RAWFMT_LEXR, RAWFMT_RT17, RAWFMT_CMR };
const int kNumFormats = sizeof(kFormats) / sizeof(kFormats[0]);
const char *kOptions[] = { "", "-EPHALL", "-TADJ=0.1 -INVCP", "-STD_SLIP=1 -WEEK=2300 -STA=3" };

/* Rover observations of GPS PRN 1-32 and GLONASS slots 1-24 at one time,
 * with GLONASS ephemerides in the server's navigation data. */
struct RoverSide {
    rcvserver_t *svr = (rcvserver_t *)calloc(1, sizeof(rcvserver_t));
    gloeph_t geph[24] = {};
    satobs_t recs[56] = {};
    obs_t obs = { 56, 0, recs };
    explicit RoverSide(uint8 seed)
    {
        if (!svr) std::abort();
        svr->nav.geph = geph;
        svr->nav.ng = svr->nav.ngmax = 24;
        epochtime_t t = gpsweektoetime(2300, 100000.0 + seed);
        for (int i = 0; i < 56; i++) {
            int sat = i < 32 ? satindex(SYS_GPS, i + 1) : satindex(SYS_GLO, i - 31);
            recs[i].sat = (uint8)sat;
            recs[i].rcv = 1;
            recs[i].time = t;
            recs[i].range[0] = 2.0e7 + 1000.0 * i * seed;
            if (i >= 32) {
                geph[i - 32].sat = (int16)sat;
                geph[i - 32].frq = (i % 14) - 7;
            }
        }
    }
    ~RoverSide() { free(svr); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    int format = kFormats[data[0] % kNumFormats];
    const char *opt = kOptions[(data[0] >> 3) % 4];
    data++;
    size--;

    /* One channel record for the whole run (init_raw sets every member anew
     * for each input): a fresh 750 KB allocation per input costs more than
     * the decoding. */
    static rawdecoder_t *raw = (rawdecoder_t *)calloc(1, sizeof(rawdecoder_t));
    if (!raw || !init_raw(raw, format)) std::abort();
    strcpy(raw->options, opt);
    raw->msg_text_on = size ? data[0] & 1 : 0;
    for (size_t i = 0; i < size; i++) input_raw(raw, format, data[i]);
    free_raw(raw);

    if (format == RAWFMT_CMR) {
        /* The server record is large: one for the whole run (the decoder
         * only reads its navigation data). */
        static RoverSide rover(7);
        if (!init_raw(raw, format)) std::abort();
        strcpy(raw->options, opt);
        cache_cmrobs(raw, rover.svr, &rover.obs);
        for (size_t i = 0; i < size; i++) input_raw(raw, format, data[i]);
        free_raw(raw);
    }

    if (!init_raw(raw, format)) std::abort();
    strcpy(raw->options, opt);
    FILE *fp = fmemopen((void *)data, size ? size : 1, "rb");
    if (fp) {
        for (int guard = 0; guard < 100000 && input_rawf(raw, format, fp) != -2; guard++) {}
        fclose(fp);
    }
    free_raw(raw);

    std::string text((const char *)data, size);
    text = text.substr(0, text.find('\0'));
    uint8 out[1024];
    gen_ubxf(text.c_str(), out);
    gen_stq(text.c_str(), out);
    gen_nvs(text.c_str(), out);
    gen_lexr(text.c_str(), out);
    return 0;
}
