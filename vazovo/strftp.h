/*
 * FTP and HTTP download stream (stream types 8 and 9): at scheduled GPS
 * times it fetches one remote file, whose name may carry time keywords, into
 * the download folder with wget in a thread of its own, unpacks it when it is
 * compressed, and delivers the local path followed by CR LF as the data of
 * the next read.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STRFTP_H
#define VAZOVO_STRFTP_H

#include "vazovo/strtcp.h"

#include <atomic>

#define FTP_TIMEOUT   30 /* network time-out of one try (s) */
#define FTP_ERRNODIR  11 /* error: no download folder set */
#define FTP_ERRUNCOMP 12 /* error: the downloaded file could not be unpacked */
#define FTP_ERRNAME   13 /* error: the remote name cannot name a local file */
#define FTP_ERRCONFIG 14 /* error: the private wget set-up could not be written */

struct filedownload_t {
    std::atomic<int32> state;   /* 0 idle, 1 download running, 2 finished, 3 failed */
    int32 proto;                /* 0 FTP, 1 HTTP */
    int32 error;                /* FTP_ERR*, else wget's exit code (-1 not run) */
    char addr[STREAM_PATHLEN];  /* host (and port) */
    char file[STREAM_PATHLEN];  /* remote file path, with time keywords */
    char user[STRFIELDLEN];     /* FTP user */
    char passwd[STRFIELDLEN];   /* FTP password */
    char local[STREAM_PATHLEN]; /* local path of the last file fetched */
    int32 topts[4];             /* time offset, interval, phase, retry interval (s) */
    epochtime_t tnext;          /* time of the next download (GPS time) */
    char dir[STREAM_PATHLEN];   /* download folder, taken when a download starts */
    char proxy[STRFIELDLEN];    /* proxy address, taken when a download starts */
    std::atomic<int32> refs;    /* holders: the stream, and the thread while it runs */
};

/* Splits [user[:password]@]host/remote path[::T=offset,interval,phase,retry];
 * outputs as the fields above; missing schedule values keep 0, 3600, 0, 0. */
void decodeftpath(const char *path, char *addr, char *file, char *user, char *passwd, int *topts);
/* GPS time of the next download: the next interval boundary (plus phase)
 * after a success or without retry, else the next retry boundary. */
epochtime_t nextdltime(const int *topts, int success);

filedownload_t *openftp(const char *path, int proto, char *msg);
/* Frees the object, or leaves it to a download still running, which frees
 * it when it ends. */
void closeftp(filedownload_t *ftp);
int readftp(filedownload_t *ftp, uint8 *buff, int n, char *msg);
int ftpstate(filedownload_t *ftp);
int ftpstatex(filedownload_t *ftp, char *msg);
/* Download threads running in the process (they end by themselves). */
int ftprunning(void);

#endif /* VAZOVO_STRFTP_H */
