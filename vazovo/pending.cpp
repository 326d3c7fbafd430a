/*
 * Stand-ins for library functions whose areas are not written yet but that
 * written areas already call. Each returns the "nothing done" value of its
 * final signature and is deleted when the real function lands.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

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

/* ---- RTCM decoder and broadcast ephemerides (being written) -------------- */
int init_rtcm(rtcmdecoder_t *) { return 0; }
void free_rtcm(rtcmdecoder_t *) {}
int input_rtcm3(rtcmdecoder_t *, uint8) { return 0; }
int decode_rtcm3(rtcmdecoder_t *) { return 0; }
int gen_rtcm3(rtcmdecoder_t *, int, int) { return 0; }
int gen_rtcm2(rtcmdecoder_t *, int, int) { return 0; }
int satposopt(epochtime_t, epochtime_t, int, int, const navdata_t *, double *, double *,
              double *, int *svh, uint32 *)
{
    if (svh) *svh = -1;
    return 0;
}
void alm2pos(epochtime_t, const almanac_t *, double *rs, double *dts)
{
    rs[0] = rs[1] = rs[2] = 0.0;
    *dts = 0.0;
}

/* ---- position and INS type names (being written) ------------------------- */
int postypecode(const char *name)
{
    static const struct { int code; const char *name; } types[] = {
        {0, "NONE"}, {1, "FIXEDPOS"}, {2, "FIXEDHEIGHT"}, {4, "FLOATCONV"}, {5, "WIDELANE"},
        {6, "NARROWLANE"}, {8, "DOPPLER_VELOCITY"}, {16, "SINGLE"}, {17, "PSRDIFF"},
        {18, "WAAS"}, {19, "PROPAGATED"}, {32, "L1_FLOAT"}, {33, "IONOFREE_FLOAT"},
        {34, "NARROW_FLOAT"}, {48, "L1_INT"}, {49, "WIDE_INT"}, {50, "NARROW_INT"},
        {51, "RTK_DIRECT_INS"}, {52, "INS_SBAS"}, {53, "INS_PSRSP"}, {54, "INS_PSRDIFF"},
        {55, "INS_RTKFLOAT"}, {56, "INS_RTKFIXED"}};
    for (const auto &t : types) {
        if (!strcmp(name, t.name)) return t.code;
    }
    return 0;
}
int insstatcode(const char *name)
{
    static const char *const names[] = {"INS_INACTIVE", "INS_ALIGNING", "INS_HIGH_VARIANCE",
        "INS_SOLUTION_GOOD", "", "", "INS_SOLUTION_FREE", "INS_ALIGNMENT_COMPLETE",
        "DETERMINING_ORIENTATION", "WAITING_INITIALPOS", "WAITING_AZIMUTH",
        "INITIALIZING_BIASES", "MOTION_DETECT"};
    for (int i = 0; i < 13; i++) {
        if (!strcmp(name, names[i])) return i;
    }
    return 4;
}

/* ---- record utilities and signal geometry (being written) ---------------- */
int etimescreen(epochtime_t t, epochtime_t ts, epochtime_t te, double interval)
{
    if (interval > 0.0 && fmod(etimetogpsweek(t, nullptr) + 0.005, interval) > 0.01) return 0;
    if (ts.time != 0 && etimediff(t, ts) < -0.005) return 0;
    if (te.time != 0 && etimediff(t, te) >= 0.005) return 0;
    return 1;
}
void dopcompute(int, const double *, double, double *dop)
{
    dop[0] = dop[1] = dop[2] = dop[3] = 0.0;
}

/* ---- solution covariance packing (coordinates area, being written) ------- */
void solcovmatrix(const sol_t *sol, double *P)
{
    P[0] = sol->pos_var[0]; P[4] = sol->pos_var[1]; P[8] = sol->pos_var[2];
    P[1] = P[3] = sol->pos_var[3];
    P[5] = P[7] = sol->pos_var[4];
    P[2] = P[6] = sol->pos_var[5];
}
void solcovstore(const double *P, sol_t *sol)
{
    sol->pos_var[0] = (float)P[0]; sol->pos_var[1] = (float)P[4]; sol->pos_var[2] = (float)P[8];
    sol->pos_var[3] = (float)P[1]; sol->pos_var[4] = (float)P[5]; sol->pos_var[5] = (float)P[2];
}
void solvelcovmatrix(const sol_t *sol, double *P)
{
    P[0] = sol->vel_var[0]; P[4] = sol->vel_var[1]; P[8] = sol->vel_var[2];
    P[1] = P[3] = sol->vel_var[3];
    P[5] = P[7] = sol->vel_var[4];
    P[2] = P[6] = sol->vel_var[5];
}
void solvelcovstore(const double *P, sol_t *sol)
{
    sol->vel_var[0] = (float)P[0]; sol->vel_var[1] = (float)P[4]; sol->vel_var[2] = (float)P[8];
    sol->vel_var[3] = (float)P[1]; sol->vel_var[4] = (float)P[5]; sol->vel_var[5] = (float)P[2];
}
