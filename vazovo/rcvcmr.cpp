/*
 * Trimble CMR and CMR+ correction streams of a reference station, after
 * Talbot, "Compact Data Transmission Standard for High-Precision GPS"
 * (ION GPS-96) and Trimble's published CMR+ description. Packets: STX,
 * status, type (0x93 CMR, 0x94 CMR+), length N, N data bytes, 8-bit sum of
 * status .. data, ETX. CMR observation messages carry only a partial time
 * (within a 240-s window, 4 s for high-speed messages) and pseudoranges
 * modulo one light-millisecond; both are completed from the rover's own
 * observations, which the receiver server hands over through cache_cmrobs.
 * Bit fields are most significant bit first, multi-byte fields big-endian.
 */
#include "vazovo/rcv_internal.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define PT_CMR       0x93
#define PT_CMRPLUS   0x94

#define CMR_HEAD     6  /* CMR header: packet bytes 4..9 */
#define CMR_BLOCKS   10 /* satellite blocks, coordinates, description length */
#define CMR_L1PART   8  /* L1 part of a type 0/3 satellite block */
#define CMR_L2PART   7  /* L2 part */
#define CMR_HSBLOCK  5  /* type 4 satellite block */
#define CMR_ECEFLEN  18 /* reference station coordinates */
#define CMR_INFOLEN  4  /* CMR+ station information body */
#define CMR_DESCMAX  8  /* description characters taken */
#define CMRPLUS_HEAD 3  /* station id, page, last page */
#define CMR_MAXOBS   64
#define CMR_WINDOW   240.0      /* time window of types 0 and 3 (s) */
#define CMR_HSWINDOW 4.0        /* time window of type 4 (s) */
#define CMR_MAXAGE   60.0       /* largest distance of a resolved epoch from the rover's (s) */
#define LIGHT_MS     299792.458 /* one light-millisecond (m) */
#define HS_NOPHASE   0x800000u  /* type 4 carrier change: none */

static cmrstate_t *state_of(rawdecoder_t *raw)
{
    if (!raw || raw->format != RAWFMT_CMR) return NULL;
    return (cmrstate_t *)raw->private_data;
}

/* ---- bit reader ------------------------------------------------------- */

uint32 ubitn(const uint8 *data, int pos, int len)
{
    if (pos < 0 || pos > 31 || len < 1 || len > 32) {
        dbgprintt(0, "CMR: internal error; ubitn() bit position:length violation %u:%u.",
                  (unsigned)pos, (unsigned)len);
        return 0;
    }
    uint32 v = 0;
    for (int i = pos + len - 1; i >= pos; i--) {
        uint32 bit = (data[-(i / 8)] >> (i % 8)) & 1u;
        v = (v << 1) | bit;
    }
    return v;
}

int32 sbitn(const uint8 *data, int pos, int len)
{
    uint32 v = ubitn(data, pos, len);
    if (len > 0 && len < 32 && (v >> (len - 1)) & 1u) v |= ~0u << len;
    return (int32)v;
}

/* ---- name tables ------------------------------------------------------ */

typedef struct {
    uint16 code;
    const char *name;
} cmrname_t;

/* The rows of Trimble's receiver and antenna type-code lists known here;
 * sorted by code. */
static const cmrname_t kReceivers[] = {
    { 1, "TRIMBLE 4000A" }, { 2, "TRIMBLE 4000ST" }, { 31, "TRIMBLE R7" },
    { 254, "VRS" },         { 255, "UNKNOWN" },      { 1052, "CHC X90D-OPUS" },
};
static const cmrname_t kAntennas[] = {
    { 0, "UNKNOWN_EXT     NONE" },
    { 1, "TRM4000ST_INT   NONE" },
    { 255, "GPPNULLANTENNA  NONE" },
    { 580, "NAV_ANT3001R    NONE" },
};

static const char *find_name(const cmrname_t *rows, int n, int code)
{
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (rows[mid].code == code) return rows[mid].name;
        if (rows[mid].code < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return NULL;
}

const char *cmr_receiver_name(int code)
{
    const char *s = find_name(kReceivers, (int)(sizeof kReceivers / sizeof kReceivers[0]), code);
    return s ? s : "";
}

const char *cmr_antenna_name(int code)
{
    const char *s = find_name(kAntennas, (int)(sizeof kAntennas / sizeof kAntennas[0]), code);
    return s ? s : "UNKNOWN EXT     NONE";
}

/* ---- set-up ------------------------------------------------------------ */

int init_cmr(rawdecoder_t *raw)
{
    if (!raw || raw->format != RAWFMT_CMR) return 0;
    cmrstate_t *st = (cmrstate_t *)calloc(1, sizeof(cmrstate_t));
    if (!st) {
        dbgprintt(0, "CMR: init_cmr(); unable to allocate CMR dependent private data "
                     "structure.");
        return 0;
    }
    raw->private_data = st;
    const char *fail = NULL;
    if (!(st->plusbuf = (uint8 *)calloc(CMR_PLUSBUF, 1)))
        fail = "CMR+ message buffer";
    else if (!(st->msgbuf = (uint8 *)calloc(CMR_MSGBUF, 1)))
        fail = "CMR message buffer";
    else if (!(st->rover = (cmrrover_t *)calloc(MAXSAT, sizeof(cmrrover_t))))
        fail = "rover observables table";
    else if (!(st->highspeed = (cmrobs_t *)calloc(CMR_MAXHS, sizeof(cmrobs_t))))
        fail = "high speed GPS observations reference table";
    if (fail) {
        dbgprintt(0, "CMR: init_cmr(); unable to allocate %s.", fail);
        release_cmr(raw);
        return 0;
    }
    return 1;
}

void release_cmr(rawdecoder_t *raw)
{
    cmrstate_t *st = state_of(raw);
    if (!st) return;
    free(st->plusbuf);
    free(st->msgbuf);
    free(st->rover);
    free(st->highspeed);
    free(st);
    raw->private_data = NULL;
}

int cache_cmrobs(rawdecoder_t *raw, rcvserver_t *svr, const obs_t *obs)
{
    cmrstate_t *st = state_of(raw);
    if (!st) return 0;
    if (svr) st->server = svr;
    if (!obs || !obs->records) return 0;
    for (int i = 0; i < obs->count && i < CMR_MAXOBS; i++) {
        const satobs_t *rec = obs->records + i;
        if (rec->sat < 1 || rec->sat > MAXSAT || rec->rcv == 2) continue;
        cmrrover_t *row = st->rover + rec->sat - 1;
        if (etimediff(rec->time, row->time) > 0.0) {
            row->time = rec->time;
            row->range = rec->range[0];
            row->valid = 1;
        }
    }
    return 0;
}

/* ---- base status ------------------------------------------------------- */

static void set_flag(cmrstate_t *st, uint32 flag, int on)
{
    if (on)
        st->base_flags |= flag;
    else
        st->base_flags &= ~flag;
}

/* Reports the base's battery, memory and L2 state when it changed. */
static void cmr_base_status(cmrstate_t *st)
{
    if (st->base_flags == st->reported_flags) return;
    uint32 f = st->base_flags;
    char *s = st->status_text;
    size_t size = sizeof(st->status_text);
    s[0] = '\0';
    if (f & (CMR_LOWBAT_CMR | CMR_LOWBAT_PLUS | CMR_LOWBAT_PKT))
        snprintf(s + strlen(s), size - strlen(s), "Low battery at the base");
    if (f & (CMR_LOWMEM_CMR | CMR_LOWMEM_PLUS | CMR_LOWMEM_PKT))
        snprintf(s + strlen(s), size - strlen(s), "%sLow memory at the base", *s ? ", " : "");
    if (f & (CMR_L2OFF_CMR | CMR_L2OFF_PLUS))
        snprintf(s + strlen(s), size - strlen(s), "%sL2 disabled at the base", *s ? ", " : "");
    if (*s) snprintf(s + strlen(s), size - strlen(s), ".");
    dbgprintt(2, "CMR: %s", s);
    st->reported_flags = f;
}

/* Base status bits of CMR types 1 and 2 (header byte 5). */
static void cmr_header_flags(cmrstate_t *st, uint8 b)
{
    set_flag(st, CMR_LOWBAT_CMR, b & 0x10);
    set_flag(st, CMR_LOWMEM_CMR, b & 0x08);
    set_flag(st, CMR_L2OFF_CMR, !(b & 0x02));
}

/* ---- station ----------------------------------------------------------- */

/* 1 when a message of station id may be used. The first accepted id is
 * kept; a message of another id is refused unless "-STA=" names it, so
 * that a stray sender on the channel cannot move the base. */
static int cmr_check_station(rawdecoder_t *raw, cmrstate_t *st, uint32 id)
{
    const char *p = strstr(raw->options, "-STA=");
    unsigned want = 0;
    int pinned = p && sscanf(p + 5, "%u", &want) == 1;
    if ((pinned && want != id) || (!pinned && st->station_set && id != st->station)) {
        dbgprintt(2, "CMR: Message with wrong Base Station ID (%d) ignored.", (int)id);
        return 0;
    }
    if (!st->station_set)
        dbgprintt(2, "CMR: Base Station ID set to %d.", (int)id);
    else if (st->station != id)
        dbgprintt(2, "CMR: Base Station ID changed from %d to %d.", (int)st->station, (int)id);
    st->station = id;
    st->station_set = 1;
    return 1;
}

/* Reference station coordinates, 18 bytes: X, Y, Z in 34 bits (mm) each
 * followed by 14 bits of antenna height, east offset or north offset. */
static void cmr_set_ecef(rawdecoder_t *raw, const uint8 *b)
{
    station_t *sta = &raw->station;
    double xyz[3], extra[3];
    for (int i = 0; i < 3; i++) {
        const uint8 *q = b + 6 * i;
        xyz[i] = rcv_i4b(q) * 4.0 + (q[4] >> 6);
        extra[i] = sbitn(q + 5, 0, 14);
    }
    for (int i = 0; i < 3; i++) sta->pos[i] = xyz[i] * 0.001;
    sta->del[0] = extra[1] * 0.001;
    sta->del[1] = extra[2] * 0.001;
    sta->del[2] = 0.0;
    sta->hgt = extra[0] * 0.001;
    sta->deltype = 0;
    dbgprintt(3,
              "CMR: Reference station coordinates received. X=%f, Y=%f, Z=%f, East "
              "offset=%f, North offset=%f, Up offset=0.0, Height=%f",
              sta->pos[0], sta->pos[1], sta->pos[2], sta->del[0], sta->del[1], sta->hgt);
}

static int is_blank(uint8 c)
{
    return c == '\0' || isspace(c);
}

/* Station name from a description of len bytes: at most 8 taken, NUL and
 * white space trimmed at both ends. */
static void cmr_set_description(rawdecoder_t *raw, const uint8 *text, int len)
{
    if (len > CMR_DESCMAX) len = CMR_DESCMAX;
    int a = 0, b = len;
    while (a < b && is_blank(text[a])) a++;
    while (b > a && is_blank(text[b - 1])) b--;
    char *name = raw->station.name;
    memset(name, 0, sizeof(raw->station.name));
    int n = b - a;
    if (n > (int)sizeof(raw->station.name) - 1) n = (int)sizeof(raw->station.name) - 1;
    memcpy(name, text + a, (size_t)n);
    dbgprintt(3, "CMR: Reference station decription received. STATION=\"%s\"", name);
}

/* CMR+ reference station information: flags, receiver and antenna codes. */
static void cmr_set_station_info(rawdecoder_t *raw, cmrstate_t *st, const uint8 *b)
{
    uint16 flags = rcv_u2b(b);
    station_t *sta = &raw->station;
    memset(sta->rectype, 0, sizeof(sta->rectype));
    memset(sta->antdes, 0, sizeof(sta->antdes));
    snprintf(sta->rectype, sizeof(sta->rectype), "%s", cmr_receiver_name(b[2]));
    snprintf(sta->antdes, sizeof(sta->antdes), "%s", cmr_antenna_name(b[3]));
    set_flag(st, CMR_LOWBAT_PLUS, flags & 0x1000);
    set_flag(st, CMR_LOWMEM_PLUS, flags & 0x0800);
    set_flag(st, CMR_L2OFF_PLUS, !(flags & 0x0200));
    dbgprintt(3,
              "CMR: Reference station information received. RECEIVER=\"%s\", "
              "ANTENNA=\"%s\"",
              sta->rectype, sta->antdes);
}

/* ---- base observations ------------------------------------------------- */

static const navdata_t *wavelen_nav(rawdecoder_t *raw, const cmrstate_t *st)
{
    return st->server ? &st->server->nav : &raw->nav;
}

/* The full epoch of a partial time in a window of w seconds: the instance
 * of the window nearest the rover's time. */
static epochtime_t cmr_resolve_time(epochtime_t rover, epochtime_t partial, double w)
{
    int64 iw = (int64)w;
    epochtime_t base = { rover.time - ((rover.time % iw) + iw) % iw, 0.0 };
    epochtime_t t = etimeadd(base, partial.time + partial.sec);
    double d = etimediff(t, rover);
    if (d > w / 2.0)
        t = etimeadd(t, -w);
    else if (d < -w / 2.0)
        t = etimeadd(t, w);
    return t;
}

/* Completes one record with the rover's range x (0: none) and appends it to
 * raw->obs: 1, or -1 when a GLONASS wavelength is missing. */
static int cmr_output_one(rawdecoder_t *raw, cmrstate_t *st, epochtime_t epoch, int type, double x,
                      cmrobs_t *rec)
{
    double lam1 = LAMBDA_L1, lam2 = LAMBDA_L2;
    if (type == 3) {
        lam1 = satwavelen(rec->sat, 0, CODE_L1C, wavelen_nav(raw, st));
        lam2 = satwavelen(rec->sat, 1, CODE_L2P, wavelen_nav(raw, st));
        if (lam1 == 0.0 || lam2 == 0.0) {
            dbgprintt(0, "CMR: internal error; satwavelen() failure.");
            return -1;
        }
    }
    if ((type == 0 || type == 3) && x != 0.0) {
        /* Whole light-milliseconds: the multiple that brings the base range
         * nearest the rover's, which also holds when the two lie on either
         * side of a millisecond boundary. */
        rec->range[0] += floor((x - rec->range[0]) / LIGHT_MS + 0.5) * LIGHT_MS;
        if (rec->phase[0] != 0.0) rec->phase[0] += rec->range[0] / lam1;
        if (rec->range[1] != 0.0) rec->range[1] += rec->range[0];
        if (rec->phase[1] != 0.0) rec->phase[1] += rec->range[0] / lam2;
    }
    if (type == 0) st->highspeed[rec->block] = *rec;
    if (type == 4) {
        const cmrobs_t *ref = st->highspeed + rec->block;
        double l1 = st->server ? rec->phase[0] + ref->phase[0] : rec->phase[0];
        *rec = *ref;
        rec->phase[0] = l1;
    }
    satobs_t *o = raw->obs.records + raw->obs.count;
    rcv_clear_record(o, epoch, rec->sat);
    o->rcv = 2;
    for (int k = 0; k < 2; k++) {
        o->range[k] = rec->range[k];
        o->phase[k] = rec->phase[k];
        o->code[k] = rec->code[k];
        o->lli[k] = rec->lli[k];
        o->snr[k] = rcv_snr(rec->snr[k]);
    }
    raw->time = epoch;
    raw->obs.count++;
    return 1;
}

/* Hands out the kept records of a message: 1 with records, 0 none
 * resolved, -1 when one failed. */
static int cmr_output_obs(rawdecoder_t *raw, cmrstate_t *st, int type, epochtime_t partial,
                      cmrobs_t *recs, int n)
{
    double w = type == 4 ? CMR_HSWINDOW : CMR_WINDOW;
    int failed = 0;
    raw->obs.count = 0;
    for (int i = 0; i < n && raw->obs.count < CMR_MAXOBS && !failed; i++) {
        if (!st->server) {
            failed = cmr_output_one(raw, st, partial, type, 0.0, recs + i) < 0;
            continue;
        }
        const cmrrover_t *row = st->rover + recs[i].sat - 1;
        if (!row->valid) continue;
        epochtime_t epoch = cmr_resolve_time(row->time, partial, w);
        if (fabs(etimediff(epoch, row->time)) >= CMR_MAXAGE) continue;
        failed = cmr_output_one(raw, st, epoch, type, row->range, recs + i) < 0;
    }
    if (raw->obs.count > 0) {
        dbgprintt(2, "CMR: Base observations referenced and output:");
        dbgobs(2, raw->obs.records, raw->obs.count);
    }
    return failed ? -1 : raw->obs.count > 0 ? 1 : 0;
}

/* Slip detection of a kept record: a count that changed since the last
 * message of the satellite marks its slot. */
static void track_slips(cmrstate_t *st, cmrobs_t *rec)
{
    int s = rec->sat - 1;
    for (int k = 0; k < 2; k++) {
        if (st->slip_ok[s][k] && st->slip[s][k] != rec->slip[k]) rec->lli[k] |= 1;
        st->slip[s][k] = rec->slip[k];
        st->slip_ok[s][k] = 1;
    }
}

/* Types 0 (GPS) and 3 (GLONASS). The block count is checked against the
 * packet: blocks that would run past it refuse the message. */
static int decode_obs(rawdecoder_t *raw, cmrstate_t *st, int type)
{
    const uint8 *p = st->msgbuf;
    uint32 end = 4u + p[3];
    if (type == 3) dbgprintt(2, "CMR: WARNING: CMR type 3 (GLONASS) support is untested.");
    if (!cmr_check_station(raw, st, p[4] & 0x1F)) return 0;

    uint32 ms = ubitn(p + 8, 6, 18);
    epochtime_t partial = { (int64)(ms / 1000), (ms % 1000) * 0.001 };
    if (type == 3) partial = etimeutc2gps(partial);
    int nsat = p[5] & 0x1F;

    cmrobs_t recs[CMR_MAXOBS];
    int n = 0;
    uint32 pos = CMR_BLOCKS;
    for (int i = 0; i < nsat && i < CMR_MAXOBS; i++) {
        if (pos + CMR_L1PART > end) goto overrun;
        const uint8 *b = p + pos;
        uint32 need = CMR_L1PART + ((b[0] & 0x01) ? CMR_L2PART : 0);
        if (pos + need > end) goto overrun;
        pos += need;

        cmrobs_t *rec = recs + n;
        memset(rec, 0, sizeof(*rec));
        rec->block = i;
        int prn = b[0] >> 3;
        if (prn == 0) prn = 32;
        int flags = b[0] & 0x07;
        int sat;
        double lam1 = LAMBDA_L1;
        if (type == 0) {
            sat = satindex(SYS_GPS, prn);
            if (!sat) {
                dbgprintt(1, "CMR: GPS satellite number error, PRN=%d.", prn);
                continue;
            }
        } else {
            sat = satindex(SYS_GLO, prn);
            if (!sat) {
                dbgprintt(1, "CMR: GLONASS satellite number error, PRN=%d.", prn);
                continue;
            }
            lam1 = satwavelen(sat, 0, CODE_L1C, wavelen_nav(raw, st));
            if (lam1 == 0.0) {
                dbgprintt(0, "CMR: internal error; satwavelen() failure.");
                continue;
            }
        }
        rec->sat = (uint8)sat;
        rec->range[0] = ubitn(b + 3, 0, 24) / 8.0 * lam1;
        if (flags & 0x02) rec->phase[0] = sbitn(b + 6, 4, 20) / 256.0;
        rec->code[0] = (flags & 0x04) ? CODE_L1P : CODE_L1C;
        int sn = b[6] & 0x0F;
        rec->snr[0] = (uint8)(type == 3 && sn == 0 ? 0 : 28 + 2 * sn);
        rec->slip[0] = b[7];
        if (flags & 0x01) {
            const uint8 *c = b + CMR_L1PART;
            int l2 = c[0] >> 3;
            if ((l2 & 0x14) == 0x14) {
                rec->range[1] = sbitn(c + 2, 0, 16) / 100.0;
                if (type == 0) {
                    rec->code[1] = (l2 & 0x08) ? CODE_L2W : CODE_L2P;
                    if (l2 & 0x08) rec->lli[1] |= 4;
                } else {
                    rec->code[1] = (l2 & 0x08) ? CODE_L2C : CODE_L2P;
                }
            }
            if ((l2 & 0x03) == 0x03) rec->phase[1] = sbitn(c + 5, 4, 20) / 256.0;
            int sn2 = c[5] & 0x0F;
            rec->snr[1] = (uint8)(type == 3 ? 4 * sn2 : 28 + 2 * sn2);
            rec->slip[1] = c[6];
        }
        track_slips(st, rec);
        n++;
    }
    return n > 0 ? cmr_output_obs(raw, st, type, partial, recs, n) : 0;

overrun:
    dbgprintt(2,
              "CMR: CMR type %d message of %d satellites runs past its %u-byte packet. "
              "Message discarded.",
              type, nsat, end);
    return -1;
}

static int cmr_decode_gps_obs(rawdecoder_t *raw, cmrstate_t *st)
{
    return decode_obs(raw, st, 0);
}

static int cmr_decode_glonass_obs(rawdecoder_t *raw, cmrstate_t *st)
{
    return decode_obs(raw, st, 3);
}

/* Type 4: L1 carrier-phase changes against the last type-0 message. */
static int cmr_decode_highspeed_obs(rawdecoder_t *raw, cmrstate_t *st)
{
    const uint8 *p = st->msgbuf;
    uint32 end = 4u + p[3];
    if (!cmr_check_station(raw, st, p[4] & 0x1F)) return 0;
    uint32 ms = ubitn(p + 8, 6, 10) * 4u;
    epochtime_t partial = { (int64)(ms / 1000), (ms % 1000) * 0.001 };
    int nsat = p[5] & 0x1F;
    if (CMR_BLOCKS + (uint32)nsat * CMR_HSBLOCK > end) {
        dbgprintt(2,
                  "CMR: CMR type 4 message of %d satellites runs past its %u-byte packet. "
                  "Message discarded.",
                  nsat, end);
        return -1;
    }
    cmrobs_t recs[CMR_MAXOBS];
    int n = 0;
    for (int i = 0; i < nsat && i < CMR_MAXHS; i++) {
        const uint8 *b = p + CMR_BLOCKS + CMR_HSBLOCK * i;
        cmrobs_t *rec = recs + n;
        memset(rec, 0, sizeof(*rec));
        rec->block = i;
        rec->sat = st->highspeed[i].sat;
        uint32 u = ubitn(b + 2, 0, 24);
        rec->phase[0] = u == HS_NOPHASE ? 0.0 : sbitn(b + 2, 0, 24) / 256.0;
        if (rec->sat && rec->phase[0] != 0.0) n++;
    }
    return n > 0 ? cmr_output_obs(raw, st, 4, partial, recs, n) : 0;
}

static int cmr_decode_ref_ecef(rawdecoder_t *raw, cmrstate_t *st)
{
    const uint8 *p = st->msgbuf;
    if (!cmr_check_station(raw, st, p[4] & 0x1F)) return 0;
    if (p[3] < CMR_HEAD + CMR_ECEFLEN) {
        dbgprintt(2, "CMR: CMR type 1 message length %d < %d bytes. Message discarded.", p[3],
                  CMR_HEAD + CMR_ECEFLEN);
        return -1;
    }
    cmr_header_flags(st, p[5]);
    cmr_set_ecef(raw, p + CMR_BLOCKS);
    return 5;
}

static int cmr_decode_ref_desc(rawdecoder_t *raw, cmrstate_t *st)
{
    const uint8 *p = st->msgbuf;
    if (!cmr_check_station(raw, st, p[4] & 0x1F)) return 0;
    if (p[3] < CMR_HEAD + 1) {
        dbgprintt(2, "CMR: CMR type 2 message without its description. Message discarded.");
        return -1;
    }
    cmr_header_flags(st, p[5]);
    int len = p[CMR_BLOCKS];
    int avail = 4 + p[3] - (CMR_BLOCKS + 1);
    cmr_set_description(raw, p + CMR_BLOCKS + 1, len < avail ? len : avail);
    return 5;
}

static const char *cmr_type_name(int type)
{
    switch (type) {
    case 0: return "GPS Observables";
    case 1: return "ECEF Reference Station Coordinates";
    case 2: return "Reference Station Description";
    case 3: return "GLONASS Observables";
    case 4: return "High Speed GPS Observables";
    default: return "Unknown";
    }
}

static int cmr_decode_cmr(rawdecoder_t *raw, cmrstate_t *st)
{
    const uint8 *p = st->msgbuf;
    if (p[3] < CMR_HEAD) {
        dbgprintt(2, "CMR: Message length %d < %d bytes. Message discarded.", p[3], CMR_HEAD);
        return -1;
    }
    if (!raw->time.time) raw->time = etimeutc2gps(etimenow());
    unsigned version = p[4] >> 5, type = p[5] >> 5;
    dbgprintt(3,
              "CMR: Trimble Packet Type=0x93 (CMR), CMR Type=%u (%s), CMR Version=%u, "
              "Length=%d.",
              type, cmr_type_name((int)type), version, p[3] + 6);
    if (version > 3 && !(version == 4 && type == 4)) {
        dbgprintt(2, "CMR: Unsupported CMR type %u message version: %u", type, version);
        return -1;
    }
    switch (type) {
    case 0: return cmr_decode_gps_obs(raw, st);
    case 1: return cmr_decode_ref_ecef(raw, st);
    case 2: return cmr_decode_ref_desc(raw, st);
    case 3: return cmr_decode_glonass_obs(raw, st);
    case 4: return cmr_decode_highspeed_obs(raw, st);
    default: dbgprintt(2, "CMR: Unsupported CMR message type %u ignored.", type); return 0;
    }
}

/* ---- CMR+ -------------------------------------------------------------- */

static const char *plus_type_name(int type)
{
    switch (type) {
    case 1: return "Reference Station Information";
    case 2: return "ECEF Reference Station Coordinates";
    case 3: return "Reference Station Description";
    default: return "Unknown";
    }
}

static void plus_reset(cmrstate_t *st)
{
    st->plus_bytes = 0;
    st->plus_page = 0;
}

/* The sub-messages of a gathered CMR+ message: 5, or -1 when a length
 * byte is below its own head or runs past the gathered bytes. */
static int cmr_walk_cmrplus(rawdecoder_t *raw, cmrstate_t *st)
{
    const uint8 *b = st->plusbuf;
    uint32 pos = 0, total = st->plus_bytes;
    int ret = 5;
    while (pos < total) {
        if (pos + 2 > total || b[pos + 1] < 2 || pos + b[pos + 1] > total) {
            dbgprintt(2,
                      "CMR: CMR+ sub-message at byte %u does not fit the %u gathered bytes. "
                      "Rest discarded.",
                      pos, total);
            ret = -1;
            break;
        }
        int type = b[pos], len = b[pos + 1];
        const uint8 *body = b + pos + 2;
        int blen = len - 2;
        dbgprintt(3, "CMR: CMR+ Message type=%u (%s), Length=%u.", (unsigned)type,
                  plus_type_name(type), (unsigned)len);
        switch (type) {
        case 1:
            if (blen >= CMR_INFOLEN)
                cmr_set_station_info(raw, st, body);
            else
                dbgprintt(2, "CMR: CMR+ station information of %d bytes ignored.", blen);
            break;
        case 2:
            if (blen >= CMR_ECEFLEN)
                cmr_set_ecef(raw, body);
            else
                dbgprintt(2, "CMR: CMR+ coordinates of %d bytes ignored.", blen);
            break;
        case 3: cmr_set_description(raw, body, blen); break;
        default: dbgprintt(2, "CMR: Unsupported CMR+ message type %u ignored.", (unsigned)type);
        }
        pos += (uint32)len;
    }
    plus_reset(st);
    return ret;
}

/* One CMR+ page. Pages are used only when they arrive in sequence: page 0
 * opens a message, each next page must follow the last one gathered, and a
 * missing or repeated page drops the message. */
static int cmr_decode_cmrplus(rawdecoder_t *raw, cmrstate_t *st)
{
    const uint8 *p = st->msgbuf;
    if (p[3] < CMRPLUS_HEAD) {
        dbgprintt(2, "CMR: CMR+ packet length %d < %d bytes. Packet discarded.", p[3],
                  CMRPLUS_HEAD);
        return -1;
    }
    if (!raw->time.time) raw->time = etimeutc2gps(etimenow());
    uint32 station = p[4], page = p[5], last = p[6];
    dbgprintt(3, "CMR: Trimble Packet Type=0x94 (CMR+), Base Station=%u, Page=%d of %d.", station,
              (int)page, (int)last);
    if (!cmr_check_station(raw, st, station)) return 0;
    const uint8 *data = p + 4 + CMRPLUS_HEAD;
    uint32 dlen = p[3] - (uint32)CMRPLUS_HEAD;

    if (page == 0) {
        plus_reset(st);
        memcpy(st->plusbuf, data, dlen);
        st->plus_bytes = dlen;
        return last == 0 ? cmr_walk_cmrplus(raw, st) : 0;
    }
    if (st->plus_bytes == 0) {
        st->plus_page = 0;
        return 0;
    }
    if (page != st->plus_page + 1 || page > last) {
        dbgprintt(2, "CMR: CMR+ page %u of %u out of sequence. Message discarded.", page, last);
        plus_reset(st);
        return 0;
    }
    if (st->plus_bytes + dlen > CMR_PLUSBUF) {
        dbgprintt(2, "CMR: Buffer would overflow. %d CMR+ messages discarded.", (int)last + 1);
        plus_reset(st);
        return 0;
    }
    memcpy(st->plusbuf + st->plus_bytes, data, dlen);
    st->plus_bytes += dlen;
    if (page == last) return cmr_walk_cmrplus(raw, st);
    st->plus_page = page;
    return 0;
}

/* ---- framing ----------------------------------------------------------- */

static const uint8 kPacketTypes[] = { PT_CMR, PT_CMRPLUS };

/* Slides the sync window at the start of the message buffer by one byte: 1
 * when it then holds the start of a packet. */
static int cmr_sync(cmrstate_t *st, uint8 data)
{
    return rcv_trimble_sync(st->msgbuf, data, kPacketTypes, 2);
}

static int cmr_checksum_ok(const uint8 *pkt)
{
    return rcv_trimble_sumok(pkt);
}

/* The base's low battery and low memory bits of a packet's status byte. */
static void cmr_status_byte(cmrstate_t *st, uint8 status)
{
    set_flag(st, CMR_LOWBAT_PKT, status & 0x02);
    set_flag(st, CMR_LOWMEM_PKT, status & 0x01);
}

int inbyte_cmr(rawdecoder_t *raw, uint8 data)
{
    cmrstate_t *st = state_of(raw);
    if (!st) return 0;

    if (st->msg_bytes == 0) {
        if (cmr_sync(st, data)) {
            st->msg_len = st->msgbuf[3] + 6u;
            st->msg_bytes = 4;
        }
        cmr_base_status(st);
        return 0;
    }
    st->msgbuf[st->msg_bytes++] = data;
    if (st->msg_bytes < st->msg_len) {
        cmr_base_status(st);
        return 0;
    }
    uint8 *pkt = st->msgbuf;
    int len = pkt[3];
    st->msg_bytes = 0;
    if (pkt[len + 5] != 0x03 || !cmr_checksum_ok(pkt)) {
        if (pkt[len + 5] != 0x03)
            dbgprintt(2, "CMR: Message did not end with an ETX character. Some data lost.");
        else
            dbgprintt(2, "CMR: Message checksum failure. Message discarded.");
        cmr_base_status(st);
        return 0;
    }
    rcv_msgtext(raw, "CMR: 0x%02X (%4d)", pkt[2], len + 6);
    cmr_status_byte(st, pkt[1]);
    return pkt[2] == PT_CMR ? cmr_decode_cmr(raw, st) : cmr_decode_cmrplus(raw, st);
}

int infile_cmr(rawdecoder_t *raw, FILE *fp)
{
    return rcv_feed_file(raw, fp, inbyte_cmr);
}
