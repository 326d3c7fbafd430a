/*
 * Integer ambiguity search by the LAMBDA method (lambda.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_LAMBDA_H
#define VAZOVO_LAMBDA_H

/* Integer least squares of n float ambiguities a with covariance Q (n x n):
 * the m best integer vectors in F (n x m) with their squared distances s in
 * ascending order. 0, or -1 on bad arguments, factorisation failure or search
 * overflow. */
int lambda(int n, int m, const double *a, const double *Q, double *F, double *s);
/* The Z transformation alone (Z starts as the identity): 0 or -1. */
int ambreduceonly(int n, const double *Q, double *Z);
/* Search without the reduction: 0 or -1. */
int ambsearchonly(int n, int m, const double *a, const double *Q, double *F, double *s);

/* Steps of the method: Q = L' diag(D) L, integer Gauss transformation,
 * permutation, reduction and the depth-first search. */
int ambldfactor(int n, const double *Q, double *L, double *D);
void ambgauss(int n, double *L, double *Z, int i, int j);
void ambperm(int n, double *L, double *D, int j, double del, double *Z);
void ambreduce(int n, double *L, double *D, double *Z);
int ambsearch(int n, int m, const double *L, const double *D, const double *zs, double *zn,
              double *s);

#endif /* VAZOVO_LAMBDA_H */
