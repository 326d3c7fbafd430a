/*
 * OEM-style log encoders: TRACKSTAT from observation records, SATVIS2 from a
 * visibility record and BESTPOS from a solution, each a complete long-header
 * frame with its CRC-32 (the layout input_oem4 decodes). The caller's buffer
 * must hold the frame; bytes the layouts leave unwritten keep their value.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

const int kHeadBits = 224; /* body start: 28 header bytes */
const int kLong = 28;
const int kEntry = 40; /* TRACKSTAT and SATVIS2 entries */
const int kBestPosBody = 72;
const int kGloPrnOffset = 37;
const int kGloFreqOffset = 7;
const int kDatumWgs84 = 61;

/* Solution quality (0..7) to the receiver's position type. */
const int kPosType[8] = { 0, 50, 34, 18, 17, 16, 69, 19 };

/* System index 0..6 to the receiver's system code. */
const int kVisSystem[7] = { 0, 1, 2, 5, 6, 7, 9 };

int postype_of(int status)
{
    return status >= 0 && status <= 7 ? kPosType[status] : 0;
}

/* Milliseconds of a time of week, rounded half away from zero. */
int week_ms(double tow)
{
    return (int)std::lround(tow * 1000.0);
}

void put_u4(uint8 *buf, int byte, uint32 v)
{
    std::memcpy(buf + byte, &v, 4);
}

/* Message length, then the CRC-32 after the c bytes written: the frame length. */
int finish(uint8 *buf, int c)
{
    oem_set_u2(buf, 64, 16, c - kLong);
    put_u4(buf, c, rtk_crc32(buf, c));
    return c + 4;
}

float stdev(double var)
{
    return var > 0.0 ? (float)std::sqrt(var) : 0.0f; /* NaN is not > 0 */
}

} // namespace

int gen_oem4_header(uint8 *buff, int id, int week, int ms)
{
    buff[0] = 0xAA;
    buff[1] = 0x44;
    buff[2] = 0x12;
    buff[3] = kLong;
    oem_set_u2(buff, 32, 16, id);
    oem_set_u2(buff, 48, 16, 0); /* message type and port */
    oem_set_u2(buff, 64, 16, 0); /* message length, set at the end */
    oem_set_u2(buff, 80, 16, 0); /* sequence */
    wrbitsu(buff, 96, 8, 60);    /* idle time */
    wrbitsu(buff, 104, 8, 180);  /* time status: fine steering */
    oem_set_u2(buff, 112, 16, week);
    oem_set_i4(buff, 128, 32, ms);
    oem_set_i4(buff, 160, 32, 0); /* receiver status */
    oem_set_i4(buff, 192, 32, 0); /* reserved, software version */
    return kHeadBits;
}

int gen_trackstatb(uint8 *buff, int flag, const satobs_t *obs, int n, const sol_t *sol)
{
    (void)flag;
    if (n <= 0 || !obs || !sol) return 0;
    int week = 0;
    double tow = etimetogpsweek(obs[0].time, &week);
    int p = gen_oem4_header(buff, 83, week, week_ms(tow));
    oem_set_i4(buff, p, 32, sol->status == 0 ? 1 : 0);
    oem_set_i4(buff, p + 32, 32, postype_of(sol->status));
    oem_set_i4(buff, p + 64, 32, 0);
    const int count_pos = p + 96;
    p += 128;

    int entries = 0;
    for (int j = 0; j < n; j++) {
        const satobs_t *o = &obs[j];
        int prn = 0;
        int sys = satindexsys(o->sat, &prn);
        for (int k = 0; k < 3; k++) {
            if (!o->snr[k]) continue;
            bool glo = sys == SYS_GLO;
            oem_set_u2(buff, p, 16, glo ? prn + kGloPrnOffset : prn);
            oem_set_u2(buff, p + 16, 16, glo ? o->freq_channel + kGloFreqOffset : 0);
            oem_set_i4(buff, p + 32, 32, (int)o->track_status[k]);
            oem_set_r8(buff, p + 64, 64, o->range[k]);
            oem_set_r4(buff, p + 128, 32, o->doppler[k]);
            oem_set_r4(buff, p + 160, 32, o->snr[k] * 0.25f);
            oem_set_r4(buff, p + 192, 32, o->lock_sec[k]);
            oem_set_i4(buff, p + 224, 32, 0);
            oem_set_i4(buff, p + 256, 32, 0);
            oem_set_i4(buff, p + 288, 32, 0);
            p += kEntry * 8;
            entries++;
        }
    }
    oem_set_i4(buff, count_pos, 32, entries);
    return finish(buff, p / 8);
}

int gen_satvis2b(uint8 *buff, int flag, const satvisrec_t *rec)
{
    (void)flag;
    if (!rec || rec->sysindex < 0 || rec->sysindex > 6) return 0;
    int count = rec->count < 0 ? 0 : rec->count > SATVIS_MAXENT ? SATVIS_MAXENT : rec->count;
    int p = gen_oem4_header(buff, 1043, rec->week, week_ms(rec->tow));
    oem_set_i4(buff, p, 32, kVisSystem[rec->sysindex]);
    oem_set_i4(buff, p + 32, 32, rec->word1);
    oem_set_i4(buff, p + 64, 32, rec->word2);
    oem_set_i4(buff, p + 96, 32, count);
    p += 128;
    for (int i = 0; i < count; i++, p += kEntry * 8) {
        const satvisentry_t *e = &rec->entry[i];
        oem_set_u2(buff, p, 16, e->prn);
        oem_set_u2(buff, p + 16, 16, e->id2);
        oem_set_i4(buff, p + 32, 32, (int)e->health);
        oem_set_r8(buff, p + 64, 64, e->elevation);
        oem_set_r8(buff, p + 128, 64, e->azimuth);
        oem_set_r8(buff, p + 192, 64, e->true_doppler);
        oem_set_r8(buff, p + 256, 64, e->app_doppler);
    }
    return finish(buff, p / 8);
}

int gen_bestposb(uint8 *buff, int flag, const sol_t *sol)
{
    (void)flag;
    int week = 0;
    double tow = etimetogpsweek(sol->time, &week);
    double geo[3];
    xyztogeo(sol->pos, geo);
    double n = geoidsep(geo);
    double P[9], Q[9];
    P[0] = sol->pos_var[0];
    P[4] = sol->pos_var[1];
    P[8] = sol->pos_var[2];
    P[1] = P[3] = sol->pos_var[3];
    P[5] = P[7] = sol->pos_var[4];
    P[2] = P[6] = sol->pos_var[5];
    enucov(geo, P, Q); /* east, north, up */

    int p = gen_oem4_header(buff, 42, week, week_ms(tow));
    oem_set_i4(buff, p, 32, sol->status == 0 ? 1 : 0);
    oem_set_i4(buff, p + 32, 32, postype_of(sol->status));
    oem_set_r8(buff, p + 64, 64, geo[0] * VZ_R2D);
    oem_set_r8(buff, p + 128, 64, geo[1] * VZ_R2D);
    oem_set_r8(buff, p + 192, 64, geo[2] - n);
    oem_set_r4(buff, p + 256, 32, (float)n);
    oem_set_i4(buff, p + 288, 32, kDatumWgs84);
    /* latitude (north) sigma first, then longitude (east), then height */
    oem_set_r4(buff, p + 320, 32, stdev(Q[4]));
    oem_set_r4(buff, p + 352, 32, stdev(Q[0]));
    oem_set_r4(buff, p + 384, 32, stdev(Q[8]));
    oem_set_r4(buff, p + 448, 32, sol->diff_age);
    for (int i = 0; i < 4; i++) wrbitsu(buff, p + 512 + 8 * i, 8, sol->num_sats);
    return finish(buff, kLong + kBestPosBody);
}
