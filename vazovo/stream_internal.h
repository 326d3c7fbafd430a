/*
 * Shared by the byte stream files (stream*.cpp); not part of the library's
 * interface.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STREAM_INTERNAL_H
#define VAZOVO_STREAM_INTERNAL_H

/* The millisecond tick the stream handles count rates and activity with:
 * tickms unless a test has set its own clock. A null clock restores tickms. */
typedef uint64 (*streamclock_t)(void);
void strsetclock(streamclock_t clock);
uint64 strtick(void);

#endif /* VAZOVO_STREAM_INTERNAL_H */
