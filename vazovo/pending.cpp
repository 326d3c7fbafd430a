/*
 * Stand-ins for library functions whose areas are not written yet but that
 * written areas already call. Each returns the "nothing done" value of its
 * final signature and is deleted when the real function lands.
 */
#include "vazovo/vazovo.h"

/* ---- RTCM decoding: observation, MSM, ephemeris and SSR handlers --------- */
int decode_type1001(rtcmdecoder_t *) { return 0; }
int decode_type1002(rtcmdecoder_t *) { return 0; }
int decode_type1003(rtcmdecoder_t *) { return 0; }
int decode_type1004(rtcmdecoder_t *) { return 0; }
int decode_type1009(rtcmdecoder_t *) { return 0; }
int decode_type1010(rtcmdecoder_t *) { return 0; }
int decode_type1011(rtcmdecoder_t *) { return 0; }
int decode_type1012(rtcmdecoder_t *) { return 0; }
int decode_type1104(rtcmdecoder_t *) { return 0; }
int decode_type1019(rtcmdecoder_t *) { return 0; }
int decode_type1020(rtcmdecoder_t *) { return 0; }
int decode_type1042(rtcmdecoder_t *) { return 0; }
int decode_type1044(rtcmdecoder_t *) { return 0; }
int decode_type1045(rtcmdecoder_t *) { return 0; }
int decode_type1046(rtcmdecoder_t *) { return 0; }
int decode_type1047(rtcmdecoder_t *) { return 0; }
int decode_type1048(rtcmdecoder_t *) { return 0; }
int decode_type63(rtcmdecoder_t *) { return 0; }
int decode_msm0(rtcmdecoder_t *, int) { return 0; }
int decode_msm3(rtcmdecoder_t *, int) { return 0; }
int decode_msm4(rtcmdecoder_t *, int) { return 0; }
int decode_msm5(rtcmdecoder_t *, int) { return 0; }
int decode_msm6(rtcmdecoder_t *, int) { return 0; }
int decode_msm7(rtcmdecoder_t *, int) { return 0; }
int decode_ssr1(rtcmdecoder_t *, int) { return 0; }
int decode_ssr2(rtcmdecoder_t *, int) { return 0; }
int decode_ssr3(rtcmdecoder_t *, int) { return 0; }
int decode_ssr4(rtcmdecoder_t *, int) { return 0; }
int decode_ssr5(rtcmdecoder_t *, int) { return 0; }
int decode_ssr6(rtcmdecoder_t *, int) { return 0; }
int decode_ssr7(rtcmdecoder_t *, int) { return 0; }

/* ---- RTCM 2 input and the RTCM encoders --------------------------------- */
int input_rtcm2(rtcmdecoder_t *, uint8) { return 0; }
int encode_rtcm3(rtcmdecoder_t *, int, int) { return 0; }
int encode_rtcm2(rtcmdecoder_t *, int, int) { return 0; }

/* ---- precise orbits, SBAS and LEX corrections ---------------------------- */
void readpephs(const char *, navdata_t *, int) {}
int peph2pos(epochtime_t, int, const navdata_t *, int, double *, double *, double *) { return 0; }
void satantoff(epochtime_t, const double *, int, const navdata_t *, double *dant)
{
    dant[0] = dant[1] = dant[2] = 0.0;
}
int sbsupdatecorr(const sbasframe_t *, navdata_t *) { return -1; }
int sbssatcorr(epochtime_t, int, const navdata_t *, double *, double *, double *) { return 0; }
int lexupdatecorr(const lexframe_t *, navdata_t *, epochtime_t *) { return 0; }
int lexsatpos(epochtime_t, int, const navdata_t *, double *, double *, double *) { return 0; }
