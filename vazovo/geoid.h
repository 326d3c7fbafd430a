/*
 * Geoid models (geoid.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_GEOID_H
#define VAZOVO_GEOID_H

/* Geoid models: 0 the embedded 1-degree grid, 1 EGM96 15' binary grid,
 * 2 EGM2008 2.5' and 3 EGM2008 1' binary grids, 4 the GSI geoid of Japan. */
#define GEOID_EMBEDDED    0
#define GEOID_EGM96_M150  1
#define GEOID_EGM08_M25   2
#define GEOID_EGM08_M10   3
#define GEOID_GSI2000_M15 4

/* Selects a model; 1 selected, 0 bad model number or unopenable file (the
 * embedded grid stays active then). */
int opengeoid(int model, const char *file);
/* Closes the model file and selects the embedded grid. */
void closegoid(void);
/* Geoid height above the WGS 84 ellipsoid (m) at pos[0] latitude and pos[1]
 * longitude (rad); 0 out of range or when the model has no value there. */
double geoidsep(const double pos[3]);
/* The GSI model lookup at latitude and longitude in degrees; 0 on failure. */
double geoidh_gsi(const double latlon[2]);
/* The embedded grid: 361 longitudes x 181 latitudes, longitude-major. */
float (*geoidgrid(void))[181];

#endif /* VAZOVO_GEOID_H */
