/*
 * RTCM 2 input (RTCM 10402.3): 30-bit words with IS-GPS-200 parity, six bits
 * per received byte (01xxxxxx, least significant bit first), found by the
 * preamble 0x66 in either polarity, and the decoding of message types 1, 3,
 * 9, 14, 16, 17, 18, 19 and 22 into the decoder record.
 */
#include "vazovo/rtcm2.h"
#include "vazovo/rtcm3_internal.h" /* obsslot, shared with the RTCM 3 observations */

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

const int kPreamble = 0x66;
const int kWordBits = 30;
const int kHeadBits = 48;       /* two header words of 24 data bits */
const double kZcountUnit = 0.6; /* modified Z-count (s) */
const double kHour = 3600.0;
const int kMaxText = 90; /* characters of a type 16 message */

/* Places the modified Z-count (s of the hour) in the hour of the decoder's
 * time, moving it by an hour when it lies more than half an hour away. */
void adjhour(rtcmdecoder_t *rtcm, double zcnt)
{
    // A zero time is first seeded from the current clock, taken as UTC and converted to GPS.
    // Example: at 58:20 of the hour (tow - hour = 3500 s), a Z-count of 10 s is below 3500 - 1800,
    // so it becomes 3610 s and the time moves into the next hour.
    if (rtcm->time.time == 0 && rtcm->time.sec == 0.0) rtcm->time = etimeutc2gps(etimenow());
    int week = 0;
    double tow = etimetogpsweek(rtcm->time, &week);
    // Start of the current hour within the week.
    double hour = floor(tow / kHour) * kHour;
    if (zcnt < tow - hour - kHour / 2.0) {
        zcnt += kHour;
    } else if (zcnt > tow - hour + kHour / 2.0) {
        zcnt -= kHour;
    }
    rtcm->time = gpsweektoetime(week, hour + zcnt);
}

/* Types 1 and 9: differential GPS corrections. */
int decode_corrections(rtcmdecoder_t *rtcm, int type)
{
    const uint8 *buf = rtcm->msgbuf;
    dbgprint(4, "decode_type1: len=%d", rtcm->len);
    // Each satellite takes 40 bits (scale 1, UDRE 2, PRN 5, PRC 16, RRC 8, IOD 8); the loop stops
    // when fewer than 40 bits remain, so padding in the last word is not read as a satellite.
    for (int i = kHeadBits; i + 40 <= rtcm->len * 8; i += 40) {
        int scale = (int)rdbitsu(buf, i, 1);
        int udre = (int)rdbitsu(buf, i + 1, 2);
        int prn = (int)rdbitsu(buf, i + 3, 5);
        int prc = rdbitss(buf, i + 8, 16);
        int rrc = rdbitss(buf, i + 24, 8);
        int iod = (int)rdbitsu(buf, i + 32, 8);
        // A PRN field of 0 stands for PRN 32, as prnfield writes it.
        if (prn == 0) prn = 32;
        // -32768 and -128 are the values the encoder writes when a correction does not fit; such
        // satellites are skipped.
        if (prc == -32768 || rrc == -128) {
            dbgprint(2, "rtcm2 %d prc/rrc indicates satellite problem: prn=%d", type, prn);
            continue;
        }
        int sat = satindex(SYS_GPS, prn);
        // Without an owner-provided dgpsout nothing is stored, yet the message still reports 7.
        if (!rtcm->dgpsout || !sat) continue;
        dgpscorr_t *c = rtcm->dgpsout + sat - 1;
        c->t0 = rtcm->time;
        // Scale 1 gives 16 times coarser units: a field of 100 is 2 m with scale 0 and 32 m with
        // scale 1.
        c->prc = prc * (scale ? 0.32 : 0.02);
        c->rrc = rrc * (scale ? 0.032 : 0.002);
        c->iod = iod;
        c->udre = udre;
    }
    return 7;
}

/* Type 3: reference station position. */
int decode_stationxyz(rtcmdecoder_t *rtcm)
{
    dbgprint(4, "decode_type3: len=%d", rtcm->len);
    // 6 header bytes plus 12 bytes for three 32-bit coordinates in 0.01 m.
    if (rtcm->len < 18) {
        dbgprint(2, "rtcm2 3 length error: len=%d", rtcm->len);
        return -1;
    }
    for (int k = 0; k < 3; k++) {
        rtcm->station.pos[k] = rdbitss(rtcm->msgbuf, kHeadBits + 32 * k, 32) * 0.01;
    }
    return 5;
}

/* Type 14: GPS time of week. */
int decode_gpstime(rtcmdecoder_t *rtcm, double zcnt)
{
    dbgprint(4, "decode_type14: len=%d", rtcm->len);
    // The body is one word: week 10 bits, hour of the week 8 bits, leap seconds 6 bits.
    if (rtcm->len <= 8) {
        dbgprint(2, "rtcm2 14 length error: len=%d", rtcm->len);
        return -1;
    }
    const uint8 *buf = rtcm->msgbuf;
    int week = adjgpsweek((int)rdbitsu(buf, kHeadBits, 10));
    int hour = (int)rdbitsu(buf, kHeadBits + 10, 8);
    int leaps = (int)rdbitsu(buf, kHeadBits + 18, 6);
    // Replaces the time that adjhour set with the hour of the week from the message plus the
    // Z-count.
    rtcm->time = gpsweektoetime(week, hour * kHour + zcnt);
    rtcm->nav.leaps = leaps;
    return 6;
}

/* Type 16: special message text. */
int decode_text(rtcmdecoder_t *rtcm)
{
    dbgprint(4, "decode_type16: len=%d", rtcm->len);
    int n = 0;
    // One character per 8 bits, at most 90, so with the terminator at most 91 of the 128 bytes of
    // msgstring are used.
    for (int i = kHeadBits; i + 8 <= rtcm->len * 8 && n < kMaxText; i += 8) {
        rtcm->msgstring[n++] = (char)rdbitsu(rtcm->msgbuf, i, 8);
    }
    rtcm->msgstring[n] = '\0';
    dbgprint(3, "rtcm2 16 message: %s", rtcm->msgstring);
    return 9;
}

/* Type 17: GPS ephemeris (IS-GPS-200 quantities). */
int decode_ephemeris(rtcmdecoder_t *rtcm)
{
    dbgprint(4, "decode_type17: len=%d", rtcm->len);
    // The ephemeris body is 480 bits after the header.
    if (rtcm->len * 8 < kHeadBits + 480) {
        dbgprint(2, "rtcm2 17 length error: len=%d", rtcm->len);
        return -1;
    }
    const uint8 *buf = rtcm->msgbuf;
    const double p2_5 = 1.0 / 32.0, p2_19 = 1.0 / 524288.0, p2_29 = 1.0 / 536870912.0;
    const double p2_31 = 1.0 / 2147483648.0, p2_33 = p2_31 / 4.0, p2_43 = p2_33 / 1024.0;
    const double p2_55 = p2_43 / 4096.0;
    keplereph_t e;
    memset(&e, 0, sizeof(e));
    int i = kHeadBits;
    // u and s read n bits at the cursor i and advance it, so the call order below is the field
    // order of the message and must not change.
    auto u = [&](int n) {
        uint32 v = rdbitsu(buf, i, n);
        i += n;
        return v;
    };
    auto s = [&](int n) {
        int32 v = rdbitss(buf, i, n);
        i += n;
        return v;
    };
    int week = (int)u(10);
    // Angles come as semicircles and are turned into radians by multiplying by pi.
    e.idot = s(14) * p2_43 * VZ_PI;
    e.iode = (int)u(8);
    // toc and toe are sent in units of 16 s.
    double toc = u(16) * 16.0;
    e.f1 = s(16) * p2_43;
    e.f2 = s(8) * p2_55;
    e.crs = s(16) * p2_5;
    e.deln = s(16) * p2_43 * VZ_PI;
    e.cuc = s(16) * p2_29;
    e.e = u(32) * p2_33;
    e.cus = s(16) * p2_29;
    double sqrta = u(32) * p2_19;
    e.toes = u(16) * 16.0;
    e.OMG0 = s(32) * p2_31 * VZ_PI;
    e.cic = s(16) * p2_29;
    e.i0 = s(32) * p2_31 * VZ_PI;
    e.cis = s(16) * p2_29;
    e.omg = s(32) * p2_31 * VZ_PI;
    e.crc = s(16) * p2_5;
    e.OMGd = s(24) * p2_43 * VZ_PI;
    e.M0 = s(32) * p2_31 * VZ_PI;
    e.iodc = (int)u(10);
    e.f0 = s(22) * p2_31;
    int prn = (int)u(5);
    // Three spare bits.
    u(3);
    e.tgd[0] = s(8) * p2_31;
    e.code = (int)u(2);
    e.sva = (int)u(4);
    e.svh = (int16)u(6);
    e.flag = (int)u(1);
    if (prn == 0) prn = 32;
    int sat = satindex(SYS_GPS, prn);
    e.sat = (int16)sat;
    e.week = adjgpsweek(week);
    e.toe = gpsweektoetime(e.week, e.toes);
    e.toc = gpsweektoetime(e.week, toc);
    e.ttr = rtcm->time;
    // The field holds the square root of the semi-major axis.
    e.A = sqrta * sqrta;
    rtcm->nav.eph[sat - 1] = e;
    // Kept so that encode_type17 knows which ephemeris to send.
    rtcm->lastephsat = sat;
    return 2;
}

/* Types 18 and 19: uncorrected carrier phases and pseudoranges. */
int decode_rawobs(rtcmdecoder_t *rtcm, int type)
{
    if (type == 18) {
        dbgprint(4, "decode_type18: len=%d", rtcm->len);
    } else {
        dbgprint(4, "decode_type19: len=%d", rtcm->len);
    }
    if (rtcm->len <= 8) {
        dbgprint(2, "rtcm2 %d length error: len=%d", type, rtcm->len);
        return -1;
    }
    const uint8 *buf = rtcm->msgbuf;
    // Frequency field: 0 is L1 (slot 0) and 2 is L2 (slot 1); odd values are refused.
    int freq = (int)rdbitsu(buf, kHeadBits, 2);
    if (freq & 1) {
        dbgprint(2, "rtcm2 %d not supported frequency: freq=%d", type, freq);
        return -1;
    }
    int slot = freq >> 1;
    // Time offset of the measurements in microseconds, added to the message time.
    double offset = rdbitsu(buf, kHeadBits + 4, 20) * 1e-6; /* s */
    // Stays 1 when there is no satellite block, so such a message leaves the epoch open.
    int sync = 1;
    for (int i = kHeadBits + 24; i + 48 <= rtcm->len * 8 && rtcm->obs.count < RTCM_MAXOBS;
         i += 48) {
        sync = (int)rdbitsu(buf, i, 1);
        int pcode = (int)rdbitsu(buf, i + 1, 1);
        int glo = (int)rdbitsu(buf, i + 2, 1);
        int prn = (int)rdbitsu(buf, i + 3, 5);
        if (prn == 0) prn = 32;
        int sys = glo ? SYS_GLO : SYS_GPS;
        int sat = satindex(sys, prn);
        if (!sat) {
            dbgprint(2, "rtcm2 %d satellite number error: sys=%d prn=%d", type, sys, prn);
            continue;
        }
        epochtime_t t = etimeadd(rtcm->time, offset);
        // GLONASS measurement times are taken as UTC and converted to GPS.
        if (glo) t = etimeutc2gps(t);
        // A new epoch clears the record list: after a closed epoch, or when the time differs by
        // more than 1 ns from the records held.
        if (rtcm->epochcomplete ||
            (rtcm->obs.count > 0 && fabs(etimediff(rtcm->obs.records[0].time, t)) > 1e-9)) {
            rtcm->obs.count = 0;
            rtcm->epochcomplete = 0;
        }
        int idx = obsslot(&rtcm->obs, t, sat);
        if (idx < 0) continue;
        satobs_t *o = rtcm->obs.records + idx;
        if (type == 18) {
            int loss = (int)rdbitsu(buf, i + 11, 5);
            // Phase in 1/256 cycle with the opposite sign, as the encoder writes it with a unit of
            // -1/256.
            o->phase[slot] = rdbitss(buf, i + 16, 32) / -256.0;
            // A loss-of-lock count that differs from the last one seen for this satellite and
            // frequency marks a slip in lli.
            if (rtcm->losscount[sat - 1][slot] != loss) {
                o->lli[slot] = 1;
                rtcm->losscount[sat - 1][slot] = (uint16)loss;
            }
        } else {
            // Pseudorange in 0.02 m units.
            o->range[slot] = rdbitsu(buf, i + 16, 32) * 0.02;
        }
        o->code[slot] =
            (uint8)obscodeparse(slot ? (pcode ? "2P" : "2C") : (pcode ? "1P" : "1C"), NULL);
    }
    // A sync bit of 0 on the last block means no more messages of this epoch follow; 1 is then
    // returned, else 0.
    rtcm->epochcomplete = !sync;
    return rtcm->epochcomplete;
}

/* Type 22: extended reference station parameters. */
int decode_stationdelta(rtcmdecoder_t *rtcm)
{
    dbgprint(4, "decode_type22: len=%d", rtcm->len);
    // 72 bits are the header plus three 8-bit deltas.
    if (rtcm->len * 8 < 72) {
        dbgprint(2, "rtcm2 22 length error: len=%d", rtcm->len);
        return -1;
    }
    const uint8 *buf = rtcm->msgbuf;
    double del[3], hgt = 0.0;
    // Deltas in 1/256 cm, which is 1/25600 m.
    for (int k = 0; k < 3; k++) del[k] = rdbitss(buf, kHeadBits + 8 * k, 8) / 25600.0;
    // The optional third word: bit 77 set means no height, else an 18-bit height in the same units
    // follows.
    if (rtcm->len * 8 >= 96) {
        int noheight = (int)rdbitsu(buf, 72 + 5, 1); /* ground plane flag */
        hgt = noheight ? 0.0 : rdbitsu(buf, 72 + 6, 18) / 25600.0;
    }
    // encode_type22 writes a type 22 only when deltype is 1.
    rtcm->station.deltype = 1;
    for (int k = 0; k < 3; k++) rtcm->station.del[k] = del[k];
    rtcm->station.hgt = hgt;
    return 5;
}

} /* namespace */

int decode_rtcm2(rtcmdecoder_t *rtcm)
{
    const uint8 *buf = rtcm->msgbuf;
    // Header bits: preamble 0..7, type 6, station id 10, Z-count 13, sequence 3, length 5 (bits
    // 40..44), health 3.
    int type = (int)rdbitsu(buf, 8, 6);
    int staid = (int)rdbitsu(buf, 14, 10);
    double zcnt = rdbitsu(buf, 24, 13) * kZcountUnit;
    dbgprint(3, "decode_rtcm2: type=%2d len=%3d", type, rtcm->len);

    // 13 bits of 0.6 s reach 4914.6 s, so values of an hour or more are refused.
    if (zcnt >= kHour) {
        dbgprint(2, "rtcm2 modified z-count error: zcnt=%.1f", zcnt);
        return -1;
    }
    adjhour(rtcm, zcnt);
    int seqno = (int)rdbitsu(buf, 37, 3);
    // The sequence number counts modulo 8, so 7 to 0 (a difference of -7) is no outage; an outage
    // is only logged.
    if (seqno - rtcm->seqno != 1 && seqno - rtcm->seqno != -7) {
        dbgprint(2, "rtcm2 message outage: seqno=%d->%d", rtcm->seqno, seqno);
    }
    rtcm->seqno = seqno;
    rtcm->stahealth = (int)rdbitsu(buf, 45, 3);
    if (rtcm->msgtextflag) {
        snprintf(rtcm->msgtext, sizeof(rtcm->msgtext),
                 "RTCM %2d (%4d) zcnt=%7.1f staid=%3d seqno=%d", type, rtcm->len, zcnt, staid,
                 seqno);
    }
    // Only station messages may set the station id; once it is non-zero, every other message must
    // carry the same id or is refused.
    if (type == 3 || type == 22 || type == 23 || type == 24) {
        if (rtcm->staid != 0 && rtcm->staid != staid) {
            dbgprint(2, "rtcm2 station id changed: %d->%d", rtcm->staid, staid);
        }
        rtcm->staid = staid;
    }
    if (rtcm->staid != 0 && rtcm->staid != staid) {
        dbgprint(2, "rtcm2 station id invalid: %d %d", staid, rtcm->staid);
        return -1;
    }
    int ret = 0;
    switch (type) {
    case 1:
    case 9: ret = decode_corrections(rtcm, type); break;
    case 3: ret = decode_stationxyz(rtcm); break;
    case 14: ret = decode_gpstime(rtcm, zcnt); break;
    case 16: ret = decode_text(rtcm); break;
    case 17: ret = decode_ephemeris(rtcm); break;
    case 18:
    case 19: ret = decode_rawobs(rtcm, type); break;
    case 22: ret = decode_stationdelta(rtcm); break;
    default: break; /* 23, 24, 31, 32, 34, 36, 37, 59 and others: nothing kept */
    }
    if (ret < 0) return ret;
    // Counted only when decoding did not fail, also for types that keep nothing.
    rtcm->msgcount2[type >= 1 && type <= 99 ? type : 0]++;
    return ret;
}

int input_rtcm2(rtcmdecoder_t *rtcm, uint8 data)
{
    dbgprint(5, "input_rtcm2: data=%02x", data);
    // Bytes whose two top bits are not 01 are dropped without touching the word register.
    if ((data & 0xC0) != 0x40) return 0; /* not a 6-of-8 data byte */

    int ret = 0;
    for (int i = 0; i < 6; i++, data >>= 1) {
        // Each byte carries six data bits, least significant first. Above the 30 bits of a word,
        // the register keeps the previous word's last two bits (D29*, D30*), which decodeword's
        // parity check and the polarity test need.
        rtcm->rtcm2word = (rtcm->rtcm2word << 1) | (data & 1u);

        if (rtcm->bufcount == 0) {
            /* hunting: the word's first 8 data bits, in the polarity the
             * previous word's last bit gives them */
            uint8 pre = (uint8)(rtcm->rtcm2word >> 22);
            // Bit 30 is the previous word's D30*.
            if (rtcm->rtcm2word & 0x40000000u) pre ^= 0xFF;
            // Both the preamble and the word's parity must match before a message starts.
            if (pre != kPreamble || !decodeword(rtcm->rtcm2word, rtcm->msgbuf)) continue;
            // The first word's 3 data bytes are in msgbuf; bitcount now counts the bits of the
            // next word.
            rtcm->bufcount = 3;
            rtcm->bitcount = 0;
            continue;
        }
        if (++rtcm->bitcount < kWordBits) continue;
        rtcm->bitcount = 0;
        if (!decodeword(rtcm->rtcm2word, rtcm->msgbuf + rtcm->bufcount)) {
            dbgprint(2, "rtcm2 partity error: i=%d word=%08x", i, rtcm->rtcm2word);
            rtcm->bufcount = 0;
            // On a parity error, hunting starts again and keeps only the last two bits for the
            // next word's parity.
            rtcm->rtcm2word &= 0x3;
            continue;
        }
        rtcm->bufcount += 3;
        // After the second word, the top 5 bits of byte 5 give the N data words: N = 4 gives (4 +
        // 2) x 3 = 18 bytes.
        if (rtcm->bufcount == 6) rtcm->len = ((rtcm->msgbuf[5] >> 3) + 2) * 3;
        if (rtcm->bufcount < rtcm->len) continue;
        rtcm->bufcount = 0;
        rtcm->rtcm2word &= 0x3;
        /* the byte's remaining bits belong to the next word: hunt on */
        ret = decode_rtcm2(rtcm);
    }
    // The result of a message completed within this byte, else 0.
    return ret;
}

int input_rtcm2f(rtcmdecoder_t *rtcm, FILE *fp)
{
    dbgprint(4, "input_rtcm2f: data=%02x", 0);
    return input_rtcmfile(rtcm, fp, input_rtcm2);
}
