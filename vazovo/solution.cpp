/*
 * Text log lines and solution buffer.
 *
 * Turns a byte stream into lines (NMEA 0183 sentences with their "*hh" XOR
 * checksum, receiver ASCII logs with their "*hhhhhhhh" CRC-32, the maker's
 * status logs and the lines of our own solution files), checks and splits
 * them and hands each to the decoder of its kind. Also the solution buffer
 * (grown array or ring of sol_t) and the reader of solution text files.
 */
#include "vazovo/solution_internal.h"
#include "vazovo/vazovo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

const int LINE_LIMIT = SOL_LINE_MAX - 1; /* a line is complete at 8191 bytes */
const int LINE_SKIP = -1;                /* line_len while an overlong line is skipped */
const int SUM_WORK_MAX = 2047;           /* checksum test looks at 2047 chars */
const int HEAD_LINES = 100;              /* header lines read by readsolopt */
const int GROW_RECORDS = 8192;           /* growth step of a grown buffer */
const int MAX_VALUES = 128;              /* numbers of one record line */

/* Printable in the C locale, which is the library's locale (the application
 * sets LC_NUMERIC to "C" and never changes LC_CTYPE). */
inline bool printable(uint8 c)
{
    return c >= 0x20 && c < 0x7F;
}

/* TAB is the solution files' other separator ("\\t" in the options): it
 * belongs to a line like a blank, or TAB-separated files could not be read
 * back. */
inline bool starts_line(uint8 c, bool hash_starts)
{
    if (c == '$' || (hash_starts && c == '#')) return true;
    return !printable(c) && c != '\r' && c != '\n' && c != '\t';
}

int hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool type_is(const char *name, const char *type)
{
    return strlen(name) >= 3 && strcmp(name + 3, type) == 0;
}

solrealloc_t g_realloc = nullptr; /* null: the C library's realloc */

} /* namespace */

void solbuf_setrealloc(solrealloc_t fn)
{
    g_realloc = fn;
}

void *solbuf_realloc(void *p, size_t size)
{
    return g_realloc ? g_realloc(p, size) : realloc(p, size);
}

int readline_whole(FILE *fp, char *line, int size)
{
    bool skipping = false;
    while (fgets(line, size, fp)) {
        size_t len = strlen(line);
        bool ended = len > 0 && line[len - 1] == '\n';
        if (!ended && !feof(fp)) {
            skipping = true; /* the line goes on beyond the buffer */
            continue;
        }
        if (skipping) {
            skipping = false; /* the end of the overlong line */
            continue;
        }
        return 1;
    }
    return 0;
}

/* ---- line classification and checks ------------------------------------- */

int is_nmealine(const char *line)
{
    static const char talkers[][3] = { "GP", "GA", "GL", "GN", "GB", "BD",
                                       "BE", "PA", "QZ", "HE", "IN" };
    if (strnlen(line, 6) <= 5) return 0;
    if (line[0] == '#') return 1;
    if (line[0] != '$') return 0;
    for (const auto &t : talkers) {
        if (line[1] == t[0] && line[2] == t[1]) return 1;
    }
    return 0;
}

int is_statline(const char *line)
{
    static const char *const kinds[] = { "POS",    "VELACC", "CLK", "ION", "TROP",
                                         "HWBIAS", "TRPG",   "AMB", "SAT" };
    if (strnlen(line, 7) < 7 || line[0] != '$') return 0;
    for (const char *k : kinds) {
        if (strncmp(line + 1, k, strlen(k)) == 0) return 1;
    }
    return 0;
}

/* The checksum test works on the first 2047 characters. The line ends at the
 * first CR, or at the first LF: logs recorded on Unix machines (and the
 * receivers' own LF-only log files) carry no CR, and their checksums are as
 * valid as those of CR LF lines. */
int check_nmeasum(const char *line)
{
    size_t n = strnlen(line, SUM_WORK_MAX);
    size_t end = strcspn(line, "\r\n");
    if (end > n) end = n;
    const char *sp = (const char *)memchr(line, '*', end);
    size_t star = sp ? (size_t)(sp - line) : end;
    if (end == n || star >= end) {
        dbgprint(2, "check_nmeasum: no checksum or line end");
        return 0;
    }
    if (line[0] != '#' && line[0] != '$') return 1;

    uint64 value = 0;
    int digits = 0;
    for (size_t i = star + 1; i < end; i++) {
        int v = hexval(line[i]);
        if (v < 0) break;
        if (value <= 0xFFFFFFFFull) value = value * 16 + (uint64)v;
        digits++;
    }
    if (digits == 0) {
        dbgprint(2, "check_nmeasum: checksum field without digits");
        return 0;
    }
    if (line[0] == '#') {
        if (value == 0xFCFCFCFCull) return 1; /* the maker's "not checked" mark */
        return rtk_crc32((const uint8 *)line + 1, (int)(star - 1)) == value;
    }
    if (value == 0xFCull) return 1; /* the maker's "not checked" mark */
    uint32 x = 0;
    for (size_t i = 1; i < star; i++) x ^= (uint8)line[i];
    return x == value;
}

/* ---- splitting and dispatch --------------------------------------------- */

int decode_nmea(char *line, sol_t *sol, int *station)
{
    char *val[SOL_MAX_FIELDS];
    int n = 0;

    if (!check_nmeasum(line)) {
        dbgprint(2, "decode_nmea: checksum error");
        return 0;
    }
    /* Fields run up to the checksum's '*': the text after it (checksum, line
     * end, anything a logger appended) is never a field. */
    char *star = strchr(line, '*');
    if (!star) return 0;
    *star = '\0';
    char *p = line;
    for (;;) {
        if (n >= SOL_MAX_FIELDS) break;
        char *sep = strchr(p, ',');
        if (sep) *sep = '\0';
        char *semi = strchr(p, ';');
        if (semi) {
            *semi = '\0';
            val[n++] = p;
            if (n >= SOL_MAX_FIELDS) break;
            p = semi + 1;
        }
        val[n++] = p;
        if (!sep) break;
        p = sep + 1;
    }
    if (n <= 0) return 0;

    const char *name = val[0];
    char **f = val + 1;
    int nf = n - 1;

    if (type_is(name, "RMC")) return decode_nmearmc(f, nf, sol) ? 2 : 0;
    if (type_is(name, "GGA")) return decode_nmeagga(f, nf, sol, station) ? 218 : 0;
    if (type_is(name, "ZDA")) return decode_nmeazda(f, nf, sol) ? 2 : 0;
    if (type_is(name, "DOP")) return decode_nmeadop(f, nf, sol) ? 2 : 0;
    if (type_is(name, "ORI")) return decode_nmeaori(f, nf, sol) ? 1 : 0;
    if (type_is(name, "TRA")) return decode_nmeatra(f, nf, sol) ? 1 : 0;
    if (type_is(name, "HPD")) return decode_nmeahpd(f, nf, sol) ? 1 : 0;
    if (!strcmp(name, "$PTNL") && nf >= 1 && !strcmp(f[0], "AVR")) {
        return decode_ptnl_avr(f, nf, sol) ? 1 : 0;
    }
    if (!strcmp(name, "$PTNL") && nf >= 1 && !strcmp(f[0], "PJK")) {
        return decode_ptnl_pjk(f, nf, sol) ? 1 : 0;
    }
    if (!strcmp(name, "$PASHR")) return decode_pashr(f, nf, sol) ? 1 : 0;
    if (!strcmp(name, "#HEADINGA") || !strcmp(name, "#HEADING2A")) {
        return decode_headinga(f, nf, sol);
    }
    if (!strcmp(name, "#BESTPOSA") || !strcmp(name, "#BESTGNSSPOSA")) {
        return decode_bestposa(f, nf, sol);
    }
    if (!strcmp(name, "$KSXT")) return decode_ksxt(f, nf, sol) ? 1 : 0;
    if (!strcmp(name, "#INSPOSA")) return decode_insposa(f, nf, sol);
    if (!strcmp(name, "#INSPVAA")) return decode_inspvaa(f, nf, sol);
    if (!strcmp(name, "#INSPVAXA")) return decode_inspvaxa(f, nf, sol);
    if (!strcmp(name, "#INSSELFCHECKA")) return decode_insselfchecka(f, nf, sol);
    if (!strcmp(name, "#ZKCHECKA")) return decode_zkchecka(f, nf, sol);
    if (!strcmp(name, "#ZKSTATUSA")) return decode_zkstatusa(f, nf, sol);
    return 0;
}

int decode_sol(char *line, const solopts_t *opt, sol_t *sol, double ref_pos[3], int *station)
{
    if (!opt) opt = &solopts_default;
    if (is_nmealine(line)) return decode_nmea(line, sol, station);
    if (is_statline(line)) return decode_solssss(line, sol);
    if (line[0] != '%') return decode_solpos(line, opt, sol);
    if ((strstr(line, "ref pos") || strstr(line, "slave pos"))) {
        char *colon = strchr(line, ':');
        if (colon && ref_pos) decode_refpos(colon + 1, opt, ref_pos);
    }
    return 0;
}

/* ---- line assembly ------------------------------------------------------ */

int inputsol(uint8 byte, epochtime_t ts, epochtime_t te, double interval, int quality,
             const solopts_t *opt, solbuffer_t *buf, sol_t *sol)
{
    (void)ts;
    (void)te;
    (void)interval;
    (void)quality;

    sol->time = buf->last_time;
    if (buf->line_len < 0 || buf->line_len >= LINE_LIMIT || starts_line(byte, true)) {
        buf->line_len = 0;
    }
    buf->line[buf->line_len++] = (char)byte;
    if (byte != '\n' && buf->line_len < LINE_LIMIT) return 0;

    buf->line[buf->line_len] = '\0';
    buf->line_len = 0;
    if (!strcmp(buf->line, "$_DISCONNECT\r\n")) {
        dbgprint(3, "inputsol: disconnect received");
        return -1;
    }
    sol->time = buf->last_time;
    int r = decode_sol(buf->line, opt, sol, buf->ref_pos, nullptr);
    if (r > 0) buf->last_time = sol->time;
    return r;
}

int inputsolbuf(uint8 byte, epochtime_t ts, epochtime_t te, double interval, int quality,
                const solopts_t *opt, solbuffer_t *buf)
{
    if (buf->line_len == LINE_SKIP) {
        /* The rest of an overlong line goes until its end or a line start. */
        if (byte == '\n') buf->line_len = 0;
        if (!starts_line(byte, false)) return 0;
        buf->line_len = 0;
    }
    if (buf->line_len < 0 || buf->line_len >= LINE_LIMIT || starts_line(byte, false)) {
        buf->line_len = 0;
    }
    buf->line[buf->line_len++] = (char)byte;
    if (byte != '\n') {
        if (buf->line_len < LINE_LIMIT) return 0;
        /* Longer than any record: pieces of it would decode as made-up
         * records, so the whole line is dropped. */
        buf->line_len = LINE_SKIP;
        return 0;
    }

    buf->line[buf->line_len] = '\0';
    buf->line_len = 0;
    if (!strcmp(buf->line, "$_DISCONNECT\r\n")) return -1;

    /* One record per completed line (not per byte): the record is large and
     * only a completed line can fill it. */
    sol_t sol;
    memset(&sol, 0, sizeof(sol));
    sol.time = buf->last_time;
    int station = 0;
    int r = decode_sol(buf->line, opt, &sol, buf->ref_pos, &station);
    if (r > 0) buf->last_time = sol.time;
    if (r != 1) return 0;
    if (!etimescreen(sol.time, ts, te, interval)) return 0;
    if (quality != 0 && quality != sol.status) return 0;
    return addsol(buf, &sol) ? 1 : -2;
}

/* ---- solution buffer ---------------------------------------------------- */

namespace
{

static_assert(offsetof(sol_t, text_count) == offsetof(sol_t, texts) + sizeof(((sol_t *)0)->texts) &&
                  sizeof(sol_t) - offsetof(sol_t, text_count) <= 8,
              "status texts and their count end sol_t, so a stored record is its prefix");

inline uint8 *rec_at(uint8 *records, int64 i)
{
    return records + (size_t)i * SOLREC_SIZE;
}

inline epochtime_t rec_time(const void *rec)
{
    epochtime_t t;
    memcpy(&t, rec, sizeof(t)); /* time is the record's first field */
    return t;
}

int cmp_rectime(const void *a, const void *b)
{
    double dt = etimediff(rec_time(a), rec_time(b));
    return dt < -1e-9 ? -1 : (dt > 1e-9 ? 1 : 0);
}

} /* namespace */

void initsolbuf(solbuffer_t *buf, int cyclic, int nmax)
{
    buf->count = buf->capacity = buf->start = buf->end = buf->line_len = 0;
    buf->cyclic = cyclic;
    buf->records = nullptr;
    buf->ref_pos[0] = buf->ref_pos[1] = buf->ref_pos[2] = 0.0;
    memset(&buf->view, 0, sizeof(buf->view));
    if (!cyclic) return;
    if (nmax < 2) nmax = 2;
    buf->records = (uint8 *)malloc(SOLREC_SIZE * (size_t)nmax);
    if (!buf->records) {
        dbgprint(1, "initsolbuf: memory allocation error");
        return;
    }
    buf->capacity = nmax;
}

void freesolbuf(solbuffer_t *buf)
{
    free(buf->records);
    buf->records = nullptr;
    buf->count = buf->capacity = buf->start = buf->end = buf->line_len = 0;
    buf->ref_pos[0] = buf->ref_pos[1] = buf->ref_pos[2] = 0.0;
}

const uint8 *solrecord(const solbuffer_t *buf, int index)
{
    if (index < 0 || index >= buf->count || !buf->records) return nullptr;
    int64 i = (int64)buf->start + index;
    if (i >= buf->capacity) i -= buf->capacity;
    if (i < 0 || i >= buf->capacity) return nullptr;
    return rec_at(buf->records, i);
}

sol_t *getsol(solbuffer_t *buf, int index)
{
    const uint8 *rec = solrecord(buf, index);
    if (!rec) return nullptr;
    memcpy(&buf->view, rec, SOLREC_SIZE);
    buf->view.text_count = 0;
    return &buf->view;
}

int addsol(solbuffer_t *buf, const sol_t *sol)
{
    if (buf->cyclic) {
        if (buf->capacity <= 1 || !buf->records) return 0;
        if (buf->end < 0 || buf->end >= buf->capacity) return 0;
        memcpy(rec_at(buf->records, buf->end), sol, SOLREC_SIZE);
        if (++buf->end >= buf->capacity) buf->end = 0;
        if (buf->end == buf->start) {
            if (++buf->start >= buf->capacity) buf->start = 0;
        } else {
            buf->count++;
        }
        return 1;
    }
    if (buf->count >= buf->capacity) {
        if (buf->capacity > INT32_MAX - GROW_RECORDS) return 0;
        int ncap = buf->capacity + GROW_RECORDS;
        uint8 *p = (uint8 *)solbuf_realloc(buf->records, SOLREC_SIZE * (size_t)ncap);
        if (!p) {
            /* The records held stay: the caller decides what to do with them. */
            dbgprint(1, "addsol: memory allocation error");
            return 0;
        }
        buf->records = p;
        buf->capacity = ncap;
    }
    uint8 *rec = rec_at(buf->records, buf->count);
    memcpy(rec, sol, SOLREC_SIZE);
    int32 index = buf->count;
    memcpy(rec + offsetof(sol_t, index), &index, sizeof(index));
    buf->count++;
    return 1;
}

int cmp_soltime(const void *a, const void *b)
{
    double dt = etimediff(((const sol_t *)a)->time, ((const sol_t *)b)->time);
    return dt < -1e-9 ? -1 : (dt > 1e-9 ? 1 : 0);
}

/* Orders by time; records less than 1 ns apart keep their file order. An
 * index is sorted and the records are moved once. */
int sort_solbuf(solbuffer_t *buf)
{
    if (buf->count <= 0 || !buf->records) return 0;
    int n = buf->count;
    /* A failed shrink keeps the larger array as it is. */
    uint8 *p = (uint8 *)solbuf_realloc(buf->records, SOLREC_SIZE * (size_t)n);
    if (p) {
        buf->records = p;
    } else {
        dbgprint(1, "sort_solbuf: memory allocation error");
        p = buf->records;
    }

    bool sorted = true;
    for (int i = 1; i < n && sorted; i++) {
        if (cmp_rectime(rec_at(p, i), rec_at(p, i - 1)) < 0) sorted = false;
    }
    if (!sorted) {
        int *order = (int *)malloc(sizeof(int) * (size_t)n);
        char *done = (char *)calloc((size_t)n, 1);
        uint8 *tmp = (uint8 *)malloc(SOLREC_SIZE);
        if (order && done && tmp) {
            for (int i = 0; i < n; i++) order[i] = i;
            std::stable_sort(order, order + n, [p](int a, int b) {
                return cmp_rectime(rec_at(p, a), rec_at(p, b)) < 0;
            });
            /* Apply the permutation by its cycles with one spare record. */
            for (int i = 0; i < n; i++) {
                if (done[i] || order[i] == i) {
                    done[i] = 1;
                    continue;
                }
                memcpy(tmp, rec_at(p, i), SOLREC_SIZE);
                int j = i;
                while (order[j] != i) {
                    memcpy(rec_at(p, j), rec_at(p, order[j]), SOLREC_SIZE);
                    done[j] = 1;
                    j = order[j];
                }
                memcpy(rec_at(p, j), tmp, SOLREC_SIZE);
                done[j] = 1;
            }
        } else {
            /* No room for the index: sort in place, equal times in any order. */
            qsort(p, (size_t)n, SOLREC_SIZE, cmp_rectime);
        }
        free(order);
        free(done);
        free(tmp);
    }
    buf->capacity = n;
    buf->start = 0;
    buf->end = n - 1;
    return 1;
}

/* ---- solution file header ----------------------------------------------- */

const char *sol_separator(const solopts_t *opt)
{
    if (opt->separator[0] == '\0') return " ";
    if (!strcmp(opt->separator, "\\t")) return "\t";
    return opt->separator;
}

double sqrt_signed(double v)
{
    return v < 0.0 ? -sqrt(-v) : sqrt(v);
}

namespace
{

void set_separator(solopts_t *opt, char c)
{
    /* A label at the end of the line has no separator after it. */
    if (c == '\0' || c == '\r' || c == '\n') return;
    opt->separator[0] = c;
    opt->separator[1] = '\0';
}

} /* namespace */

int decode_solhead(const char *line, solopts_t *opt)
{
    if (line[0] != '%' && line[0] != '+' && line[0] != '$') return 0;

    if (strstr(line, "GPST"))
        opt->time_sys = 0;
    else if (strstr(line, "UTC"))
        opt->time_sys = 1;
    else if (strstr(line, "JST"))
        opt->time_sys = 2;

    const char *p;
    if ((p = strstr(line, "x-ecef(m)"))) {
        opt->pos_format = 1;
        opt->deg_format = 0;
        set_separator(opt, p[9]);
    } else if ((p = strstr(line, "latitude(d'\")"))) {
        opt->pos_format = 0;
        opt->deg_format = 1;
        if (p[13] != '\0') set_separator(opt, p[14]);
    } else if ((p = strstr(line, "latitude(deg)"))) {
        opt->pos_format = 0;
        opt->deg_format = 0;
        set_separator(opt, p[13]);
    } else if ((p = strstr(line, "e-baseline(m)"))) {
        opt->pos_format = 2;
        opt->deg_format = 0;
        set_separator(opt, p[13]);
    } else if (strstr(line, "+SITE/INF")) {
        opt->time_sys = 0;
        opt->pos_format = 5;
        opt->deg_format = 0;
        strcpy(opt->separator, " ");
    } else if (strchr(line, '$')) {
        opt->time_sys = 1;
        opt->pos_format = 3;
    }
    return 1;
}

/* ---- record lines -------------------------------------------------------- */

namespace
{

/* Cuts text at each occurrence of sep and converts every non-empty piece. */
int split_numbers(char *text, const char *sep, double *v)
{
    size_t ls = strlen(sep);
    int n = 0;
    char *p = text;
    while (n < MAX_VALUES) {
        char *q = ls ? strstr(p, sep) : nullptr;
        if (q) *q = '\0';
        if (*p) v[n++] = atof(p);
        if (!q) break;
        p = q + ls;
    }
    return n;
}

/* Skips the digits and the point of the seconds after the second ':' and then
 * the separator; null when there is no second ':'. */
char *after_clock(char *line, const char *sep)
{
    char *p = strchr(line, ':');
    if (!p || !(p = strchr(p + 1, ':'))) return nullptr;
    for (p++; (*p >= '0' && *p <= '9') || *p == '.'; p++)
        ;
    for (size_t k = strlen(sep); k > 0 && *p; k--) p++;
    return p;
}

/* Time at the start of a record line; the rest of the line or null. */
char *decode_soltime(char *line, const solopts_t *opt, epochtime_t *time)
{
    const char *sep = sol_separator(opt);
    double v[6];

    if (opt->pos_format == 4) return line;

    if (sscanf(line, "%lf/%lf/%lf %lf:%lf:%lf", v, v + 1, v + 2, v + 3, v + 4, v + 5) >= 6) {
        if (v[0] < 100.0) v[0] += v[0] < 80.0 ? 2000.0 : 1900.0;
        *time = caltoetime(v);
        if (opt->time_sys == 1)
            *time = etimeutc2gps(*time);
        else if (opt->time_sys == 2)
            *time = etimeutc2gps(etimeadd(*time, -9 * 3600.0));
        return after_clock(line, sep);
    }
    if (opt->pos_format == 5) {
        if (sscanf(line, "%lf %lf %lf %lf:%lf:%lf", v, v + 1, v + 2, v + 3, v + 4, v + 5) < 6) {
            return nullptr;
        }
        *time = etimeadd(caltoetime(v), -43200.0);
        return after_clock(line, sep);
    }
    /* GPS week and seconds of week. */
    size_t ls = strlen(sep);
    double num[2];
    int n = 0;
    char *p = line;
    while (n < 2) {
        char *q = strstr(p, sep);
        size_t len = q ? (size_t)(q - p) : strlen(p);
        if (len > 0) {
            char piece[64];
            size_t m = len < sizeof(piece) - 1 ? len : sizeof(piece) - 1;
            memcpy(piece, p, m);
            piece[m] = '\0';
            num[n++] = atof(piece);
        }
        if (!q) {
            p += len;
            break;
        }
        p = q + ls;
    }
    /* written so that "nan" (which compares false both ways) is no time either */
    if (n < 2 || !(num[0] >= 0.0 && num[0] <= 3000.0 && num[1] >= 0.0 && num[1] < 604800.0)) {
        return nullptr;
    }
    *time = gpsweektoetime((int)num[0], num[1]);
    return p;
}

void enu_cov(const double *v, bool cross, double *Q)
{
    /* v: sd north, east, up, then north-east, east-up, up-north terms. */
    for (int i = 0; i < 9; i++) Q[i] = 0.0;
    Q[4] = v[0] * v[0];
    Q[0] = v[1] * v[1];
    Q[8] = v[2] * v[2];
    if (cross) {
        Q[1] = Q[3] = v[3] * fabs(v[3]);
        Q[2] = Q[6] = v[4] * fabs(v[4]);
        Q[5] = Q[7] = v[5] * fabs(v[5]);
    }
}

void xyz_cov(const double *v, bool cross, double *P)
{
    for (int i = 0; i < 9; i++) P[i] = 0.0;
    P[0] = v[0] * v[0];
    P[4] = v[1] * v[1];
    P[8] = v[2] * v[2];
    if (cross) {
        P[1] = P[3] = v[3] * fabs(v[3]);
        P[5] = P[7] = v[4] * fabs(v[4]);
        P[2] = P[6] = v[5] * fabs(v[5]);
    }
}

/* Three standard deviations at v[*i], then three cross terms when at least
 * `need` values remain after them (3; 4 where the form reads them only when
 * one more value follows); c[3..5] are 0 without them. Whether cross terms
 * were read. */
bool read_sd(const double *v, int n, int *i, int need, double *c)
{
    for (int k = 0; k < 3; k++) c[k] = v[(*i)++];
    bool cross = *i + need <= n;
    for (int k = 3; k < 6; k++) c[k] = cross ? v[(*i)++] : 0.0;
    return cross;
}

/* A count that does not fit its byte is clamped, never wrapped. */
uint8 to_u8(double v)
{
    if (!(v > 0.0)) return 0;
    return v >= 255.0 ? 255 : (uint8)v;
}

void status_count(const double *v, int n, int *i, sol_t *sol)
{
    if (*i < n) sol->status = to_u8(v[(*i)++]);
    if (*i < n) sol->num_sats = to_u8(v[(*i)++]);
}

void age_ratio(const double *v, int n, int *i, sol_t *sol)
{
    if (*i < n) sol->diff_age = (float)v[(*i)++];
    if (*i < n) sol->ratio = (float)v[(*i)++];
}

/* A quality outside the legend (above 7) reads as none. */
void status_int(const double *v, int n, int i, sol_t *sol)
{
    if (i < n && !(v[i] <= 7.0)) sol->status = 0;
}

int decode_solxyz(char *text, const solopts_t *opt, sol_t *sol)
{
    double v[MAX_VALUES], P[9], c[6];
    int n = split_numbers(text, sol_separator(opt), v), i = 0;
    if (n < 3) return 0;
    for (int k = 0; k < 3; k++) sol->pos[k] = v[i++];
    int qi = i;
    status_count(v, n, &i, sol);
    if (i + 3 <= n) {
        xyz_cov(c, read_sd(v, n, &i, 3, c), P);
        solcovstore(P, sol);
    }
    age_ratio(v, n, &i, sol);
    if (i + 3 <= n)
        for (int k = 3; k < 6; k++) sol->pos[k] = v[i++];
    if (i + 3 <= n) {
        xyz_cov(c, read_sd(v, n, &i, 4, c), P);
        solvelcovstore(P, sol);
    }
    sol->sol_type = 0;
    status_int(v, n, qi, sol);
    return 1;
}

int decode_solllh(char *text, const solopts_t *opt, sol_t *sol)
{
    double v[MAX_VALUES], geo[3], Q[9], P[9], c[6];
    int n = split_numbers(text, sol_separator(opt), v), i = 0;
    if (opt->deg_format) {
        if (n < 7) return 0;
        geo[0] = dmstoangle(v) * VZ_D2R;
        geo[1] = dmstoangle(v + 3) * VZ_D2R;
        geo[2] = v[6];
        i = 7;
    } else {
        if (n < 3) return 0;
        geo[0] = v[0] * VZ_D2R;
        geo[1] = v[1] * VZ_D2R;
        geo[2] = v[2];
        i = 3;
    }
    geotoxyz(geo, sol->pos);
    int qi = i;
    status_count(v, n, &i, sol);
    if (i + 3 <= n) {
        enu_cov(c, read_sd(v, n, &i, 4, c), Q);
        enucovtoxyz(geo, Q, P);
        solcovstore(P, sol);
    }
    age_ratio(v, n, &i, sol);
    if (i + 3 <= n) {
        double enu[3] = { v[i + 1], v[i], v[i + 2] };
        i += 3;
        enutoxyz(geo, enu, sol->pos + 3);
    }
    if (i + 3 <= n) {
        enu_cov(c, read_sd(v, n, &i, 3, c), Q);
        enucovtoxyz(geo, Q, P);
        solvelcovstore(P, sol);
    }
    sol->sol_type = 0;
    status_int(v, n, qi, sol);
    return 1;
}

int decode_solenu(char *text, const solopts_t *opt, sol_t *sol)
{
    double v[MAX_VALUES], P[9], c[6];
    int n = split_numbers(text, sol_separator(opt), v), i = 0;
    if (n < 3) return 0;
    for (int k = 0; k < 3; k++) sol->pos[k] = v[i++];
    int qi = i;
    status_count(v, n, &i, sol);
    if (i + 3 <= n) {
        xyz_cov(c, read_sd(v, n, &i, 3, c), P);
        solcovstore(P, sol);
    }
    age_ratio(v, n, &i, sol);
    sol->sol_type = 1;
    status_int(v, n, qi, sol);
    return 1;
}

int decode_solgsi(char *text, sol_t *sol)
{
    double v[MAX_VALUES];
    int n = split_numbers(text, " ", v);
    if (n < 3) return 0;
    for (int k = 0; k < 3; k++) sol->pos[k] = v[k];
    sol->status = 1;
    return 1;
}

} /* namespace */

int decode_solpos(char *line, const solopts_t *opt, sol_t *sol)
{
    if (!opt) opt = &solopts_default;

    /* A line end left in the text would count as one more number. */
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';

    memset(sol, 0, sizeof(*sol));
    char *rest = decode_soltime(line, opt, &sol->time);
    if (!rest) return 0;
    switch (opt->pos_format) {
    case 0: return decode_solllh(rest, opt, sol);
    case 1: return decode_solxyz(rest, opt, sol);
    case 2: return decode_solenu(rest, opt, sol);
    case 5: return decode_solgsi(rest, sol);
    default: return 0;
    }
}

void decode_refpos(char *text, const solopts_t *opt, double ref_pos[3])
{
    double v[MAX_VALUES], geo[3];
    int n = split_numbers(text, sol_separator(opt), v);
    if (n < 3) return;
    if (opt->pos_format == 1) {
        for (int k = 0; k < 3; k++) ref_pos[k] = v[k];
    } else if (opt->deg_format == 0) {
        geo[0] = v[0] * VZ_D2R;
        geo[1] = v[1] * VZ_D2R;
        geo[2] = v[2];
        geotoxyz(geo, ref_pos);
    } else if (n >= 7) {
        geo[0] = dmstoangle(v) * VZ_D2R;
        geo[1] = dmstoangle(v + 3) * VZ_D2R;
        geo[2] = v[6];
        geotoxyz(geo, ref_pos);
    }
}

/* ---- solution files ----------------------------------------------------- */

namespace
{

void readsolopt(FILE *fp, solopts_t *opt)
{
    char line[SOL_LINE_MAX];
    for (int i = 0; i < HEAD_LINES && readline_whole(fp, line, sizeof(line)); i++) {
        decode_solhead(line, opt);
    }
}

/* 1 read to the end, 0 stopped because a record could not be kept. */
int readsoldata(FILE *fp, epochtime_t ts, epochtime_t te, double interval, int quality,
                const solopts_t *opt, solbuffer_t *buf)
{
    uint8 chunk[65536];
    size_t n;
    buf->line_len = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), fp)) > 0) {
        for (size_t i = 0; i < n; i++) {
            if (inputsolbuf(chunk[i], ts, te, interval, quality, opt, buf) == -2) return 0;
        }
    }
    return 1;
}

} /* namespace */

int readsolt(char **files, int nfile, epochtime_t ts, epochtime_t te, double interval, int quality,
             solbuffer_t *buf)
{
    solopts_t opt = solopts_default;
    initsolbuf(buf, 0, 0);
    for (int i = 0; i < nfile; i++) {
        FILE *fp = fopen(files[i], "rb");
        if (!fp) {
            dbgprint(1, "readsolt: file open error %s", files[i]);
            continue;
        }
        readsolopt(fp, &opt);
        rewind(fp);
        int complete = readsoldata(fp, ts, te, interval, quality, &opt, buf);
        if (buf->count <= 0) dbgprint(2, "readsolt: no solution in %s", files[i]);
        fclose(fp);
        if (!complete) {
            /* Out of memory: what was read stays, sorted, and the caller is
             * told that the files were not read whole. */
            sort_solbuf(buf);
            return -1;
        }
    }
    return sort_solbuf(buf);
}

int readsol(char **files, int nfile, solbuffer_t *buf)
{
    epochtime_t none = { 0, 0.0 };
    return readsolt(files, nfile, none, none, 0.0, 0, buf);
}
