/*
 * Helpers shared by the stream port files: message texts, 32-bit ticks and
 * the process-wide stream options.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STR_INTERNAL_H
#define VAZOVO_STR_INTERNAL_H

#define STRMSGLEN 1024 /* a port's message buffer */

/* Millisecond tick as the ports keep it: 32 bits, differences taken in
 * signed 32-bit arithmetic so that they stay right across the wrap. */
inline uint32 strtick(void)
{
    return (uint32)tickms();
}
inline int32 strtickdiff(uint32 now, uint32 then)
{
    return (int32)(now - then);
}

/* Writes one message line into msg (STRMSGLEN bytes) when msg is not null. */
void strmsg(char *msg, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Appends formatted text at buf + *len, never past size bytes; *len stays
 * below size. */
void strappendf(char *buf, size_t size, size_t *len, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

/* Copies text into a fixed field of size bytes, always terminated. */
void strcopy(char *dst, size_t size, const char *src);

/* One of the five stream options (indexes as strsetopt takes them). */
enum { STROPT_TOINACT = 0, STROPT_TICON, STROPT_TIRATE, STROPT_BUFFSIZE, STROPT_SWAPMARGIN };
int stropt(int index);

/* Copies text and hides a password behind "****": user:password@ of a
 * network path and the ":password@" of an NTRIP server path. */
void strhidepasswd(const char *path, char *out, size_t size);

#endif /* VAZOVO_STR_INTERNAL_H */
