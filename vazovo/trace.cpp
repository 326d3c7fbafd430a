/*
 * Diagnostics hooks of the library.
 *
 * The debug-trace hooks keep their call sites in place and do nothing: no
 * trace file, no formatting. The TavLog family formats the log lines, source
 * positions and byte dumps of the maker's modules completely and hands each
 * finished text to TavLogSink, whose library body is empty (weak: a program
 * may link its own sink). fatalerror ends the process after a matrix could
 * not be allocated.
 */
#include "vazovo/vazovo.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{

const int TAVLOG_TEXT = 1024;      /* buffer of one log line, terminator included */
const unsigned TAVLOG_DUMP = 1024; /* bytes a dump accepts */
/* Working text of a dump: label, count and up to five characters a byte. */
const size_t TAVLOG_WORK = 256 + 16 + 5 * TAVLOG_DUMP + 1;

fatalhook_t fatalhook = NULL;

/* Appends formatted text at *len within buf (size n); stops quietly at the end. */
void appendf(char *buf, size_t n, size_t *len, const char *fmt, ...)
{
    if (*len + 1 >= n) return;
    va_list ap;
    va_start(ap, fmt);
    int r = vsnprintf(buf + *len, n - *len, fmt, ap);
    va_end(ap);
    if (r < 0) return;
    *len += (size_t)r;
    if (*len >= n) *len = n - 1;
}

} /* namespace */

/* ---- debug-trace hooks -------------------------------------------------- */

void dbgopen(const char *) {}
void dbgclose(void) {}
void dbgsetlevel(int) {}
int dbggetlevel(void)
{
    return 0;
}
void(dbgprint)(int, const char *, ...) {}
void(dbgprintt)(int, const char *, ...) {}
void dbgmatrix(int, const double *, int, int, int, int) {}
void dbgmatrix2(int, const double *, int, int, int, int) {}
void dbgmatrix3(int, const double *, int, int, int, int) {}
void dbgobs(int, const satobs_t *, int) {}
void dbgdata1(int, const void *) {}
void dbgdata2(int, const void *) {}
void dbgdata3(int, const void *) {}
void dbgdata4(int, const void *) {}
void dbgdata5(int, const void *) {}
void dbgbytes(int, const uint8 *, int) {}

/* ---- TavLog family ------------------------------------------------------ */

__attribute__((weak)) void TavLogSink(int, const char *) {}

/* Returns the formatter's count, or -1 when the text was cut to 1023 characters. */
int TavLog(int level, const char *fmt, ...)
{
    char text[TAVLOG_TEXT];
    memset(text, 0, sizeof(text));
    va_list ap;
    va_start(ap, fmt);
    int r = vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    TavLogSink(level, text);
    return r >= TAVLOG_TEXT ? -1 : r;
}

void TavLogPos(int level, const char *file, unsigned line, const char *fmt, ...)
{
    char msg[TAVLOG_TEXT];
    char text[TAVLOG_TEXT + 512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    snprintf(text, sizeof(text), "%s@%u:%s", file ? file : "", line, msg);
    TavLogSink(level, text);
}

void TavLogHexLevel(int level, const uint8 *data, int len)
{
    if (!data || len < 0 || len > (int)TAVLOG_DUMP) {
        TavLog(2, "%s", "Err TavLogHex Input");
        return;
    }
    char text[TAVLOG_WORK];
    size_t n = 0;
    text[0] = '\0';
    for (int i = 0; i < len; i++) appendf(text, sizeof(text), &n, "%02X ", data[i]);
    TavLog(level, "%s", text);
}

void TavLogHex(const char *label, const uint8 *data, unsigned len)
{
    if (!data || len > TAVLOG_DUMP) {
        TavLog(2, "%s", "Err TavLogHex Input");
        return;
    }
    char text[TAVLOG_WORK];
    size_t n = 0;
    text[0] = '\0';
    appendf(text, sizeof(text), &n, "%s [%u]: ", label ? label : "", len);
    for (unsigned i = 0; i < len; i++) appendf(text, sizeof(text), &n, "%02X ", data[i]);
    TavLog(1, "%s", text);
}

void TavLogU8(const char *label, const uint8 *data, unsigned len)
{
    if (!data || len > TAVLOG_DUMP) {
        TavLog(2, "%s", "Err TavLogU8 Input");
        return;
    }
    char text[TAVLOG_WORK];
    size_t n = 0;
    text[0] = '\0';
    appendf(text, sizeof(text), &n, "%s", label ? label : "");
    for (unsigned i = 0; i < len; i++) {
        appendf(text, sizeof(text), &n, i % 8 == 7 ? "%d  " : "%d-", data[i]);
    }
    TavLog(1, "%s", text);
}

/* ---- progress messages -------------------------------------------------- */

static progmsghook_t progmsghook;

progmsghook_t progmsg_sethook(progmsghook_t hook)
{
    progmsghook = hook;
    return hook;
}

int progmsg(const char *fmt, ...)
{
    if (!progmsghook) return 0;
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    return progmsghook(msg);
}

/* ---- fatal error -------------------------------------------------------- */

fatalhook_t fatalhook_set(fatalhook_t callback)
{
    fatalhook = callback;
    return callback;
}

void fatalerror(const char *fmt, ...)
{
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    if (fatalhook)
        fatalhook(msg);
    else
        fprintf(stderr, "%s", msg);
    exit(-9);
}
