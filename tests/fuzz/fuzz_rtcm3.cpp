/*
 * Fuzz target of the RTCM 3 byte input: any byte stream, fed one byte at a
 * time to a fresh decoder, with message summaries on or off and the station
 * filter and real-time options chosen by the first byte.
 */
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>

static rtcmdecoder_t *decoder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!decoder) decoder = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    if (!decoder || !init_rtcm(decoder)) return 0;

    if (size > 0) {
        uint8 mode = data[0];
        decoder->msgtextflag = mode & 1;
        if (mode & 2) snprintf(decoder->options, sizeof(decoder->options), "-STA=%d", mode >> 4);
        if (mode & 4) snprintf(decoder->options, sizeof(decoder->options), "-RT_INP");
    }
    for (size_t i = 0; i < size; i++) {
        int ret = input_rtcm3(decoder, data[i]);
        if (ret > 0 && (decoder->lastframelen < 6 || decoder->lastframelen > 1029)) abort();
        if (decoder->bufcount < 0 || decoder->bufcount > 1029) abort();
    }
    free_rtcm(decoder);
    return 0;
}
