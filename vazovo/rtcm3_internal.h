/*
 * Helpers and message handlers shared by the RTCM 3 files (rtcm3*.cpp);
 * not part of the library's interface.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTCM3_INTERNAL_H
#define VAZOVO_RTCM3_INTERNAL_H

/* Helpers shared by the RTCM 3 handlers: checkstaid returns 1 to accept the
 * message's station id, 0 to reject it; alignweektime and aligngloday set the
 * decoder's time from a GPS time of week or a GLONASS time of day (s);
 * fullbdsweek resolves a BeiDou week number modulo 1024. */
int checkstaid(rtcmdecoder_t *rtcm, int staid);
void alignweektime(rtcmdecoder_t *rtcm, double tow);
void aligngloday(rtcmdecoder_t *rtcm, double tod);
int fullbdsweek(int week);

/* RTCM 3 message handlers: each returns a result of decode_rtcm3 (rtcm3.h).
 * Station messages (1005 to 1008, 1013, 1029, 1033, 1230) are in rtcm3.cpp. */
int decode_type1005(rtcmdecoder_t *rtcm);
int decode_type1006(rtcmdecoder_t *rtcm);
int decode_type1007(rtcmdecoder_t *rtcm);
int decode_type1008(rtcmdecoder_t *rtcm);
int decode_type1013(rtcmdecoder_t *rtcm);
int decode_type1029(rtcmdecoder_t *rtcm);
int decode_type1033(rtcmdecoder_t *rtcm);
int decode_type1230(rtcmdecoder_t *rtcm);
/* Observation, ephemeris, MSM and SSR messages. */
int decode_type1001(rtcmdecoder_t *rtcm);
int decode_type1002(rtcmdecoder_t *rtcm);
int decode_type1003(rtcmdecoder_t *rtcm);
int decode_type1004(rtcmdecoder_t *rtcm);
int decode_type1009(rtcmdecoder_t *rtcm);
int decode_type1010(rtcmdecoder_t *rtcm);
int decode_type1011(rtcmdecoder_t *rtcm);
int decode_type1012(rtcmdecoder_t *rtcm);
int decode_type1104(rtcmdecoder_t *rtcm);
int decode_type1019(rtcmdecoder_t *rtcm);
int decode_type1020(rtcmdecoder_t *rtcm);
int decode_type1042(rtcmdecoder_t *rtcm);
int decode_type1044(rtcmdecoder_t *rtcm);
int decode_type1045(rtcmdecoder_t *rtcm);
int decode_type1046(rtcmdecoder_t *rtcm);
int decode_type1047(rtcmdecoder_t *rtcm);
int decode_type1048(rtcmdecoder_t *rtcm);
int decode_type63(rtcmdecoder_t *rtcm);
int decode_msm0(rtcmdecoder_t *rtcm, int sys);
int decode_msm3(rtcmdecoder_t *rtcm, int sys);
int decode_msm4(rtcmdecoder_t *rtcm, int sys);
int decode_msm5(rtcmdecoder_t *rtcm, int sys);
int decode_msm6(rtcmdecoder_t *rtcm, int sys);
int decode_msm7(rtcmdecoder_t *rtcm, int sys);
int decode_ssr1(rtcmdecoder_t *rtcm, int sys);
int decode_ssr2(rtcmdecoder_t *rtcm, int sys);
int decode_ssr3(rtcmdecoder_t *rtcm, int sys);
int decode_ssr4(rtcmdecoder_t *rtcm, int sys);
int decode_ssr5(rtcmdecoder_t *rtcm, int sys);
int decode_ssr6(rtcmdecoder_t *rtcm, int sys);
int decode_ssr7(rtcmdecoder_t *rtcm, int sys);

#endif /* VAZOVO_RTCM3_INTERNAL_H */
