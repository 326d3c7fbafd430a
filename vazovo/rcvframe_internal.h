/*
 * Frame gathering shared by the JAVAD GREIS, BINEX, Hemisphere $BIN,
 * Septentrio SBF and Tersus decoders (rcvjavad*.cpp, rcvbinex*.cpp,
 * rcvcres.cpp, rcvsbf*.cpp, rcvtersus.cpp), with the field readers they
 * use; not part of the library's interface.
 *
 * A format describes its sync pattern, how the frame length follows from the
 * header, its check bytes and its dispatcher. The engine gathers the frame in
 * the channel's frame buffer (byte_count bytes, frame_len the whole length
 * once the header gave it, 0 before). A frame refused for its length or its
 * check bytes is searched again for a sync from its second byte on, so a
 * false sync in noise never swallows the frames that follow it.
 */
#include "vazovo/vazovo.h"

#include <cstring>

#ifndef VAZOVO_RCVFRAME_INTERNAL_H
#define VAZOVO_RCVFRAME_INTERNAL_H

typedef struct {
    int synclen; /* bytes of the sync pattern */
    /* 1 when the n bytes at p (1 <= n <= synclen) may begin a frame. */
    int (*syncok)(const uint8 *p, int n);
    /* Whole frame length from the n gathered bytes (n >= synclen): the length,
     * 0 while more header bytes are needed, -1 for a length out of bounds. */
    int (*length)(rawdecoder_t *raw, const uint8 *p, int n);
    /* 1 when the check bytes of the len-byte frame hold; null: the dispatcher
     * checks. */
    int (*checkok)(const uint8 *p, int len);
    /* Decodes frame[0..len) and returns the decoder result. */
    int (*decode)(rawdecoder_t *raw, int len);
    /* Bytes a file reader reads per call while it searches for a header. */
    int scanlimit;
} rcvframefmt_t;

/* One byte: the dispatcher's result when a frame completes, -1 when a frame
 * was refused for its length or check bytes, else 0. */
int rcvframe_input(rawdecoder_t *raw, const rcvframefmt_t *fmt, uint8 data);
/* Goes on with the bytes already gathered (complete frames left behind a
 * refused one): the same results, 0 when nothing is complete. */
int rcvframe_step(rawdecoder_t *raw, const rcvframefmt_t *fmt);
/* Reads the file byte by byte into the engine: the first non-zero result;
 * -2 at the end of the file; 0 when scanlimit bytes read while searching for
 * a header brought none. */
int rcvframe_file(rawdecoder_t *raw, const rcvframefmt_t *fmt, FILE *fp);

/* ---- field readers (any alignment) ------------------------------------- */

inline uint16 rf_u2l(const uint8 *p)
{
    return (uint16)(p[0] | p[1] << 8);
}
inline uint32 rf_u4l(const uint8 *p)
{
    return (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
}
inline int16 rf_i2l(const uint8 *p)
{
    return (int16)rf_u2l(p);
}
inline int32 rf_i4l(const uint8 *p)
{
    return (int32)rf_u4l(p);
}
inline float rf_r4l(const uint8 *p)
{
    uint32 u = rf_u4l(p);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline double rf_r8l(const uint8 *p)
{
    uint64 u = (uint64)rf_u4l(p) | (uint64)rf_u4l(p + 4) << 32;
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}
inline uint16 rf_u2b(const uint8 *p)
{
    return (uint16)(p[0] << 8 | p[1]);
}
inline uint32 rf_u4b(const uint8 *p)
{
    return (uint32)p[0] << 24 | (uint32)p[1] << 16 | (uint32)p[2] << 8 | (uint32)p[3];
}
inline int32 rf_i4b(const uint8 *p)
{
    return (int32)rf_u4b(p);
}
inline float rf_r4b(const uint8 *p)
{
    uint32 u = rf_u4b(p);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline double rf_r8b(const uint8 *p)
{
    uint64 u = (uint64)rf_u4b(p) << 32 | (uint64)rf_u4b(p + 4);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

/* C/N0 in 0.25 dB-Hz units from an already scaled value: clamped to 0..255
 * instead of wrapping in the 8-bit field, a value that is not a number
 * gives 0. */
inline uint8 rf_snr(double quarter_dbhz)
{
    if (!(quarter_dbhz > 0.0)) return 0;
    return quarter_dbhz >= 255.0 ? 255 : (uint8)quarter_dbhz;
}

/* Appends printf-style text to the channel's message text when it is on. */
void rf_msgtext(rawdecoder_t *raw, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Time of a time of day placed within half a day of ref (the day of ref,
 * moved by one day when tod lies more than 43200 s away). */
epochtime_t rf_nearday(epochtime_t ref, double tod);

#endif /* VAZOVO_RCVFRAME_INTERNAL_H */
