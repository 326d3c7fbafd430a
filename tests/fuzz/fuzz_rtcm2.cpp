/*
 * Fuzz target of the RTCM 2 byte input: any byte stream fed one byte at a
 * time to a decoder with a differential-correction array, messages summaries
 * on or off by the first byte.
 */
#include "vazovo/vazovo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static rtcmdecoder_t *decoder;
    static dgpscorr_t *dgps;
    if (!decoder) decoder = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    if (!dgps) dgps = (dgpscorr_t *)calloc(MAXSAT, sizeof(dgpscorr_t));
    if (!decoder || !dgps || !init_rtcm(decoder)) return 0;
    decoder->dgpsout = dgps;
    if (size > 0) decoder->msgtextflag = data[0] & 1;
    for (size_t i = 0; i < size; i++) {
        int ret = input_rtcm2(decoder, data[i]);
        if (ret < -1 || ret > 9) abort();
        if (decoder->obs.count < 0 || decoder->obs.count > 64) abort();
    }
    free_rtcm(decoder);
    return 0;
}
