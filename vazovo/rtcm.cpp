/*
 * RTCM decoder state: set-up and release of rtcmdecoder_t, and the framing
 * of encoded messages into RTCM 3 frames (RTCM 10403 transport layer:
 * preamble 0xD3, 6 reserved bits, 10-bit length, payload, CRC-24Q) and RTCM 2
 * messages (RTCM 10402.3, preamble 0x66).
 */
#include "vazovo/vazovo.h"

#include <cstdlib>
#include <cstring>

namespace
{

const int kNumKepler = MAXSAT;          /* one Keplerian slot per satellite index */
const int kNumGlonass = NAV_MAXGLOSLOT; /* one GLONASS slot per slot number */
const int kRtcm3MaxLen = 1027;          /* 3 header bytes + 1024: one too many */
const int kRtcm2MaxLen = 168;           /* RTCM 2 messages of 168 bytes or more are refused */

void emptykepler(keplereph_t *eph)
{
    memset(eph, 0, sizeof(*eph));
    eph->aux[0] = eph->aux[1] = -1;
}

void emptyglonass(gloeph_t *geph)
{
    memset(geph, 0, sizeof(*geph));
    geph->slot = -1;
}

} /* namespace */

int init_rtcm(rtcmdecoder_t *rtcm)
{
    dbgprint(3, "init_rtcm:");

    /* Everything zero: counters, texts, times, station, SSR records, and the
     * array pointers that free_rtcm tests. */
    memset(rtcm, 0, sizeof(*rtcm));

    rtcm->obs.records = (satobs_t *)calloc(RTCM_MAXOBS, sizeof(satobs_t));
    rtcm->nav.eph = (keplereph_t *)malloc(sizeof(keplereph_t) * kNumKepler);
    rtcm->nav.geph = (gloeph_t *)malloc(sizeof(gloeph_t) * kNumGlonass);
    if (!rtcm->obs.records || !rtcm->nav.eph || !rtcm->nav.geph) {
        free_rtcm(rtcm);
        return 0;
    }
    rtcm->obs.count = 0;
    for (int i = 0; i < kNumKepler; i++) emptykepler(rtcm->nav.eph + i);
    for (int i = 0; i < kNumGlonass; i++) emptyglonass(rtcm->nav.geph + i);
    rtcm->nav.n = rtcm->nav.nmax = kNumKepler;
    rtcm->nav.ng = rtcm->nav.ngmax = kNumGlonass;
    return 1;
}

void free_rtcm(rtcmdecoder_t *rtcm)
{
    dbgprint(3, "free_rtcm:");

    free(rtcm->obs.records);
    rtcm->obs.records = NULL;
    rtcm->obs.count = rtcm->obs.capacity = 0;
    free(rtcm->nav.eph);
    rtcm->nav.eph = NULL;
    rtcm->nav.n = rtcm->nav.nmax = 0;
    free(rtcm->nav.geph);
    rtcm->nav.geph = NULL;
    rtcm->nav.ng = rtcm->nav.ngmax = 0;
}

int gen_rtcm3(rtcmdecoder_t *rtcm, int type, int sync)
{
    dbgprint(4, "gen_rtcm3: type=%d sync=%d", type, sync);

    rtcm->bufcount = rtcm->len = rtcm->bitcount = 0;

    /* preamble, 6 reserved bits and a length to be filled in below */
    wrbitsu(rtcm->msgbuf, 0, 8, RTCM3_PREAMBLE);
    wrbitsu(rtcm->msgbuf, 8, 6, 0);
    wrbitsu(rtcm->msgbuf, 14, 10, 0);
    rtcm->bitcount = 24;

    if (encode_rtcm3(rtcm, type, sync) <= 0) return 0;

    /* pad the payload to a whole byte */
    while (rtcm->bitcount % 8) {
        if (rtcm->bitcount >= (RTCM_BUFSIZE - 3) * 8) break;
        wrbitsu(rtcm->msgbuf, rtcm->bitcount, 1, 0);
        rtcm->bitcount++;
    }
    rtcm->len = rtcm->bitcount / 8;
    if (rtcm->len >= kRtcm3MaxLen || rtcm->len < 3) {
        dbgprint(2, "generate rtcm 3 message length error len=%d", rtcm->len - 3);
        rtcm->len = rtcm->bitcount = 0;
        return 0;
    }
    wrbitsu(rtcm->msgbuf, 14, 10, (uint32)(rtcm->len - 3));
    uint32 crc = rtk_crc24q(rtcm->msgbuf, rtcm->len);
    wrbitsu(rtcm->msgbuf, rtcm->bitcount, 24, crc);
    rtcm->bufcount = rtcm->len + 3;
    return 1;
}

int gen_rtcm2(rtcmdecoder_t *rtcm, int type, int sync)
{
    dbgprint(4, "gen_rtcm2: type=%d sync=%d", type, sync);

    rtcm->bufcount = rtcm->len = rtcm->bitcount = 0;

    wrbitsu(rtcm->msgbuf, 0, 8, 0x66);
    rtcm->bitcount = 8;

    if (!encode_rtcm2(rtcm, type, sync)) return 0;

    while (rtcm->bitcount % 8) {
        if (rtcm->bitcount >= RTCM_BUFSIZE * 8) break;
        wrbitsu(rtcm->msgbuf, rtcm->bitcount, 1, 0);
        rtcm->bitcount++;
    }
    rtcm->len = rtcm->bitcount / 8;
    if (rtcm->len >= kRtcm2MaxLen || rtcm->len < 1) {
        dbgprint(2, "generate rtcm 2 message length error len=%d", rtcm->len);
        rtcm->len = rtcm->bitcount = 0;
        return 0;
    }
    rtcm->bufcount = rtcm->len;
    return 1;
}

int input_rtcmfile(rtcmdecoder_t *rtcm, FILE *fp, int (*input)(rtcmdecoder_t *, uint8))
{
    for (int i = 0; i < 4096; i++) {
        int c = fgetc(fp);
        if (c == EOF) return -2;
        int ret = input(rtcm, (uint8)c);
        if (ret) return ret;
    }
    return 0;
}
