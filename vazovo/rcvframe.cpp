/*
 * Frame gathering of the JAVAD GREIS, BINEX, Hemisphere $BIN, Septentrio SBF
 * and Tersus decoders: sync search, length bound, check bytes, dispatch, and
 * a new sync search from the second byte of every refused frame.
 */
#include "vazovo/rcvframe_internal.h"
#include "vazovo/vazovo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

/* Moves the gathered bytes from offset k to the front and forgets the frame
 * length found for the old front. */
void drop_front(rawdecoder_t *raw, int k)
{
    int n = raw->byte_count;
    if (k >= n) {
        raw->byte_count = 0;
    } else if (k > 0) {
        std::memmove(raw->frame, raw->frame + k, (size_t)(n - k));
        raw->byte_count = n - k;
    }
    raw->frame_len = 0;
}

/* Drops the front byte and every following byte that cannot begin a frame. */
void resync(rawdecoder_t *raw, const rcvframefmt_t *fmt)
{
    int n = raw->byte_count, k = 1;
    for (; k < n; k++) {
        int m = n - k < fmt->synclen ? n - k : fmt->synclen;
        if (fmt->syncok(raw->frame + k, m)) break;
    }
    drop_front(raw, k);
}

} // namespace

int rcvframe_step(rawdecoder_t *raw, const rcvframefmt_t *fmt)
{
    /* One result per call: whatever follows a decoded or refused frame waits
     * for the next call. */
    int ret = 0;
    for (;;) {
        int n = raw->byte_count;
        if (n <= 0 || n > MAXRAWLEN) {
            raw->byte_count = raw->frame_len = 0;
            return ret;
        }
        int m = n < fmt->synclen ? n : fmt->synclen;
        if (!fmt->syncok(raw->frame, m)) {
            resync(raw, fmt);
            continue;
        }
        if (n < fmt->synclen) return ret;

        int total = raw->frame_len;
        if (total <= 0) {
            total = fmt->length(raw, raw->frame, n);
            if (total == 0) return ret;
            if (total < 0 || total > MAXRAWLEN) {
                if (ret) return ret;
                ret = -1;
                resync(raw, fmt);
                continue;
            }
            raw->frame_len = total;
        }
        if (n < total || ret) return ret;

        if (fmt->checkok && !fmt->checkok(raw->frame, total)) {
            ret = -1;
            resync(raw, fmt);
            continue;
        }
        ret = fmt->decode(raw, total);
        drop_front(raw, total);
    }
}

int rcvframe_input(rawdecoder_t *raw, const rcvframefmt_t *fmt, uint8 data)
{
    int n = raw->byte_count;
    if (n <= 0) {
        /* Searching: only a byte that may begin a frame is kept. */
        if (!fmt->syncok(&data, 1)) return 0;
        raw->frame[0] = data;
        raw->byte_count = 1;
        raw->frame_len = 0;
        return fmt->synclen == 1 ? rcvframe_step(raw, fmt) : 0;
    }
    if (n >= MAXRAWLEN) {
        raw->byte_count = raw->frame_len = 0;
        return 0;
    }
    raw->frame[n] = data;
    raw->byte_count = n + 1;
    if (raw->frame_len > 0 && n + 1 < raw->frame_len) return 0;
    return rcvframe_step(raw, fmt);
}

int rcvframe_file(rawdecoder_t *raw, const rcvframefmt_t *fmt, FILE *fp)
{
    if (!fp) return -2;
    /* Complete frames left behind a refused one come first. */
    int ret = rcvframe_step(raw, fmt);
    if (ret) return ret;
    for (int searched = 0; searched < fmt->scanlimit;) {
        int c = getc(fp);
        if (c == EOF) {
            ret = rcvframe_step(raw, fmt);
            return ret ? ret : -2;
        }
        if (raw->frame_len <= 0) searched++;
        ret = rcvframe_input(raw, fmt, (uint8)c);
        if (ret) return ret;
    }
    return 0;
}

void rf_msgtext(rawdecoder_t *raw, const char *fmt, ...)
{
    if (!raw->msg_text_on) return;
    size_t len = strnlen(raw->msg_text, sizeof raw->msg_text);
    if (len >= sizeof raw->msg_text - 1) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(raw->msg_text + len, sizeof raw->msg_text - len, fmt, ap);
    va_end(ap);
}

epochtime_t rf_nearday(epochtime_t ref, double tod)
{
    double ep[6];
    etimetocal(ref, ep);
    double d = ep[3] * 3600.0 + ep[4] * 60.0 + ep[5];
    if (tod < d - 43200.0)
        tod += 86400.0;
    else if (tod > d + 43200.0)
        tod -= 86400.0;
    ep[3] = ep[4] = ep[5] = 0.0;
    return etimeadd(caltoetime(ep), tod);
}
