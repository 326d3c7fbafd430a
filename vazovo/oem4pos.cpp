/*
 * OEM-style position, velocity, heading, inertial and IMU logs: BESTPOS,
 * BESTGNSSPOS, BESTGNSSVEL, HEADING, HEADING2, CORRIMUDATA(S), RAWIMUS,
 * RAWIMUSX, INSPVA, INSPVAS, INSPVAX, INSSTDEV, INSPOS and MARK2TIME.
 *
 * BESTPOS goes to the receiver server's position slot, the heading logs to
 * its heading slot; the rest to the channel's own solution record. With the
 * channel format RAWFMT_OEMASC every log is also re-rendered as the
 * receiver's ASCII log in the frame buffer.
 *
 * A handler that reads fields of its body first checks that the frame holds
 * the body its layout needs: a short frame returns -1 and changes nothing.
 * The logs whose fields nothing reads (unless they are re-rendered) are
 * counted by their id however short they are.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{

const int kLong = 28;  /* body offset of a long-header frame */
const int kShort = 12; /* body offset of a short-header frame */

/* Body sizes of the logs' layouts (bytes). */
const int kBestPosBody = 72;
const int kGnssVelBody = 44;
const int kHeadingBody = 44;
const int kHeading2Body = 48;
const int kCorrImuBody = 60;
const int kRawImuBody = 40;
const int kInsPvaBody = 88;
const int kInsPvaxBody = 126;
const int kInsStdevBody = 52;
const int kInsPosBody = 40;
const int kMark2TimeBody = 40;

/* Position types the heading log's quality stands for. */
const int kPosSingle = 16, kPosNarrowFloat = 34, kPosNarrowInt = 50;

/* Clears a solution record. The status texts (most of the record) are only
 * ever written together with their count, so a record whose count is 0 has
 * them clear already; INSPVAS arrives at up to 200 Hz. */
void clear_solution(sol_t *sol)
{
    bool texts = sol->text_count != 0;
    std::memset(sol, 0, offsetof(sol_t, texts));
    if (texts) {
        std::memset(sol->texts, 0, sizeof sol->texts);
        sol->text_count = 0;
    }
}

bool rendering(const rawdecoder_t *raw)
{
    return raw->format == RAWFMT_OEMASC;
}

/* A log read only to be re-rendered: a frame shorter than its body can be
 * counted, not rendered (that would print bytes from beyond the frame). */
bool unrenderable(const rawdecoder_t *raw, int needed)
{
    return rendering(raw) && raw->frame_len < needed;
}

/* Header time of the frame as sent (the week is not resolved here). */
epochtime_t long_frame_time(const uint8 *f)
{
    return gpsweektoetime(oem_u2(f + 14), oem_i4(f + 16) / 1000.0);
}

epochtime_t short_frame_time(const uint8 *f)
{
    return gpsweektoetime(oem_u2(f + 6), oem_i4(f + 8) / 1000.0);
}

void geodetic_deg_to_ecef(double lat_deg, double lon_deg, double height, double *xyz)
{
    double geo[3] = { lat_deg * VZ_D2R, lon_deg * VZ_D2R, height };
    geotoxyz(geo, xyz);
}

/* Baseline of a heading log as east, north, up into the channel's station
 * antenna delta. */
void store_baseline(rawdecoder_t *raw, double length, double pitch_deg, double heading_deg)
{
    double p = pitch_deg * VZ_D2R, h = heading_deg * VZ_D2R;
    double *delta = raw->station.del;
    delta[0] = length * std::cos(p) * std::sin(h);
    delta[1] = length * std::cos(p) * std::cos(h);
    delta[2] = length * std::sin(p);
}

rtkstate_t *server_slot(int i)
{
    return ReceiverServer ? &ReceiverServer->rtk_slot[i] : nullptr;
}

/* Body of BESTPOS and BESTGNSSPOS. */
void render_bestpos(rawdecoder_t *raw, const char *name)
{
    const uint8 *b = raw->frame + kLong;
    char station[5];
    std::memcpy(station, oem_id4(b + 52), sizeof station);
    oem4_render(raw, name,
                "%s,%s,%.11lf,%.11lf,%.4lf,%.4lf,WGS84,%.4lf,%.4lf,%.4lf,\"%s\",%.3lf,%.3lf,"
                "%d,%d,%d,%d,%02X,%02X,%02X,%02X",
                solstat_name(oem_u4(b)), postype_name(oem_u4(b + 4)), oem_r8(b + 8), oem_r8(b + 16),
                oem_r8(b + 24), (double)oem_r4(b + 32), (double)oem_r4(b + 40),
                (double)oem_r4(b + 44), (double)oem_r4(b + 48), station, (double)oem_r4(b + 56),
                (double)oem_r4(b + 60), b[64], b[65], b[66], b[67], b[68], b[69], b[70], b[71]);
}

/* Body of INSPVA and INSPVAS (the same layout behind either header). */
void render_inspva(rawdecoder_t *raw, const char *name)
{
    const uint8 *b = raw->frame + (name[0] == '%' ? kShort : kLong);
    oem4_render(raw, name, "%d,%.9lf,%.11lf,%.11lf,%.4lf,%.4lf,%.4lf,%.4lf,%.9lf,%.9lf,%.9lf,%s",
                (int)oem_u4(b), oem_r8(b + 4), oem_r8(b + 12), oem_r8(b + 20), oem_r8(b + 28),
                oem_r8(b + 36), oem_r8(b + 44), oem_r8(b + 52), oem_r8(b + 60), oem_r8(b + 68),
                oem_r8(b + 76), insstatname((int)oem_u4(b + 84)));
}

} // namespace

int heading_quality(int postype)
{
    switch (postype) {
    case kPosSingle: return 5;
    case kPosNarrowFloat: return 2;
    case kPosNarrowInt: return 1;
    default: return 0;
    }
}

int decode_bestposb(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame, *b = f + kLong;
    if (raw->frame_len < kLong + kBestPosBody) return -1;

    epochtime_t t = long_frame_time(f);
    rtkstate_t *slot = server_slot(0);
    if (slot) {
        sol_t *sol = &slot->sol;
        sol->time = t;
        geodetic_deg_to_ecef(oem_r8(b + 8), oem_r8(b + 16), oem_r8(b + 24) + oem_r4(b + 32),
                             sol->pos);
        sol->status = (uint8)(oem_u4(b + 4) & 0xFF);
        for (int i = 0; i < 3; i++) {
            float sd = oem_r4(b + 40 + 4 * i);
            sol->pos_var[i] = sd * sd;
        }
        sol->diff_age = oem_r4(b + 56);
        sol->num_sats = b[65];
        ReceiverServer->last_time[0] = t;
    }
    if (rendering(raw)) render_bestpos(raw, "#BESTPOSA");
    raw->last_log_id = 42;
    return 42;
}

int decode_bestgnssposb(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame, *b = f + kLong;
    if (raw->frame_len < kLong + kBestPosBody) return -1;

    sol_t *sol = &raw->sol;
    sol->time = long_frame_time(f);
    sol->status = (uint8)(oem_u4(b + 4) & 0xFF);
    geodetic_deg_to_ecef(oem_r8(b + 8), oem_r8(b + 16), oem_r8(b + 24) + oem_r4(b + 32), sol->pos);
    sol->diff_age = oem_r4(b + 56);
    sol->num_sats = b[65];
    if (rendering(raw)) render_bestpos(raw, "#BESTGNSSPOSA");
    raw->last_log_id = 1429;
    return 1429;
}

int decode_bestgnssvelb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kLong;
    if (raw->frame_len < kLong + kGnssVelBody) return -1;

    if (rendering(raw)) {
        oem4_render(raw, "#BESTGNSSVELA", "%s,%s,%.3lf,%.3lf,%.4lf,%.6lf,%.4lf,%.1lf",
                    solstat_name(oem_u4(b)), postype_name(oem_u4(b + 4)), (double)oem_r4(b + 8),
                    (double)oem_r4(b + 12), oem_r8(b + 16), oem_r8(b + 24), oem_r8(b + 32),
                    (double)oem_r4(b + 40));
    }
    raw->last_log_id = 1430;
    return 1430;
}

int decode_headingb(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame, *b = f + kLong;
    if (raw->frame_len < kLong + kHeadingBody) return -1;

    double length = oem_r4(b + 8), heading = oem_r4(b + 12), pitch = oem_r4(b + 16);
    epochtime_t t = long_frame_time(f);
    if (ReceiverServer) {
        ReceiverServer->rtk_slot[0].sol.time = t;
        ReceiverServer->last_time[0] = t;
        sol_t *sol = &ReceiverServer->rtk_slot[4].sol;
        sol->status = (uint8)heading_quality((int)oem_u4(b + 4));
        sol->attitude[0] = length;
        sol->attitude[1] = pitch;
        sol->attitude[2] = heading;
    }
    store_baseline(raw, length, pitch, heading);

    if (rendering(raw)) {
        char station[5];
        std::memcpy(station, oem_id4(b + 32), sizeof station);
        oem4_render(
            raw, "#HEADINGA",
            "%s,%s,%.9lf,%.9lf,%.9lf,%.1lf,%.9lf,%.9lf,\"%s\",%d,%d,%d,%d,%02X,%02X,%02X,%02X",
            solstat_name(oem_u4(b)), postype_name(oem_u4(b + 4)), length, heading, pitch,
            (double)oem_r4(b + 20), (double)oem_r4(b + 24), (double)oem_r4(b + 28), station, b[36],
            b[37], b[38], b[39], b[40], b[41], b[42], b[43]);
    }
    raw->last_log_id = 971;
    return 971;
}

int decode_heading2b(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kLong;
    if (raw->frame_len < kLong + kHeading2Body) return -1;

    double length = oem_r4(b + 8), heading = oem_r4(b + 12), pitch = oem_r4(b + 16);
    if (ReceiverServer) {
        sol_t *sol = &ReceiverServer->rtk_slot[4].sol;
        sol->status = (uint8)(oem_u4(b + 4) & 0xFF);
        sol->attitude[0] = length;
        sol->attitude[1] = pitch;
        sol->attitude[2] = heading;
    }
    store_baseline(raw, length, pitch, heading);

    if (rendering(raw)) {
        char rover[5], master[5];
        std::memcpy(rover, oem_id4(b + 32), sizeof rover);
        std::memcpy(master, oem_id4(b + 36), sizeof master);
        oem4_render(raw, "#HEADING2A",
                    "%s,%s,%.9lf,%.9lf,%.9lf,%.9lf,%.9lf,%.9lf,%s,%s,%d,%d,%d,%d,%02X,%d,%02X,%02X",
                    solstat_name(oem_u4(b)), postype_name(oem_u4(b + 4)), length, heading, pitch,
                    (double)oem_r4(b + 20), (double)oem_r4(b + 24), (double)oem_r4(b + 28), rover,
                    master, b[40], b[41], b[42], b[43], b[44], b[45], b[46], b[47]);
    }
    raw->last_log_id = 1335;
    return 1335;
}

int decode_corrimudatab(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kLong;
    if (raw->frame_len < kLong + kCorrImuBody) return -1;

    raw->sol.time = raw->time;
    for (int i = 0; i < 6; i++) raw->sol.imu[i] = oem_r8(b + 12 + 8 * i);
    raw->last_log_id = 812;
    return 812;
}

int decode_corrimudatasb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kShort;
    if (unrenderable(raw, kShort + kCorrImuBody)) return -1;

    if (rendering(raw)) {
        oem4_render(raw, "%CORRIMUDATASA", "%d,%.9lf,%.9lf,%.9lf,%.9lf,%.9lf,%.9lf,%.9lf",
                    (int)oem_u4(b), oem_r8(b + 4), oem_r8(b + 12), oem_r8(b + 20), oem_r8(b + 28),
                    oem_r8(b + 36), oem_r8(b + 44), oem_r8(b + 52));
    }
    raw->last_log_id = 813;
    return 813;
}

int decode_rawimusb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kShort;
    if (unrenderable(raw, kShort + kRawImuBody)) return -1;

    if (rendering(raw)) {
        oem4_render(raw, "%RAWIMUSA", "%d,%.9lf,%08X,%d,%d,%d,%d,%d,%d", (int)oem_u4(b),
                    oem_r8(b + 4), (unsigned)oem_u4(b + 12), oem_i4(b + 16), oem_i4(b + 20),
                    oem_i4(b + 24), oem_i4(b + 28), oem_i4(b + 32), oem_i4(b + 36));
    }
    raw->last_log_id = 325;
    return 325;
}

int decode_rawimusxb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kShort;
    if (raw->frame_len < kShort + kRawImuBody) return -1;

    /* Counts arrive as Z, -Y, X for both sensors; stored as X, Y, Z unscaled. */
    double *imu = raw->sol.imu;
    imu[0] = oem_i4(b + 20);
    imu[1] = -(double)oem_i4(b + 16);
    imu[2] = oem_i4(b + 24);
    imu[3] = oem_i4(b + 32);
    imu[4] = -(double)oem_i4(b + 28);
    imu[5] = oem_i4(b + 36);
    raw->sol.time = raw->time;

    if (rendering(raw)) {
        oem4_render(raw, "%RAWIMUSXA", "%02X,%d,%d,%.9lf,%08X,%d,%d,%d,%d,%d,%d", b[0], b[1],
                    (int)oem_u2(b + 2), oem_r8(b + 4), (unsigned)oem_u4(b + 12), oem_i4(b + 16),
                    oem_i4(b + 20), oem_i4(b + 24), oem_i4(b + 28), oem_i4(b + 32), oem_i4(b + 36));
    }
    raw->last_log_id = 1462;
    return 1462;
}

int decode_inspvab(rawdecoder_t *raw)
{
    if (unrenderable(raw, kLong + kInsPvaBody)) return -1;

    clear_solution(&raw->sol);
    if (rendering(raw)) render_inspva(raw, "#INSPVAA");
    raw->last_log_id = 507;
    return 507;
}

int decode_inspvasb(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame, *b = f + kShort;
    if (raw->frame_len < kShort + kInsPvaBody) return -1;

    sol_t *sol = &raw->sol;
    clear_solution(sol);
    sol->time = short_frame_time(f);
    geodetic_deg_to_ecef(oem_r8(b + 12), oem_r8(b + 20), oem_r8(b + 28), sol->pos);
    uint32 ins = oem_u4(b + 84);
    /* INS states as position types: free solution -> single, good or
     * alignment complete -> narrow integer. */
    sol->status = ins == 6 ? kPosSingle : (ins == 3 || ins == 7) ? kPosNarrowInt : 0;

    if (rendering(raw)) render_inspva(raw, "%INSPVASA");
    raw->last_log_id = 508;
    return 508;
}

int decode_inspvaxb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kLong;
    if (unrenderable(raw, kLong + kInsPvaxBody)) return -1;

    if (rendering(raw)) {
        oem4_render(raw, "#INSPVAXA",
                    "%s,%s,%.11lf,%.11lf,%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%.9lf,%.9lf,%.9lf,"
                    "%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%08X,%d",
                    insstatname((int)oem_u4(b)), postype_name(oem_u4(b + 4)), oem_r8(b + 8),
                    oem_r8(b + 16), oem_r8(b + 24), (double)oem_r4(b + 32), oem_r8(b + 36),
                    oem_r8(b + 44), oem_r8(b + 52), oem_r8(b + 60), oem_r8(b + 68), oem_r8(b + 76),
                    (double)oem_r4(b + 84), (double)oem_r4(b + 88), (double)oem_r4(b + 92),
                    (double)oem_r4(b + 96), (double)oem_r4(b + 100), (double)oem_r4(b + 104),
                    (double)oem_r4(b + 108), (double)oem_r4(b + 112), (double)oem_r4(b + 116),
                    (unsigned)oem_u4(b + 120), (int)oem_u2(b + 124));
    }
    raw->last_log_id = 1465;
    return 1465;
}

int decode_insstdevb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kLong;
    if (unrenderable(raw, kLong + kInsStdevBody)) return -1;

    if (rendering(raw)) {
        oem4_render(raw, "#INSSTDEVA",
                    "%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%.4lf,%08d,%d,%d,%08d,%d",
                    (double)oem_r4(b), (double)oem_r4(b + 4), (double)oem_r4(b + 8),
                    (double)oem_r4(b + 12), (double)oem_r4(b + 16), (double)oem_r4(b + 20),
                    (double)oem_r4(b + 24), (double)oem_r4(b + 28), (double)oem_r4(b + 32),
                    (int)oem_u4(b + 36), (int)oem_u2(b + 40), (int)oem_u2(b + 42),
                    (int)oem_u4(b + 44), (int)oem_u4(b + 48));
    }
    raw->last_log_id = 2051;
    return 2051;
}

int decode_insposb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kLong;
    if (unrenderable(raw, kLong + kInsPosBody)) return -1;

    if (rendering(raw)) {
        oem4_render(raw, "#INSPOSA", "%d,%.9lf,%.9lf,%.9lf,%.9lf,%s", (int)oem_u4(b), oem_r8(b + 4),
                    oem_r8(b + 12), oem_r8(b + 20), oem_r8(b + 28),
                    insstatname((int)oem_u4(b + 36)));
    }
    return 265;
}

int decode_mark2timeb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kLong;
    if (unrenderable(raw, kLong + kMark2TimeBody)) return -1;

    if (rendering(raw)) {
        oem4_render(raw, "#MARK2TIMEA", "%d,%.9lf,%.9lf,%.9lf,%.9lf,%d", (int)oem_u4(b),
                    oem_r8(b + 4), oem_r8(b + 12), oem_r8(b + 20), oem_r8(b + 28),
                    (int)oem_u4(b + 36));
    }
    return 616;
}
