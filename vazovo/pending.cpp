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

/* ---- other receivers' decoders ----------------------------------------- */
void cache_cmrobs(rawdecoder_t *, rcvserver_t *, const obs_t *) {}
int inbyte_rt17(rawdecoder_t *, uint8)
{
    return 0;
}
int inbyte_cmr(rawdecoder_t *, uint8)
{
    return 0;
}
int infile_rt17(rawdecoder_t *, FILE *)
{
    return -2;
}
int infile_cmr(rawdecoder_t *, FILE *)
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
