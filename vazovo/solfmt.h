/*
 * Solution text format (solfmt.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_SOLFMT_H
#define VAZOVO_SOLFMT_H

#define SOL_TEXT_MAX 4096 /* room a caller gives one record or header */

/* Each out* function whose name ends in "s" writes text into a buffer the caller supplies, and the
   FILE-taking function of the same name below writes to a stream instead. */
int outsolheads(char *buf, const solopts_t *opt);
int outsols(char *buf, const sol_t *sol, const double *base_pos, const solopts_t *opt);
int outsolexs(char *buf, const sol_t *sol, const satstatus_t *ssat, const solopts_t *opt);
int outprcopts(char *buf, const procopts_t *popt);
/* These three take the epoch already formatted as text in time_text. Of the three, only outenu
   also takes base_pos, as outsols does. */
int outpos(char *buf, const char *time_text, const sol_t *sol, const solopts_t *opt);
int outecef(char *buf, const char *time_text, const sol_t *sol, const solopts_t *opt);
int outenu(char *buf, const char *time_text, const sol_t *sol, const double *base_pos,
           const solopts_t *opt);
double solmaxstd(const sol_t *sol);
int outprcopt(FILE *fp, const procopts_t *popt);
int outsolhead(FILE *fp, const solopts_t *opt);
int outsol(FILE *fp, const sol_t *sol, const double *base_pos, const solopts_t *opt);
int outsolex(FILE *fp, const sol_t *sol, const satstatus_t *ssat, const solopts_t *opt);

#endif /* VAZOVO_SOLFMT_H */
