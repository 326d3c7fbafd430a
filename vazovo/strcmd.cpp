/*
 * Stream commands: GGA requests (NMEA 0183) and command texts with sender
 * instructions. Keywords after '!' are compared by their leading characters,
 * in a fixed order, as command files written for other tools expect.
 */
#include "vazovo/strcmd.h"

#include "vazovo/str_internal.h"

#include <cstring>

// A line must fit here together with its CR LF, so strsendcmd refuses lines of CMDLINELEN - 2
// (1022) characters or more.
#define CMDLINELEN 1024 /* a command line and its CR LF */
#define HEXMAXTOK  256  /* tokens of a "!HEX" line */

// Starts as the real sleep until strcmdsetsleep replaces it; instruction calls through it both for
// "!WAIT" and for the 500 ms pause after "!BRATE".
static void (*cmd_sleep)(int ms) = sleepmsec;

void strcmdsetsleep(void (*sleep)(int ms))
{
    cmd_sleep = sleep ? sleep : sleepmsec;
}

void strsendnmea(datastream_t *stream, const sol_t *sol)
{
    char buff[1024];

    dbgprint(3, "strsendnmea:");
    // A result of 0 or less from printgga writes nothing; otherwise exactly n bytes of buff go to
    // the stream.
    int n = printgga(buff, sol, 0, 0);
    if (n > 0) strwrite(stream, (const uint8 *)buff, n);
}

int gen_hex(const char *text, uint8 *out)
{
    char buff[CMDLINELEN];
    int n = 0, ntok = 0;

    strcopy(buff, sizeof(buff), text);
    // strtok cuts the copy in buff, not text. ntok counts every token, whether it reads or not, so
    // at most HEXMAXTOK tokens are looked at. Example: "B5 62 zz 1FF" gives 0xB5, 0x62, skips
    // "zz", and the cast to uint8 keeps 0xFF.
    for (char *p = strtok(buff, " "); p && ntok < HEXMAXTOK; p = strtok(NULL, " "), ntok++) {
        unsigned int byte;
        if (sscanf(p, "%x", &byte) == 1) out[n++] = (uint8)byte;
    }
    return n;
}

int strreopenbaud(datastream_t *stream, int brate)
{
    char path[STREAM_PATHLEN], newpath[STREAM_PATHLEN + 16], relay[STREAM_PATHLEN] = "";

    dbgprint(3, "strreopenbaud: brate=%d", brate);
    if (stream->type != STREAM_SERIAL) return 0;

    strcopy(path, sizeof(path), stream->path);
    // Everything from '#' on (the relay port) is set aside and appended again after the new rate.
    char *hash = strchr(path, '#');
    if (hash) {
        strcopy(relay, sizeof(relay), hash);
        *hash = '\0';
    }
    char *p = strchr(path, ':');
    if (!p) {
        snprintf(newpath, sizeof(newpath), "%s:%d%s", path, brate, relay);
    } else {
        // Example: "ttyS0:115200:8:N:1#4001" at 9600 becomes "ttyS0:9600:8:N:1#4001"; a path
        // without ':' such as "ttyS0" becomes "ttyS0:9600".
        char *q = strchr(p + 1, ':');
        *p = '\0';
        snprintf(newpath, sizeof(newpath), "%s:%d%s%s", path, brate, q ? q : "", relay);
    }
    // Type and mode are saved first because strclose zeroes them in the handle.
    int type = stream->type, mode = stream->mode;
    strclose(stream);
    return stropen(stream, type, mode, newpath);
}

/* Runs one sender instruction: a line beginning with '!'. */
static void instruction(datastream_t *stream, const char *line)
{
    uint8 msg[1024];
    int n = 0, ms;
    const char *kw = line + 1;

    if (!strncmp(kw, "WAIT", 4)) {
        // The number is read right after the keyword: "!WAIT 250" waits 250 ms. No number gives
        // 100 ms, and the result is clamped to 0..STRCMD_MAXWAIT.
        if (sscanf(line + 5, "%d", &ms) < 1) ms = 100;
        if (ms > STRCMD_MAXWAIT) ms = STRCMD_MAXWAIT;
        if (ms < 0) ms = 0;
        cmd_sleep(ms);
    } else if (!strncmp(kw, "BRATE", 5)) {
        int brate;
        // Without a number the rate is 9600, and the 500 ms pause follows the reopen whatever its
        // result.
        if (sscanf(line + 6, "%d", &brate) < 1) brate = 9600;
        strreopenbaud(stream, brate);
        cmd_sleep(500);
    } else if (!strncmp(kw, "UBX", 3)) {
        n = gen_ubxf(line + 4, msg);
    } else if (!strncmp(kw, "STQ", 3)) {
        n = gen_stq(line + 4, msg);
    } else if (!strncmp(kw, "NVS", 3)) {
        n = gen_nvs(line + 4, msg);
    } else if (!strncmp(kw, "LEXR", 4)) {
        n = gen_lexr(line + 5, msg);
    } else if (!strncmp(kw, "HEX", 3)) {
        n = gen_hex(line + 4, msg);
    }
    // An unknown keyword leaves n at 0, so nothing is written.
    if (n > 0) strwrite(stream, msg, n);
}

void strsendcmd(datastream_t *stream, const char *cmd)
{
    char line[CMDLINELEN];

    dbgprint(3, "strsendcmd:");
    if (!cmd) return;
    for (const char *p = cmd;;) {
        size_t len = strcspn(p, "\r\n");
        // len counts the characters up to the next CR or LF, and the line needs len + 2 bytes once
        // CR LF is added.
        if (len >= CMDLINELEN - 2) {
            /* no room for CR LF: a line this long is not a command */
            dbgprint(2, "strsendcmd: line too long (%d)", (int)len);
        } else if (len > 0 && *p != '#') {
            memcpy(line, p, len);
            line[len] = '\0';
            if (*line == '!') {
                instruction(stream, line);
            } else {
                // The terminator at line[len] is overwritten; strwrite gets an explicit count, so
                // none is needed.
                line[len++] = '\r';
                line[len++] = '\n';
                strwrite(stream, (const uint8 *)line, (int)len);
            }
        }
        // Skips the line, including one refused as too long, and then a single separator. A CR LF
        // pair therefore leaves an empty line for the next pass, which the len > 0 test drops.
        p += strcspn(p, "\r\n");
        if (!*p) break;
        p++;
    }
}
