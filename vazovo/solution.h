/*
 * Text log lines and solution buffer (solution.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_SOLUTION_H
#define VAZOVO_SOLUTION_H

#define SOL_LINE_MAX   8192 /* line buffer of a solution buffer (bytes) */
#define SOL_MAX_FIELDS 128  /* fields of one checked sentence or log line */

/* Bytes of one stored record: a sol_t up to its status texts. Solution
 * files and position logs carry no status texts, and a day of 10 Hz
 * solutions must fit in memory, so the buffer keeps records without them
 * (about 380 bytes instead of 9 KB). */
#define SOLREC_SIZE offsetof(sol_t, texts)

/* Container of solution records and the text-line assembler state. A buffer
 * is created zero-filled. */
typedef struct {
    int32 count;           /* records held */
    int32 capacity;        /* records allocated; ring size for a ring */
    int32 cyclic;          /* non-zero: ring of fixed size */
    int32 start;           /* ring index of the oldest record */
    int32 end;             /* ring index of the next record */
    epochtime_t last_time; /* time of the last positively decoded line */
    uint8 *records;        /* records of SOLREC_SIZE bytes each (owned) */
    double ref_pos[3];     /* reference position from a "ref pos" header (ECEF m) */
    char line[SOL_LINE_MAX];
    int32 line_len;
    sol_t view; /* the record getsol returned last */
} solbuffer_t;

/* One byte of a text stream. -1 the disconnect line, 0 nothing decoded, else
 * what the record now holds: 1 solution line, status position line or
 * heading/position sentence; 2 RMC/ZDA/DOP; 42 BESTPOSA; 218 GGA;
 * 507 INSPVAA; 971 HEADINGA; 1465 INSPVAXA; 30001..30003 status logs.
 * ts, te, interval and quality are accepted and not used. */
int inputsol(uint8 byte, epochtime_t ts, epochtime_t te, double interval, int quality,
             const solopts_t *opt, solbuffer_t *buf, sol_t *sol);
/* Decodes one complete NUL-terminated line in place; result as inputsol. */
int decode_sol(char *line, const solopts_t *opt, sol_t *sol, double ref_pos[3], int *station);
/* 1 when the line's checksum is right or not checked, else 0. */
int check_nmeasum(const char *line);
int is_nmealine(const char *line);
int is_statline(const char *line);
/* Checks, splits and dispatches a sentence or ASCII log line. */
int decode_nmea(char *line, sol_t *sol, int *station);

void initsolbuf(solbuffer_t *buf, int cyclic, int nmax);
void freesolbuf(solbuffer_t *buf);
/* The record at index (0 the oldest), without status texts (text_count 0),
 * or null outside 0 .. count - 1. The record is a copy held by the buffer:
 * it stays valid until the next getsol, addsol or free on that buffer. */
sol_t *getsol(solbuffer_t *buf, int index);
/* The stored bytes of the record at index (SOLREC_SIZE bytes laid out as a
 * sol_t up to its texts, not aligned), or null outside 0 .. count - 1: for
 * readers that take a few fields in place instead of a copy per record. */
const uint8 *solrecord(const solbuffer_t *buf, int index);
/* Adds a record: 1, or 0 when the ring is too small or a grown buffer cannot
 * grow (its records stay). */
int addsol(solbuffer_t *buf, const sol_t *sol);
/* Reads solution files into buf (sorted by time): 1 when it holds records, 0
 * when it holds none, -1 when memory ran out (the records read until then
 * stay, sorted). Lines longer than SOL_LINE_MAX - 1 bytes are dropped whole. */
int readsolt(char **files, int nfile, epochtime_t ts, epochtime_t te, double interval, int quality,
             solbuffer_t *buf);
int readsol(char **files, int nfile, solbuffer_t *buf);
int sort_solbuf(solbuffer_t *buf);
/* Order of two sol_t by time for qsort-style sorts: -1, 1, or 0 when they
 * are less than 1 ns apart. */
int cmp_soltime(const void *a, const void *b);
/* The file reader's line assembler: 1 when a record was kept, 0 otherwise,
 * -1 the disconnect line, -2 a record that could not be kept for lack of
 * memory. A line longer than SOL_LINE_MAX - 1 bytes is dropped whole (up to
 * its LF or the next line start). */
int inputsolbuf(uint8 byte, epochtime_t ts, epochtime_t te, double interval, int quality,
                const solopts_t *opt, solbuffer_t *buf);
int decode_solhead(const char *line, solopts_t *opt);
int decode_solpos(char *line, const solopts_t *opt, sol_t *sol);
void decode_refpos(char *text, const solopts_t *opt, double ref_pos[3]);
/* The separator text of the options (empty: one blank, "\t": a TAB). */
const char *sol_separator(const solopts_t *opt);
/* -sqrt(-v) for negative v, else sqrt(v). */
double sqrt_signed(double v);

#endif /* VAZOVO_SOLUTION_H */
