/*
 * Small formatted-print engine: walks a format and sends characters one at a
 * time to a callback, with no use of the C library's formatting. It knows
 * only integers, characters and strings (%d %u %x %X %c %s %%), an optional
 * '0' flag and a width.
 */
#include "vazovo/vazovo.h"

#include <climits>

namespace
{

/* Sign, ten decimal digits and the terminator. */
const int MINI_NUMTEXT = 12;

/* Output of miniprintf, set by miniprintfinit. */
void *miniuser = NULL;
minioutfn_t miniout = NULL;

void putcursor(void *user, char c)
{
    miniputchar(static_cast<char **>(user), c);
}

} /* namespace */

int minidigitvalue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* c is the first digit; *fmt points at the character after it and is left
 * after the returned character. The value stops growing at INT_MAX. */
char miniparsenum(char c, const char **fmt, int base, int *value)
{
    int v = 0;
    for (;;) {
        int d = minidigitvalue(c);
        if (d < 0 || d >= base) break;
        v = v > (INT_MAX - d) / base ? INT_MAX : v * base + d;
        c = *(*fmt)++;
    }
    *value = v;
    return c;
}

void miniutoa(unsigned value, unsigned base, int upper, char *out)
{
    if (base < 2 || base > 16) base = 10;
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned d = 1;
    /* Largest power of base not above value, grown without overflow. */
    while (value / d >= base) d *= base;
    for (; d != 0; d /= base) {
        *out++ = digits[value / d];
        value %= d;
    }
    *out = '\0';
}

void miniitoa(int value, char *out)
{
    unsigned magnitude = (unsigned)value;
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    miniutoa(magnitude, 10, 0, out);
}

void miniputfield(void *user, minioutfn_t out, int width, int zero, const char *text)
{
    int n = 0;
    while (n < width && text[n]) n++;
    for (int pad = width - n; pad > 0; pad--) out(user, zero ? '0' : ' ');
    for (const char *p = text; *p; p++) out(user, *p);
}

void miniputchar(char **cursor, char c)
{
    *(*cursor)++ = c;
}

void miniformat(void *user, minioutfn_t out, const char *fmt, va_list args)
{
    char num[MINI_NUMTEXT];
    char c;
    while ((c = *fmt++) != '\0') {
        if (c != '%') {
            out(user, c);
            continue;
        }
        int zero = 0, width = 0;
        c = *fmt++;
        if (c == '0') {
            zero = 1;
            c = *fmt++;
        }
        if (c >= '0' && c <= '9') c = miniparsenum(c, &fmt, 10, &width);
        switch (c) {
        case '\0': return;
        case 'd':
            miniitoa(va_arg(args, int), num);
            miniputfield(user, out, width, zero, num);
            break;
        case 'u':
            miniutoa(va_arg(args, unsigned), 10, 0, num);
            miniputfield(user, out, width, zero, num);
            break;
        case 'x':
        case 'X':
            miniutoa(va_arg(args, unsigned), 16, c == 'X', num);
            miniputfield(user, out, width, zero, num);
            break;
        case 'c': out(user, (char)(va_arg(args, int) & 0xFF)); break;
        case 's': {
            const char *s = va_arg(args, const char *);
            miniputfield(user, out, width, 0, s ? s : "");
            break;
        }
        case '%': out(user, '%'); break;
        default: break;
        }
    }
}

void *miniprintfinit(void *user, minioutfn_t out)
{
    miniuser = user;
    miniout = out;
    return user;
}

void miniprintf(const char *fmt, ...)
{
    if (!miniout) return;
    va_list args;
    va_start(args, fmt);
    miniformat(miniuser, miniout, fmt, args);
    va_end(args);
}

void minisprintf(char *out, const char *fmt, ...)
{
    char *cursor = out;
    va_list args;
    va_start(args, fmt);
    miniformat(&cursor, putcursor, fmt, args);
    va_end(args);
    miniputchar(&cursor, '\0');
}
