/*
 * RTCM 3 input: the frame scanner over a byte stream, the message dispatch
 * and the reference-station messages 1005, 1006, 1007, 1008, 1029, 1033 and
 * 1230, with the helpers that every RTCM 3 handler shares (station id test,
 * time-of-week and GLONASS day alignment, BeiDou week resolution).
 *
 * Frames follow the RTCM 10403 transport layer: preamble 0xD3, 6 reserved
 * bits, 10-bit payload length, payload, CRC-24Q over everything before it.
 * The payload starts with the 12-bit message number at bit 24 of the frame.
 */
#include "vazovo/rtcm3_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

const int kHeadBits = RTCM3_HEADLEN * 8;            /* preamble, reserved bits and length */
const int kTypeBits = RTCM3_TYPEBITS;               /* message number */
const int kFirstField = kHeadBits + RTCM3_TYPEBITS; /* first bit after the message number */
const int kMaxFrame = RTCM3_HEADLEN + RTCM3_MAXLEN + RTCM3_CRCLEN;
const int kMaxStationText = 31;   /* station strings are cut to 31 characters */
const int kMaxMsgString = 126;    /* characters kept of a message 1029 */
const double kEcefUnit = 0.0001;  /* DF025..DF028: 0.1 mm */
const double kGloBiasUnit = 0.02; /* DF423..DF426: 2 cm */
const double kWeekSec = 604800.0;
const double kHalfWeek = 302400.0;
const double kDaySec = 86400.0;
const double kHalfDay = 43200.0;
const double kMoscowOffset = 10800.0; /* GLONASS time is UTC + 3 h */

/* Current time as GPS time. */
epochtime_t gpsnow(void)
{
    return etimeutc2gps(etimenow());
}

/* 38-bit ECEF coordinate (DF025..DF027): a 32-bit signed high part and a
 * 6-bit unsigned low part. */
double ecefcoord(const uint8 *buf, int pos)
{
    return (double)rdbitss(buf, pos, 32) * 64.0 + (double)rdbitsu(buf, pos + 32, 6);
}

/* Copies n characters of 8 bits from bit pos into a terminated text, keeping
 * at most kMaxStationText of them. */
void readtext(const uint8 *buf, int pos, int n, char *out)
{
    int keep = n < kMaxStationText ? n : kMaxStationText;
    for (int i = 0; i < keep; i++) out[i] = (char)rdbitsu(buf, pos + 8 * i, 8);
    out[keep] = '\0';
}

void stationsummary(rtcmdecoder_t *rtcm, int staid, const double *rr, int withheight, double anth)
{
    if (!rtcm->msgtextflag) return;
    double pos[3];
    xyztogeo(rr, pos);
    if (withheight) {
        rtcm3_msgtext(rtcm, " staid=%4d pos=%.8f %.8f %.3f anth=%.3f", staid, pos[0] * VZ_R2D,
                      pos[1] * VZ_R2D, pos[2], anth);
    } else {
        rtcm3_msgtext(rtcm, " staid=%4d pos=%.8f %.8f %.3f", staid, pos[0] * VZ_R2D,
                      pos[1] * VZ_R2D, pos[2]);
    }
}

/* 1005 and 1006: station antenna reference point (and antenna height). */
int stationpos(rtcmdecoder_t *rtcm, int type)
{
    const uint8 *buf = rtcm->msgbuf;
    int nbits = rtcm->len * 8;
    if ((type == 1005 && nbits != 176) || (type == 1006 && nbits < 192)) {
        return rtcm3_lengtherror(rtcm, type);
    }
    int i = kFirstField;
    int staid = (int)rdbitsu(buf, i, 12);
    i += 12;
    int itrf = (int)rdbitsu(buf, i, 6);
    i += 6 + 4;
    double rr[3];
    rr[0] = ecefcoord(buf, i) * kEcefUnit;
    i += 38 + 2;
    rr[1] = ecefcoord(buf, i) * kEcefUnit;
    i += 38 + 2;
    rr[2] = ecefcoord(buf, i) * kEcefUnit;
    i += 38;
    double anth = 0.0;
    if (type == 1006) anth = rdbitsu(buf, i, 16) * kEcefUnit;

    stationsummary(rtcm, staid, rr, type == 1006, anth);

    if (!checkstaid(rtcm, staid)) return -1;

    station_t *sta = &rtcm->station;
    sta->deltype = type == 1006 ? 1 : 0;
    for (int k = 0; k < 3; k++) {
        sta->pos[k] = rr[k];
        sta->del[k] = 0.0;
    }
    sta->hgt = anth;
    sta->itrf = itrf;
    return 5;
}

/* 1007 and 1008: antenna descriptor (and serial number). */
int antennadescriptor(rtcmdecoder_t *rtcm, int type)
{
    const uint8 *buf = rtcm->msgbuf;
    int64 nbits = (int64)rtcm->len * 8;
    int i = kFirstField;
    if (i + 20 > nbits) return rtcm3_lengtherror(rtcm, type);
    int staid = (int)rdbitsu(buf, i, 12);
    i += 12;
    int n = (int)rdbitsu(buf, i, 8);
    i += 8;
    if (i + 8 * (int64)n + 8 > nbits) return rtcm3_lengtherror(rtcm, type);
    char des[kMaxStationText + 1], sno[kMaxStationText + 1];
    readtext(buf, i, n, des);
    i += 8 * n;
    int setup = (int)rdbitsu(buf, i, 8);
    i += 8;
    sno[0] = '\0';
    if (type == 1008) {
        if (i + 8 > nbits) return rtcm3_lengtherror(rtcm, type);
        int m = (int)rdbitsu(buf, i, 8);
        i += 8;
        if (i + 8 * (int64)m > nbits) return rtcm3_lengtherror(rtcm, type);
        readtext(buf, i, m, sno);
    }
    if (rtcm->msgtextflag) rtcm3_msgtext(rtcm, " staid=%4d", staid);

    if (!checkstaid(rtcm, staid)) return -1;

    snprintf(rtcm->station.antdes, sizeof(rtcm->station.antdes), "%s", des);
    snprintf(rtcm->station.antsno, sizeof(rtcm->station.antsno), "%s", sno);
    rtcm->station.antsetup = setup;
    return 5;
}

} /* namespace */

void rtcm3_msgtext(rtcmdecoder_t *rtcm, const char *fmt, ...)
{
    size_t used = strlen(rtcm->msgtext);
    if (used + 1 >= sizeof(rtcm->msgtext)) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(rtcm->msgtext + used, sizeof(rtcm->msgtext) - used, fmt, ap);
    va_end(ap);
}

int rtcm3_lengtherror(rtcmdecoder_t *rtcm, int type)
{
    dbgprint(2, "rtcm3 %d length error: len=%d", type, rtcm->len);
    return -1;
}

int rtcm3_msgtype(const rtcmdecoder_t *rtcm)
{
    return (int)rdbitsu(rtcm->msgbuf, kHeadBits, kTypeBits);
}

int decode_type1005(rtcmdecoder_t *rtcm)
{
    return stationpos(rtcm, 1005);
}

int decode_type1006(rtcmdecoder_t *rtcm)
{
    return stationpos(rtcm, 1006);
}

int decode_type1007(rtcmdecoder_t *rtcm)
{
    return antennadescriptor(rtcm, 1007);
}

int decode_type1008(rtcmdecoder_t *rtcm)
{
    return antennadescriptor(rtcm, 1008);
}

/* 1013: system parameters; nothing of them is kept. */
int decode_type1013(rtcmdecoder_t *)
{
    return 0;
}

/* 1029: Unicode text string. The text is the UTF-8 code units of the message
 * (DF139), not the character count (DF138): multi-byte characters would
 * otherwise be cut off. */
int decode_type1029(rtcmdecoder_t *rtcm)
{
    const uint8 *buf = rtcm->msgbuf;
    int64 nbits = (int64)rtcm->len * 8;
    int i = kFirstField;
    if (i + 60 > nbits) {
        dbgprint(2, "rtcm3 1029 length error: len=%d", rtcm->len);
        return -1;
    }
    int staid = (int)rdbitsu(buf, i, 12);
    i += 12 + 16 + 17;
    int nchar = (int)rdbitsu(buf, i, 7);
    i += 7;
    int nunit = (int)rdbitsu(buf, i, 8);
    i += 8;
    if (i + 8 * (int64)nunit > nbits) {
        dbgprint(2, "rtcm3 1029 length error: len=%d nchar=%d", rtcm->len, nchar);
        return -1;
    }
    int keep = nunit < kMaxMsgString ? nunit : kMaxMsgString;
    for (int k = 0; k < keep; k++) rtcm->msgstring[k] = (char)rdbitsu(buf, i + 8 * k, 8);
    rtcm->msgstring[keep] = '\0';

    if (rtcm->msgtextflag) rtcm3_msgtext(rtcm, " staid=%4d text=%s", staid, rtcm->msgstring);
    return 0;
}

/* 1033: receiver and antenna descriptors. */
int decode_type1033(rtcmdecoder_t *rtcm)
{
    const uint8 *buf = rtcm->msgbuf;
    int64 nbits = (int64)rtcm->len * 8;
    char des[kMaxStationText + 1], sno[kMaxStationText + 1];
    char rec[kMaxStationText + 1], ver[kMaxStationText + 1], rsn[kMaxStationText + 1];
    char *texts[5] = { des, sno, rec, ver, rsn };
    int i = kFirstField;
    if (i + 12 > nbits) return rtcm3_lengtherror(rtcm, 1033);
    int staid = (int)rdbitsu(buf, i, 12);
    i += 12;
    int setup = 0;
    for (int t = 0; t < 5; t++) {
        if (i + 8 > nbits) return rtcm3_lengtherror(rtcm, 1033);
        int n = (int)rdbitsu(buf, i, 8);
        i += 8;
        if (i + 8 * (int64)n > nbits) return rtcm3_lengtherror(rtcm, 1033);
        readtext(buf, i, n, texts[t]);
        i += 8 * n;
        if (t == 0) {
            /* the set-up id sits between the descriptor and the serial */
            if (i + 8 > nbits) return rtcm3_lengtherror(rtcm, 1033);
            setup = (int)rdbitsu(buf, i, 8);
            i += 8;
        }
    }
    dbgprint(3, "rtcm3 1033: ant=%s:%s rec=%s:%s:%s", des, sno, rec, ver, rsn);
    if (rtcm->msgtextflag) rtcm3_msgtext(rtcm, " staid=%4d", staid);

    if (!checkstaid(rtcm, staid)) return -1;

    station_t *sta = &rtcm->station;
    snprintf(sta->antdes, sizeof(sta->antdes), "%s", des);
    snprintf(sta->antsno, sizeof(sta->antsno), "%s", sno);
    snprintf(sta->rectype, sizeof(sta->rectype), "%s", rec);
    snprintf(sta->recver, sizeof(sta->recver), "%s", ver);
    snprintf(sta->recsno, sizeof(sta->recsno), "%s", rsn);
    sta->antsetup = setup;
    return 42;
}

/* 1230: GLONASS L1 and L2 code-phase biases. */
int decode_type1230(rtcmdecoder_t *rtcm)
{
    const uint8 *buf = rtcm->msgbuf;
    int nbits = rtcm->len * 8;
    int i = kFirstField;
    if (nbits < i + 20) {
        dbgprint(2, "rtcm3 1230 length error: len=%d", rtcm->len);
        return -1;
    }
    int staid = (int)rdbitsu(buf, i, 12);
    i += 12;
    int align = (int)rdbitsu(buf, i, 1);
    i += 1 + 3;
    int mask = (int)rdbitsu(buf, i, 4);
    i += 4;
    int nset = 0;
    for (int k = 0; k < 4; k++) nset += (mask >> k) & 1;
    if (nbits != 56 + 16 * nset) {
        dbgprint(2, "rtcm3 1230 length error: len=%d", rtcm->len);
        return -1;
    }
    double bias[4] = { 0.0, 0.0, 0.0, 0.0 };
    for (int k = 0; k < 4; k++) {
        /* mask bits from the most significant: L1 C/A, L1 P, L2 C/A, L2 P */
        if (!((mask >> (3 - k)) & 1)) continue;
        int value = rdbitss(buf, i, 16);
        i += 16;
        if (value != -32768) bias[k] = value * kGloBiasUnit;
    }
    if (rtcm->msgtextflag) {
        rtcm3_msgtext(rtcm, " glonass code-phase biases %d =%.3f %.3f %.3f %.3f", align, bias[0],
                      bias[1], bias[2], bias[3]);
    }
    if (!checkstaid(rtcm, staid)) return -1;

    for (int k = 0; k < 4; k++) rtcm->station.glocpbias[k] = bias[k];
    rtcm->station.glocpalign = align;
    return 32;
}

namespace
{

/* Slot of a message number in msgcount3. */
int countslot(int type)
{
    if (type >= 1001 && type <= 1299) return type - 1000;
    if (type >= 2000 && type <= 2099) return type - 1700;
    return 0;
}

/* Runs the handler of a message number; numbers without one give 0. */
int dispatch(rtcmdecoder_t *rtcm, int type)
{
    switch (type) {
    case 63: return decode_type63(rtcm);
    case 1001: return decode_type1001(rtcm);
    case 1002: return decode_type1002(rtcm);
    case 1003: return decode_type1003(rtcm);
    case 1004: return decode_type1004(rtcm);
    case 1005: return decode_type1005(rtcm);
    case 1006: return decode_type1006(rtcm);
    case 1007: return decode_type1007(rtcm);
    case 1008: return decode_type1008(rtcm);
    case 1009: return decode_type1009(rtcm);
    case 1010: return decode_type1010(rtcm);
    case 1011: return decode_type1011(rtcm);
    case 1012: return decode_type1012(rtcm);
    case 1013: return decode_type1013(rtcm);
    case 1019: return decode_type1019(rtcm);
    case 1020: return decode_type1020(rtcm);
    case 1029: return decode_type1029(rtcm);
    case 1033: return decode_type1033(rtcm);
    case 1042: return decode_type1042(rtcm);
    case 1044: return decode_type1044(rtcm);
    case 1045: return decode_type1045(rtcm);
    case 1046: return decode_type1046(rtcm);
    case 1047: return decode_type1047(rtcm);
    case 1048: return decode_type1048(rtcm);
    case 1104: return decode_type1104(rtcm);
    case 1230: return decode_type1230(rtcm);
    case 2065: return decode_ssr7(rtcm, SYS_GPS);
    case 2066: return decode_ssr7(rtcm, SYS_GLO);
    case 2067: return decode_ssr7(rtcm, SYS_GAL);
    case 2068: return decode_ssr7(rtcm, SYS_QZS);
    case 2070: return decode_ssr7(rtcm, SYS_BDS);
    case 1021:
    case 1022:
    case 1023:
    case 1024:
    case 1025:
    case 1026:
    case 1027:
    case 1030:
    case 1031:
    case 1032:
    case 1034:
    case 1035:
    case 1037:
    case 1038:
    case 1039: dbgprint(2, "rtcm3 %d: not supported message", type); return 0;
    default: break;
    }

    /* SSR: six messages per system in the order orbit, clock, code bias,
     * combined orbit and clock, URA, high-rate clock. */
    static const struct {
        int first;
        int sys;
    } ssrranges[] = {
        { 1057, SYS_GPS }, { 1063, SYS_GLO }, { 1240, SYS_GAL },
        { 1246, SYS_QZS }, { 1252, SYS_SBS }, { 1258, SYS_BDS },
    };
    for (const auto &r : ssrranges) {
        if (type < r.first || type > r.first + 5) continue;
        switch (type - r.first) {
        case 0: return decode_ssr1(rtcm, r.sys);
        case 1: return decode_ssr2(rtcm, r.sys);
        case 2: return decode_ssr3(rtcm, r.sys);
        case 3: return decode_ssr4(rtcm, r.sys);
        case 4: return decode_ssr5(rtcm, r.sys);
        default: return decode_ssr6(rtcm, r.sys);
        }
    }

    /* MSM1..MSM7: the last digit selects the kind. NavIC has no MSM1/MSM2. */
    static const struct {
        int base;
        int sys;
    } msmranges[] = {
        { 1070, SYS_GPS }, { 1080, SYS_GLO }, { 1090, SYS_GAL }, { 1100, SYS_SBS },
        { 1110, SYS_QZS }, { 1120, SYS_BDS }, { 1130, SYS_IRN },
    };
    for (const auto &r : msmranges) {
        int kind = type - r.base;
        if (kind < 1 || kind > 7) continue;
        if (r.sys == SYS_IRN && kind < 3) return 0;
        switch (kind) {
        case 1:
        case 2: return decode_msm0(rtcm, r.sys);
        case 3: return decode_msm3(rtcm, r.sys);
        case 4: return decode_msm4(rtcm, r.sys);
        case 5: return decode_msm5(rtcm, r.sys);
        case 6: return decode_msm6(rtcm, r.sys);
        default: return decode_msm7(rtcm, r.sys);
        }
    }
    return 0;
}

/* Copies the frame at the front of msgbuf to lastframe. */
void keepframe(rtcmdecoder_t *rtcm)
{
    int n = rtcm->len + 3;
    memcpy(rtcm->lastframe, rtcm->msgbuf, (size_t)n);
    rtcm->lastframelen = n;
}

/* 1 when the complete frame of frame length len (without CRC) at p has a good
 * CRC-24Q. */
int crcgood(const uint8 *p, int len)
{
    return rtk_crc24q(p, len) == rdbitsu(p, len * 8, 24);
}

/* Payload length field of a frame start, plus the 3 header bytes. */
int framelen(const uint8 *p)
{
    return (int)rdbitsu(p, 14, 10) + 3;
}

/* Moves n bytes from offset off to the front of msgbuf. */
void movefront(rtcmdecoder_t *rtcm, int off, int n)
{
    if (off > 0 && n > 0) memmove(rtcm->msgbuf, rtcm->msgbuf + off, (size_t)n);
    rtcm->bufcount = n;
}

} /* namespace */

int checkstaid(rtcmdecoder_t *rtcm, int staid)
{
    const char *p = strstr(rtcm->options, "-STA=");
    int want;
    if (p && sscanf(p, "-STA=%d", &want) == 1 && want != staid) return 0;

    if (rtcm->staid == 0 || rtcm->epochcomplete) {
        rtcm->staid = staid;
        return 1;
    }
    if (staid != rtcm->staid) {
        int type = (int)rdbitsu(rtcm->msgbuf, kHeadBits, kTypeBits);
        dbgprint(2, "rtcm3 %d staid invalid id=%d %d", type, staid, rtcm->staid);
        rtcm->staid = 0;
        rtcm->obs.count = 0;
        return 0;
    }
    return 1;
}

void alignweektime(rtcmdecoder_t *rtcm, double tow)
{
    if (rtcm->time.time == 0 && rtcm->time.sec == 0.0) rtcm->time = gpsnow();
    int week = 0;
    double tow_p = etimetogpsweek(rtcm->time, &week);
    if (tow < tow_p - kHalfWeek)
        tow += kWeekSec;
    else if (tow > tow_p + kHalfWeek)
        tow -= kWeekSec;
    rtcm->time = gpsweektoetime(week, tow);
}

void aligngloday(rtcmdecoder_t *rtcm, double tod)
{
    if (rtcm->time.time == 0 && rtcm->time.sec == 0.0) rtcm->time = gpsnow();
    epochtime_t t = etimeadd(etimegps2utc(rtcm->time), kMoscowOffset);
    int week = 0;
    double tow = etimetogpsweek(t, &week);
    double tod_p = fmod(tow, kDaySec);
    tow -= tod_p;
    if (tod < tod_p - kHalfDay)
        tod += kDaySec;
    else if (tod > tod_p + kHalfDay)
        tod -= kDaySec;
    t = gpsweektoetime(week, tow + tod);
    rtcm->time = etimeutc2gps(etimeadd(t, -kMoscowOffset));
}

int fullbdsweek(int week)
{
    int now = 0;
    etimetobdsweek(etimegps2bds(gpsnow()), &now);
    if (now <= 0) now = 1;
    return week + (now - week + 512) / 1024 * 1024;
}

int decode_rtcm3(rtcmdecoder_t *rtcm)
{
    /* A payload too short to hold the message number is counted as an
     * unknown message: its number would otherwise be read from the CRC. */
    int type = 0;
    if (rtcm->len * 8 >= kFirstField) type = (int)rdbitsu(rtcm->msgbuf, kHeadBits, kTypeBits);

    dbgprint(3, "decode_rtcm3: len=%3d type=%d", rtcm->len, type);

    if (rtcm->msgtextflag) {
        snprintf(rtcm->msgtext, sizeof(rtcm->msgtext), "RTCM %4d (%4d):", type, rtcm->len);
    }
    if (strstr(rtcm->options, "-RT_INP")) {
        int week = 0;
        double tow = etimetogpsweek(gpsnow(), &week);
        rtcm->time = gpsweektoetime(week, floor(tow));
    }

    int ret = type ? dispatch(rtcm, type) : 0;
    if (ret < 0) return ret;

    rtcm->msgcount3[countslot(type)]++;
    return ret;
}

int scan_rtcm3frame(rtcmdecoder_t *rtcm, int check)
{
    for (int i = 0; i < rtcm->bufcount; i++) {
        if (rtcm->msgbuf[i] != RTCM3_PREAMBLE) continue;
        int n = rtcm->bufcount - i;
        if (n < 3) {
            movefront(rtcm, i, n);
            return 0;
        }
        int len = framelen(rtcm->msgbuf + i);
        if (n < len + 3 || !check) {
            /* a partial candidate, or one left for the next byte to check */
            movefront(rtcm, i, n);
            rtcm->len = len;
            return 0;
        }
        if (!crcgood(rtcm->msgbuf + i, len)) continue;

        movefront(rtcm, i, n);
        rtcm->len = len;
        int ret = decode_rtcm3(rtcm);
        keepframe(rtcm);
        int rest = n - (len + 3);
        movefront(rtcm, len + 3, rest);
        if (rest > 0) scan_rtcm3frame(rtcm, 0);
        return ret;
    }
    rtcm->bufcount = 0;
    return 0;
}

namespace
{

/* The last byte of a frame is in: checks the CRC, decodes, and keeps what
 * follows (after a bad CRC, from the byte after the preamble). Kept out of
 * input_rtcm3 so that the path of every other byte stays a few
 * instructions. */
__attribute__((noinline)) int completeframe(rtcmdecoder_t *rtcm)
{
    if (!crcgood(rtcm->msgbuf, rtcm->len)) {
        dbgprint(2, "rtcm3 parity error: len=%d", rtcm->len);
        movefront(rtcm, 1, rtcm->bufcount - 1);
        return scan_rtcm3frame(rtcm, 1);
    }
    int ret = decode_rtcm3(rtcm);
    keepframe(rtcm);
    int flen = rtcm->len + 3;
    if (rtcm->bufcount > flen) {
        movefront(rtcm, flen, rtcm->bufcount - flen);
        scan_rtcm3frame(rtcm, 0);
    } else {
        rtcm->bufcount = 0;
    }
    return ret;
}

} /* namespace */

int input_rtcm3(rtcmdecoder_t *rtcm, uint8 byte)
{
    int n = rtcm->bufcount;
    if (n <= 0 || n >= kMaxFrame) {
        /* idle: wait for a preamble */
        rtcm->bufcount = 0;
        if (byte != RTCM3_PREAMBLE) return 0;
        rtcm->msgbuf[0] = byte;
        rtcm->bufcount = 1;
        return 0;
    }
    rtcm->msgbuf[n++] = byte;
    rtcm->bufcount = n;
    if (n == 3) rtcm->len = framelen(rtcm->msgbuf);
    if (n < 3 || n < rtcm->len + 3) return 0;
    return completeframe(rtcm);
}

int input_rtcm3f(rtcmdecoder_t *rtcm, FILE *fp)
{
    return input_rtcmfile(rtcm, fp, input_rtcm3);
}
