/*
 * OEM-style binary logs: frame assembly, checks, dispatch and the helpers that
 * every log handler shares.
 *
 * Frames follow the receivers' OEM4-family binary framing: sync AA 44 12 with
 * a 28-byte header (or AA 44 13 with a 12-byte short header), a little-endian
 * body and a CRC-32 (reflected 0x04C11DB7, initial value 0, no final XOR)
 * over sync, header and body, stored little-endian after the body.
 *
 * Results of every function that takes a frame: -1 bad frame (length, CRC,
 * week 0 or a handler's own length or content error), 0 nothing to report,
 * a positive value the handler's result (as a rule the log id).
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

// The long header's own length is 28 bytes, so a long frame's total length is 28 plus the body
// length from bytes 8-9.
const int kLongHeader = 28;  /* bytes of the long header */
const int kShortHeader = 12; /* bytes of the short header */
const int kCrcBytes = 4;
// The largest frame length without the CRC, so that the frame and its 4 CRC bytes fit in the
// MAXRAWLEN frame buffer.
const int kFrameLenMax = MAXRAWLEN - kCrcBytes; /* 32,764 */
// Caps how far one call hunts, so a file with no sync returns 0 now and then instead of blocking
// until EOF.
const int kFileHunt = 4097;                     /* bytes read per input_oem4f call while hunting */

const uint8 kSync1 = 0xAA, kSync2 = 0x44;
const uint8 kSyncLong = 0x12, kSyncShort = 0x13, kSyncOem3 = 0x11;

/* Process-wide text of oem_id4: position logs print the station id with it. */
char g_id4[5];

int lowweek_adjust(int week)
{
    /* A 10-bit week from an old firmware is resolved against the clock; a
     * full 16-bit week is the receiver's own and is kept as sent. */
    return week < 1024 ? adjgpsweek(week) : week;
}

void frame_time(rawdecoder_t *raw, int week, uint32 ms)
{
    // Milliseconds of week become seconds, for example 345600000 ms gives 345600.0 s. This runs
    // before the handlers, so they read raw->time.
    raw->time = gpsweektoetime(lowweek_adjust(week), ms * 0.001);
}

} // namespace

/* ---- field readers and writers ------------------------------------------ */

uint16 oem_u2(const uint8 *p)
{
    // memcpy reads unaligned bytes without breaking aliasing rules. The value comes out
    // little-endian only on a little-endian host, as do its siblings.
    uint16 v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32 oem_u4(const uint8 *p)
{
    uint32 v;
    std::memcpy(&v, p, 4);
    return v;
}
int16 oem_i2(const uint8 *p)
{
    int16 v;
    std::memcpy(&v, p, 2);
    return v;
}
int32 oem_i4(const uint8 *p)
{
    int32 v;
    std::memcpy(&v, p, 4);
    return v;
}
float oem_r4(const uint8 *p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
double oem_r8(const uint8 *p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

const char *oem_id4(const uint8 *p)
{
    // Each call overwrites the same buffer, so a caller must copy the text before the next call.
    std::memcpy(g_id4, p, 4);
    g_id4[4] = '\0';
    return g_id4;
}

namespace
{
void set_bytes(uint8 *buf, int bitpos, int bits, const void *value, int size)
{
    // A bit count that is not a whole number of bytes drops its remainder, and bitpos is cut down
    // to a whole byte.
    int n = bits / 8;
    if (n <= 0 || bitpos < 0) return;
    // Never copies more bytes than the source value holds; for example, bits 64 with an int value
    // copies 4 bytes.
    if (n > size) n = size;
    std::memcpy(buf + bitpos / 8, value, (size_t)n);
}
} // namespace

void oem_set_u2(uint8 *buf, int bitpos, int bits, int value)
{
    // The int's first two bytes are written, which on a little-endian host are its low 16 bits.
    set_bytes(buf, bitpos, bits, &value, sizeof value);
}
void oem_set_i4(uint8 *buf, int bitpos, int bits, int value)
{
    set_bytes(buf, bitpos, bits, &value, sizeof value);
}
void oem_set_r4(uint8 *buf, int bitpos, int bits, float value)
{
    set_bytes(buf, bitpos, bits, &value, sizeof value);
}
void oem_set_r8(uint8 *buf, int bitpos, int bits, double value)
{
    set_bytes(buf, bitpos, bits, &value, sizeof value);
}

int sign_extend(int value, int bits)
{
    // Widths outside 1..31 return the value as it is.
    if (bits <= 0 || bits >= 32) return value;
    uint32 u = (uint32)value;
    // Example: value 0x3FF with bits 10 has bit 9 set, so every bit above bit 9 is set and the
    // result is -1.
    if (u & (1u << (bits - 1))) u |= ~((1u << bits) - 1u);
    int32 out;
    std::memcpy(&out, &u, 4);
    return out;
}

uint8 oem3_xor(const uint8 *p, int len)
{
    uint8 x = 0;
    // XOR of all len bytes; a len of 0 or less gives 0.
    for (int i = 0; i < len; i++) x ^= p[i];
    return x;
}

epochtime_t nearest_week_time(epochtime_t ref, double tow)
{
    int week = 0;
    // s is ref's seconds of week, and week is filled in beside it.
    double s = etimetogpsweek(ref, &week);
    // Moves tow by one week so that it lies within 302400 s (half a week) of s. For example, s 10
    // and tow 604790 give tow -10 in ref's week.
    if (tow < s - 302400.0)
        tow += 604800.0;
    else if (tow > s + 302400.0)
        tow -= 604800.0;
    return gpsweektoetime(week, tow);
}

int ura_index(double metres)
{
    static const double ura[] = { 2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                                  96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0 };
    // The bounds increase, so the first bound at or above metres is the index; 5.0 m gives 3
    // (6.85).
    for (int i = 0; i < (int)(sizeof ura / sizeof ura[0]); i++) {
        if (ura[i] >= metres) return i;
    }
    // Above 6144 m, or NaN, where every comparison is false.
    return 15;
}

/* ---- sync and frame assembly -------------------------------------------- */

int sync_oem4(uint8 *reg, uint8 byte)
{
    // The register is the first three bytes of the caller's buffer, so on a match the sync already
    // sits at the start of the frame.
    reg[0] = reg[1];
    reg[1] = reg[2];
    reg[2] = byte;
    if (reg[0] != kSync1 || reg[1] != kSync2) return 0;
    if (reg[2] == kSyncLong) return 1;
    if (reg[2] == kSyncShort) return 2;
    return 0;
}

int sync_oem3(uint8 *reg, uint8 byte)
{
    reg[0] = reg[1];
    reg[1] = reg[2];
    reg[2] = byte;
    return reg[0] == kSync1 && reg[1] == kSync2 && reg[2] == kSyncOem3;
}

int oem4_nonobsid(int id)
{
    // These ids get 1; any other id gets 0.
    switch (id) {
    case 7:
    case 42:
    case 265:
    case 325:
    case 507:
    case 508:
    case 616:
    case 723:
    case 971:
    case 1335:
    case 1429:
    case 1430:
    case 1462:
    case 1465:
    case 1696:
    case 2051: return 1;
    default: return 0;
    }
}

int input_oem4(rawdecoder_t *raw, uint8 byte)
{
    // byte_count 0 means hunting for sync. A count at or past MAXRAWLEN also drops the bytes and
    // hunts again.
    int n = raw->byte_count;
    if (n <= 0 || n >= MAXRAWLEN) {
        raw->byte_count = 0;
        // Three sync bytes are already in frame[0..2], so assembly resumes at byte 3.
        if (sync_oem4(raw->frame, byte)) raw->byte_count = 3;
        return 0;
    }
    uint8 *f = raw->frame;
    f[n++] = byte;
    raw->byte_count = n;

    /* Bytes up to and including the length field of each header kind. */
    const bool is_long = f[2] == kSyncLong;
    const int head = is_long ? 10 : f[2] == kSyncShort ? 4 : 0;
    // A third sync byte other than 12 or 13 drops the bytes and goes back to hunting.
    if (head == 0) {
        raw->byte_count = 0;
        return 0;
    }
    if (n < head) return 0;
    int len;
    // The length is computed once, when its field is complete, and kept in frame_len for the later
    // bytes.
    if (n == head) {
        /* The short form's one-byte length cannot pass 255 + 12. */
        len = is_long ? oem_u2(f + 8) + kLongHeader : f[3] + kShortHeader;
        raw->frame_len = len;
        if (len > kFrameLenMax) {
            raw->byte_count = 0;
            return -1;
        }
    } else {
        len = raw->frame_len;
    }
    // The frame is complete only once its 4 CRC bytes have arrived.
    if (n < len + kCrcBytes) return 0;
    // Reset before decoding so the next byte starts a new hunt; the frame buffer stays intact for
    // the handler.
    raw->byte_count = 0;
    return is_long ? decode_oem4(raw) : decode_oem4s(raw);
}

int input_oem4f(rawdecoder_t *raw, FILE *fp)
{
    int kind = 0;
    /* A call always starts a fresh frame: a partial frame left by a byte
     * stream on the same channel is dropped. */
    raw->byte_count = 0;
    // Bytes go through the same sync register as input_oem4, so a sync split across two calls is
    // still found.
    for (int i = 0;; i++) {
        int c = fgetc(fp);
        if (c == EOF) return -2;
        if ((kind = sync_oem4(raw->frame, (uint8)c)) != 0) break;
        if (i + 1 >= kFileHunt) return 0;
    }
    if (kind == 1) {
        // The 7 bytes after the sync, up to and including the 2-byte length at offset 8.
        if (fread(raw->frame + 3, 1, 7, fp) < 7) return -2;
        raw->byte_count = 10;
        raw->frame_len = oem_u2(raw->frame + 8) + kLongHeader;
        if (raw->frame_len > kFrameLenMax) {
            raw->byte_count = 0;
            return -1;
        }
        size_t rest = (size_t)(raw->frame_len + kCrcBytes - 10);
        if (fread(raw->frame + 10, 1, rest, fp) < rest) {
            raw->byte_count = 0;
            return -2;
        }
        raw->byte_count = 0;
        return decode_oem4(raw);
    }
    // Only the 1-byte length follows the short sync; at most 255 + 12 bytes, so no cap check is
    // needed.
    if (fread(raw->frame + 3, 1, 1, fp) < 1) return -2;
    raw->byte_count = 4;
    raw->frame_len = raw->frame[3] + kShortHeader;
    size_t rest = (size_t)(raw->frame_len + kCrcBytes - 4);
    if (fread(raw->frame + 4, 1, rest, fp) < rest) {
        raw->byte_count = 0;
        return -2;
    }
    raw->byte_count = 0;
    return decode_oem4s(raw);
}

/* ---- checks and dispatch ------------------------------------------------ */

namespace
{

bool crc_ok(const rawdecoder_t *raw)
{
    // Keeps the 4-byte CRC read inside the frame buffer.
    if (raw->frame_len < 0 || raw->frame_len > kFrameLenMax) return false;
    // The CRC covers frame_len bytes, sync and header included, and is compared with the 4 bytes
    // stored right after them.
    return rtk_crc32(raw->frame, raw->frame_len) == oem_u4(raw->frame + raw->frame_len);
}

} // namespace

int decode_oem4(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    int id = oem_u2(f + 4);
    if (raw->frame_len < kLongHeader || !crc_ok(raw)) return -1;

    // Bits 4-5 of the message-type byte; only format 0 is dispatched.
    int format = (f[6] >> 4) & 3;
    int week = oem_u2(f + 14);
    // A week of 0 is refused before the time is set, so raw->time keeps its previous value.
    if (week == 0) return -1;
    frame_time(raw, week, oem_u4(f + 16));

    if (raw->msg_text_on) {
        snprintf(raw->msg_text, sizeof raw->msg_text, "OEM4 %4d (%4d): msg=%d %s", id,
                 raw->frame_len, format, etimetext(raw->time, 2));
    }
    // Frames of another format still set the time and the message text, but report 0.
    if (format != 0) return 0;

    // Ids 7 and 1336 share one handler; any id not listed gives 0.
    switch (id) {
    case 7: return decode_qzsephemerisb(raw);
    case 8: return decode_ionutcb(raw);
    case 41: return decode_rawephemb(raw);
    case 42: return decode_bestposb(raw);
    case 43: return decode_rangeb(raw);
    case 83: return decode_trackstatb(raw);
    case 140: return decode_rangecmpb(raw);
    case 265: return decode_insposb(raw);
    case 287: return decode_rawwaasframeb(raw);
    case 507: return decode_inspvab(raw);
    case 616: return decode_mark2timeb(raw);
    case 723: return decode_gloephemerisb(raw);
    case 812: return decode_corrimudatab(raw);
    case 971: return decode_headingb(raw);
    case 973: return decode_rawsbasframeb(raw);
    case 1043: return decode_satvis2b(raw);
    case 1066: return decode_rawcnavframeb(raw);
    case 1120: return decode_galalmanacb(raw);
    case 1121: return decode_galclockb(raw);
    case 1122: return decode_galephemerisb(raw);
    case 1127: return decode_galionob(raw);
    case 1309: return decode_galinavephemerisb(raw);
    case 1330: return decode_qzssrawephemb(raw);
    case 1331: return decode_qzssrawsubframeb(raw);
    case 1335: return decode_heading2b(raw);
    case 1336: return decode_qzsephemerisb(raw);
    case 1347: return decode_qzssionutcb(raw);
    case 1413: return decode_galfnavrawpageb(raw);
    case 1414: return decode_galinavrawwordb(raw);
    case 1429: return decode_bestgnssposb(raw);
    case 1430: return decode_bestgnssvelb(raw);
    case 1465: return decode_inspvaxb(raw);
    case 1584: return decode_bdsalmanac(raw);
    case 1590: return decode_bdsionob(raw);
    case 1696: return decode_bdsephemerisb(raw);
    case 2051: return decode_insstdevb(raw);
    case 4000: return decode_zkfilecfg(raw);
    case 4003: return decode_zkfilesumINFO(raw);
    case 10086: return decode_log10086(raw);
    default: return 0;
    }
}

int decode_oem4s(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    int id = oem_u2(f + 4);
    // The short header has 3 sync bytes, a length byte, id 4-5, week 6-7 and milliseconds 8-11.
    if (raw->frame_len < kShortHeader || !crc_ok(raw)) return -1;

    int week = oem_u2(f + 6);
    if (week == 0) return -1;
    frame_time(raw, week, oem_u4(f + 8));

    if (raw->msg_text_on) {
        snprintf(raw->msg_text, sizeof raw->msg_text, "OEM4 %4d (%4d): msg=%s", id, raw->frame_len,
                 etimetext(raw->time, 2));
    }
    switch (id) {
    case 325: return decode_rawimusb(raw);
    case 508: return decode_inspvasb(raw);
    case 813: return decode_corrimudatasb(raw);
    case 1462: return decode_rawimusxb(raw);
    default: return 0;
    }
}

/* ---- ASCII re-render ---------------------------------------------------- */

char *ascii_header(const char *logname, const uint8 *frame, char *out)
{
    // Port from byte 7, byte 12 halved, time status from byte 13, week, milliseconds as seconds to
    // three decimals, fixed status fields, then the u2 at offset 26.
    int n =
        std::sprintf(out, "%s,%s,0,%.1lf,%s,%d,%.3lf,00000000,0000,%d;", logname,
                     oem_port_name(frame[7]), frame[12] / 2.0, oem_timestatus_name(frame[13]),
                     (int)oem_u2(frame + 14), oem_i4(frame + 16) / 1000.0, (int)oem_u2(frame + 26));
    // sprintf's count points just past the text, where the body is appended.
    return out + n;
}

int oem4_ascii_head(char *buf, const char *logname, const uint8 *frame)
{
    return (int)(ascii_header(logname, frame, buf) - buf);
}

int oem4_ascii_shorthead(char *buf, const char *logname, const uint8 *frame)
{
    return std::snprintf(buf, OEM4_ASCII_SIZE, "%s,%d,%.3lf;", logname, (int)oem_u2(frame + 6),
                         oem_i4(frame + 8) / 1000.0);
}

int oem4_ascii_append(char *buf, int len, const char *fmt, ...)
{
    // Returns the clamped length, so chained calls stop growing once the buffer is full.
    if (len < 0) len = 0;
    if (len >= OEM4_ASCII_SIZE - 1) return OEM4_ASCII_SIZE - 1;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + len, (size_t)(OEM4_ASCII_SIZE - len), fmt, ap);
    va_end(ap);
    if (n < 0) return len;
    len += n;
    // vsnprintf reports the untruncated length, so the sum is clamped to the last usable index.
    return len < OEM4_ASCII_SIZE - 1 ? len : OEM4_ASCII_SIZE - 1;
}

void oem4_ascii_finish(rawdecoder_t *raw, char *buf, int len)
{
    const int trailer = 12; /* "*" + 8 hex digits + CR LF + terminator */
    // Keeps 12 bytes for the trailer, so a long body is cut instead of overrunning the buffer.
    if (len < 1) len = 1;
    if (len > OEM4_ASCII_SIZE - trailer) len = OEM4_ASCII_SIZE - trailer;
    // The CRC skips the leading '#' or '%' character and covers the text up to the '*'.
    uint32 crc = rtk_crc32((const uint8 *)buf + 1, len - 1);
    std::snprintf(buf + len, (size_t)(OEM4_ASCII_SIZE - len), "*%08X\r\n", (unsigned)crc);
    std::memset(raw->frame, 0, sizeof raw->frame);
    // Copies all OEM4_ASCII_SIZE bytes, so the channel's frame buffer must hold at least that
    // many.
    std::memcpy(raw->frame, buf, OEM4_ASCII_SIZE);
}

void oem4_render(rawdecoder_t *raw, const char *logname, const char *fmt, ...)
{
    char buf[OEM4_ASCII_SIZE] = { 0 };
    // A log name starting with '%' selects the short-header form.
    int n = logname[0] == '%' ? oem4_ascii_shorthead(buf, logname, raw->frame)
                              : oem4_ascii_head(buf, logname, raw->frame);
    char body[OEM4_ASCII_SIZE];
    va_list ap;
    va_start(ap, fmt);
    // The body is formatted apart from the header and then appended through "%s", so its length is
    // clamped by oem4_ascii_append.
    int m = std::vsnprintf(body, sizeof body, fmt, ap);
    va_end(ap);
    if (m >= 0) n = oem4_ascii_append(buf, n, "%s", body);
    oem4_ascii_finish(raw, buf, n);
}

/* ---- helpers of the log handlers ---------------------------------------- */

bool oem_count_fits(int frame_len, int fixed, int rec, uint32 n)
{
    if (frame_len < fixed || rec <= 0) return false;
    // Division avoids overflowing n times rec. Example: frame_len 100, fixed 32, rec 24 gives 68 /
    // 24 = 2, so n may be at most 2.
    return n <= (uint32)((frame_len - fixed) / rec);
}

uint8 oem_cn0_byte(double cn0)
{
    // The negated test also catches NaN, giving 0.
    if (!(cn0 >= 0.0 && cn0 < 255.0)) return 0;
    // Quarter-dB-Hz steps rounded half up: 45.3 gives 181.2 + 0.5, which floors to 181; 63.9 gives
    // 256, clamped to 255.
    double v = std::floor(cn0 * 4.0 + 0.5);
    return v >= 255.0 ? 255 : (uint8)v;
}

void oem_msg_append(rawdecoder_t *raw, const char *fmt, ...)
{
    if (!raw->msg_text_on) return;
    size_t len = strnlen(raw->msg_text, sizeof raw->msg_text);
    // Nothing is appended once the text fills the buffer.
    if (len >= sizeof raw->msg_text - 1) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(raw->msg_text + len, sizeof raw->msg_text - len, fmt, ap);
    va_end(ap);
}

int oem_has_option(const char *options, const char *opt)
{
    // A plain substring test, so opt also matches inside a longer option word.
    return options && std::strstr(options, opt) != nullptr;
}

/* ---- secondary-antenna partner ------------------------------------------ */

void oem4_set_partner(rawdecoder_t *raw, rawdecoder_t *partner)
{
    // A channel cannot be its own partner; a null partner clears the link.
    if (raw && partner != raw) raw->partner = partner;
}

rawdecoder_t *oem4_partner(const rawdecoder_t *raw)
{
    return raw ? raw->partner : nullptr;
}

/* ---- tracking status word ----------------------------------------------- */

namespace
{

// One accepted (system, signal type) pair of the status word, with the observation code it is
// stored as and its frequency slot 0..2.
struct SignalMap {
    int sys;
    int sigtype;
    int code;
    int slot;
};

/* Observation codes (numbering of the library's code table). */
enum {
    C1C = 1,
    C1P = 2,
    C1L = 8,
    C1B = 11,
    C2C = 14,
    C2D = 15,
    C2S = 16,
    C2L = 17,
    C2X = 18,
    C2P = 19,
    C2W = 20,
    C5D = 24,
    C5P = 25,
    C7I = 27,
    C7Q = 28,
    C2I = 40,
    C6I = 42,
    C3Q = 45,
};

// Searched in order; the first matching (system, signal type) pair wins, and any pair not listed
// is refused.
const SignalMap kSignals[] = {
    { SYS_GPS, 0, C1C, 0 },  { SYS_GPS, 16, C1L, 0 }, { SYS_GPS, 5, C2W, 1 },
    { SYS_GPS, 9, C2W, 1 },  { SYS_GPS, 17, C2W, 1 }, { SYS_GPS, 14, C5P, 2 },
    { SYS_QZS, 0, C1C, 0 },  { SYS_QZS, 16, C1L, 0 }, { SYS_QZS, 5, C2W, 1 },
    { SYS_QZS, 9, C2W, 1 },  { SYS_QZS, 17, C2W, 1 }, { SYS_QZS, 14, C5P, 2 },
    { SYS_GLO, 0, C1C, 0 },  { SYS_GLO, 1, C2C, 1 },  { SYS_GLO, 5, C2P, 1 },
    { SYS_GLO, 6, C3Q, 2 },  { SYS_GAL, 1, C1B, 0 },  { SYS_GAL, 2, C1C, 0 },
    { SYS_GAL, 12, C5P, 1 }, { SYS_GAL, 17, C7Q, 2 }, { SYS_BDS, 0, C2I, 0 },
    { SYS_BDS, 4, C2I, 0 },  { SYS_BDS, 7, C1P, 0 },  { SYS_BDS, 1, C7I, 1 },
    { SYS_BDS, 5, C7I, 1 },  { SYS_BDS, 17, C7I, 1 }, { SYS_BDS, 9, C5P, 1 },
    { SYS_BDS, 2, C6I, 2 },  { SYS_BDS, 6, C6I, 2 },  { SYS_SBS, 0, C1C, 0 },
    { SYS_SBS, 6, C5D, 2 },  { SYS_IRN, 0, C5D, 0 },
};

/* Satellite-system field of the word (bits 16-18) to system code. */
const int kWordSystems[8] = { SYS_GPS, SYS_GLO, SYS_SBS, SYS_GAL,
                              SYS_BDS, SYS_QZS, SYS_IRN, SYS_NONE };

} // namespace

int decode_track_status(uint32 word, int *sys, int *code, int *track, int *plock, int *clock,
                        int *parity, int *halfc)
{
    *track = (int)(word & 0x1F);
    *plock = (int)((word >> 10) & 1);
    *parity = (int)((word >> 11) & 1);
    *clock = (int)((word >> 12) & 1);
    *halfc = (int)((word >> 28) & 1);

    // The three system bits index the table; a value of 7 maps to SYS_NONE and refuses the word.
    // The lock and parity outputs above are written even then.
    int s = kWordSystems[(word >> 16) & 7];
    if (s == SYS_NONE) return -1;
    *sys = s;

    // Example: system field 1 (GLONASS) with signal type 5 maps to C2P in slot 1.
    int sigtype = (int)((word >> 21) & 0x1F);
    for (const SignalMap &m : kSignals) {
        if (m.sys == s && m.sigtype == sigtype) {
            *code = m.code;
            return m.slot;
        }
    }
    return -1;
}

int signal_slot(const char *options, int sys, int code, int slot)
{
    if (sys == SYS_GPS) {
        // With -GL1P set, slot 0 keeps only C1P; for example, a C1C in slot 0 is dropped as -1.
        if (oem_has_option(options, "-GL1P") && slot == 0) return code == C1P ? 0 : -1;
        if (oem_has_option(options, "-GL2X") && slot == 1) return code == C2X ? 1 : -1;
        // Without the options, these codes override the table's slot: C1P to slot 0, and the L2
        // variants to slot 1.
        if (code == C1P) return 0;
        if (code == C2D || code == C2S || code == C2L || code == C2X) return 1;
    } else if (sys == SYS_GLO) {
        if (oem_has_option(options, "-RL2C") && slot == 1) return code == C2C ? 1 : -1;
        if (code == C2C) return 1;
    } else if (sys == SYS_GAL) {
        if (oem_has_option(options, "-EL1B") && slot == 0) return code == C1B ? 0 : -1;
        if (code == C1B) return 0;
        if (code == C5P) return 1;
        if (code == C7Q) return 2;
    }
    // Any other signal keeps its table slot when that slot is 0..2.
    return slot >= 0 && slot < 3 ? slot : -1;
}

int obs_record_for(obs_t *obs, epochtime_t time, uint8 sat)
{
    /* a full set takes nothing more, not even another signal of a
     * satellite it holds */
    if (!obs->records || obs->count < 0 || obs->count >= MAXOBSRAW) return -1;
    // A linear search, so each satellite gets one record per set and its other signals share it.
    for (int i = 0; i < obs->count; i++) {
        if (obs->records[i].sat == sat) return i;
    }
    satobs_t *r = &obs->records[obs->count];
    // The time is set only when the record is created; an existing record keeps the time it was
    // created with.
    r->time = time;
    r->sat = sat;
    for (int j = 0; j < 3; j++) {
        r->range[j] = 0.0;
        r->phase[j] = 0.0;
        r->doppler[j] = 0.0f;
        r->lli[j] = 0;
        r->snr[j] = 0;
        r->code[j] = 0;
    }
    // The new index is returned before count grows, so records 0..count-1 stay contiguous.
    return obs->count++;
}
