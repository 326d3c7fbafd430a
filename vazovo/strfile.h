/*
 * File stream (stream type 2): logs bytes to a file whose name may carry time
 * keywords, optionally beside a time-tag file that records when each piece
 * was written, swapping to a new file at fixed intervals; replays a log paced
 * by its tag file (at a speed, from an offset, locked to a leading file) or,
 * without tags, from a GPS time of week found by sampling its frames.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STRFILE_H
#define VAZOVO_STRFILE_H

#define TIMETAGVER   "2022.04.20.05" /* version text of the tag header */
#define TIMETAGHEAD  60              /* bytes of the tag header text field */
#define TIMETAGSTART 80              /* offset of the first tag record */

struct streamfile_t {
    FILE *fp;                      /* the data file (standard input/output for an empty path) */
    FILE *fp_tag;                  /* the time-tag file, or null */
    FILE *fp_tmp;                  /* the previous data file while a swap overlaps */
    FILE *fp_tag_tmp;              /* the previous tag file while a swap overlaps */
    char path[STREAM_PATHLEN];     /* the path as given, cut at the first "::" */
    char openpath[STREAM_PATHLEN]; /* the file actually open */
    int32 mode;                    /* STREAM_MODE_* bits */
    int32 timetag;                 /* option T given */
    int32 repmode;                 /* 0 own clock, 1 follows the leading file */
    int32 offset;                  /* ms added to the leading file's replay tick */
    int32 pos_size;                /* width of the tag records' position field (4 or 8) */
    epochtime_t time;              /* start time of the file (GPS time) */
    epochtime_t wtime;             /* time of the last write; the replay time when replaying */
    uint32 tick;                   /* tick when the file was opened */
    uint32 tick_f;                 /* tick stored in, or read from, the tag header */
    uint32 tick_tmp;               /* tick of the previous file while a swap overlaps */
    int64 tag_pos;                 /* data released so far by the tags / the read position */
    uint32 tag_tick;               /* tick of the next tag record (0xFFFFFFFF after the end) */
    int64 next_pos;                /* data position of the next tag record */
    int32 tag_next;                /* the next tag record has been read (tag_tick, next_pos) */
    int32 tag_end;                 /* the tag records ran out */
    double start;                  /* start option (s) */
    double speed;                  /* replay speed factor */
    double swapintv;               /* swap interval (h) */
    int32 searched;                /* the start search of an untagged replay is done */
};

streamfile_t *openfile(const char *path, int mode, char *msg);
/* Opens openpath for time (at open and at each swap): 1 or 0. */
int openfile_(streamfile_t *file, epochtime_t time, char *msg);
void closefile(streamfile_t *file);
void closefile_(streamfile_t *file);
int readfile(streamfile_t *file, uint8 *buff, int n, char *msg);
int writefile(streamfile_t *file, const uint8 *buff, int n, char *msg);
void swapfile(streamfile_t *file, epochtime_t time, char *msg);
void swapclose(streamfile_t *file);
int filestate(streamfile_t *file);
int filestatex(streamfile_t *file, char *msg);
void linkreplay(streamfile_t *lead, streamfile_t *follow);
/* Replay start time (start time plus start offset) of a file opened for
 * reading: 1, or 0 when the file is not a replay (t untouched). */
int filereplaystart(streamfile_t *file, epochtime_t *t);

#endif /* VAZOVO_STRFILE_H */
