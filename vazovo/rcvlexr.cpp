/*
 * QZSS LEX (L6) receiver log: framing (sync AA 55, big-endian type and
 * length, receiver status and GPS time, CRC-32 of IEEE 802.3), the decoded
 * 2000-bit LEX message of IS-QZSS (type 21), the tracking status (type 2)
 * and the receiver's commands.
 */
#include "vazovo/rcv_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define LEXR_SYNC1   0xAA
#define LEXR_SYNC2   0x55
#define LEXR_HEAD    16 /* sync, type, length, status, time of week, week */
#define LEXR_CRCLEN  4
#define LEXR_MINLEN  (LEXR_HEAD + LEXR_CRCLEN)
#define LEXR_MAXLEN  32768
#define LEXR_MSGLEN  276 /* type 21: header, 6 bytes and the 250-byte message */
#define LEX_PREAMBLE 0x1ACFFC1Du
#define LEXR_TRKREC  38 /* type-2 record */
#define LEXR_TRKMAX  17 /* type-2 records read at most */

// A two-byte window slides one byte per call; it gives true once AA 55 has just been seen.
static int lexrsynctest(uint8 *frame, uint8 data)
{
    frame[0] = frame[1];
    frame[1] = data;
    return frame[0] == LEXR_SYNC1 && frame[1] == LEXR_SYNC2;
}

/* The table of the byte-wise CRC, computed at compile time (no shared
 * state to fill on first use). */
struct LexrCrcTable {
    uint32 t[256];
    // Each entry runs eight shift-and-XOR steps with the reflected polynomial 0xEDB88320.
    constexpr LexrCrcTable() : t()
    {
        for (uint32 i = 0; i < 256; i++) {
            uint32 c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
    }
};
static constexpr LexrCrcTable kCrcTable;

uint32 lexrcrc32(const uint8 *data, int len)
{
    // Starts from all ones, does one table lookup per byte, and inverts the result at the end.
    uint32 c = 0xFFFFFFFFu;
    for (int i = 0; i < len; i++) c = (c >> 8) ^ kCrcTable.t[(c ^ data[i]) & 0xFF];
    return c ^ 0xFFFFFFFFu;
}

static int decode_lexmsg(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    // 276 = 16 header bytes + 6 bytes + the 250-byte message + 4 CRC bytes.
    if (raw->frame_len < LEXR_MSGLEN) {
        dbgprint(2, "lexr lexmsg length error: len=%d", raw->frame_len);
        return -1;
    }
    // Bit 0 of the status word at byte 20 marks a failed decode in the receiver; bytes 16, 17 and
    // 19 are logged as satellite, channel and PRN.
    if (rcv_u2b(f + 20) & 1) {
        dbgprint(2, "lex message decode error: sat=%d ch=%d prn=%d err=%02X", f[16], f[17], f[19],
                 rcv_u2b(f + 20));
        return -1;
    }
    const uint8 *m = f + 22;
    uint32 preamble = rdbitsu(m, 0, 32);
    int prn = (int)rdbitsu(m, 32, 8);
    // The message starts at byte 22: a 32-bit preamble, then an 8-bit PRN that must match byte 19.
    if (preamble != LEX_PREAMBLE) {
        dbgprint(2, "lex message preamble error: preamb=%08X", preamble);
        return -1;
    }
    if (prn != f[19]) {
        dbgprint(2, "lex message prn inconsistent: prn=%d %d", f[19], prn);
        return -1;
    }
    lexmsg_t *lex = &raw->lex_msg;
    lex->prn = prn;
    lex->type = (int)rdbitsu(m, 40, 8);
    lex->alert = (int)rdbitsu(m, 48, 1);
    // The 212 bytes start at bit 49, so they are not byte-aligned. The last byte keeps 7 bits:
    // 211*8+7 = 1695 bits. The result is 31.
    for (int i = 0; i < 212; i++) lex->msg[i] = (uint8)rdbitsu(m, 49 + 8 * i, 8);
    lex->msg[211] &= 0xFE;
    return 31;
}

static int decode_lexraw(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    lexmsg_t *lex = &raw->lex_msg;
    // 38-byte records start at byte 26, at most 17 of them, and only while a record ends before
    // the CRC. Example: frame_len 110 allows 2 records, since 64 and 102 are at most 106 but 140
    // is not.
    int off = 26;
    for (int i = 0; i < LEXR_TRKMAX && off + LEXR_TRKREC <= raw->frame_len - LEXR_CRCLEN;
         i++, off += LEXR_TRKREC) {
        const uint8 *q = f + off;
        int stat = q[5];
        // Only status 2-5 counts. A match with the PRN of the last LEX message sets its status,
        // its SNR from hundredths and the word at record byte 34.
        if (stat < 2 || stat > 5) continue;
        int prn = q[4];
        if (prn == lex->prn) {
            lex->aux[0] = (uint8)stat;
            lex->aux[1] = rcv_snr(rcv_u2b(q + 6) * 0.01);
            lex->auxword = rcv_u4b(q + 34);
        }
        if (!satindex(SYS_QZS, prn)) {
            dbgprint(2, "lexraw sat number error: prn=%d", prn);
            continue;
        }
    }
    // No observations are produced: result 1 comes with an empty obs.
    raw->obs.count = 0;
    return 1;
}

int decode_lexr(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    int type = rcv_u2b(f + 2);
    uint32 stat = rcv_u4b(f + 6);
    double tow = rcv_u4b(f + 10) / 1000.0;
    int week = rcv_u2b(f + 14);
    // Every frame sets the decoder time from its header before the type dispatch, including
    // unknown types, which give 0.
    raw->time = gpsweektoetime(week, tow);
    rcv_msgtext(raw, "LEXR 0x%04X (%4d): stat=%08X week=%d tow=%10.3f", type, raw->frame_len, stat,
                week, tow);
    switch (type) {
    case 2: return decode_lexraw(raw);
    case 21: return decode_lexmsg(raw);
    default: return 0;
    }
}

int input_lexr(rawdecoder_t *raw, uint8 data)
{
    if (raw->byte_count == 0) {
        // byte_count 0 means hunting for sync; after a match frame[0..1] hold AA 55, so counting
        // resumes at 2.
        if (lexrsynctest(raw->frame, data)) raw->byte_count = 2;
        return 0;
    }
    raw->frame[raw->byte_count++] = data;
    if (raw->byte_count == 6) {
        // The big-endian length in bytes 4-5 covers the whole frame, including the CRC.
        raw->frame_len = rcv_u2b(raw->frame + 4);
        /* a frame must hold its header and CRC */
        if (raw->frame_len > LEXR_MAXLEN || raw->frame_len < LEXR_MINLEN) {
            dbgprint(2, "rcvlex message length error: len=%d", raw->frame_len);
            raw->byte_count = 0;
            return -1;
        }
    }
    if (raw->byte_count < 6 || raw->byte_count < raw->frame_len) return 0;
    raw->byte_count = 0;
    int len = raw->frame_len;
    // The CRC covers every byte except the last four and is compared with the big-endian trailer.
    // byte_count is already reset, so the next byte hunts sync whatever the outcome.
    if (lexrcrc32(raw->frame, len - LEXR_CRCLEN) != rcv_u4b(raw->frame + len - LEXR_CRCLEN)) {
        dbgprint(2, "rcvlex message crc error: len=%d", len);
        return -1;
    }
    return decode_lexr(raw);
}

int input_lexrf(rawdecoder_t *raw, FILE *fp)
{
    return rcv_feed_file(raw, fp, input_lexr);
}

/* One command frame with an n-byte payload: its length n + 20. */
static int lexrframe(uint8 *buff, uint16 type, const uint8 *payload, uint16 n)
{
    // The frame length is n + 20. Status, time of week and week are left zero by the memset; for
    // example "CMD-RST" gives 21 bytes.
    int len = n + LEXR_MINLEN;
    memset(buff, 0, LEXR_HEAD);
    buff[0] = LEXR_SYNC1;
    buff[1] = LEXR_SYNC2;
    rcv_setu2b(buff + 2, type);
    rcv_setu2b(buff + 4, (uint16)len);
    if (n) memcpy(buff + LEXR_HEAD, payload, n);
    rcv_setu4b(buff + LEXR_HEAD + n, lexrcrc32(buff, LEXR_HEAD + n));
    return len;
}

int gen_lexr(const char *text, uint8 *out)
{
    char work[1024];
    char *w[32];
    int nw = rcv_split_words(text, work, sizeof(work), w, 32);
    if (nw < 1) return 0;
    uint8 pl[32];
    memset(pl, 0, sizeof(pl));
    if (!strcmp(w[0], "CMD-RST")) {
        // The word "clear" gives 3; anything else, or no word, gives 0.
        pl[0] = (nw > 1 && !strcmp(w[1], "clear")) ? 3 : 0;
        return lexrframe(out, 0x8000, pl, 1);
    }
    if (!strcmp(w[0], "CMD-REQ")) {
        if (nw < 2) return 0;
        // Example: "CMD-REQ 2" gives type 0xC002; a word that is not a number gives 0xC000.
        return lexrframe(out, (uint16)(0xC000 + atoi(w[1])), pl, 0);
    }
    if (!strcmp(w[0], "CMD-REQC")) return lexrframe(out, 0xC00F, pl, 0);
    if (!strcmp(w[0], "CMD-CH")) {
        for (int i = 1; i <= 3 && i < nw; i++) pl[i - 1] = (uint8)atoi(w[i]);
        // Up to three values go into the payload; the payload is always 16 bytes, and the rest
        // stays 0.
        return lexrframe(out, 0x8020, pl, 16);
    }
    if (!strcmp(w[0], "CMD-TIME")) {
        double ep[6] = { 0, 0, 0, 0, 0, 0 };
        if (nw < 2) {
            // With no arguments the current time is used, converted from GPS time to UTC.
            etimetocal(etimegps2utc(etimenow()), ep);
        } else {
            /* fields the text does not supply stay 0 */
            sscanf(w[1], "%lf/%lf/%lf", ep, ep + 1, ep + 2);
            if (nw > 2) sscanf(w[2], "%lf:%lf:%lf", ep + 3, ep + 4, ep + 5);
        }
        // The year goes big-endian into pl[0..1] and month to second into pl[2..6]; fractional
        // parts are truncated.
        rcv_setu2b(pl, (uint16)(int)ep[0]);
        for (int i = 1; i < 6; i++) pl[1 + i] = (uint8)(int)ep[i];
        return lexrframe(out, 0x8030, pl, 7);
    }
    if (!strcmp(w[0], "CMD-POS")) {
        double v[3] = { 0, 0, 0 };
        for (int i = 0; i < 3 && i + 1 < nw; i++) v[i] = atof(w[i + 1]);
        // Latitude and longitude go from degrees to radians and height is kept as given; the three
        // are stored as big-endian doubles at 1, 9 and 17, with pl[0] left 0.
        rcv_setr8b(pl + 1, v[0] * VZ_D2R);
        rcv_setr8b(pl + 9, v[1] * VZ_D2R);
        rcv_setr8b(pl + 17, v[2]);
        return lexrframe(out, 0x8032, pl, 25);
    }
    if (!strcmp(w[0], "CMD-BITS")) {
        pl[0] = (nw > 1 && !strcmp(w[1], "on")) ? 1 : 0;
        return lexrframe(out, 0x8052, pl, 1);
    }
    dbgprint(2, "unknown lexr command: msg=%s", text);
    // An unknown command builds no frame; 0 tells the caller there are no bytes to send.
    return 0;
}
