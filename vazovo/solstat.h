/*
 * Solution status files (solstat.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_SOLSTAT_H
#define VAZOVO_SOLSTAT_H

#include "vazovo/solution.h"

/* One satellite and frequency of a "$SAT" status line. */
typedef struct {
    epochtime_t time;
    uint8 sat;
    uint8 freq;
    uint8 aux_b;
    uint8 aux_a;
    float azimuth;     /* rad */
    float elevation;   /* rad */
    float code_resid;  /* m */
    float phase_resid; /* m */
    uint8 flags;       /* valid x 32 + slip x 8 + fix */
    uint8 cn0;         /* 0.25 dB-Hz */
    uint8 aux_c;
    uint16 lock_count;
    uint16 outage_count;
    uint16 slip_count;
    uint16 reject_count;
} solstatus_t;

typedef struct {
    int32 count;
    int32 capacity;
    char line[SOL_LINE_MAX];
    int32 line_len;
    solstatus_t *records;
} solstatbuffer_t;

/* Reads the ".stat" file of each solution path: 1 when records were read, 0
 * when none, -1 when memory ran out (the records read until then stay,
 * sorted). Lines longer than SOL_LINE_MAX - 1 bytes are dropped whole. */
int readsolstatt(char **files, int nfile, epochtime_t ts, epochtime_t te, double interval,
                 solstatbuffer_t *buf);
int readsolstat(char **files, int nfile, solstatbuffer_t *buf);
/* 1 when a completed line was decoded and kept, else 0. */
int inputsolstat(uint8 byte, epochtime_t ts, epochtime_t te, double interval, solstatbuffer_t *buf);
void freesolstatbuf(solstatbuffer_t *buf);
/* Order of two solstatus_t by time for qsort-style sorts: -1, 1, or 0 when
 * they are less than 1 ns apart. */
int cmp_solstattime(const void *a, const void *b);
/* "$SAT" line into a record: 1 decoded, 0 not. */
int decode_solstat(const char *line, solstatus_t *stat);
/* "$POS" status position line into a solution: 1 decoded, 0 not. */
int decode_solssss(const char *line, sol_t *sol);

#endif /* VAZOVO_SOLSTAT_H */
