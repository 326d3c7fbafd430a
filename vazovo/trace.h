/*
 * Diagnostics hooks: debug trace, the maker's log lines and the fatal-error
 * hook (trace.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_TRACE_H
#define VAZOVO_TRACE_H

/* Debug-trace hooks: call sites name their function in the first word of the
 * text. The bodies are empty; the level query answers 0. */
void dbgopen(const char *file);
void dbgclose(void);
void dbgsetlevel(int level);
int dbggetlevel(void);
void dbgprint(int level, const char *fmt, ...);
void dbgprintt(int level, const char *fmt, ...);
/* A trace line's arguments (times turned into text and the like) cost far
 * more than the empty hook: they are worked out only when the line's level
 * is traced. */
#define dbgprint(level, ...)  ((level) <= dbggetlevel() ? dbgprint((level), __VA_ARGS__) : (void)0)
#define dbgprintt(level, ...) ((level) <= dbggetlevel() ? dbgprintt((level), __VA_ARGS__) : (void)0)
void dbgmatrix(int level, const double *a, int n, int m, int width, int decimals);
void dbgmatrix2(int level, const double *a, int n, int m, int width, int decimals);
void dbgmatrix3(int level, const double *a, int n, int m, int width, int decimals);
void dbgdata1(int level, const void *record);
void dbgdata2(int level, const void *record);
void dbgdata3(int level, const void *record);
void dbgdata4(int level, const void *record);
void dbgdata5(int level, const void *record);
void dbgbytes(int level, const uint8 *data, int n);

/* Formatted log lines of the maker's modules; all end in TavLogSink, which
 * does nothing here and may be replaced by a program that links its own. */
int TavLog(int level, const char *fmt, ...);
void TavLogPos(int level, const char *file, unsigned line, const char *fmt, ...);
void TavLogHexLevel(int level, const uint8 *data, int len);
void TavLogHex(const char *label, const uint8 *data, unsigned len);
void TavLogU8(const char *label, const uint8 *data, unsigned len);
void TavLogSink(int level, const char *text);

typedef void (*fatalhook_t)(const char *message);
fatalhook_t fatalhook_set(fatalhook_t callback);
/* Reports the message (callback, else stderr) and ends the process, status -9. */
[[noreturn]] void fatalerror(const char *fmt, ...);

void dbgobs(int level, const satobs_t *obs, int n);

/* Progress messages of the conversion and server code. Without a hook (the
 * start) they show nothing and answer 0, "go on"; a host may install a hook
 * that shows the text and answers non-zero to ask for a stop. */
typedef int (*progmsghook_t)(const char *text);
progmsghook_t progmsg_sethook(progmsghook_t hook);
int progmsg(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif /* VAZOVO_TRACE_H */
