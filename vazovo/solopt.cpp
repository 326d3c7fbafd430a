/*
 * Solution options: the process-wide template that every solution writer and
 * reader starts from.
 */
#include "vazovo/vazovo.h"

/* Latitude/longitude/height in GPS time with calendar dates and three
 * decimals, the legend header on, one blank between fields. */
const solopts_t solopts_default = {
    0,            /* pos_format */
    0,            /* time_sys */
    1,            /* time_format */
    3,            /* time_decimals */
    0,            /* deg_format */
    1,            /* out_header */
    0,            /* out_velocity */
    0,            /* datum */
    0,            /* height_type */
    { 0.0, 0.0 }, /* nmea_interval */
    " ",          /* separator */
    0.0           /* max_std */
};
