/*
 * Receiver server decoding and navigation update: the input buffers go
 * through the RTCM decoders (RTCM 10402.3, 10403.3) or the receiver decoders,
 * one rover epoch per pass with the base kept in step; decoded messages are
 * merged into the server's record (observation epochs, ephemerides with the
 * previous record kept, ionosphere/UTC, SBAS, station, SSR, LEX). RTCM 3
 * frames relayed inside a receiver's stream are decoded as base data.
 */
#include "vazovo/rtksvr.h"

#include "vazovo/pathproc.h"
#include "vazovo/rtksvr_internal.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#define SVR_TSYNC      302400.0 /* RTCM decoder time reset when further off (s) */
#define SVR_BASELAG    1.0      /* base input lags the rover by at least this (s) */
#define RELAY_MAXFRAME 1200     /* longest relayed RTCM 3 frame decoded (bytes) */
#define RANGE_MIN      11991698.32
#define RANGE_MAX      47966793.28
#define CLIGHT_MS      299792.458 /* metres of light per millisecond */

static epochtime_t gpsnow(void)
{
    return etimeutc2gps(etimenow());
}

/* ---- receiver-type hook ---------------------------------------------------- */

static svrtypehook_t typehook = NULL; /* null: rcvtypehook */

svrtypehook_t rtksvrsettypehook(svrtypehook_t hook)
{
    svrtypehook_t old = __atomic_exchange_n(&typehook, hook, __ATOMIC_ACQ_REL);
    return old ? old : rcvtypehook;
}

void svrtypehook(procopts_t *opt, const char *rcvtype)
{
    svrtypehook_t hook = __atomic_load_n(&typehook, __ATOMIC_ACQUIRE);
    (hook ? hook : rcvtypehook)(opt, rcvtype);
}

/* ---- navigation consistency ---------------------------------------------- */

void refreshwavelen(navdata_t *nav)
{
    for (int sat = 1; sat <= MAXSAT; sat++) {
        for (int f = 0; f < NAV_NFREQ; f++) nav->wavelen[sat - 1][f] = satwavelen(sat, f, -1, nav);
    }
}

/* The GLONASS record of slot 1..27 of a navigation set, or null when the set
 * has no room for it. */
static gloeph_t *gloslot(navdata_t *nav, int slot)
{
    if (!nav->geph || slot < 1 || slot > NAV_MAXGLOSLOT || nav->ngmax < slot) return NULL;
    return nav->geph + slot - 1;
}

static keplereph_t *kepsat(navdata_t *nav, int sat)
{
    if (!nav->eph || sat < 1 || sat > MAXSAT || nav->nmax < sat) return NULL;
    return nav->eph + sat - 1;
}

int copyrovereph(rcvserver_t *svr, const navdata_t *rovnav, int sat)
{
    int prn, ret = 0;
    if (svr->nav.n != NEPHSVR || svr->nav.ng != NGEPHSVR) return 0;

    int sys = satindexsys(sat, &prn);
    if (sys == SYS_GLO) {
        gloeph_t *src = gloslot((navdata_t *)rovnav, prn), *dst = gloslot(&svr->nav, prn);
        if (!src || !dst) return 0;
        *dst = *src;
        ret = 2;
    } else if (sys) {
        keplereph_t *src = kepsat((navdata_t *)rovnav, sat), *dst = kepsat(&svr->nav, sat);
        if (!src || !dst) return 0;
        *dst = *src;
        ret = 1;
    } else {
        return 0;
    }
    for (int f = 0; f < NAV_NFREQ; f++) {
        svr->nav.wavelen[sat - 1][f] = satwavelen(sat, f, -1, &svr->nav);
    }
    dbgprint(4, "EPH %s IODE", satidtext(sat));
    return ret;
}

void spreadglochannel(rcvserver_t *svr)
{
    for (int slot = 1; slot <= NAV_MAXGLOSLOT; slot++) {
        int sat = satindex(SYS_GLO, slot), frq = INT_MIN;
        for (int i = 0; i < 3; i++) {
            gloeph_t *g = gloslot(&svr->raw[i].nav, slot);
            if (g && g->sat == sat) frq = g->frq;
        }
        if (frq < -7 || frq > 6) continue;
        for (int i = 0; i < 3; i++) {
            gloeph_t *g = gloslot(&svr->raw[i].nav, slot);
            if (g && g->sat != sat) {
                g->sat = (int16)sat;
                g->frq = frq;
            }
        }
    }
}

int applyphasebias(satobs_t *obs, int n, const navdata_t *nav)
{
    for (int i = 0; i < n; i++) {
        int sat = obs[i].sat;
        if (sat < 1 || sat > MAXSAT) continue;
        for (int f = 0; f < NAV_NFREQ; f++) {
            int code = obs[i].code[f];
            double lam = nav->wavelen[sat - 1][f];
            if (!code || code > NAV_NCODES || lam <= 0.0 || obs[i].phase[f] == 0.0) continue;
            obs[i].phase[f] -= nav->ssr[sat - 1].phasebias[code - 1] / lam;
        }
    }
    return n;
}

/* Geometric reference range of a satellite (m) from the broadcast ephemeris
 * or the almanac, with the solution's clock; 0 when neither gives one. */
static double reference_range(epochtime_t time, int sat, const navdata_t *nav, const sol_t *sol)
{
    double rs[6], dts[2], var;
    int svh = 0, prn;
    int sys = satindexsys(sat, &prn);
    if (satposopt(time, time, sat, 0, nav, rs, dts, &var, &svh, NULL) &&
        !svunhealthy(sys, (uint16)svh)) {
        return vecdist(rs, sol->pos, 3) + sol->clk_bias[0] - dts[0] * VZ_CLIGHT;
    }
    if (nav->alm && sat <= nav->namax && nav->alm[sat - 1].sat == sat) {
        alm2pos(time, nav->alm + sat - 1, rs, dts);
        return vecdist(rs, sol->pos, 3) + sol->clk_bias[0] - dts[0] * VZ_CLIGHT;
    }
    return 0.0;
}

int restorepsrange(epochtime_t time, obs_t *obs, const navdata_t *nav, sol_t *sol, int stepclk)
{
    int count = 0, f1, f2;
    int c1c = obscodeparse("1C", &f1), c2w = obscodeparse("2W", &f2);

    int usable = sol->status != 0 && fabs(etimediff(time, sol->time)) <= 600.0 &&
                 veclen(sol->pos, 3) >= 10000.0 && sol->clk_bias[0] <= CLIGHT_MS && stepclk >= 0;
    if (stepclk && usable) {
        double bias = sol->clk_bias[0], ms;
        if (fabs(bias) > 152894.15358) {
            double s = bias / VZ_CLIGHT;
            s = s > 0.005 ? 0.005 : s < -0.005 ? -0.005 : s;
            ms = -floor(1000.0 * s + 0.5);
        } else {
            ms = bias > 0.0 ? -1.0 : 1.0;
        }
        sol->clk_bias[0] = bias + ms * CLIGHT_MS;
    }
    for (int j = 0; j < obs->count; j++) {
        satobs_t *o = obs->records + j;
        double ref = 0.0;
        for (int f = 0; f < NAV_NFREQ; f++) {
            if (o->range[f] > RANGE_MIN && o->range[f] < RANGE_MAX) ref = o->range[f];
        }
        int slot0ok = o->range[0] > RANGE_MIN && o->range[0] < RANGE_MAX;
        for (int f = 0; f < NAV_NFREQ; f++) {
            double r = o->range[f];
            if (r == 0.0 || (r > RANGE_MIN && r < RANGE_MAX)) continue;
            if (o->code[f] == c2w && o->code[0] == c1c) {
                /* a P2 range kept as its difference to C1 */
                if (slot0ok) {
                    o->range[f] = r + o->range[0];
                    count++;
                } else {
                    o->range[f] = 0.0;
                }
                continue;
            }
            double rr = ref;
            if (rr == 0.0 && usable) rr = reference_range(time, o->sat, nav, sol);
            if (rr != 0.0) {
                o->range[f] = r + floor((rr - r) / CLIGHT_MS + 0.5) * CLIGHT_MS;
                count++;
            } else {
                o->range[f] = 0.0;
            }
        }
    }
    return count;
}

/* ---- merging a decoded message -------------------------------------------- */

static void merge_obs(rcvserver_t *svr, const obs_t *obs, int index, int iobs)
{
    if (iobs < 0 || iobs >= 2 || !obs) return;
    obs_t *dst = &svr->obs_buf[index][iobs];
    if (!dst->records) return;
    const procopts_t *opt = &svr->rtk_slot[0].opts;
    int n = 0;
    for (int i = 0; i < obs->count && n < MAXOBSRAW; i++) {
        const satobs_t *o = obs->records + i;
        int sat = o->sat;
        if (sat < 1 || sat > MAXSAT || opt->satexclude[sat - 1] == 1) continue;
        if (!(satindexsys(sat, NULL) & opt->navisys)) continue;
        dst->records[n] = *o;
        dst->records[n++].rcv = (uint8)(index + 1);
    }
    dst->count = n;
    sortobs(dst);
}

static void merge_eph(rcvserver_t *svr, navdata_t *nav, int sat)
{
    int prn;
    int sys = satindexsys(sat, &prn);
    if (sys == SYS_GLO) {
        gloeph_t *src = gloslot(nav, prn), *cur = gloslot(&svr->nav, prn);
        if (!src || !cur || svr->nav.ngmax < prn + NAV_MAXGLOSLOT) return;
        gloeph_t *prev = cur + NAV_MAXGLOSLOT;
        if (cur->tof.time == 0 || (src->iode != cur->iode && src->iode != prev->iode)) {
            *prev = *cur;
            *cur = *src;
            refreshwavelen(&svr->nav);
            spreadglochannel(svr);
        }
    } else if (sys) {
        keplereph_t *src = kepsat(nav, sat), *cur = kepsat(&svr->nav, sat);
        if (!src || !cur || svr->nav.nmax < sat + MAXSAT) return;
        keplereph_t *prev = cur + MAXSAT;
        if (cur->ttr.time == 0 || (src->iode != cur->iode && src->iode != prev->iode) ||
            (etimediff(src->toe, cur->toe) != 0.0 && etimediff(src->toe, prev->toe) != 0.0)) {
            *prev = *cur;
            *cur = *src;
            refreshwavelen(&svr->nav);
        }
    }
}

static void merge_station(rcvserver_t *svr)
{
    const station_t *sta;
    int kind = svr->rtk_slot[0].opts.baseposkind;
    if (kind == 4) {
        sta = &svr->rtcm[1].station;
    } else if (kind == 5) {
        sta = &svr->raw[1].station;
    } else {
        return;
    }
    double pos[3], del[3] = { 0, 0, 0 }, *rb = svr->rtk_slot[0].basestate;
    xyztogeo(sta->pos, pos);
    if (sta->deltype == 0) {
        enutoxyz(pos, sta->del, del); /* east/north/up delta */
    } else {
        double up[3] = { 0.0, 0.0, sta->hgt }, dh[3];
        enutoxyz(pos, up, dh);
        for (int i = 0; i < 3; i++) del[i] = sta->del[i] + dh[i];
    }
    for (int i = 0; i < 3; i++) {
        rb[i] = sta->pos[i] + del[i];
        rb[i + 3] = 0.0;
    }
}

static void merge_ssr(rcvserver_t *svr, int index)
{
    for (int sat = 1; sat <= MAXSAT; sat++) {
        ssrcorr_t *ssr = &svr->rtcm[index].ssr[sat - 1];
        if (!ssr->updated || ssr->iod[0] != ssr->iod[1]) continue;
        ssr->updated = 0;
        int prn, sys = satindexsys(sat, &prn), ok = 1;
        if (sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS) {
            keplereph_t *cur = kepsat(&svr->nav, sat);
            ok = cur && svr->nav.nmax >= sat + MAXSAT &&
                 (ssr->iode == cur->iode || ssr->iode == cur[MAXSAT].iode);
        } else if (sys == SYS_GLO) {
            gloeph_t *cur = gloslot(&svr->nav, prn);
            ok = cur && svr->nav.ngmax >= prn + NAV_MAXGLOSLOT &&
                 (ssr->iode == cur->iode || ssr->iode == cur[NAV_MAXGLOSLOT].iode);
        }
        if (ok) svr->nav.ssr[sat - 1] = *ssr;
    }
}

void updatesvr(rcvserver_t *svr, int ret, obs_t *obs, navdata_t *nav, int ephsat,
               const sbasframe_t *sbsmsg, int index, int iobs)
{
    int navok = svr->navsel == 0 || svr->navsel == index + 1;
    int *count = svr->msg_count[index];
    epochtime_t tof;

    switch (ret) {
    case 1:
    case 4:
        merge_obs(svr, obs, index, iobs);
        count[0]++;
        break;
    case 2:
        if (navok && nav) merge_eph(svr, nav, ephsat);
        count[satindexsys(ephsat, NULL) == SYS_GLO ? 6 : 1]++;
        break;
    case 3:
        if (sbsmsg && (svr->rtk_slot[0].opts.sbassatsel == 0 ||
                       svr->rtk_slot[0].opts.sbassatsel == sbsmsg->prn)) {
            if (svr->sbas_count >= MAXSBSMSG_SVR) {
                memmove(svr->sbas_msg, svr->sbas_msg + 1,
                        sizeof(sbasframe_t) * (MAXSBSMSG_SVR - 1));
                svr->sbas_count = MAXSBSMSG_SVR - 1;
            }
            svr->sbas_msg[svr->sbas_count++] = *sbsmsg;
            sbsupdatecorr(sbsmsg, &svr->nav);
        }
        count[3]++;
        break;
    case 9:
        if (navok && nav) {
            memcpy(svr->nav.iongps, nav->iongps, sizeof(double) * 8);
            memcpy(svr->nav.utcgps, nav->utcgps, sizeof(double) * 4);
            memcpy(svr->nav.iongal, nav->iongal, sizeof(double) * 4);
            memcpy(svr->nav.utcgal, nav->utcgal, sizeof(double) * 4);
            memcpy(svr->nav.ionqzs, nav->ionqzs, sizeof(double) * 8);
            memcpy(svr->nav.utcqzs, nav->utcqzs, sizeof(double) * 4);
            svr->nav.leaps = nav->leaps;
        }
        count[2]++;
        break;
    case 5:
        if (index == 1) merge_station(svr);
        count[4]++;
        break;
    case 7: count[5]++; break;
    case 10:
        merge_ssr(svr, index);
        count[7]++;
        break;
    case 31:
        lexupdatecorr(&svr->raw[index].lex_msg, &svr->nav, &tof);
        count[8]++;
        break;
    case -1: count[9]++; break;
    default: break;
    }
}

/* ---- decoding the input buffers -------------------------------------------- */

static const double kGloCpBias[4] = { 1e-9, 1e-9, 1e-9, 1e-9 };

/* After a GLONASS ephemeris of the rover: the server's record of the slot
 * goes to the RTCM decoder of input 0 and the secondary channel, and the
 * channel number to the server's table. */
static void share_glonass(rcvserver_t *svr, int sat)
{
    int prn;
    if (satindexsys(sat, &prn) != SYS_GLO) return;
    gloeph_t *g = gloslot(&svr->nav, prn);
    if (!g || g->sat != sat) return;
    gloeph_t *r0 = gloslot(&svr->rtcm[0].nav, prn), *r1 = gloslot(&svr->raw[1].nav, prn);
    if (r0) *r0 = *g;
    if (r1) *r1 = *g;
    if (g->frq >= -7 && g->frq <= 6) svr->nav.glofreq[prn - 1] = (uint8)(g->frq + 8);
}

/* A result of the OEM-style decoder as the server merges it, the way the
 * RINEX converter takes it: the range logs (RANGE 43, RANGECMP 140) are
 * observation epochs, the ephemeris logs ephemerides; the BeiDou ionosphere
 * log's 4 is ionosphere parameters, not a base epoch, and only the SBAS frame
 * logs give SBAS messages (the BeiDou almanac answers 3 as well). An epoch of
 * the secondary antenna is not the rover's. */
static int oem4kind(const rawdecoder_t *raw, int ret)
{
    int id = raw->frame[4] | raw->frame[5] << 8;
    switch (ret) {
    case 43: return raw->antenna == 1 ? 0 : 1; /* as the decoder hands them to a partner */
    case 140: return raw->antenna == 0 ? 1 : 0;
    case 7:
    case 723:
    case 1309:
    case 1336:
    case 1696: return 2;
    case 4: return 9;
    case 3: return id == 287 || id == 973 ? 3 : 0; /* RAWWAASFRAME, RAWSBASFRAME */
    default: return ret;
    }
}

/* A station message decoded on an RTCM decoder: its position is the third
 * positioning state's base, and a receiver type it named goes to the hook,
 * whether the message came on an RTCM input or relayed inside a receiver's
 * stream. */
static void station_seen(rcvserver_t *svr, const rtcmdecoder_t *rtcm)
{
    for (int k = 0; k < 3; k++) svr->rtk_slot[2].basestate[k] = rtcm->station.pos[k];
    if (*rtcm->station.rectype) svrtypehook(&svr->rtk_slot[0].opts, rtcm->station.rectype);
}

/* A relayed RTCM 3 frame held at the front of a receiver channel's frame
 * buffer, decoded on rtcm[1]: the decoder's result, 0 for a frame too long
 * or with a wrong CRC-24Q. */
static int decode_relayed(rcvserver_t *svr, int index)
{
    rawdecoder_t *raw = &svr->raw[index];
    rtcmdecoder_t *rtcm = &svr->rtcm[1];
    int len = raw->frame_len;

    rtcm->time = raw->time;
    if (len > RELAY_MAXFRAME || len < 6 || len > (int)sizeof(rtcm->msgbuf)) return 0;
    memcpy(rtcm->msgbuf, raw->frame, (size_t)len);
    rtcm->len = len - 3;
    if (rtk_crc24q(rtcm->msgbuf, rtcm->len) != rdbitsu(rtcm->msgbuf, rtcm->len * 8, 24)) {
        dbgprint(2, "rtcm3 parity error: len=%d", len);
        return 0;
    }
    /* the channel's GLONASS records nearer to now serve the relayed decoder */
    for (int slot = 1; slot <= NAV_MAXGLOSLOT; slot++) {
        gloeph_t *g = gloslot(&raw->nav, slot), *r0 = gloslot(&svr->rtcm[0].nav, slot);
        gloeph_t *r1 = gloslot(&rtcm->nav, slot);
        if (!g || !r1 || g->sat == 0) continue;
        double dg = fabs(etimediff(g->toe, raw->time));
        double d0 = r0 ? fabs(etimediff(r0->toe, raw->time)) : 1e30;
        if (dg < d0) {
            *r1 = *g;
            if (g->frq >= -7 && g->frq <= 6) raw->nav.glofreq[slot - 1] = (uint8)(g->frq + 8);
        }
    }
    return decode_rtcm3(rtcm);
}

int decoderaw(rcvserver_t *svr, int index, int *eph_sat)
{
    obsbiasset_t *ctx = (obsbiasset_t *)calloc(1, sizeof(obsbiasset_t));
    int epochs = 0;

    *eph_sat = 0;
    if (!ctx) return 0;
    setglocpbias(&ctx->chanbias, kGloCpBias, 2, -1);
    initgloifbtbl(&ctx->table, -1);

    /* keep the rover and base roughly in step before any byte is taken */
    epochtime_t trov = svr->raw[0].time;
    int fmt = svr->format[index];
    if (index > 0 && svr->stream[index].type != 0 && (fmt == SVRFMT_RTCM2 || fmt == SVRFMT_RTCM3)) {
        rtcmdecoder_t *rtcm = &svr->rtcm[index];
        if (trov.time == 0) {
            free(ctx);
            return 0;
        }
        if (fabs((double)(int64)etimediff(rtcm->time, trov)) > SVR_TSYNC) rtcm->time = trov;
        if (rtcm->obs.count > 0 && etimediff(rtcm->time, trov) > -SVR_BASELAG) {
            free(ctx);
            return 0;
        }
    }
    if (index == 0 && svr->stream[1].type != 0 &&
        (svr->format[1] == SVRFMT_RTCM2 || svr->format[1] == SVRFMT_RTCM3) &&
        svr->rtcm[1].obs.count > 0 && etimediff(svr->rtcm[1].time, trov) < -SVR_BASELAG) {
        free(ctx);
        return 0;
    }

    pthread_mutex_lock(&svr->svr_lock);
    int i = svr->decode_pos[index], n = svr->in_count[index];
    for (; i < n; i++) {
        uint8 b = svr->in_buff[index][i];
        obs_t *obs;
        navdata_t *nav;
        int ephsat, ret, merge = index;
        const sbasframe_t *sbs = NULL;

        if (fmt == SVRFMT_RTCM2 || fmt == SVRFMT_RTCM3) {
            rtcmdecoder_t *rtcm = &svr->rtcm[index];
            ret = fmt == SVRFMT_RTCM2 ? input_rtcm2(rtcm, b) : input_rtcm3(rtcm, b);
            obs = &rtcm->obs;
            nav = &rtcm->nav;
            ephsat = rtcm->lastephsat;
            svr->raw[index].time = rtcm->time;
            if (fmt == SVRFMT_RTCM3) {
                if (index == 1 && (ret == 1 || ret == 4)) ret = 4;
                if (index == 0 && ret == 4) ret = 0;
            }
            if (ret == 5) station_seen(svr, rtcm);
        } else {
            rawdecoder_t *raw = &svr->raw[index];
            ret = input_raw(raw, fmt, b);
            if (fmt == RAWFMT_OEM4 && ret > 0) ret = oem4kind(raw, ret);
            obs = &raw->obs;
            nav = &raw->nav;
            ephsat = raw->eph_sat;
            sbs = &raw->sbas_frame;
            if (ret == 1) {
                setglocpbias(&ctx->chanbias, kGloCpBias, 2, svr->raw[0].native_state.hwtype);
                initgloifbtbl(&ctx->table, svr->raw[0].native_state.hwtype);
                raw->sol = svr->rtk_slot[0].sol;
                adjrawobs(svr->raw, ctx, &raw->sol, &svr->nav);
            } else if (ret == 48) {
                if (raw->obs.count > 0 && (index != 0 || svr->stream[1].type == 0)) {
                    ret = decode_relayed(svr, index);
                    rtcmdecoder_t *rtcm = &svr->rtcm[1];
                    obs = &rtcm->obs;
                    nav = &rtcm->nav;
                    ephsat = rtcm->lastephsat;
                    sbs = NULL;
                    merge = 1;
                    if (ret == 1) ret = 4;
                    if (ret == 5) station_seen(svr, rtcm);
                } else {
                    ret = 0;
                }
            }
        }
        if (svr->format[1] == RAWFMT_CMR && index == 0 && ret == 1) {
            cache_cmrobs(&svr->raw[1], svr, obs);
        }
        if (ret > 0) updatesvr(svr, ret, obs, nav, ephsat, sbs, merge, epochs);
        if (ret == 2) {
            *eph_sat = ephsat;
            if (fmt != SVRFMT_RTCM2 && fmt != SVRFMT_RTCM3) share_glonass(svr, ephsat);
        }
        if (ret == 1 || ret == 44) {
            /* one epoch per pass: the rest waits in the buffer */
            if (epochs < 2) {
                epochs++;
            } else {
                svr->skip_count++;
            }
            i++;
            break;
        }
    }
    if (i >= n) {
        svr->in_count[index] = 0;
    } else if (i > 0) {
        memmove(svr->in_buff[index], svr->in_buff[index] + i, (size_t)(n - i));
        svr->in_count[index] = n - i;
    }
    svr->decode_pos[index] = 0;
    pthread_mutex_unlock(&svr->svr_lock);
    free(ctx);
    return epochs;
}

/* 1 when path names a file inside the download folder. */
static int in_download_dir(const char *path)
{
    char dir[PATH_MAX], file[PATH_MAX];
    if (!*strgetdir() || !realpath(strgetdir(), dir) || !realpath(path, file)) return 0;
    size_t n = strlen(dir);
    return !strncmp(file, dir, n) && file[n] == '/';
}

void decodefile(rcvserver_t *svr, int index)
{
    char path[PATHPROC_MAXLEN];

    pthread_mutex_lock(&svr->svr_lock);
    int n = svr->in_count[index];
    uint8 *buff = svr->in_buff[index];
    if (n <= 2 || buff[n - 2] != '\r' || buff[n - 1] != '\n') {
        pthread_mutex_unlock(&svr->svr_lock);
        return;
    }
    int len = n - 2;
    svr->in_count[index] = 0;
    if (len >= PATHPROC_MAXLEN) {
        pthread_mutex_unlock(&svr->svr_lock);
        dbgprint(2, "decodefile: path too long (%d)", len);
        return;
    }
    memcpy(path, buff, (size_t)len);
    path[len] = '\0';
    pthread_mutex_unlock(&svr->svr_lock);

    /* the names come from a stream: only files the downloads put in the
     * download folder are opened */
    if (!in_download_dir(path)) {
        dbgprint(2, "decodefile: not in the download folder: %s", path);
        return;
    }
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    if (!nav) return;
    int ok = 0;
    if (svr->format[index] == SVRFMT_SP3) {
        readpephs(path, nav, 0);
        if (nav->ne > 0) {
            pthread_mutex_lock(&svr->svr_lock);
            free(svr->nav.peph);
            svr->nav.peph = nav->peph;
            svr->nav.ne = svr->nav.nemax = nav->ne;
            pthread_mutex_unlock(&svr->svr_lock);
            nav->peph = NULL;
            nav->ne = nav->nemax = 0;
            ok = 1;
        } else {
            dbgprint(2, "sp3 file read error: %s", path);
        }
    } else if (svr->format[index] == SVRFMT_RNXCLK) {
        if (readrnxc(path, nav) > 0) {
            pthread_mutex_lock(&svr->svr_lock);
            free(svr->nav.pclk);
            svr->nav.pclk = nav->pclk;
            svr->nav.nc = svr->nav.ncmax = nav->nc;
            pthread_mutex_unlock(&svr->svr_lock);
            nav->pclk = NULL;
            nav->nc = nav->ncmax = 0;
            ok = 1;
        } else {
            dbgprint(2, "rinex clock file read error: %s", path);
        }
    }
    navrelease(nav, 0xFF);
    free(nav);
    /* last_time and last_file name the last file read: a failed clock file
     * moves them no more than a failed orbit file */
    if (!ok) return;
    svr->last_time[index] = gpsnow();
    snprintf(svr->last_file[index], sizeof(svr->last_file[index]), "%s", path);
}
