/*
 * Receiver ASCII logs and the maker's status logs.
 *
 * Decodes "#BESTPOSA", "#BESTGNSSPOSA", "#HEADINGA", "#HEADING2A",
 * "#INSPOSA", "#INSPVAA", "#INSPVAXA" and the status logs
 * "#INSSELFCHECKA", "#ZKCHECKA", "#ZKSTATUSA" into a sol_t. The lines have
 * been CRC-checked and split by decode_nmea. Fields are numbered as in the
 * receivers' ASCII log documentation with the log name as field 0: header
 * fields 1 to 9 (port, sequence, idle time, time status, week, seconds,
 * receiver status, reserved, software version) and the body from field 10.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

const int F_WEEK = 5;    /* GPS week */
const int F_SECONDS = 6; /* seconds of week */
const int F_RCVSTAT = 7; /* receiver status word, hexadecimal */

/* Field k (log name = field 0) of the list that starts at field 1; an absent
 * field reads as an empty text. */
inline const char *field(char **val, int n, int k)
{
    return (k >= 1 && k <= n) ? val[k - 1] : "";
}

inline double fnum(char **val, int n, int k)
{
    return atof(field(val, n, k));
}
inline int fint(char **val, int n, int k)
{
    return atoi(field(val, n, k));
}

inline uint8 fcount(char **val, int n, int k)
{
    long v = strtol(field(val, n, k), nullptr, 10);
    return v <= 0 ? 0 : v >= 255 ? 255 : (uint8)v;
}

inline uint32 rcvstatus(char **val, int n)
{
    return (uint32)strtoul(field(val, n, F_RCVSTAT), nullptr, 16);
}

void llh_to_pos(double lat_deg, double lon_deg, double h, double *pos)
{
    double geo[3] = { lat_deg * VZ_D2R, lon_deg * VZ_D2R, h };
    geotoxyz(geo, pos);
}

/* Epoch of a position or INS log into sol->time; false (traced) when the
 * header carries no week. */
bool log_epoch(int week, double sec, const char *log, sol_t *sol)
{
    if (week == 0) {
        dbgprint(2, "no date info for %s", log);
        return false;
    }
    sol->time = gpsweektoetime(week, sec);
    return true;
}

int status_log(char **val, int n, sol_t *sol, int first, int maxtexts, int result)
{
    memset(sol, 0, sizeof(*sol));
    int week = 0;
    double sec = 0.0;
    if (n >= 6) {
        week = fint(val, n, F_WEEK);
        sec = fnum(val, n, F_SECONDS);
    }
    int count = 0;
    for (int k = first; k <= n && count < maxtexts && count < 128; k++, count++) {
        const char *t = val[k - 1];
        size_t len = strnlen(t, sizeof(sol->texts[0]));
        memcpy(sol->texts[count], t, len);
    }
    sol->text_count = count;
    sol->time = gpsweektoetime(week, sec);
    return result;
}

} /* namespace */

int decode_headinga(char **val, int n, sol_t *sol)
{
    int week = fint(val, n, F_WEEK);
    double sec = fnum(val, n, F_SECONDS);
    int type = postypecode(field(val, n, 11));
    double len = fnum(val, n, 12);
    double heading = fnum(val, n, 13) * VZ_D2R;
    double pitch = fnum(val, n, 14) * VZ_D2R;

    sol->time = gpsweektoetime(week, sec);
    sol->status = (uint8)type;
    sol->num_sats = fcount(val, n, 21);
    if (len == -1.0) len = 1.0;
    sol->pos[0] = len * cos(pitch) * sin(heading);
    sol->pos[1] = len * cos(pitch) * cos(heading);
    sol->pos[2] = len * sin(pitch);
    sol->sol_type = 1;
    return 971;
}

int decode_bestposa(char **val, int n, sol_t *sol)
{
    int week = fint(val, n, F_WEEK);
    double sec = fnum(val, n, F_SECONDS);
    int type = postypecode(field(val, n, 11));
    double lat = fnum(val, n, 12), lon = fnum(val, n, 13);
    double hgt = fnum(val, n, 14), und = fnum(val, n, 15);

    /* Standard deviations as sent (m), not squared. */
    sol->pos_var[0] = (float)fnum(val, n, 17);
    sol->pos_var[1] = (float)fnum(val, n, 18);
    sol->pos_var[2] = (float)fnum(val, n, 19);
    sol->diff_age = (float)fnum(val, n, 21);
    sol->sol_age = fnum(val, n, 22);

    if (!log_epoch(week, sec, "bestposa", sol)) return 0;
    sol->status = (uint8)type;
    sol->num_sats = fcount(val, n, 24);
    llh_to_pos(lat, lon, hgt + und, sol->pos);
    sol->sol_type = 0;
    return 42;
}

int decode_insposa(char **val, int n, sol_t *sol)
{
    int week = fint(val, n, F_WEEK);
    uint32 rstat = rcvstatus(val, n);
    double sec = fnum(val, n, 11);
    double lat = fnum(val, n, 12), lon = fnum(val, n, 13), hgt = fnum(val, n, 14);
    bool has_status = n >= 15;

    if (!log_epoch(week, sec, "insposa", sol)) return 0;
    sol->status = has_status ? 1 : 0;
    sol->num_sats = 0;
    sol->rcv_status = rstat;
    if (!has_status) return 0;
    llh_to_pos(lat, lon, hgt, sol->pos);
    sol->sol_type = 2;
    return 1;
}

int decode_inspvaa(char **val, int n, sol_t *sol)
{
    int week = fint(val, n, F_WEEK);
    uint32 rstat = rcvstatus(val, n);
    double sec = fnum(val, n, 11);
    double lat = fnum(val, n, 12), lon = fnum(val, n, 13), hgt = fnum(val, n, 14);
    double vn = fnum(val, n, 15), ve = fnum(val, n, 16), vu = fnum(val, n, 17);
    int ins = insstatcode(field(val, n, 21));

    if (!log_epoch(week, sec, "inspvaa", sol)) return 0;
    sol->status = (uint8)ins;
    sol->num_sats = 0;
    sol->rcv_status = rstat;
    if (ins == 0) return 0;

    llh_to_pos(lat, lon, hgt, sol->pos);
    sol->sol_type = 2;
    sol->pos[3] = ve;
    sol->pos[4] = vn;
    sol->pos[5] = vu;
    for (int k = 0; k < 3; k++) sol->attitude[k] = fnum(val, n, 18 + k);
    return 507;
}

int decode_inspvaxa(char **val, int n, sol_t *sol)
{
    int week = fint(val, n, F_WEEK);
    double sec = fnum(val, n, F_SECONDS);
    uint32 rstat = rcvstatus(val, n);
    int ins = n >= 10 ? insstatcode(field(val, n, 10)) : 1;
    int type = postypecode(field(val, n, 11));
    double lat = fnum(val, n, 12), lon = fnum(val, n, 13);
    double hgt = fnum(val, n, 14), und = fnum(val, n, 15);

    /* Standard deviations as sent: position, velocity, then attitude. */
    for (int k = 0; k < 3; k++) {
        sol->pos_var[k] = (float)fnum(val, n, 22 + k);
        sol->vel_var[k] = (float)fnum(val, n, 25 + k);
        sol->pos_var[3 + k] = (float)fnum(val, n, 28 + k);
    }
    if (!log_epoch(week, sec, "inspvaxa", sol)) return 0;
    sol->status = (uint8)type;
    sol->num_sats = 0;
    sol->ins_ext_status = ins;
    sol->rcv_status = rstat;

    llh_to_pos(lat, lon, hgt + und, sol->pos);
    sol->sol_type = 2;
    /* Velocities go into pos[3..5] as east, north, up, as for INSPVAA; the
     * log sends north (16), east (17), up (18). */
    sol->pos[3] = fnum(val, n, 17);
    sol->pos[4] = fnum(val, n, 16);
    sol->pos[5] = fnum(val, n, 18);
    for (int k = 0; k < 3; k++) sol->attitude[k] = fnum(val, n, 19 + k);
    return 1465;
}

int decode_insselfchecka(char **val, int n, sol_t *sol)
{
    return status_log(val, n, sol, 12, 64, 30001);
}

int decode_zkchecka(char **val, int n, sol_t *sol)
{
    return status_log(val, n, sol, 10, 64, 30002);
}

int decode_zkstatusa(char **val, int n, sol_t *sol)
{
    return status_log(val, n, sol, 10, 128, 30003);
}
