/*
 * Trimble RT17 raw-data stream, after Trimble's published descriptions of
 * the streamed RT17 records (RAWDATA 0x57), the RETSVDATA reply (0x55) and
 * the General Serial Output Format records carried by GENOUT (0x40).
 * Packets: STX, status, type, length N, N data bytes, 8-bit sum of status
 * .. data, ETX. RAWDATA and GENOUT messages may span several pages, which
 * are gathered in order before the message is decoded. All multi-byte
 * fields are big-endian. Observations carry only a time of week, so the
 * decoder keeps a GPS week from the "-WEEK=" option, the stream itself or,
 * failing those, the computer clock.
 */
#include "vazovo/rcv_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define PT_GENOUT     0x40
#define PT_RETSVDATA  0x55
#define PT_RAWDATA    0x57

// Page header of a RAWDATA packet, four bytes after the 4-byte packet header. compact_message
// strips it from every page.
#define RAWDATA_HEAD  4 /* record type, page byte, reply number, interpretation flags */
#define GENOUT_HEAD   3 /* transmission number, page index, last page index */

#define RT17_PI       3.1415926535898 /* semicircles to radians, as IS-GPS-200 */

// The last field read from the reply is the 4-byte flags word at byte 176, which ends at byte 180,
// inside this minimum.
#define EPH_MINLEN    182 /* RETSVDATA GPS ephemeris packet */
// The highest field read, the leap second double at byte 94, ends at byte 102, inside this
// minimum.
#define IONUTC_MINLEN 129 /* RETSVDATA ionosphere/UTC packet */

// The time of week is the 8-byte value at byte 0 (milliseconds) and the block count is byte 16.
#define OBS_HEAD      17 /* receive time, clock offset, block count */
// Equals MAXOBSRAW, so the record index in rt17_decode_obs stays inside raw->obs.records.
#define OBS_MAXSAT    64
#define RIF_SHORT     0x01 /* Record Interpretation Flags: short (concise) blocks */
#define RIF_EXTENDS   0x02 /* each block carries an extension */

static rt17state_t *state_of(rawdecoder_t *raw)
{
    // Private data is cast to RT17 state only when the channel's format is RT17.
    if (!raw || raw->format != RAWFMT_RT17) return NULL;
    return (rt17state_t *)raw->private_data;
}

/* ---- set-up ------------------------------------------------------------- */

int alloc_rt17(rawdecoder_t *raw)
{
    if (!raw || raw->format != RAWFMT_RT17) return 0;
    rt17state_t *st = (rt17state_t *)calloc(1, sizeof(rt17state_t));
    if (!st) {
        dbgprintt(0, "RT17: unable to allocate RT17 dependent private data structure.");
        return 0;
    }
    // Attached before the buffers are allocated, so release_rt17 can find and free the partial
    // state on either failure below.
    raw->private_data = st;
    st->msgbuf = (uint8 *)calloc(RT17_MSGBUF, 1);
    if (!st->msgbuf) {
        dbgprintt(0, "RT17: unable to allocate RT17 message buffer.");
        release_rt17(raw);
        return 0;
    }
    st->pktbuf = (uint8 *)calloc(RT17_PKTBUF, 1);
    if (!st->pktbuf) {
        dbgprintt(0, "RT17: unable to allocate RT17 packet buffer.");
        release_rt17(raw);
        return 0;
    }
    return 1;
}

void release_rt17(rawdecoder_t *raw)
{
    rt17state_t *st = state_of(raw);
    if (!st) return;
    // The buffers are cleared before they are freed. A null buffer from a failed allocation is
    // skipped here, and free ignores it.
    if (st->msgbuf) memset(st->msgbuf, 0, RT17_MSGBUF);
    if (st->pktbuf) memset(st->pktbuf, 0, RT17_PKTBUF);
    free(st->msgbuf);
    free(st->pktbuf);
    memset(st, 0, sizeof(*st));
    free(st);
    raw->private_data = NULL;
}

/* ---- GPS week ----------------------------------------------------------- */

/* The week of an observation time of week (0: no time of week): the user
 * week (advanced when the time of week runs backwards), the week taken from
 * the stream, or a week assumed from the computer clock. */
static int rt17_week_for_tow(rawdecoder_t *raw, rt17state_t *st, double tow)
{
    /* The option is looked for before the roll-over test, so that the first
     * time of week under a user week is remembered too. */
    if (!(st->week_flags & (RT17_WEEK_USER | RT17_WEEK_LOOKED))) {
        // The LOOKED flag limits the option search to the first call, whether or not the option
        // was found.
        st->week_flags |= RT17_WEEK_LOOKED;
        const char *p = strstr(raw->options, "-WEEK=");
        if (p) {
            int week = 0;
            // A value that is not a positive number is only logged. The week then comes from an
            // ephemeris, a GSOF record or the clock.
            if (sscanf(p + 6, "%d", &week) == 1 && week > 0) {
                st->week = week;
                st->week_flags |= RT17_WEEK_USER;
                dbgprintt(2, "RT17: Initial GPS WEEK explicitly set to %d by user.", week);
            } else {
                dbgprintt(0, "RT17: Invalid -WEEK=n receiver option value.");
            }
        }
    }
    if (st->week_flags & RT17_WEEK_USER) {
        // Under a user week, a time of week that falls advances the week by one. For example,
        // 604799.0 followed by 0.5 moves week 2000 to 2001. A zero time of week never counts.
        if (tow != 0.0 && st->last_tow != 0.0 && tow < st->last_tow) {
            dbgprintt(2, "RT17: GPS WEEK rolled over from %d to %d.", st->week, st->week + 1);
            st->week++;
        }
        if (tow != 0.0) st->last_tow = tow;
    }
    // Once any week is known, or was set by the user or an ephemeris, it is returned as it stands.
    // Only a channel with no week at all falls back to the clock.
    if (st->week || (st->week_flags & (RT17_WEEK_USER | RT17_WEEK_EPH))) return st->week;

    // A channel that has not decoded any time yet takes the computer clock.
    if (!raw->time.time) raw->time = etimenow();
    int week = 0;
    etimetogpsweek(raw->time, &week);
    // The clock supplies only the week; the stream's time of week replaces the clock's time within
    // it.
    if (tow != 0.0) raw->time = gpsweektoetime(week, tow);
    st->week = week;
    // ASSUMED lets the first GPS ephemeris replace this week, even with a smaller week number.
    st->week_flags |= RT17_WEEK_ASSUMED;
    dbgprintt(2, "RT17: Initial GPS WEEK number unknown; WEEK number %d assumed for now.", week);
    return week;
}

/* A week and time of week carried by the stream (GSOF time records,
 * enhanced position records). */
static void rt17_set_week_time(rawdecoder_t *raw, rt17state_t *st, int week, double tow)
{
    // A user week is never overwritten by the stream. Any other difference is adopted, with the
    // log naming a start, a roll-over by one, or a jump.
    if (!(st->week_flags & RT17_WEEK_USER) && week != st->week) {
        if (st->week == 0)
            dbgprintt(2, "RT17: GPS WEEK initially set to %d.", week);
        else if (week == st->week + 1)
            dbgprintt(2, "RT17: GPS WEEK rolled over from %d to %d.", st->week, week);
        else
            dbgprintt(2, "RT17: GPS WEEK changed from %d to %d.", st->week, week);
        st->week = week;
    }
    // raw->time follows the stream only when both week and time of week are non-zero.
    if (week && tow != 0.0) raw->time = gpsweektoetime(week, tow);
}

/* ---- framing ------------------------------------------------------------ */

static const uint8 kPacketTypes[] = { PT_GENOUT, PT_RETSVDATA, PT_RAWDATA };

static void rt17_reset_packet(rt17state_t *st)
{
    // The first four bytes are the sync window. Clearing them with pkt_bytes set to 0 makes
    // inbyte_rt17 hunt for a fresh packet start.
    memset(st->pktbuf, 0, 4);
    st->pkt_bytes = st->pkt_len = 0;
}

static void rt17_reset_message(rt17state_t *st)
{
    // A reply of 0 and an empty buffer make the next page the first page of a new message.
    memset(st->msgbuf, 0, 4);
    st->msg_bytes = st->msg_len = st->reply = 0;
}

/* Joins the data of the gathered packets (their page headers of head bytes
 * dropped) at the start of the message buffer; returns the first packet's
 * byte 7 (the RAWDATA Record Interpretation Flags). */
static uint8 compact_message(rt17state_t *st, int head)
{
    uint8 *buf = st->msgbuf;
    // Byte 7 is byte 3 of the first page header, the interpretation flags, read before the
    // compaction overwrites it.
    uint8 flags = buf[7];
    uint32 in = 0, out = 0;
    // Walks packets by their length byte. For example, RAWDATA packets with length bytes 20 and 10
    // occupy 26 and 16 bytes and leave 16 + 6 = 22 data bytes at the start of the buffer.
    while (in + 4 <= st->msg_bytes) {
        uint32 len = buf[in + 3];
        uint32 plen = len + 6;
        // A truncated final packet, or one too short for its page header, ends the walk; the data
        // joined so far is kept.
        if (in + plen > st->msg_bytes || len < (uint32)head) break;
        if (head == RAWDATA_HEAD && buf[in + 7] != flags)
            dbgprintt(2, "RT17: Inconsistent Record Interpretation Flags within a single "
                         "RAWDATA message.");
        uint32 n = len - (uint32)head;
        // memmove, because the destination can overlap the source: out never passes in + 4 + head.
        memmove(buf + out, buf + in + 4 + head, n);
        out += n;
        in += plen;
    }
    // From here on, msg_len counts only the joined data bytes, not whole packets.
    st->msg_bytes = st->msg_len = out;
    return flags;
}

/* The data of a gathered RAWDATA message; returns its Record
 * Interpretation Flags. */
static uint8 rt17_compact_rawdata(rt17state_t *st)
{
    return compact_message(st, RAWDATA_HEAD);
}

static void rt17_compact_genout(rt17state_t *st)
{
    compact_message(st, GENOUT_HEAD);
}

/* ---- RAWDATA ------------------------------------------------------------ */

static const char *rawdata_name(int type)
{
    switch (type) {
    case 0: return "Real-time GPS Survey Data, type 17";
    case 1: return "Position Record, type 11";
    case 2: return "Event Mark";
    case 6: return "Real-time GNSS Survey Data, type 27";
    case 7: return "Enhanced Position Record, type 29";
    default: return "Unknown";
    }
}

/* C/N0 (dB-Hz) in 0.25 dB-Hz, truncated and clamped to the byte. */
static uint8 snr_trunc(double cn0)
{
    double v = cn0 * 4.0;
    // Example: 45.3 dB-Hz gives 181.2 and is stored as 181. A negative value or NaN fails the test
    // and gives 0.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return (uint8)v;
}

/* Observations (record type 0): 1 with records, 0 none or a long-form
 * block without its data flag, -1 a block count that runs past the data. */
static int rt17_decode_obs(rawdecoder_t *raw, rt17state_t *st, uint8 rif)
{
    const uint8 *p = st->msgbuf;
    uint32 len = st->msg_len;
    if (len < OBS_HEAD) {
        dbgprintt(2, "RT17: RAWDATA observation record length %u < %d bytes. Record discarded.",
                  len, OBS_HEAD);
        return -1;
    }
    // The time of week is read in milliseconds and scaled to seconds.
    double tow = rcv_r8b(p) * 0.001;
    int nsat = p[16];
    int week = rt17_week_for_tow(raw, st, tow);
    epochtime_t epoch = gpsweektoetime(week, tow);
    int shortform = rif & RIF_SHORT;
    uint32 pos = OBS_HEAD;
    int n = 0;

    // Blocks beyond 64 are ignored. n never passes i, so at most 64 records are written.
    for (int i = 0; i < nsat && i < OBS_MAXSAT; i++) {
        uint32 headlen = shortform ? 6 : 8;
        if (pos + headlen > len) goto overrun;
        int prn = p[pos];
        uint8 f1 = p[pos + 1], f2 = p[pos + 2];
        // A long-form block without this bit ends decoding with 0, leaving raw->obs.count and
        // raw->time as they were.
        if (!shortform && !(p[pos + 3] & 0x01)) return 0;
        // The block length is its header plus the optional L1, L2 and extension parts. For
        // example, a long form with both frequencies and an extension needs 8 + 40 + 24 + 12 = 84
        // bytes.
        uint32 need = headlen + ((f1 & 0x40) ? (shortform ? 21 : 40) : 0) +
                      ((f1 & 0x01) ? (shortform ? 13 : 24) : 0) +
                      ((rif & RIF_EXTENDS) ? (shortform ? 3 : 12) : 0);
        if (pos + need > len) goto overrun;

        satobs_t *rec = raw->obs.records + n;
        rcv_clear_record(rec, epoch, 0);
        const uint8 *q = p + pos + headlen;
        if (f1 & 0x40) {
            if (shortform) {
                rec->snr[0] = q[0];
                rec->range[0] = rcv_r8b(q + 1);
                // Carrier phase is stored with its sign reversed, and only when flag bit 0x10
                // marks it present.
                if (f1 & 0x10) rec->phase[0] = -rcv_r8b(q + 9);
                rec->doppler[0] = rcv_r4b(q + 17);
                q += 21;
            } else {
                rec->snr[0] = snr_trunc(rcv_r8b(q));
                rec->range[0] = rcv_r8b(q + 8);
                if (f1 & 0x10) rec->phase[0] = -rcv_r8b(q + 16);
                rec->doppler[0] = (float)rcv_r8b(q + 24);
                q += 40;
            }
        }
        if (f1 & 0x01) {
            if (shortform) {
                rec->snr[1] = q[0];
                if (f1 & 0x20) {
                    rec->phase[1] = -rcv_r8b(q + 1);
                    // The L2 range is carried as an offset from L1. With no L1 part, range[0]
                    // stays as rcv_clear_record left it.
                    rec->range[1] = rec->range[0] + rcv_r4b(q + 9);
                }
                q += 13;
            } else {
                rec->snr[1] = snr_trunc(rcv_r8b(q));
                if (f1 & 0x20) {
                    rec->phase[1] = -rcv_r8b(q + 8);
                    rec->range[1] = rec->range[0] + rcv_r8b(q + 16);
                }
                q += 24;
            }
        }
        // The extension follows the L1 and L2 parts. Its bytes 4..11 hold the L2 Doppler, which is
        // read for the long form only.
        if ((rif & RIF_EXTENDS) && !shortform) rec->doppler[1] = (float)rcv_r8b(q + 4);
        // pos moves past the whole block even when the satellite is rejected below, so the next
        // block stays aligned.
        pos += need;

        // A zero range gives no code. Otherwise flag byte 2 picks the tracking code: bit 0x01 for
        // L1, then bit 0x04 before bit 0x02 for L2.
        rec->code[0] = rec->range[0] == 0.0 ? 0 : (f2 & 0x01) ? CODE_L1P : CODE_L1C;
        rec->code[1] = rec->range[1] == 0.0 ? 0
                       : (f2 & 0x04)        ? CODE_L2W
                       : (f2 & 0x02)        ? CODE_L2P
                                            : CODE_L2C;
        if (f1 & 0x02) rec->lli[0] |= 1;
        if (f1 & 0x04) rec->lli[1] |= 1;
        if ((f2 & 0x04) && rec->range[1] != 0.0) rec->lli[1] |= 4;

        // A PRN that satindex rejects leaves n unchanged, so the next block overwrites this
        // record.
        int sat = satindex(SYS_GPS, prn);
        if (!sat) {
            dbgprintt(2, "RT17: Satellite number error, PRN=%d.", prn);
            continue;
        }
        rec->sat = (uint8)sat;
        n++;
    }
    // The epoch time is taken even when no record survived.
    raw->time = epoch;
    raw->obs.count = n;
    if (n > 0) dbgobs(4, raw->obs.records, n);
    return n > 0 ? 1 : 0;

overrun:
    dbgprintt(2,
              "RT17: RAWDATA observation record holds %d satellites but only %u bytes. "
              "Record discarded.",
              nsat, len);
    return -1;
}

/* Enhanced position record (type 7): its week and time. */
static int rt17_enhanced_position(rawdecoder_t *raw, rt17state_t *st)
{
    const uint8 *p = st->msgbuf;
    // p[0] is the length of block #1. A block of at most 6 bytes cannot hold the week (bytes 1..2)
    // and the millisecond time (bytes 3..6).
    if (st->msg_len < 7 || p[0] <= 6) {
        dbgprintt(2,
                  "RT17: Enhanced Position record block #1 length %d < 7 bytes. "
                  "Record discarded.",
                  st->msg_len ? p[0] : 0);
        return 0;
    }
    rt17_set_week_time(raw, st, rcv_i2b(p + 1), rcv_i4b(p + 3) * 0.001);
    return 0;
}

static int rt17_decode_rawdata(rawdecoder_t *raw, rt17state_t *st)
{
    // Read before compaction: byte 4 is the record type, the first byte of the first page header.
    int type = st->msgbuf[4];
    dbgprintt(3, "RT17: Trimble packet type=0x57 (RAWDATA), Recordtype=%d (%s), Length=%u.", type,
              rawdata_name(type), st->msg_len);
    uint8 rif = rt17_compact_rawdata(st);
    switch (type) {
    case 0: return rt17_decode_obs(raw, st, rif);
    case 7: return rt17_enhanced_position(raw, st);
    default: dbgprintt(3, "RT17: Packet not processed."); return 0;
    }
}

/* ---- RETSVDATA ---------------------------------------------------------- */

static const char *retsv_name(int subtype)
{
    switch (subtype) {
    case 0: return "SV Flags";
    case 1: return "GPS Ephemeris";
    case 2: return "GPS Almanac";
    case 3: return "ION / UTC Data";
    case 4: return "Disable Satellite, depreciated";
    case 5: return "Enable Satellite, depreciated";
    case 7: return "Extended GPS Almanac";
    case 8: return "GLONASS Almanac";
    case 9: return "GLONASS Ephemeris";
    case 11: return "Galileo Ephemeris";
    case 12: return "Galileo Almanac";
    case 14: return "QZSS Ephemeris";
    case 16: return "QZSS Almanac";
    case 20: return "SV Flags";
    case 21: return "BeiDou Ephemeris";
    case 22: return "BeiDou Almanac";
    default: return "Unknown";
    }
}

double rt17_fit_interval(int fitflag, int iodc)
{
    // Fit intervals in hours as IS-GPS-200 ties them to the IODC. Fit flag 0 gives 4; with the
    // flag set, IODC 250 gives 14 and any value outside the listed ranges, such as 300, gives 6.
    if (!fitflag) return 4.0;
    if (iodc >= 240 && iodc <= 247) return 8.0;
    if ((iodc >= 248 && iodc <= 255) || iodc == 496) return 14.0;
    if (iodc >= 497 && iodc <= 503) return 26.0;
    if (iodc >= 504 && iodc <= 510) return 50.0;
    if (iodc == 511 || (iodc >= 752 && iodc <= 756)) return 74.0;
    if (iodc >= 757 && iodc <= 763) return 98.0;
    if ((iodc >= 764 && iodc <= 767) || (iodc >= 1008 && iodc <= 1010)) return 122.0;
    if (iodc >= 1011 && iodc <= 1020) return 146.0;
    return 6.0;
}

static int DecodeGPSEphemeris(rawdecoder_t *raw, rt17state_t *st, const uint8 *p, int plen)
{
    if (plen < EPH_MINLEN) {
        dbgprintt(2,
                  "RT17: RETSVDATA packet length %d < %d bytes. GPS ephemeris packet "
                  "discarded.",
                  plen, EPH_MINLEN);
        return -1;
    }
    // The PRN is at byte 5 and the week at byte 6, right after the 4-byte header and subtype.
    int prn = p[5];
    int sat = satindex(SYS_GPS, prn);
    if (!sat) {
        dbgprintt(2, "RT17: GPS ephemeris satellite number error, PRN=%d.", prn);
        return -1;
    }
    keplereph_t eph;
    memset(&eph, 0, sizeof(eph));
    int week = rcv_u2b(p + 6);
    eph.sat = (int16)sat;
    eph.week = week;
    eph.iodc = rcv_u2b(p + 8);
    eph.iode = p[11];
    // Times of transmission and of the clock are read as signed seconds of the ephemeris week.
    eph.ttr = gpsweektoetime(week, rcv_i4b(p + 12));
    eph.toc = gpsweektoetime(week, rcv_i4b(p + 16));
    uint32 toe = rcv_u4b(p + 20);
    eph.toe = gpsweektoetime(week, toe);
    eph.toes = toe;
    eph.tgd[0] = rcv_r8b(p + 24);
    eph.f2 = rcv_r8b(p + 32);
    eph.f1 = rcv_r8b(p + 40);
    eph.f0 = rcv_r8b(p + 48);
    eph.crs = rcv_r8b(p + 56);
    // Angular terms arrive in semicircles and are scaled to radians.
    eph.deln = rcv_r8b(p + 64) * RT17_PI;
    eph.M0 = rcv_r8b(p + 72) * RT17_PI;
    eph.cuc = rcv_r8b(p + 80) * RT17_PI;
    eph.e = rcv_r8b(p + 88);
    eph.cus = rcv_r8b(p + 96) * RT17_PI;
    double sqrta = rcv_r8b(p + 104);
    // The reply carries the square root of the semi-major axis.
    eph.A = sqrta * sqrta;
    eph.cic = rcv_r8b(p + 112) * RT17_PI;
    eph.OMG0 = rcv_r8b(p + 120) * RT17_PI;
    eph.cis = rcv_r8b(p + 128) * RT17_PI;
    eph.i0 = rcv_r8b(p + 136) * RT17_PI;
    eph.crc = rcv_r8b(p + 144);
    eph.omg = rcv_r8b(p + 152) * RT17_PI;
    eph.OMGd = rcv_r8b(p + 160) * RT17_PI;
    eph.idot = rcv_r8b(p + 168) * RT17_PI;
    // Bit 0 gives the flag, bits 1-2 the code and bits 11-14 the accuracy. Bit 10, together with
    // the IODC, selects the fit interval.
    uint32 flags = rcv_u4b(p + 176);
    eph.flag = (int32)(flags & 0x01);
    eph.code = (int32)((flags >> 1) & 0x03);
    eph.svh = (int16)((flags >> 4) & 0x7F);
    eph.sva = (int32)((flags >> 11) & 0x0F);
    eph.fit = rt17_fit_interval((int)((flags >> 10) & 1), eph.iodc);

    // A mismatch is only logged here; the rule below decides whether the week changes.
    if (st->week && st->week != week) {
        dbgprintt(2, "RT17: Currently set or assumed GPS week does not match received "
                     "ephemeris week.");
        dbgprintt(2, "RT17: Set or assumed GPS week: %d  Received ephemeris week: %d", st->week,
                  week);
    }
    if (!(st->week_flags & RT17_WEEK_USER)) {
        // An ephemeris week replaces an unset, clock-assumed or smaller week, never a user week.
        // The EPH flag then makes rt17_week_for_tow return it without consulting the clock.
        if (st->week == 0 || (st->week_flags & RT17_WEEK_ASSUMED) || st->week < week) {
            if (st->week)
                dbgprintt(2, "RT17: Changing assumed week number from %d to %d.", st->week, week);
            else
                dbgprintt(2,
                          "RT17: Initial GPS WEEK number unknown; WEEK number %d assumed for "
                          "now.",
                          week);
            st->week = week;
            st->week_flags &= ~(uint32)RT17_WEEK_ASSUMED;
            st->week_flags |= RT17_WEEK_EPH;
        }
    }
    // The packet's result is whatever rcv_store_eph reports for the satellite.
    return rcv_store_eph(raw, sat, &eph, 0);
}

static int DecodeIONAndUTCData(rawdecoder_t *raw, rt17state_t *st, const uint8 *p, int plen)
{
    if (plen < IONUTC_MINLEN) {
        dbgprintt(2,
                  "RT17: RETSVDATA packet length %d < %d bytes. GPS ION / UTC data packet "
                  "discarded.",
                  plen, IONUTC_MINLEN);
        return -1;
    }
    navdata_t *nav = &raw->nav;
    // A zero time of week takes the current week without a roll-over test and without changing
    // raw->time.
    nav->utcgps[3] = rt17_week_for_tow(raw, st, 0.0);
    // Eight ionosphere doubles from byte 6, then three UTC doubles from byte 70.
    for (int i = 0; i < 8; i++) nav->iongps[i] = rcv_r8b(p + 6 + 8 * i);
    for (int i = 0; i < 3; i++) nav->utcgps[i] = rcv_r8b(p + 70 + 8 * i);
    /* a leap second count beyond any int (a damaged reply) leaves the known one */
    const double leaps = rcv_r8b(p + 94);
    if (fabs(leaps) < 1e9) nav->leaps = (int32)leaps;
    // 9 reports ionosphere and UTC data to the caller.
    return 9;
}

/* Replies of the other systems' ephemerides are recognised but not decoded. */
static int DecodeGLONASSEphemeris(void)
{
    dbgprintt(3, "DecodeGLONASSEphemeris(); not yet implemented.");
    return 0;
}

static int DecodeGalileoEphemeris(void)
{
    dbgprintt(3, "DecodeGalileoEphemeris(); not yet implemented.");
    return 0;
}

static int DecodeQZSSEphemeris(void)
{
    dbgprintt(3, "DecodeQZSSEphemeris(); not yet implemented.");
    return 0;
}

static int DecodeBeidouEphemeris(void)
{
    dbgprintt(3, "DecodeBeidouEphemeris(); not yet implemented.");
    return 0;
}

static int rt17_decode_retsvdata(rawdecoder_t *raw, rt17state_t *st)
{
    // A RETSVDATA reply is a single packet, decoded straight from the packet buffer. The subtype
    // is the first data byte.
    const uint8 *p = st->pktbuf;
    int plen = (int)st->pkt_len;
    int subtype = p[4];
    dbgprintt(3, "RT17: Trimble packet type=0x55 (RETSVDATA), Subtype=%d (%s), Length=%d.", subtype,
              retsv_name(subtype), plen);
    switch (subtype) {
    case 1: return DecodeGPSEphemeris(raw, st, p, plen);
    case 3: return DecodeIONAndUTCData(raw, st, p, plen);
    case 9: return DecodeGLONASSEphemeris();
    case 11: return DecodeGalileoEphemeris();
    case 14: return DecodeQZSSEphemeris();
    case 21: return DecodeBeidouEphemeris();
    default: dbgprintt(3, "RT17: Packet not processed."); return 0;
    }
}

/* ---- GENOUT (GSOF records) ---------------------------------------------- */

static const char *gsof_name(int type)
{
    switch (type) {
    case 1: return "Position Time";
    case 2: return "Latitude Longitude Height";
    case 3: return "ECEF Position";
    case 4: return "Local Datum LLH Position";
    case 5: return "Local Zone ENU Position";
    case 6: return "ECEF Delta";
    case 7: return "Tangent Plane Delta";
    case 8: return "Velocity Data";
    case 9: return "DOP Information";
    case 10: return "Clock Information";
    case 11: return "Position VCV Information";
    case 12: return "Position Sigma Information";
    case 13: return "SV Brief Information";
    case 14: return "SV Detailed Information";
    case 15: return "Receiver Serial Number";
    case 16: return "Current Time UTC";
    case 26: return "Position Time UTC";
    case 27: return "Attitude Information";
    case 33: return "All SV Brief Information";
    case 34: return "All SV Detailed Information";
    case 35: return "Received Base Information";
    case 37: return "Battery and Memory Information";
    case 40: return "L-Band Status Information";
    case 41: return "Base Position and Quality Indicator";
    default: return "Unknown";
    }
}

/* GSOF records carrying a GPS week and time of week (types 1, 26 and 41,
 * the same layout): the week and time, 0. */
static int gsof_week_time(rawdecoder_t *raw, rt17state_t *st, const uint8 *r, const char *name)
{
    // r[1] is the body length. Six bytes cover the millisecond time at bytes 2..5 and the week at
    // bytes 6..7.
    int len = r[1];
    if (len < 6) {
        dbgprintt(2, "RT17: GSOF %s message record length %d < 6 bytes. Record discarded.", name,
                  len);
        return 0;
    }
    rt17_set_week_time(raw, st, rcv_i2b(r + 6), rcv_i4b(r + 2) * 0.001);
    return 0;
}

static int rt17_gsof_position_time(rawdecoder_t *raw, rt17state_t *st, const uint8 *r)
{
    return gsof_week_time(raw, st, r, "Position Time");
}

static int rt17_gsof_position_time_utc(rawdecoder_t *raw, rt17state_t *st, const uint8 *r)
{
    return gsof_week_time(raw, st, r, "Position Time UTC");
}

static int rt17_gsof_base_position(rawdecoder_t *raw, rt17state_t *st, const uint8 *r)
{
    return gsof_week_time(raw, st, r, "Base Position and Quality Indicator");
}

/* ECEF position: the station position; 5, also for a short record. */
static int rt17_gsof_ecef(rawdecoder_t *raw, const uint8 *r)
{
    int len = r[1];
    // Three doubles at bytes 2, 10 and 18 need 24 body bytes. The record still returns 5 when
    // short.
    if (len < 24) {
        dbgprintt(2, "RT17: GSOF ECEF Position record length %d < 24 bytes. Record discarded.",
                  len);
        return 5;
    }
    for (int i = 0; i < 3; i++) {
        raw->station.pos[i] = rcv_r8b(r + 2 + 8 * i);
        raw->station.del[i] = 0.0;
    }
    raw->station.hgt = 0.0;
    raw->station.deltype = 0;
    return 5;
}

static int rt17_gsof_serial(rawdecoder_t *raw, const uint8 *r)
{
    int len = r[1];
    // Only the 4-byte value at byte 2 is used, written as a decimal string that snprintf truncates
    // to recsno.
    if (len < 15) {
        dbgprintt(2,
                  "RT17: GSOF Receiver Serial Number record length %d < 15 bytes. Record "
                  "discarded.",
                  len);
        return 0;
    }
    snprintf(raw->station.recsno, sizeof(raw->station.recsno), "%u", rcv_u4b(r + 2));
    return 0;
}

/* Current time: the week and time only when the receiver marks them valid. */
static int rt17_gsof_current_time(rawdecoder_t *raw, rt17state_t *st, const uint8 *r)
{
    int len = r[1];
    if (len < 9) {
        dbgprintt(2,
                  "RT17: GSOF Current Time message record length %d < 9 bytes. Record "
                  "discarded.",
                  len);
        return 0;
    }
    // Bit 0 of byte 10, the last of the nine body bytes checked, marks the time as valid.
    if (r[10] & 0x01) rt17_set_week_time(raw, st, rcv_i2b(r + 6), rcv_i4b(r + 2) * 0.001);
    return 0;
}

/* One GSOF record (type byte, length byte, body): 5 for an ECEF position
 * record (also a short one), else 0. */
static int gsof_record(rawdecoder_t *raw, rt17state_t *st, const uint8 *r)
{
    switch (r[0]) {
    case 1: return rt17_gsof_position_time(raw, st, r);
    case 3: return rt17_gsof_ecef(raw, r);
    case 15: return rt17_gsof_serial(raw, r);
    case 16: return rt17_gsof_current_time(raw, st, r);
    case 26: return rt17_gsof_position_time_utc(raw, st, r);
    case 41: return rt17_gsof_base_position(raw, st, r);
    default: dbgprintt(3, "RT17: GSOF message not processed."); return 0;
    }
}

/* The GSOF records of a gathered message: the last record's result, -1
 * when a record runs past the message. */
static int rt17_decode_genout(rawdecoder_t *raw, rt17state_t *st)
{
    rt17_compact_genout(st);
    const uint8 *p = st->msgbuf;
    uint32 len = st->msg_len, pos = 0;
    int ret = 0;
    // Records are a type byte, a length byte and that many body bytes. For example, a type-1
    // record of length 10 puts the next record at pos + 12.
    while (pos < len) {
        // The first test comes first, so the length byte is read only when it lies inside the
        // message.
        if (pos + 2 > len || pos + 2 + p[pos + 1] > len) {
            dbgprintt(2,
                      "RT17: GSOF record at byte %u runs past the %u-byte message. Message "
                      "discarded.",
                      pos, len);
            return -1;
        }
        dbgprintt(3,
                  "RT17: Trimble packet type=0x40 (GENOUT), GSOF record type=%d (%s), "
                  "Length=%d.",
                  p[pos], gsof_name(p[pos]), p[pos + 1]);
        // Each record overwrites ret, so an ECEF record's 5 reaches the caller only when it is the
        // last record.
        ret = gsof_record(raw, st, p + pos);
        pos += 2u + p[pos + 1];
    }
    return ret;
}

/* ---- paging ------------------------------------------------------------- */

/* Adds a RAWDATA or GENOUT page to the message; the message's result when
 * it was the last page, else 0. */
static int gather_page(rawdecoder_t *raw, rt17state_t *st)
{
    const uint8 *pkt = st->pktbuf;
    // RAWDATA packs page and last page into the nibbles of byte 5. GENOUT uses bytes 5 and 6, and
    // its number is byte 4 where RAWDATA uses byte 6.
    int rawdata = pkt[2] == PT_RAWDATA;
    const char *name = rawdata ? "RAWDATA" : "GENOUT";
    uint32 page, last;
    if (rawdata) {
        page = pkt[5] >> 4;
        last = pkt[5] & 0x0F;
    } else {
        page = pkt[5];
        last = pkt[6];
    }
    uint32 first = rawdata ? 1 : 0;
    uint32 reply = pkt[4 + (rawdata ? 2 : 0)];

    // A message must start at its first page: 1 for RAWDATA, 0 for GENOUT. Any other page is
    // dropped on its own.
    if (st->msg_bytes == 0) {
        if (page != first) {
            if (rawdata)
                dbgprintt(2, "RT17: First RAWDATA packet is not page #1. Packet discarded.");
            else
                dbgprintt(3, "RT17: First GENOUT packet is not page #0. Packet discarded.");
            rt17_reset_packet(st);
            return 0;
        }
        st->reply = reply;
    } else if (reply != st->reply || page != st->page + 1) {
        dbgprintt(2,
                  "RT17: %s packet sequence number mismatch or page out of order. %u %s "
                  "packets discarded.",
                  name, page, name);
        rt17_reset_message(st);
        rt17_reset_packet(st);
        return 0;
    }
    // Whole packets, headers and trailers included, are stored, so the test counts them in full.
    if (st->msg_bytes + st->pkt_bytes > RT17_MSGBUF) {
        dbgprintt(2, "RT17: Buffer would overflow. %u %s packets discarded.", page, name);
        rt17_reset_message(st);
        rt17_reset_packet(st);
        return 0;
    }
    // The page is copied as received. compact_message strips the packet and page headers once the
    // last page is in.
    memcpy(st->msgbuf + st->msg_bytes, pkt, st->pkt_bytes);
    st->msg_bytes += st->pkt_bytes;
    st->msg_len += st->pkt_len;
    rt17_reset_packet(st);
    // An unfinished message keeps its page number and waits for the next packet.
    if (page != last) {
        st->page = page;
        return 0;
    }
    // The message buffer is cleared after decoding, whatever the result.
    int ret = rawdata ? rt17_decode_rawdata(raw, st) : rt17_decode_genout(raw, st);
    rt17_reset_message(st);
    return ret;
}

/* Slides the sync window at the start of the packet buffer by one byte: 1
 * when it then holds the start of a packet. */
static int rt17_sync(rt17state_t *st, uint8 data)
{
    return rcv_trimble_sync(st->pktbuf, data, kPacketTypes, 3);
}

static int rt17_checksum_ok(const uint8 *pkt)
{
    return rcv_trimble_sumok(pkt);
}

int inbyte_rt17(rawdecoder_t *raw, uint8 data)
{
    rt17state_t *st = state_of(raw);
    if (!st) return 0;

    // With no packet under way, each byte only slides the sync window. The packet length is fixed
    // once a start is seen.
    if (st->pkt_bytes == 0) {
        if (rt17_sync(st, data)) {
            // The full length is the data length plus 6 (STX, status, type, length, checksum,
            // ETX); a length byte of 20 means 26 bytes. Four of them are already in the buffer.
            st->pkt_len = st->pktbuf[3] + 6u;
            st->pkt_bytes = 4;
        }
        return 0;
    }
    st->pktbuf[st->pkt_bytes++] = data;
    if (st->pkt_bytes < st->pkt_len) return 0;

    uint8 *pkt = st->pktbuf;
    int len = pkt[3];
    // ETX is the last byte, at data length + 5.
    if (pkt[len + 5] != 0x03) {
        dbgprintt(2, "RT17: Prospective packet did not end with an ETX character. Some data lost.");
        rt17_reset_packet(st);
        return 0;
    }
    if (!rt17_checksum_ok(pkt)) {
        dbgprintt(2, "RT17: Packet checksum failure. Packet discarded.");
        rt17_reset_packet(st);
        return 0;
    }
    rcv_msgtext(raw, "RT17 0x%02X (%4d)", pkt[2], (int)st->pkt_len);

    int ret;
    switch (pkt[2]) {
    case PT_RETSVDATA:
        // Single-packet replies are decoded, then the packet is cleared for the next sync.
        ret = rt17_decode_retsvdata(raw, st);
        rt17_reset_packet(st);
        return ret;
    case PT_RAWDATA:
    case PT_GENOUT:
        /* A page without room for its page header cannot be placed. */
        if (len < (pkt[2] == PT_RAWDATA ? RAWDATA_HEAD : GENOUT_HEAD)) {
            dbgprintt(2,
                      "RT17: Packet type 0x%02X length %d too short for its page header. "
                      "Packet discarded.",
                      pkt[2], len);
            rt17_reset_packet(st);
            return -1;
        }
        // gather_page clears the packet buffer itself on every path.
        return gather_page(raw, st);
    default: rt17_reset_packet(st); return 0;
    }
}

int infile_rt17(rawdecoder_t *raw, FILE *fp)
{
    // rcv_feed_file drives inbyte_rt17 with the file's bytes.
    return rcv_feed_file(raw, fp, inbyte_rt17);
}
