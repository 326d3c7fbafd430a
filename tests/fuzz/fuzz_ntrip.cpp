/*
 * Fuzz target of the NTRIP texts that come from the network: the caster's
 * reading of source and client requests, and the NTRIP streams' judgement of
 * a caster's answer. The first byte picks the reader and the side; the rest
 * is the received text, terminated at its length as the streams keep it.
 */
#include "vazovo/vazovo.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char text[NTRIP_MAXRSP];
    if (size < 1) return 0;

    uint8 mode = data[0];
    size_t n = size - 1;
    if (n > sizeof(text) - 1) n = sizeof(text) - 1;
    memcpy(text, data + 1, n);
    text[n] = '\0';

    char a[STRFIELDLEN], b[STRFIELDLEN], c[STRFIELDLEN];
    char msg[STREAM_PATHLEN] = "";
    int skip = 0, r;
    switch (mode % 3) {
    case 0:
        r = casterparsesource(text, (int)n, a, b, c);
        if (r < -1 || r > 1 || strlen(a) >= STRFIELDLEN || strlen(b) >= STRFIELDLEN) abort();
        break;
    case 1:
        r = casterparseclient(text, (int)n, a, b);
        if (r < -1 || r > 1 || strlen(a) >= STRFIELDLEN || strlen(b) >= STRFIELDLEN) abort();
        break;
    default:
        r = (mode >> 2) & 1 ? rspntrip_c(text, (int)n, (mode & 8) ? "" : "MNT", &skip, msg)
                            : rspntrip_s(text, (int)n, &skip, msg);
        if (r < -1 || r > 1 || skip < 0 || skip > (int)n) abort();
        if (strlen(msg) >= STREAM_PATHLEN) abort();
        break;
    }
    return 0;
}
