/*
 * Helpers shared by the stream port files: bounded message texts, the
 * stream options and password hiding for texts that are shown or logged.
 */
#include "vazovo/str_internal.h"

#include <cstdarg>
#include <cstring>

void strmsg(char *msg, const char *fmt, ...)
{
    if (!msg) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, STRMSGLEN, fmt, ap);
    va_end(ap);
}

void strappendf(char *buf, size_t size, size_t *len, const char *fmt, ...)
{
    if (!buf || *len + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + *len, size - *len, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    *len += (size_t)n;
    if (*len > size - 1) *len = size - 1;
}

void strcopy(char *dst, size_t size, const char *src)
{
    if (!size) return;
    if (!src) src = "";
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

int stropt(int index)
{
    int opt[5];
    strgetopt(opt);
    return index >= 0 && index < 5 ? opt[index] : 0;
}

void strhidepasswd(const char *path, char *out, size_t size)
{
    if (!size) return;
    if (!path) path = "";
    /* the user part ends at the last '@'; a password follows its first ':' */
    const char *at = strrchr(path, '@');
    const char *colon = at ? (const char *)memchr(path, ':', (size_t)(at - path)) : NULL;
    if (!colon || colon + 1 == at) {
        strcopy(out, size, path);
        return;
    }
    snprintf(out, size, "%.*s****%s", (int)(colon + 1 - path), path, at);
}
