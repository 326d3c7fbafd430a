/*
 * Small formatted-print engine (fmtprint.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_FMTPRINT_H
#define VAZOVO_FMTPRINT_H

#include <cstdarg>

/* Character sink of the engine: (user pointer, character). */
typedef void (*minioutfn_t)(void *user, char c);

/* Knows %d %u %x %X %c %s %% with an optional '0' flag and width; any
 * other conversion sends nothing and takes no argument. */
void *miniprintfinit(void *user, minioutfn_t out);
void miniprintf(const char *fmt, ...);
void minisprintf(char *out, const char *fmt, ...);
void miniformat(void *user, minioutfn_t out, const char *fmt, va_list args);
void miniutoa(unsigned value, unsigned base, int upper, char *out);
void miniitoa(int value, char *out);
int minidigitvalue(char c);
char miniparsenum(char c, const char **fmt, int base, int *value);
void miniputfield(void *user, minioutfn_t out, int width, int zero, const char *text);
void miniputchar(char **cursor, char c);

#endif /* VAZOVO_FMTPRINT_H */
