/*
 * Stand-ins for library functions whose areas are not written yet but that
 * written areas already call. Each returns the "nothing done" value of its
 * final signature and is deleted when the real function lands. Groups follow
 * the order of the areas in vazovo.h.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/rtcm3_internal.h"
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>

/* ---- precise orbits, SBAS and LEX corrections -------------------------- */
void readpephs(const char *, navdata_t *, int) {}
int peph2pos(epochtime_t, int, const navdata_t *, int, double *, double *, double *)
{
    return 0;
}
void satantoff(epochtime_t, const double *, int, const navdata_t *, double *dant)
{
    dant[0] = dant[1] = dant[2] = 0.0;
}
int sbsdecodemsg(epochtime_t, int, const uint32 *, sbasframe_t *)
{
    return 0;
}
int sbsupdatecorr(const sbasframe_t *, navdata_t *)
{
    return -1;
}
int sbssatcorr(epochtime_t, int, const navdata_t *, double *, double *, double *)
{
    return 0;
}
int lexupdatecorr(const lexframe_t *, navdata_t *, epochtime_t *)
{
    return 0;
}
int lexsatpos(epochtime_t, int, const navdata_t *, double *, double *, double *)
{
    return 0;
}

/* ---- RTCM 2 input and the RTCM encoders -------------------------------- */
int input_rtcm2(rtcmdecoder_t *, uint8)
{
    return 0;
}
int encode_rtcm3(rtcmdecoder_t *, int, int)
{
    return 0;
}
int encode_rtcm2(rtcmdecoder_t *, int, int)
{
    return 0;
}

/* ---- RTCM 3 observation, MSM, ephemeris and SSR handlers --------------- */
int decode_ssr1(rtcmdecoder_t *, int)
{
    return 0;
}
int decode_ssr2(rtcmdecoder_t *, int)
{
    return 0;
}
int decode_ssr3(rtcmdecoder_t *, int)
{
    return 0;
}
int decode_ssr4(rtcmdecoder_t *, int)
{
    return 0;
}
int decode_ssr5(rtcmdecoder_t *, int)
{
    return 0;
}
int decode_ssr6(rtcmdecoder_t *, int)
{
    return 0;
}
int decode_ssr7(rtcmdecoder_t *, int)
{
    return 0;
}

/* ---- positioning engines ----------------------------------------------- */
int pntpos(const satobs_t *, int, const navdata_t *, const procopts_t *, sol_t *, sppwork_t *,
           satstatus_t *, char *msg)
{
    if (msg) snprintf(msg, 128, "no single-point engine");
    return 0;
}
int adjrawobs(rawdecoder_t *, obsbiasset_t *, sol_t *, const navdata_t *)
{
    return 0;
}
int initgloifbtbl(gloifbtable_t *, int)
{
    return 0;
}
int setglocpbias(glochanbias_t *, const double *, int, int)
{
    return 0;
}
int relpos(rtkstate_t *, const satobs_t *, int, int, const navdata_t *)
{
    return 0;
}
void pppos(rtkstate_t *, const satobs_t *, int, const navdata_t *) {}
void outsol_rtk(rtkstate_t *) {}
void outsolstat(rtkstate_t *) {}

/* ---- native receiver format -------------------------------------------- */
int input_orvik(rawdecoder_t *, uint8)
{
    return 0;
}
int input_orvikf(rawdecoder_t *, FILE *)
{
    return -2;
}
void TrackQzssTpt(uint8, uint32, uint8) {}

/* ---- other receivers' decoders ----------------------------------------- */
int input_cres(rawdecoder_t *, uint8)
{
    return 0;
}
int input_bnx(rawdecoder_t *, uint8)
{
    return 0;
}
int inbyte_rt17(rawdecoder_t *, uint8)
{
    return 0;
}
int inbyte_cmr(rawdecoder_t *, uint8)
{
    return 0;
}
int input_tersus(rawdecoder_t *, uint8)
{
    return 0;
}
int input_cresf(rawdecoder_t *, FILE *)
{
    return -2;
}
int input_bnxf(rawdecoder_t *, FILE *)
{
    return -2;
}
int infile_rt17(rawdecoder_t *, FILE *)
{
    return -2;
}
int infile_cmr(rawdecoder_t *, FILE *)
{
    return -2;
}
int input_tersusf(rawdecoder_t *, FILE *)
{
    return -2;
}
int alloc_rt17(rawdecoder_t *)
{
    return 0;
}
void release_rt17(rawdecoder_t *raw)
{
    raw->private_data = NULL;
}
int init_cmr(rawdecoder_t *)
{
    return 0;
}
void release_cmr(rawdecoder_t *raw)
{
    raw->private_data = NULL;
}

/* ---- OEM3 decoder ------------------------------------------------------ */
int input_oem3(rawdecoder_t *, uint8)
{
    return 0;
}
int input_oem3f(rawdecoder_t *, FILE *)
{
    return -2;
}

/* ---- stream ports ------------------------------------------------------ */
serialdev_t *openserial(const char *, int, char *)
{
    return NULL;
}
void closeserial(serialdev_t *) {}
int readserial(serialdev_t *, uint8 *, int, char *)
{
    return 0;
}
int writeserial(serialdev_t *, const uint8 *, int, char *)
{
    return 0;
}
int serialstate(serialdev_t *)
{
    return 0;
}
int serialstatex(serialdev_t *, char *)
{
    return 0;
}
streamfile_t *openfile(const char *, int, char *)
{
    return NULL;
}
void closefile(streamfile_t *) {}
int readfile(streamfile_t *, uint8 *, int, char *)
{
    return 0;
}
int writefile(streamfile_t *, const uint8 *, int, char *)
{
    return 0;
}
int filestate(streamfile_t *)
{
    return 0;
}
int filestatex(streamfile_t *, char *)
{
    return 0;
}
void linkreplay(streamfile_t *, streamfile_t *) {}
int filereplaystart(streamfile_t *, epochtime_t *)
{
    return 0;
}
tcplisten_t *opentcpsvr(const char *, char *)
{
    return NULL;
}
void closetcpsvr(tcplisten_t *) {}
int readtcpsvr(tcplisten_t *, uint8 *, int, char *)
{
    return 0;
}
int writetcpsvr(tcplisten_t *, const uint8 *, int, char *)
{
    return 0;
}
int tcpsvrstate(tcplisten_t *)
{
    return 0;
}
int tcpsvrstatex(tcplisten_t *, char *)
{
    return 0;
}
tcpconnect_t *opentcpcli(const char *, char *)
{
    return NULL;
}
void closetcpcli(tcpconnect_t *) {}
int readtcpcli(tcpconnect_t *, uint8 *, int, char *)
{
    return 0;
}
int writetcpcli(tcpconnect_t *, const uint8 *, int, char *)
{
    return 0;
}
int tcpclistate(tcpconnect_t *)
{
    return 0;
}
int tcpclistatex(tcpconnect_t *, char *)
{
    return 0;
}
void tcpclisettimeout(tcpconnect_t *, int, int) {}
ntripsession_t *openntrip(const char *, int, char *)
{
    return NULL;
}
void closentrip(ntripsession_t *) {}
int readntrip(ntripsession_t *, uint8 *, int, char *)
{
    return 0;
}
int writentrip(ntripsession_t *, const uint8 *, int, char *)
{
    return 0;
}
int ntripstate(ntripsession_t *)
{
    return 0;
}
int ntripstatex(ntripsession_t *, char *)
{
    return 0;
}
void ntripsettimeout(ntripsession_t *, int, int) {}
ntripcaster_t *openntripc(const char *, int, char *)
{
    return NULL;
}
void closentripc(ntripcaster_t *) {}
int readntripc(ntripcaster_t *, uint8 *, int, char *)
{
    return 0;
}
int writentripc(ntripcaster_t *, const uint8 *, int, char *)
{
    return 0;
}
int casterstate(ntripcaster_t *)
{
    return 0;
}
int casterstatex(ntripcaster_t *, char *)
{
    return 0;
}
void castersetsrctbl(ntripcaster_t *, char *table)
{
    free(table);
}
void castergetmount(ntripcaster_t *, char *mount)
{
    mount[0] = '\0';
}
void castersetmount(ntripcaster_t *, const char *) {}
udpsocket_t *openudpsvr(const char *, char *)
{
    return NULL;
}
udpsocket_t *openudpcli(const char *, char *)
{
    return NULL;
}
void closeudpsvr(udpsocket_t *) {}
void closeudpcli(udpsocket_t *) {}
int readudpsvr(udpsocket_t *, uint8 *, int, char *)
{
    return 0;
}
int writeudpcli(udpsocket_t *, const uint8 *, int, char *)
{
    return 0;
}
int udpsvrstate(udpsocket_t *)
{
    return 0;
}
int udpsvrstatex(udpsocket_t *, char *)
{
    return 0;
}
int udpclistate(udpsocket_t *)
{
    return 0;
}
int udpclistatex(udpsocket_t *, char *)
{
    return 0;
}
filedownload_t *openftp(const char *, int, char *)
{
    return NULL;
}
void closeftp(filedownload_t *) {}
int readftp(filedownload_t *, uint8 *, int, char *)
{
    return 0;
}
int ftpstate(filedownload_t *)
{
    return 0;
}
int ftpstatex(filedownload_t *, char *)
{
    return 0;
}

/* ---- OEM-style navigation-data and SBAS frame logs --------------------- */
int decode_rawephemb(rawdecoder_t *)
{
    return 0;
}
int decode_ionutcb(rawdecoder_t *)
{
    return 0;
}
int decode_qzssrawephemb(rawdecoder_t *)
{
    return 0;
}
int decode_qzssrawsubframeb(rawdecoder_t *)
{
    return 0;
}
int decode_qzssionutcb(rawdecoder_t *)
{
    return 0;
}
int decode_qzsephemerisb(rawdecoder_t *)
{
    return 0;
}
int decode_rawcnavframeb(rawdecoder_t *)
{
    return 0;
}
int decode_gloephemerisb(rawdecoder_t *)
{
    return 0;
}
int decode_galephemerisb(rawdecoder_t *)
{
    return 0;
}
int decode_galinavephemerisb(rawdecoder_t *)
{
    return 0;
}
int decode_galalmanacb(rawdecoder_t *)
{
    return 0;
}
int decode_galclockb(rawdecoder_t *)
{
    return 0;
}
int decode_galionob(rawdecoder_t *)
{
    return 0;
}
int decode_galfnavrawpageb(rawdecoder_t *)
{
    return 0;
}
int decode_galinavrawwordb(rawdecoder_t *)
{
    return 0;
}
int decode_bdsephemerisb(rawdecoder_t *)
{
    return 0;
}
int decode_bdsionob(rawdecoder_t *)
{
    return 0;
}
int decode_bdsalmanac(rawdecoder_t *)
{
    return 0;
}
int decode_rawwaasframeb(rawdecoder_t *)
{
    return 0;
}
int decode_rawsbasframeb(rawdecoder_t *)
{
    return 0;
}
