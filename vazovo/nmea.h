/*
 * NMEA sentences in and out (nmea.cpp, NMEA 0183).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_NMEA_H
#define VAZOVO_NMEA_H

/* Decoders: the fields after the sentence name, their count, the record. */
int decode_nmeagga(char **val, int n, sol_t *sol, int *station);
int decode_nmearmc(char **val, int n, sol_t *sol);
int decode_nmeazda(char **val, int n, sol_t *sol);
int decode_nmeadop(char **val, int n, sol_t *sol);
int decode_nmeahpd(char **val, int n, sol_t *sol);
int decode_nmeaori(char **val, int n, sol_t *sol);
int decode_nmeatra(char **val, int n, sol_t *sol);
int decode_pashr(char **val, int n, sol_t *sol);
int decode_ptnl_avr(char **val, int n, sol_t *sol);
int decode_ptnl_pjk(char **val, int n, sol_t *sol);
int decode_ksxt(char **val, int n, sol_t *sol);
double nmea_dm2deg(double v);
void split_triplet(double v, double *a, double *b, double *c);
double pvradius(double lat, double a, double e2);
/* Inverse transverse Mercator (WGS 84, scale 1): latitude, longitude (rad). */
void gauss_kruger_inv(double northing, double easting, double lon0_deg, double false_easting,
                      double *lat, double *lon);

/* Writers: each returns the characters written into buf (NUL-terminated).
 * talker: 0 "GN", 1 "GP", 2 "BD", 3 "GL", 4 "GA". */
int printgga(char *buf, const sol_t *sol, int station, int talker);
int outnmea_rmc(char *buf, const sol_t *sol, int talker);
int outnmea_gsa(char *buf, const sol_t *sol, const satstatus_t *ssat, int talker);
int outnmea_gsv(char *buf, const sol_t *sol, const satstatus_t *ssat);
int outnmea_zda(char *buf, epochtime_t time, int talker);
int outnmea_dop(char *buf, const sol_t *sol, int talker);
int outnmea_ori(char *buf, const sol_t *sol, const double ref_pos[3], int talker);

#endif /* VAZOVO_NMEA_H */
