/*
 * Receiver ASCII logs and the maker's status logs (asciilog.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_ASCIILOG_H
#define VAZOVO_ASCIILOG_H

/* Each takes the fields after the log name and their count. */
int decode_headinga(char **val, int n, sol_t *sol);
int decode_bestposa(char **val, int n, sol_t *sol);
int decode_insposa(char **val, int n, sol_t *sol);
int decode_inspvaa(char **val, int n, sol_t *sol);
int decode_inspvaxa(char **val, int n, sol_t *sol);
int decode_insselfchecka(char **val, int n, sol_t *sol);
int decode_zkchecka(char **val, int n, sol_t *sol);
int decode_zkstatusa(char **val, int n, sol_t *sol);

#endif /* VAZOVO_ASCIILOG_H */
