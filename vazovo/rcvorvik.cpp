/*
 * Native binary format "orvikbin": framing, file reading and dispatch.
 *
 * Frame: 0x01, type (0..23), payload length L (big-endian), L payload bytes,
 * 0x00, 0xFF; at most 32,767 bytes are ever gathered, so a frame of 32,768
 * bytes never completes. Types 17 to 20 end their payload with the CRC-32
 * (reflected 0xEDB88320, initial 0, no final inversion) of the bytes before
 * it, little-endian. A wrapped RTCM 3 frame (type 13) is the payload less
 * its last 4 bytes; every complete type-13 frame returns 48 with that frame
 * at the front of the frame buffer, whatever it holds: the caller checks the
 * RTCM 3 preamble, length and CRC-24Q (RTCM 10403.3) itself. A wrapped frame
 * of 1,200 bytes or more is dropped and still returns 48, with an empty
 * frame (frame_len 0). The search goes on behind the whole wrapper in every
 * case: a search inside its payload could take a false start there for a
 * frame that swallows the frames that follow.
 *
 * The stream is searched in a window of the channel's native state: a
 * candidate start stays where it is until its header, its tail and its
 * checks are known, and a refused candidate moves the search
 * (resync_orvik) to the next 0x01 behind its start that may begin a frame.
 * Every byte is looked at as a start at most once and
 * the window is compacted at most once per 32 KB, so the work stays linear in
 * the bytes received however the stream is damaged. A frame is copied to the
 * channel's frame buffer only when its tail holds.
 */
#include "vazovo/rcvorvik.h"
#include "vazovo/rcvframe_internal.h"
#include "vazovo/vazovo.h"

#include <cstring>

namespace
{

const uint8 kSync = 0x01;
const int kHead = 4;          /* sync, type, 2 length bytes */
const int kTailLen = 2;       /* 0x00 0xFF */
const int kMaxType = 23;      /* a larger type byte is never a frame */
const int kMaxGather = 32767; /* bytes a frame may span */
const int kWindow = (int)sizeof(((nativestate_t *)0)->scan);
const int kRtcmMax = 1200; /* wrapped RTCM 3 frames from this length are dropped */
const int kRtcmTrail = 4;  /* payload bytes behind a wrapped RTCM 3 frame */
const int kFileLimit = 32768;

/* Frame length announced by the header at p, 0 when the header is not a
 * possible frame start. */
int head_length(const uint8 *p)
{
    if (p[0] != kSync || p[1] > kMaxType) return 0;
    int len = ((int)p[2] << 8 | p[3]) + kHead + kTailLen;
    return len <= ORVIK_MAXFRAME ? len : 0;
}

/* Moves the wrapped RTCM 3 frame of the len-byte type-13 frame in the frame
 * buffer to its front: the payload less its last 4 bytes, which are not
 * examined. From 1,200 bytes on the frame is dropped (frame_len 0); a
 * payload shorter than those 4 bytes leaves an empty frame as well. */
void unwrap_rtcm(rawdecoder_t *raw, int len)
{
    int n = len - kHead - kTailLen - kRtcmTrail;
    if (n >= kRtcmMax) {
        raw->frame_len = 0;
        raw->byte_count = 0;
        return;
    }
    memmove(raw->frame, raw->frame + kHead, (size_t)(len - kHead));
    raw->byte_count = len - kHead;
    raw->frame_len = n > 0 ? n : 0;
}

/* Copies the frame at the search start into the channel's frame buffer. */
void take_frame(rawdecoder_t *raw, int len)
{
    nativestate_t *st = &raw->native_state;
    memcpy(raw->frame, st->scan + st->scan_head, (size_t)len);
    raw->frame_len = len;
    raw->byte_count = len;
}

/* Examines the candidate at the search start while one is complete:
 * the result to hand out (> 0, -1, or 0 from a decoded frame), or 0 with
 * *more set when more bytes are needed. Kept out of line so that the
 * per-byte path of input_orvik stays a few instructions. */
__attribute__((noinline)) int scan_step(rawdecoder_t *raw, int *more)
{
    nativestate_t *st = &raw->native_state;
    *more = 0;
    st->scan_need = 0;
    for (;;) {
        int avail = st->scan_end - st->scan_head;
        if (avail <= 0) {
            st->scan_head = st->scan_end = 0;
            *more = 1;
            return 0;
        }
        const uint8 *p = st->scan + st->scan_head;
        if (avail < kHead) {
            *more = 1;
            return 0;
        }
        int len = head_length(p);
        if (len == 0) {
            resync_orvik(raw, avail);
            continue;
        }
        if (avail < len) {
            if (avail >= kMaxGather) { /* a frame of 32,768 bytes never completes */
                resync_orvik(raw, avail);
                continue;
            }
            st->scan_need = len;
            *more = 1;
            return 0;
        }
        if (p[len - 2] != 0x00 || p[len - 1] != 0xFF) {
            dbgprint(2, "orvik tail error: len=%d", len);
            resync_orvik(raw, avail);
            continue;
        }
        take_frame(raw, len);
        int r = decode_orvik(raw);
        if (r == -2) { /* CRC failure or a type that is not decoded */
            resync_orvik(raw, avail);
            continue;
        }
        /* bytes glued behind the frame: searched from the one after its
         * tail byte */
        st->scan_head += len - 1;
        resync_orvik(raw, avail - len + 1);
        if (r == 48) unwrap_rtcm(raw, len);
        return r;
    }
}

/* Second antenna of a type-17 frame into the partner channel. */
int second_antenna(rawdecoder_t *raw)
{
    rawdecoder_t *p = raw->partner;
    if (!p || p == raw) return 46;
    return decode_rawobsCrc(p, raw->frame, raw->frame_len, 1, &raw->nav);
}

} // namespace

int resync_orvik(rawdecoder_t *raw, int n)
{
    nativestate_t *st = &raw->native_state;
    int end = st->scan_head + (n > 0 ? n : 0);
    if (end > st->scan_end) end = st->scan_end;
    for (int i = st->scan_head + 1; i < end; i++) {
        if (st->scan[i] != kSync) continue;
        int rem = st->scan_end - i;
        if (rem < kHead) { /* a start whose header is still arriving */
            st->scan_head = i;
            return 0;
        }
        int len = head_length(st->scan + i);
        if (len == 0) continue;
        if (rem < len) { /* a frame still arriving */
            st->scan_head = i;
            return 0;
        }
        if (st->scan[i + len - 2] == 0x00 && st->scan[i + len - 1] == 0xFF) {
            st->scan_head = i;
            return 1;
        }
    }
    if (end >= st->scan_end) {
        st->scan_head = st->scan_end = 0;
    } else {
        st->scan_head = end;
    }
    return 0;
}

int decode_orvik(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    int len = raw->frame_len;
    if (len < kHead + kTailLen) return -2;
    int type = f[1];
    if (type >= 17 && type <= 20) {
        if (len < kHead + kTailLen + 4) return -2;
        uint32 crc = rf_u4l(f + len - 6);
        if (rtk_crc32(f, len - 6) != crc) {
            dbgprint(2, "orvik crc error: type=%3d len=%d", type, len);
            return -2;
        }
    }
    if (raw->msg_text_on) rf_msgtext(raw, "ORVIK %2d (%4d):", type, len);
    int r;
    switch (type) {
    case 1: return decode_rawobs(raw, f, len, 0);
    case 10:
    case 18: return decode_gpsrawcanav(raw, type);
    case 13: return 48;
    case 16:
    case 19: return decode_rawnavbits(raw, nullptr);
    case 17:
        r = decode_rawobsCrc(raw, f, len, 0, &raw->nav);
        return r == 46 ? second_antenna(raw) : r;
    case 20: return decode_rawobsBits(raw);
    case 21:
    case 22: return 47;
    default: return -2;
    }
}

int decode_orvik2(rawdecoder_t *raw2, const uint8 *frame, int framelen)
{
    if (!raw2 || !frame || framelen < kHead + kTailLen) return 0;
    switch (frame[1]) {
    case 1: return decode_rawobs(raw2, frame, framelen, 1);
    case 17: return decode_rawobsCrc(raw2, frame, framelen, 1, &raw2->nav);
    case 21: return decode_rawobs(raw2, frame, framelen, 2);
    case 22: return decode_rawobsCrc(raw2, frame, framelen, 2, &raw2->nav);
    default: return 0;
    }
}

namespace
{

/* Adds a byte outside a checked candidate: 0 when it cannot start or extend
 * one (nothing to search). */
__attribute__((noinline)) int append_byte(nativestate_t *st, uint8 data)
{
    if (st->scan_end <= st->scan_head) {
        st->scan_head = st->scan_end = 0;
        if (data != kSync) return 0;
    }
    if (st->scan_end >= kWindow) { /* compact: the candidate spans under 32 KB */
        int keep = st->scan_end - st->scan_head;
        memmove(st->scan, st->scan + st->scan_head, (size_t)keep);
        st->scan_head = 0;
        st->scan_end = keep;
    }
    st->scan[st->scan_end++] = data;
    return 1;
}

} // namespace

int input_orvik(rawdecoder_t *raw, uint8 data)
{
    nativestate_t *st = &raw->native_state;
    /* Most bytes only extend a candidate whose header was already checked:
     * nothing to look at until its announced length has arrived. */
    const int end = st->scan_end, need = st->scan_need;
    if (need && end < kWindow) {
        const int avail = end + 1 - st->scan_head;
        st->scan[end] = data;
        st->scan_end = end + 1;
        if (avail < need && avail < kMaxGather) return 0;
    } else if (!append_byte(st, data)) {
        return 0;
    }
    int more;
    return scan_step(raw, &more);
}

int input_orvikf(rawdecoder_t *raw, FILE *fp)
{
    for (int i = 0; i < kFileLimit; i++) {
        int c = fgetc(fp);
        if (c == EOF) return -2;
        int r = input_orvik(raw, (uint8)c);
        if (r) return r;
    }
    return 0;
}
