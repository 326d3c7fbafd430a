/*
 * Solution status files: the "$SAT" lines (one per satellite, frequency and
 * epoch) of the ".stat" file beside a solution file, read back into
 * solstatus_t records, and the "$POS" status position line as a solution.
 */
#include "vazovo/solution_internal.h"
#include "vazovo/vazovo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

const int FIRST_CAPACITY = 8192;         /* records of the first allocation */
const int MIN_SAT_VALUES = 15;           /* "$SAT" values up to the slip count */
const int LINE_LIMIT = SOL_LINE_MAX - 1; /* a line is complete at 8191 bytes */
const int LINE_SKIP = -1;                /* line_len while an overlong line is skipped */

inline bool printable(uint8 c)
{
    return c >= 0x20 && c < 0x7F;
}

uint8 narrow8(int v)
{
    return (uint8)v;
}
uint16 narrow16(int v)
{
    return (uint16)v;
}

int addsolstat(solstatbuffer_t *buf, const solstatus_t *stat)
{
    if (buf->count >= buf->capacity) {
        int ncap = buf->capacity <= 0 ? FIRST_CAPACITY : buf->capacity;
        if (buf->capacity > 0) {
            if (buf->capacity > INT32_MAX / 2) return 0;
            ncap = buf->capacity * 2;
        }
        solstatus_t *p =
            (solstatus_t *)solbuf_realloc(buf->records, sizeof(solstatus_t) * (size_t)ncap);
        if (!p) {
            /* The records held stay: the caller decides what to do with them. */
            dbgprint(1, "addsolstat: memory allocation error");
            return 0;
        }
        buf->records = p;
        buf->capacity = ncap;
    }
    buf->records[buf->count++] = *stat;
    return 1;
}

} /* namespace */

int cmp_solstattime(const void *a, const void *b)
{
    double dt = etimediff(((const solstatus_t *)a)->time, ((const solstatus_t *)b)->time);
    return dt < -1e-9 ? -1 : (dt > 1e-9 ? 1 : 0);
}

namespace
{

/* Equal times keep their file order. */
int sort_solstat(solstatbuffer_t *buf)
{
    if (buf->count <= 0 || !buf->records) return 0;
    /* A failed shrink keeps the larger array as it is. */
    solstatus_t *p =
        (solstatus_t *)solbuf_realloc(buf->records, sizeof(solstatus_t) * (size_t)buf->count);
    if (p) {
        buf->records = p;
    } else {
        dbgprint(1, "sort_solstat: memory allocation error");
        p = buf->records;
    }
    std::stable_sort(p, p + buf->count, [](const solstatus_t &a, const solstatus_t &b) {
        return cmp_solstattime(&a, &b) < 0;
    });
    buf->capacity = buf->count;
    return 1;
}

/* 1 read to the end, 0 stopped because a record could not be kept. */
int readsolstatdata(FILE *fp, epochtime_t ts, epochtime_t te, double interval, solstatbuffer_t *buf)
{
    char line[SOL_LINE_MAX];
    solstatus_t stat;
    while (readline_whole(fp, line, sizeof(line))) {
        if (!decode_solstat(line, &stat)) continue;
        if (!etimescreen(stat.time, ts, te, interval)) continue;
        if (!addsolstat(buf, &stat)) return 0;
    }
    return 1;
}

} /* namespace */

int decode_solstat(const char *line, solstatus_t *stat)
{
    char text[SOL_LINE_MAX], id[32] = "";
    int week = 0, freq = 0, iv[11] = { 0 };
    double tow = 0.0, az = 0.0, el = 0.0, resp = 0.0, resc = 0.0;

    if (strncmp(line, "$SAT", 4) != 0) return 0;
    size_t n = strnlen(line, sizeof(text) - 1);
    memcpy(text, line, n);
    text[n] = '\0';
    for (char *p = text; *p; p++) {
        if (*p == ',') *p = ' ';
    }
    /* The id is read into a 32-byte field; a longer id is no satellite id,
     * and the line is rejected rather than read with its id cut. */
    int pos = 0;
    int k = sscanf(text, "$SAT%d%lf%31s%n", &week, &tow, id, &pos);
    if (k == 3 && text[pos] != '\0' && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\r' &&
        text[pos] != '\n') {
        dbgprint(2, "invalid satellite in solution status: %s", line);
        return 0;
    }
    if (k == 3) {
        int k2 = sscanf(text + pos, "%d%lf%lf%lf%lf%d%d%d%d%d%d%d%d%d%d%d", &freq, &az, &el, &resp,
                        &resc, iv, iv + 1, iv + 2, iv + 3, iv + 4, iv + 5, iv + 6, iv + 7, iv + 8,
                        iv + 9, iv + 10);
        if (k2 > 0) k += k2;
    }
    if (k < MIN_SAT_VALUES) {
        dbgprint(2, "invalid format of solution status: %s", line);
        return 0;
    }
    int sat = satidparse(id);
    if (sat <= 0) {
        dbgprint(2, "invalid satellite in solution status: %s", line);
        return 0;
    }
    memset(stat, 0, sizeof(*stat));
    stat->time = gpsweektoetime(week, tow);
    stat->sat = narrow8(sat);
    stat->freq = narrow8(freq);
    stat->azimuth = (float)(az * VZ_D2R);
    stat->elevation = (float)(el * VZ_D2R);
    stat->code_resid = (float)resp;
    stat->phase_resid = (float)resc;
    /* valid (value 9) x 32 + slip (12) x 8 + fix (11) */
    stat->flags = narrow8(iv[0] * 32 + iv[3] * 8 + iv[2]);
    double cn0 = iv[1] * 4.0 + 0.5;
    stat->cn0 = cn0 <= 0.0 ? 0 : cn0 >= 255.0 ? 255 : (uint8)cn0;
    stat->lock_count = narrow16(iv[4]);
    stat->outage_count = narrow16(iv[5]);
    stat->slip_count = narrow16(iv[6]);
    stat->reject_count = narrow16(iv[7]);
    stat->aux_a = narrow8(iv[8]);
    stat->aux_b = narrow8(iv[9]);
    stat->aux_c = narrow8(iv[10]);
    return 1;
}

int decode_solssss(const char *line, sol_t *sol)
{
    int week = 0, q = 0;
    double tow = 0.0, r[3] = { 0 }, sd[3] = { 0 };
    int k = sscanf(line, "$POS,%d,%lf,%d,%lf,%lf,%lf,%lf,%lf,%lf", &week, &tow, &q, r, r + 1, r + 2,
                   sd, sd + 1, sd + 2);
    if (k < 6 || week <= 0 || q == 0) return 0;
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] <= 0.0) return 0;

    sol->time = gpsweektoetime(week, tow);
    for (int i = 0; i < 3; i++) {
        sol->pos[i] = r[i];
        sol->pos[3 + i] = 0.0;
        sol->pos_var[i] = (float)(k > 6 + i ? sd[i] * sd[i] : 0.0);
        sol->pos_var[3 + i] = 0.0f;
    }
    for (int i = 0; i < 6; i++) sol->clk_bias[i] = 0.0;
    sol->num_sats = 0;
    sol->time_offset = 0.0f;
    sol->diff_age = 0.0f;
    sol->ratio = 0.0f;
    sol->sol_type = 0;
    sol->status = (uint8)q;
    return 1;
}

int inputsolstat(uint8 byte, epochtime_t ts, epochtime_t te, double interval, solstatbuffer_t *buf)
{
    bool starts = byte == '$' || (!printable(byte) && byte != '\r' && byte != '\n');
    if (buf->line_len == LINE_SKIP) {
        /* The rest of an overlong line goes until its end or a line start. */
        if (byte == '\n') buf->line_len = 0;
        if (!starts) return 0;
    }
    if (buf->line_len < 0 || buf->line_len >= LINE_LIMIT || starts) buf->line_len = 0;
    buf->line[buf->line_len++] = (char)byte;
    if (byte != '\n') {
        /* An overlong line is dropped whole, never decoded in pieces. */
        if (buf->line_len >= LINE_LIMIT) buf->line_len = LINE_SKIP;
        return 0;
    }
    buf->line[buf->line_len] = '\0';
    buf->line_len = 0;

    solstatus_t stat;
    if (!decode_solstat(buf->line, &stat)) return 0;
    if (!etimescreen(stat.time, ts, te, interval)) return 0;
    return addsolstat(buf, &stat);
}

int readsolstatt(char **files, int nfile, epochtime_t ts, epochtime_t te, double interval,
                 solstatbuffer_t *buf)
{
    buf->count = buf->capacity = 0;
    buf->records = nullptr;
    for (int i = 0; i < nfile; i++) {
        size_t len = strlen(files[i]);
        char *path = (char *)malloc(len + 6);
        if (!path) continue;
        memcpy(path, files[i], len);
        memcpy(path + len, ".stat", 6);
        FILE *fp = fopen(path, "r");
        if (!fp) {
            dbgprint(1, "readsolstatt: file open error %s", path);
            free(path);
            continue;
        }
        int complete = readsolstatdata(fp, ts, te, interval, buf);
        if (buf->count <= 0) dbgprint(2, "readsolstatt: no solution in %s", path);
        fclose(fp);
        free(path);
        if (!complete) {
            /* Out of memory: what was read stays, sorted, and the caller is
             * told that the files were not read whole. */
            sort_solstat(buf);
            return -1;
        }
    }
    return sort_solstat(buf);
}

int readsolstat(char **files, int nfile, solstatbuffer_t *buf)
{
    epochtime_t none = { 0, 0.0 };
    return readsolstatt(files, nfile, none, none, 0.0, buf);
}

void freesolstatbuf(solstatbuffer_t *buf)
{
    free(buf->records);
    buf->records = nullptr;
    buf->count = buf->capacity = 0;
}
