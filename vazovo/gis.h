/*
 * ESRI Shapefile map layers (gis.cpp): points, polylines and polygons of a
 * .shp main file and its .shx index (ESRI Shapefile Technical Description,
 * 1998) as ECEF positions at height 0, with a latitude/longitude box.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_GIS_H
#define VAZOVO_GIS_H

#define GIS_MAXLAYER 32 /* layers of one gisdata_t */

#define GIS_POINT    1
#define GIS_POLYLINE 2
#define GIS_POLYGON  3

/* One part of a polyline or polygon. */
typedef struct {
    int n;             /* positions kept */
    double bounds[4];  /* latitude min, max, longitude min, max (rad) */
    double *positions; /* n ECEF positions, x y z each (m) */
} gispoly_t;

/* One shape of a layer's list: a point holds three doubles (ECEF m), a
 * polyline or polygon a gispoly_t. */
typedef struct gisshape_t {
    int type; /* GIS_POINT, GIS_POLYLINE, GIS_POLYGON */
    void *data;
    struct gisshape_t *next;
} gisshape_t;

/* Map layers; zero-initialised by its owner, released with gis_release. */
typedef struct {
    char name[GIS_MAXLAYER][256];
    int flag[GIS_MAXLAYER];         /* 1 when the layer holds data */
    gisshape_t *data[GIS_MAXLAYER]; /* shapes of each layer, in file order */
    double bounds[4];               /* latitude min, max, longitude min, max (rad) */
} gisdata_t;

/* Reads the shapefile whose main file is path (index: the name with its
 * extension replaced by ".shx") into layer 0..31, adding to what the layer
 * holds: 1, or 0 for a missing file, a bad header or differing shape types
 * (the layer is then untouched). Records that do not agree with the index
 * are skipped. The new shapes are pushed on top of the layer's list and the
 * whole list is reversed at the end: a load into an empty layer runs in file
 * order; a second load without gis_release reverses the shapes held before
 * and puts the new ones after them in file order (the plot tool releases all
 * layers before loading). */
int gis_read(const char *path, gisdata_t *gis, int layer);
/* Frees every shape of all layers; names and flags cleared. */
void gis_release(gisdata_t *gis);

#endif /* VAZOVO_GIS_H */
