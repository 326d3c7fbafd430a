/*
 * Converter input: one record over the RTCM decoder, the two receiver-log
 * decoder channels or the RINEX stream reader; the station list of RTCM
 * input; station, receiver and antenna data moved into the RINEX options;
 * the approximate position; a quick scan of a file's time span.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXCONVIN_H
#define VAZOVO_RNXCONVIN_H

#include "vazovo/rcvraw.h"
#include "vazovo/rnxout.h"
#include "vazovo/rnxstr.h"
#include "vazovo/rtcm.h"

/* Input formats of the converter beyond the receiver formats (2..17). */
#define CONV_RTCM2 0
#define CONV_RTCM3 1
#define CONV_RINEX 18

/* One converter input, zero-filled when created. */
typedef struct {
    int format;          /* input format */
    int sat;             /* satellite of the last navigation message */
    obs_t *obs[2];       /* observation sets of the main and secondary antenna */
    navdata_t *nav;      /* navigation data of the decoder in use */
    epochtime_t time;    /* time of the last message */
    rtcmdecoder_t rtcm;  /* formats 0 and 1 */
    rawdecoder_t raw[2]; /* formats 2..17: main and secondary antenna */
    rnxreader_t rnx;     /* format 18 */
    FILE *fp;            /* the input file */
} convinput_t;

/* Station list of RTCM input, newest first. */
typedef struct stationrec_t {
    int staid;
    epochtime_t time; /* decoder time when the entry was made */
    station_t sta;
    struct stationrec_t *next;
} stationrec_t;

/* A new input for a format with the receiver options and a reference time;
 * null on failure (reported through progmsg). */
convinput_t *init_strfile(int format, const char *opt, epochtime_t time);
/* 1 opened, 0 failed. */
int open_strfile(convinput_t *in, const char *path);
/* Decoder result of the next message: above 0 a message type, 0 nothing
 * complete, -1 a decoding error, -2 the end of the file. */
int input_strfile(convinput_t *in);
void close_strfile(convinput_t *in);
void free_strfile(convinput_t *in);

void update_stas(stationrec_t **stas, const convinput_t *in);
void free_stas(stationrec_t *stas);
void rtcm2opt(const rtcmdecoder_t *rtcm, const stationrec_t *stas, rnxopts_t *opt);
void rnx2opt(const rnxreader_t *rnx, rnxopts_t *opt);
void raw2opt(const rawdecoder_t *raw, rnxopts_t *opt);
/* Single-point position of an antenna's epoch into sol and, on success,
 * into the options' approximate position. */
void setapproxpos(convinput_t *in, rnxopts_t *opt, int antenna, sol_t *sol);
/* The library clock (etimesetnow) moved to a recording's time t (GPS) while
 * the recording is read, so that decoders that take the week or the leap
 * seconds from the clock take the recording's; returns the shift for
 * replayclock_end, 0 (nothing moved) when t is not set. */
double replayclock(epochtime_t t);
/* Moves the clock back by the shift replayclock returned. */
void replayclock_end(double shift);
/* Time span of one file into the options' start and end: 1, or 0 when no
 * observation lies in its first megabyte or the input cannot be made. */
int scan_obstype_time(int format, const char *path, rnxopts_t *opt, epochtime_t time);

#endif
