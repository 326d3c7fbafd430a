/*
 * QZSS LEX messages (IS-QZSS, LEX signal): frame logs, message types 10
 * and 11 (ephemerides with health, ionosphere coefficients) and 12 (SSR
 * corrections carried as RTCM 10403.3 messages, joined orbit to clock
 * through a process-wide store), the satellite position from a LEX
 * ephemeris and the ionospheric delay from the LEX coefficients.
 */
#include "vazovo/lex.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{

// lexconvbin keeps a frame only when the 32 bits at its start equal this word; any other frame is
// skipped.
const uint32 kPreamble = 0x1ACFFC1D;
const int kFrameBytes = 250;
const int kHeaderBytes = 24;
const int kDataBytes = 212;
// The 212 data bytes hold 212 * 8 = 1696 bits. ssrlength and the type 12 loop use this as the end
// of readable data.
const int kDataBits = 1696;     /* 212 bytes; the last bit is not part of the data */
// The type 12 loop stops scanning for another embedded message once its bit position reaches this
// value.
const int kEmbedLastPos = 1683; /* no embedded message starts here or later */
// The first capacity of a frame list, which lexreadmsg then doubles as needed.
const int kFirstList = 1024;
// An ephemeris block is 8 + 4 + 3*33 + 3*28 + 3*24 + 3*20 + 26 + 20 + 13 + 7*13 = 477 bits. A
// block that is skipped still advances by this much, so the blocks after it stay aligned.
const int kEphBits = 477;
// lexsatpos rejects an ephemeris more than 360 s before or after the requested time.
const double kMaxAge = 360.0;
// joinssr merges an orbit half and a clock half only when one reference time is less than 60 s
// after the other.
const double kJoinAge = 60.0;
const double kIonRe = 6378.137; /* km */
const double kIonHgt = 350.0;   /* km */

// Indexed by the 4-bit URA field; lexsatpos clamps the index to 15 before the lookup.
const double kUra[16] = { 0.08, 0.11, 0.15, 0.21, 0.3,  0.43, 0.6,  0.85,
                          1.2,  1.7,  2.4,  3.4,  4.85, 6.85, 9.65, 9.65 };

/* Orbit, clock and URA halves of the LEX SSR corrections between messages. */
ssrcorr_t g_lexssr[MAXSAT];
// Guards g_lexssr. decode_lextype12 holds it for its whole embedded-message loop, and lexssrreset
// holds it while clearing.
std::mutex g_lexssr_lock;

// Zero in both fields means "not set". joinssr uses this to tell which halves a correction record
// carries.
int timeset(epochtime_t t)
{
    return t.time != 0 || t.sec != 0.0;
}

// An exact power-of-two scale; for example, p2(-6) is 1/64.
double p2(int e)
{
    return ldexp(1.0, e);
}

/* 33-bit signed field: a signed 32-bit part times 2 plus one more bit. */
double getbits33(const uint8 *b, int pos)
{
    // Doubling the signed upper 32 bits and adding the last bit rebuilds a 33-bit two's complement
    // value. For example, 33 one-bits give -1 * 2 + 1 = -1.
    return (double)rdbitss(b, pos, 32) * 2.0 + rdbitsu(b, pos + 32, 1);
}

/* Frame time block: frame time and toe (moved to within half a week of the
 * frame time). */
int decode_lextof(const uint8 *b, int i, epochtime_t *tof, epochtime_t *toe)
{
    dbgprint(3, "decode_lextof:");
    // The block is a 20-bit TOW, a 13-bit week and a 16-bit toe in units of 15 s, so 49 bits in
    // all.
    int tow = (int)rdbitsu(b, i, 20);
    int week = (int)rdbitsu(b, i + 20, 13);
    int toes = (int)rdbitsu(b, i + 33, 16) * 15;
    dbgprint(4, "decode_lextof: tow=%d week=%d toe=%d", tow, week, toes);
    *tof = gpsweektoetime(week, tow);
    *toe = gpsweektoetime(week, toes);
    // For example, if tof is at TOW 604000 and the toe field gives 100 s, tt is -603900. The toe
    // then moves a week forward and lands 900 s after tof.
    double tt = etimediff(*toe, *tof);
    if (tt < -302400.0) {
        *toe = etimeadd(*toe, 604800.0);
    } else if (tt > 302400.0) {
        *toe = etimeadd(*toe, -604800.0);
    }
    return i + 49;
}

/* Health of 35 satellites: QZSS 193..195, then GPS 1..32. */
int decode_lexhealth(const uint8 *b, int i, epochtime_t tof, navdata_t *nav)
{
    dbgprint(3, "decode_lexhealth: tof=%s", etimetext(tof, 0));
    // The block is 35 fields of 5 bits, or 175 bits. i advances even for skipped entries, so the
    // following blocks stay aligned.
    for (int j = 0; j < 35; j++, i += 5) {
        int health = (int)rdbitsu(b, i, 5);
        // j 0..2 maps to QZSS 193..195, and j 3..34 maps to GPS PRN 1..32.
        int sat = j < 3 ? satindex(SYS_QZS, 193 + j) : satindex(SYS_GPS, j - 2);
        if (!sat) continue;
        // Frame time and health are set even for satellites that have no ephemeris block in this
        // message.
        nav->lexeph[sat - 1].tof = tof;
        nav->lexeph[sat - 1].health = (uint8)health;
        dbgprint(4, "sat=%2d health=%d", sat, health);
    }
    return i;
}

/* One ephemeris block; its frame time and health stay as the health block
 * left them. */
int decode_lexeph(const uint8 *b, int i, epochtime_t toe, navdata_t *nav)
{
    dbgprint(3, "decode_lexeph: toe=%s", etimetext(toe, 0));
    int prn = (int)rdbitsu(b, i, 8);
    // A PRN field of 255 marks an empty block.
    if (prn == 255) return i + kEphBits; /* no ephemeris in this block */
    int sat = 0;
    if (prn >= 1 && prn <= 32) {
        sat = satindex(SYS_GPS, prn);
    } else if (prn >= 193 && prn <= 195) {
        sat = satindex(SYS_QZS, prn);
    }
    if (!sat) {
        dbgprint(2, "lex ephemeris prn error prn=%d", prn);
        return i + kEphBits;
    }
    // The existing record is copied so the frame time and health set by decode_lexhealth survive.
    // The copy is written back whole only after every field is read.
    qzslexeph_t e = nav->lexeph[sat - 1];
    int k = i + 8;
    e.sat = sat;
    e.toe = toe;
    e.ura = (uint8)rdbitsu(b, k, 4);
    k += 4;
    // Each field is a signed integer scaled by a power of two. The position fields are 33 bits
    // wide and are read through getbits33.
    for (int j = 0; j < 3; j++, k += 33) e.pos[j] = getbits33(b, k) * p2(-6);
    for (int j = 0; j < 3; j++, k += 28) e.vel[j] = rdbitss(b, k, 28) * p2(-15);
    for (int j = 0; j < 3; j++, k += 24) e.acc[j] = rdbitss(b, k, 24) * p2(-24);
    for (int j = 0; j < 3; j++, k += 20) e.jerk[j] = rdbitss(b, k, 20) * p2(-32);
    e.af0 = rdbitss(b, k, 26) * p2(-35);
    k += 26;
    e.af1 = rdbitss(b, k, 20) * p2(-48);
    k += 20;
    e.tgd = rdbitss(b, k, 13) * p2(-35);
    k += 13;
    for (int j = 0; j < 7; j++, k += 13) e.isc[j] = rdbitss(b, k, 13) * p2(-35);
    nav->lexeph[sat - 1] = e;
    dbgprint(4, "sat=%2d toe=%s pos=%.3f %.3f %.3f vel=%.5f %.5f %.5f", sat, etimetext(toe, 0),
             e.pos[0], e.pos[1], e.pos[2], e.vel[0], e.vel[1], e.vel[2]);
    dbgprint(4, "clk=%11.3f %8.5f tgd=%7.3f", e.af0 * 1e9, e.af1 * 1e9, e.tgd * 1e9);
    dbgprint(4, "isc=%6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f", e.isc[0] * 1e9, e.isc[1] * 1e9,
             e.isc[2] * 1e9, e.isc[3] * 1e9, e.isc[4] * 1e9, e.isc[5] * 1e9, e.isc[6] * 1e9);
    return i + kEphBits;
}

/* Ionosphere coefficients block (212 bits). */
int decode_lexion(const uint8 *b, int i, epochtime_t tof, navdata_t *nav)
{
    dbgprint(3, "decode_lexion: tof=%s", etimetext(tof, 0));
    int tow = (int)rdbitsu(b, i, 20);
    // A TOW of all ones marks an unused block, which still consumes 212 bits.
    if (tow == 0xFFFFF) return i + 212; /* block not used */
    int week = (int)rdbitsu(b, i + 20, 13);
    qzslexion_t *ion = &nav->lexion;
    ion->t0 = gpsweektoetime(week, tow);
    // The span is in units of 60 s. For example, a raw value of 10 gives 600 s, and lexioncorr
    // then accepts |tt| <= 600.
    ion->tspan = rdbitsu(b, i + 33, 8) * 60.0;
    ion->pos0[0] = rdbitss(b, i + 41, 19) * 1e-5;
    ion->pos0[1] = rdbitss(b, i + 60, 20) * 1e-5;
    int k = i + 80;
    // coef[n][m] multiplies dlat^n * dlon^m in lexioncorr. Each 22-bit field has its own decimal
    // scale.
    ion->coef[0][0] = rdbitss(b, k, 22) * 1e-3;
    ion->coef[1][0] = rdbitss(b, k + 22, 22) * 1e-2;
    ion->coef[2][0] = rdbitss(b, k + 44, 22) * 1e-2;
    ion->coef[0][1] = rdbitss(b, k + 66, 22) * 1e-2;
    ion->coef[1][1] = rdbitss(b, k + 88, 22) * 1e-2;
    ion->coef[2][1] = rdbitss(b, k + 110, 22) * 1e-1;
    dbgprint(4, "t0=%s tspan=%.0f pos0=%.1f %.1f coef=%.3f %.3f %.3f %.3f %.3f %.3f",
             etimetext(ion->t0, 0), ion->tspan, ion->pos0[0] * VZ_R2D, ion->pos0[1] * VZ_R2D,
             ion->coef[0][0], ion->coef[1][0], ion->coef[2][0], ion->coef[0][1], ion->coef[1][1],
             ion->coef[2][1]);
    return i + 212;
}

/* Bits of an embedded SSR message by its number and satellite counts
 * (RTCM 10403.3 layouts); 0 for a number not carried. b: the LEX data, i:
 * the message's first bit. */
int ssrlength(const uint8 *b, int i, int type)
{
    // head is the number of bits before the satellite data. countpos and countbits locate the
    // satellite count, measured from the message's first bit.
    struct row {
        int type, head, per, countpos, countbits, biasoff;
    };
    /* per: bits per satellite; per 0 marks a code-bias message whose
     * satellites carry biasoff bits before their 5-bit bias count */
    static const row rows[] = {
        { 1057, 68, 135, 62, 6, 0 },
        { 1058, 67, 76, 61, 6, 0 },
        { 1059, 67, 0, 61, 6, 6 },
        { 1060, 68, 205, 62, 6, 0 },
        { 1061, 67, 12, 61, 6, 0 },
        { 1062, 67, 28, 61, 6, 0 },
        { 1063, 65, 134, 59, 6, 0 },
        { 1064, 64, 75, 58, 6, 0 },
        { 1065, 64, 0, 58, 6, 5 },
        { 1066, 65, 204, 59, 6, 0 },
        { 1067, 64, 11, 58, 6, 0 },
        { 1068, 64, 27, 58, 6, 0 },
        /* Galileo: the GPS layouts with a 10-bit IODnav in the orbit */
        { 1240, 68, 137, 62, 6, 0 },
        { 1241, 67, 76, 61, 6, 0 },
        { 1242, 67, 0, 61, 6, 6 },
        { 1243, 68, 207, 62, 6, 0 },
        { 1244, 67, 12, 61, 6, 0 },
        { 1245, 67, 28, 61, 6, 0 },
        { 1246, 66, 133, 62, 4, 0 },
        { 1247, 65, 74, 61, 4, 0 },
        { 1248, 65, 0, 61, 4, 4 },
        { 1249, 66, 203, 62, 4, 0 },
        { 1250, 65, 10, 61, 4, 0 },
        { 1251, 65, 26, 61, 4, 0 },
    };
    for (const row &r : rows) {
        if (r.type != type) continue;
        int n = (int)rdbitsu(b, i + r.countpos, r.countbits);
        // Fixed-size satellites: for example, type 1057 with a count of 10 is 68 + 135*10 = 1418
        // bits.
        if (r.per) return r.head + r.per * n;
        int len = r.head;
        // Code-bias messages: each satellite skips biasoff bits, reads a 5-bit bias count nb and
        // adds 19 bits per bias. For example, type 1059 with one satellite carrying 2 biases is 67
        // + 6 + 5 + 38 = 116 bits.
        for (int k = 0; k < n; k++) {
            // A count field that would lie past the data is not read; the length so far plus 5 is
            // returned instead.
            if (i + len + r.biasoff + 5 > kDataBits) return len + 5; /* beyond the data */
            int nb = (int)rdbitsu(b, i + len + r.biasoff, 5);
            len += r.biasoff + 5 + 19 * nb;
        }
        return len;
    }
    return 0;
}

/* Joins the halves of the marked satellites' corrections through the
 * store and copies the joined records to nav. */
void joinssr(rtcmdecoder_t *local, navdata_t *nav)
{
    // Only records the decoder marked as updated are handled. The mark is cleared so each change
    // is joined once.
    for (int i = 0; i < MAXSAT; i++) {
        ssrcorr_t *c = local->ssr + i;
        if (!c->updated) continue;
        c->updated = 0;
        ssrcorr_t *s = g_lexssr + i;
        // The URA half is stored in the shared store and does not block the copy to nav below.
        if (timeset(c->reftime[3])) {
            s->reftime[3] = c->reftime[3];
            s->udi[3] = c->udi[3];
            s->iod[3] = c->iod[3];
            s->uraindex = c->uraindex;
        }
        if (timeset(c->reftime[2])) {
            /* a high-rate clock is LEX's clock correction */
            s->reftime[1] = c->reftime[2];
            s->udi[1] = c->udi[2];
            s->iod[1] = c->iod[2];
            s->clockcorr[0] = c->hrclock;
            s->clockcorr[1] = s->clockcorr[2] = 0.0;
            // The joined record is held back when the IODs differ or the orbit reference is 60 s
            // or more after the clock reference. The stored clock half then waits for a matching
            // orbit.
            if (s->iod[0] != s->iod[1] || etimediff(s->reftime[0], s->reftime[1]) >= kJoinAge) {
                continue;
            }
            *c = *s;
        } else if (timeset(c->reftime[0])) {
            s->reftime[0] = c->reftime[0];
            s->udi[0] = c->udi[0];
            s->iod[0] = c->iod[0];
            s->iode = c->iode;
            s->datum = c->datum;
            for (int k = 0; k < 3; k++) {
                s->orbitcorr[k] = c->orbitcorr[k];
                s->orbitrate[k] = c->orbitrate[k];
            }
            // This mirrors the clock branch: the join is held back when the clock reference is 60
            // s or more after the orbit reference, or the IODs differ.
            if (s->iod[1] != s->iod[0] || etimediff(s->reftime[1], s->reftime[0]) >= kJoinAge) {
                continue;
            }
            *c = *s;
        }
        // This is reached after a join, or for a record that carried neither a clock nor an orbit
        // half.
        nav->ssr[i] = *c;
    }
}

/* Type 12: SSR corrections as embedded RTCM 3 messages. */
int decode_lextype12(const lexframe_t *msg, navdata_t *nav, epochtime_t *tof)
{
    dbgprint(3, "decode_lextype12:");
    const uint8 *b = msg->msg;
    // Bits 0..32 are the frame time; embedded messages start at bit 33.
    int tow = (int)rdbitsu(b, 0, 20);
    int week = (int)rdbitsu(b, 20, 13);
    *tof = gpsweektoetime(week, tow);

    // A fresh decoder is made for each message. It is seeded with nav's current corrections, so
    // partial messages update existing records. The updated flags are cleared so joinssr acts only
    // on what this message changes.
    rtcmdecoder_t *local = (rtcmdecoder_t *)malloc(sizeof(rtcmdecoder_t));
    if (!local) return 0;
    if (!init_rtcm(local)) {
        free(local);
        return 0;
    }
    local->time = *tof;
    for (int i = 0; i < MAXSAT; i++) {
        local->ssr[i] = nav->ssr[i];
        local->ssr[i].updated = 0;
    }
    // The lock is held from here until the function returns.
    std::lock_guard<std::mutex> guard(g_lexssr_lock);
    // The buffer holds a 3-byte header, at most 1024 payload bytes and a 3-byte CRC.
    uint8 frame[3 + 1024 + 3];
    for (int i = 33; i < kEmbedLastPos;) {
        int type = (int)rdbitsu(b, i, 12);
        // A message number of 0 ends the embedded messages.
        if (type == 0) break;
        int len = ssrlength(b, i, type);
        if (len <= 0) {
            dbgprint(2, "lex 12: unsupported type=%4d", type);
            break;
        }
        // The length is rounded up to whole bytes: 1418 bits gives 178 bytes. i then advances 1424
        // bits, so the padding bits are skipped.
        int n = (len + 7) / 8;
        if (i + n * 8 > kDataBits) {
            dbgprint(2, "lex 12: invalid ssr size: len=%4d", len);
            break;
        }
        /* an RTCM 3 frame around the message's bytes, taken from an
         * unaligned bit position */
        frame[0] = 0xD3;
        // The 10-bit RTCM length is split between the low 2 bits of frame[1] and all of frame[2].
        frame[1] = (uint8)((n >> 8) & 0x03);
        frame[2] = (uint8)(n & 0xFF);
        for (int k = 0; k < n; k++) frame[3 + k] = (uint8)rdbitsu(b, i + 8 * k, 8);
        // CRC-24Q over the header and payload, appended most significant byte first, completes a
        // frame that input_rtcm3 can check.
        uint32 crc = rtk_crc24q(frame, n + 3);
        frame[n + 3] = (uint8)(crc >> 16);
        frame[n + 4] = (uint8)(crc >> 8);
        frame[n + 5] = (uint8)crc;
        for (int k = 0; k < n + 6; k++) {
            // joinssr runs after any byte the decoder does not answer with -1. It only touches
            // records marked as updated, so extra calls change nothing.
            if (input_rtcm3(local, frame[k]) != -1) joinssr(local, nav);
        }
        i += n * 8;
    }
    free_rtcm(local);
    free(local);
    // The function returns 1 even when the loop stopped early on an unknown or oversized message.
    return 1;
}

} /* namespace */

void lexssrreset(void)
{
    std::lock_guard<std::mutex> guard(g_lexssr_lock);
    // Zeroed reference times make timeset false, so every half must arrive again before any join.
    memset(g_lexssr, 0, sizeof(g_lexssr));
}

void lexoutmsg(FILE *fp, const lexframe_t *msg)
{
    dbgprint(4, "lexoutmsg:");
    // This is the layout that lexreadmsg parses back: three integers, ": ", then hex bytes.
    fprintf(fp, "%3d %2d %1d : ", msg->prn, msg->type, msg->alert);
    for (int i = 0; i < kDataBytes; i++) fprintf(fp, "%02X", msg->msg[i]);
    fprintf(fp, "\n");
}

int lexconvbin(int sel, int header, const char *infile, const char *outfile)
{
    dbgprint(3, "lexconvbin:type=%d infile=%s outfile=%s", sel, infile, outfile);
    FILE *in = fopen(infile, "rb");
    if (!in) {
        dbgprint(1, "lexconvbin infile open error: %s", infile);
        return 0;
    }
    FILE *out = fopen(outfile, "w");
    if (!out) {
        dbgprint(1, "lexconvbin outfile open error: %s", outfile);
        fclose(in);
        return 0;
    }
    // With a header, the frame starts 24 bytes (192 bits) into each record.
    int size = kFrameBytes + (header ? kHeaderBytes : 0);
    int start = header ? kHeaderBytes * 8 : 0;
    uint8 buf[kFrameBytes + kHeaderBytes];
    // Only whole records are read; a trailing partial record ends the loop.
    for (int n = 0; fread(buf, (size_t)size, 1, in) == 1; n++) {
        uint32 preamb = rdbitsu(buf, start, 32);
        if (preamb != kPreamble) {
            dbgprint(1, "lex frame preamble error: preamb=%08X", preamb);
            continue;
        }
        lexframe_t msg;
        memset(&msg, 0, sizeof(msg));
        // After the 32-bit preamble come an 8-bit PRN, an 8-bit type and a 1-bit alert. The data
        // starts at bit 49, which is not byte-aligned, so each byte is read through rdbitsu.
        msg.prn = (int)rdbitsu(buf, start + 32, 8);
        msg.type = (int)rdbitsu(buf, start + 40, 8);
        msg.alert = (int)rdbitsu(buf, start + 48, 1);
        for (int k = 0; k < kDataBytes; k++)
            msg.msg[k] = (uint8)rdbitsu(buf, start + 49 + 8 * k, 8);
        // The last copied bit lies outside the data field and is cleared.
        msg.msg[kDataBytes - 1] &= 0xFE;
        fprintf(stderr, "frame=%5d prn=%d type=%d alert=%d\r", n, msg.prn, msg.type, msg.alert);
        // Here sel filters by message type, whereas lexreadmsg filters by PRN.
        if (sel == 0 || sel == msg.type) lexoutmsg(out, &msg);
    }
    fprintf(stderr, "\n");
    fclose(in);
    fclose(out);
    return 1;
}

int lexreadmsg(const char *file, int sel, lexframelist_t *list)
{
    dbgprint(3, "readmsgs: file=%s sel=%d", file, sel);
    const char *ext = strrchr(file, '.');
    if (!ext || (strcmp(ext, ".lex") && strcmp(ext, ".LEX"))) return 0;
    FILE *fp = fopen(file, "r");
    if (!fp) {
        dbgprint(2, "lex message log open error: %s", file);
        return 0;
    }
    char line[1024];
    while (fgets(line, sizeof(line), fp)) {
        int prn, type, alert;
        const char *p = strstr(line, ": ");
        // A line needs three integers and the ": " separator; any other line is reported and
        // skipped.
        if (sscanf(line, "%d %d %d", &prn, &type, &alert) < 3 || !p) {
            dbgprint(2, "invalid lex log: %s", line);
            continue;
        }
        if (sel != 0 && sel != prn) continue;
        if (list->n >= list->nmax) {
            // Capacity grows 1024, 2048, 4096 and so on.
            int cap = list->nmax <= 0 ? kFirstList : list->nmax * 2;
            lexframe_t *f = (lexframe_t *)realloc(list->frames, sizeof(lexframe_t) * (size_t)cap);
            if (!f) {
                dbgprint(1, "lexreadmsg malloc error: nmax=%d", cap);
                // When growth fails, the whole list is freed and emptied, not just left short.
                free(list->frames);
                list->frames = NULL;
                list->n = list->nmax = 0;
                fclose(fp);
                return 0;
            }
            list->frames = f;
            list->nmax = cap;
        }
        lexframe_t *m = list->frames + list->n++;
        // Zeroing first means a line with fewer hex pairs leaves the remaining bytes at 0.
        memset(m, 0, sizeof(*m));
        m->prn = prn;
        m->type = type;
        m->alert = alert;
        p += 2;
        for (int i = 0; i < kDataBytes; i++) {
            unsigned v;
            if (sscanf(p, "%2X", &v) < 1) break;
            m->msg[i] = (uint8)v;
            p += 2;
        }
    }
    fclose(fp);
    return 1;
}

int lexupdatecorr(const lexframe_t *msg, navdata_t *nav, epochtime_t *tof)
{
    dbgprint(3, "lexupdatecorr: type=%d", msg->type);
    const uint8 *b = msg->msg;
    epochtime_t toe;
    int i;
    switch (msg->type) {
    case 10:
        dbgprint(3, "decode_lextype10:");
        // Type 10 is 49 + 175 + 3*477 = 1655 bits, within the 1696 data bits.
        i = decode_lextof(b, 0, tof, &toe);
        i = decode_lexhealth(b, i, *tof, nav);
        for (int k = 0; k < 3; k++) i = decode_lexeph(b, i, toe, nav);
        return 1;
    case 11:
        dbgprint(3, "decode_lextype11:");
        // Type 11 uses two ephemeris blocks (49 + 175 + 954 = 1178 bits) and then the 212-bit
        // ionosphere block, ending at bit 1390.
        i = decode_lextof(b, 0, tof, &toe);
        i = decode_lexhealth(b, i, *tof, nav);
        for (int k = 0; k < 2; k++) i = decode_lexeph(b, i, toe, nav);
        decode_lexion(b, i, *tof, nav);
        return 1;
    case 12: return decode_lextype12(msg, nav, tof);
    case 20: dbgprint(3, "decode_lextype20:"); return 0;
    default: dbgprint(2, "unsupported lex message: type=%2d", msg->type); return 0;
    }
}

int lexsatpos(epochtime_t time, int sat, const navdata_t *nav, double *rs, double *dts, double *var)
{
    dbgprint(3, "lexsatpos: time=%s sat=%2d", etimetext(time, 3), sat);
    if (sat <= 0 || sat > MAXSAT) return 0;
    const qzslexeph_t *e = nav->lexeph + sat - 1;
    // A slot that only a health block has touched has no matching sat or toe, so it is rejected
    // here.
    if (e->sat != sat || !timeset(e->toe)) {
        dbgprint(2, "no lex ephemeris: time=%s sat=%2d", etimetext(time, 0), sat);
        return 0;
    }
    double t = etimediff(time, e->toe);
    if (fabs(t) > kMaxAge) {
        dbgprint(2, "lex ephemeris age error: time=%s sat=%2d t=%.3f", etimetext(time, 0), sat, t);
        return 0;
    }
    for (int i = 0; i < 3; i++) {
        // This is a cubic Taylor expansion about toe. rs gets the position in elements 0..2 and
        // its time derivative in elements 3..5.
        rs[i] = e->pos[i] + e->vel[i] * t + e->acc[i] * t * t / 2.0 + e->jerk[i] * t * t * t / 6.0;
        rs[i + 3] = e->vel[i] + e->acc[i] * t + e->jerk[i] * t * t / 2.0;
    }
    /* relativistic correction of the clock */
    dts[0] = e->af0 + e->af1 * t - 2.0 * vecdot(rs, rs + 3, 3) / VZ_CLIGHT / VZ_CLIGHT;
    dts[1] = e->af1;
    // var takes the table value for the clamped index.
    int ura = e->ura <= 15 ? e->ura : 15;
    *var = kUra[ura];
    return 1;
}

int lexioncorr(epochtime_t time, const navdata_t *nav, const double *pos, const double *azel,
               double *delay, double *var)
{
    dbgprint(4, "lexioncorr: time=%s pos=%.3f %.3f azel=%.3f %.3f", etimetext(time, 3),
             pos[0] * VZ_R2D, pos[1] * VZ_R2D, azel[0] * VZ_R2D, azel[1] * VZ_R2D);
    *delay = *var = 0.0;
    // For a receiver more than 100 m below the ellipsoid, or a satellite at or below the horizon,
    // the delay is zero and the call still succeeds.
    if (pos[2] < -100.0 || azel[1] <= 0.0) return 1;
    const qzslexion_t *ion = &nav->lexion;
    double tt = etimediff(time, ion->t0);
    // With a tspan of 0, any time other than t0 exactly is rejected.
    if (fabs(tt) > ion->tspan) {
        dbgprint(2, "lex iono age error: tt=%.0f tspan=%.0f", tt, ion->tspan);
        return 0;
    }
    /* pierce point of a thin shell 350 km above the earth */
    double rho = kIonRe / (kIonRe + kIonHgt);
    // psi is the earth-central angle between the receiver and the pierce point, from the elevation
    // and the ratio rho of earth radius to shell radius.
    double psi = VZ_PI / 2.0 - azel[1] - asin(rho * cos(azel[1]));
    double plat = asin(sin(pos[0]) * cos(psi) + cos(pos[0]) * sin(psi) * cos(azel[0]));
    double plon = pos[1] + atan(sin(psi) * sin(azel[0]) /
                                (cos(psi) * cos(pos[0]) - sin(psi) * cos(azel[0]) * sin(pos[0])));
    dbgprint(4, "lexioncorr: pppos=%.3f %.3f", plat * VZ_R2D, plon * VZ_R2D);
    // f is the slant factor: 1 over the cosine of the zenith angle at the pierce point. It grows
    // as elevation falls.
    double f = 1.0 / sqrt(1.0 - (rho * cos(azel[1])) * (rho * cos(azel[1])));
    double dlat = plat - ion->pos0[0], dlon = plon - ion->pos0[1];
    dbgprint(4, "lexioncorr: pos0=%.1f %.1f dlat=%.1f dlon=%.1f", ion->pos0[0] * VZ_R2D,
             ion->pos0[1] * VZ_R2D, dlat * VZ_R2D, dlon * VZ_R2D);
    // The delay is the sum of six terms, for n = 0..2 and m = 0..1, of f * coef[n][m] * dlat^n *
    // dlon^m.
    for (int n = 0; n <= 2; n++) {
        for (int m = 0; m <= 1; m++) {
            *delay += f * ion->coef[n][m] * pow(dlat, n) * pow(dlon, m);
            dbgprint(4, "lexioncorr: F=%8.3f Enm[%d][%d]=%8.3f delay=%8.3f", f, n, m,
                     ion->coef[n][m], f * ion->coef[n][m] * pow(dlat, n) * pow(dlon, m));
        }
    }
    dbgprint(4, "lexioncorr: time=%s delay=%.3f", etimetext(time, 0), *delay);
    return 1;
}
