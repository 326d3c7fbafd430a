/*
 * Helpers shared by the solution and status file readers (solution.cpp,
 * solstat.cpp); not part of the library's interface.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_SOLUTION_INTERNAL_H
#define VAZOVO_SOLUTION_INTERNAL_H

#include <cstddef>
#include <cstdio>

/* The reallocation the record buffers grow and shrink with. Tests set a
 * function that fails to show what the readers do when memory runs out;
 * null restores the C library's realloc. */
typedef void *(*solrealloc_t)(void *p, size_t size);
void solbuf_setrealloc(solrealloc_t fn);
void *solbuf_realloc(void *p, size_t size);

/* Reads the next line (with its LF) into line (size bytes); a line that does
 * not fit, LF included, is skipped whole. 1 a line, 0 at the end of the file. */
int readline_whole(FILE *fp, char *line, int size);

#endif /* VAZOVO_SOLUTION_INTERNAL_H */
