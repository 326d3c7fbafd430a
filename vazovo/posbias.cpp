/*
 * Receiver bias tables and observation adjustment. Ranges the receiver
 * reports modulo one millisecond of light travel get their whole
 * milliseconds back, then the receiver's built-in code biases per system and
 * signal and its GLONASS FDMA channel biases (L1 1602 + 0.5625 k MHz, L2
 * 1246 + 0.4375 k MHz, GLONASS ICD 5.1) are removed, all in metres.
 */
#include "vazovo/posbias.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

const double kMs = VZ_CLIGHT * 1e-3; /* one millisecond of light travel (m) */
/* A full range lies strictly between 40 ms and 160 ms of light travel. */
const double kRangeMin = 11991698.32;
const double kRangeMax = 47966793.28;
const int kMaxObs = 64;      /* records adjusted per set */
const int kNumChannels = 15; /* GLONASS channels -7..+7 */

// A range inside the window counts as complete; any other non-zero range is a remainder missing
// its whole milliseconds.
bool fullrange(double r)
{
    return r > kRangeMin && r < kRangeMax;
}

// Compares the code's text from obscodetext; codes of 0 and below never match, so empty slots fall
// through.
bool codeis(int code, const char *text)
{
    int freq;
    return code > 0 && strcmp(obscodetext(code, &freq), text) == 0;
}

/* System-bias table: entries 0-3 are added to every range of the system,
 * 4-14 subtracted from the ranges of one signal. */
enum {
    SB_GPS,
    SB_GLO,
    SB_GAL,
    SB_IRN,
    SB_BDS6I,
    SB_BDS7I_LOW,
    SB_GPS2LX,
    SB_GPS2W,
    SB_GLO2C,
    SB_GAL7I,
    SB_GAL5D,
    SB_GPS5D,
    SB_BDS1I,
    SB_BDS7I_HIGH,
    SB_BDS5D,
    SB_COUNT
};
// The row is chosen by the hwtype variant. E.g. with variant 1 a GPS "2W" range gets +12 and then
// -167.5, a net -155.5 m; with variant 0 a GLONASS "2C" range gets +104 and then +27.
const double kSysBias[2][SB_COUNT] = {
    { 0, 104, 10, 0, 112, 0, 153, 153, -27, 125, 128, 126, 0, 116, 0 },
    { 12, 146, 12, 11, 124, -6, 165, 167.5, -3, 42, 118, 119, 0, 34, 109 },
};

/* Subtract entry of a signal, -1 when none applies. */
int subtractentry(int sys, int prn, int code)
{
    switch (sys) {
    case SYS_GPS:
    case SYS_QZS:
        // QZSS uses the GPS entries.
        if (codeis(code, "2L") || codeis(code, "2X")) return SB_GPS2LX;
        if (codeis(code, "2W")) return SB_GPS2W;
        if (codeis(code, "5D")) return SB_GPS5D;
        return -1;
    case SYS_GLO: return codeis(code, "2C") ? SB_GLO2C : -1;
    case SYS_GAL:
        if (codeis(code, "7I")) return SB_GAL7I;
        if (codeis(code, "5D")) return SB_GAL5D;
        return -1;
    case SYS_BDS:
        if (codeis(code, "6I")) return SB_BDS6I;
        // BeiDou 7I uses separate entries for PRN 18 and below and for PRNs above 18.
        if (codeis(code, "7I")) return prn <= 18 ? SB_BDS7I_LOW : SB_BDS7I_HIGH;
        if (codeis(code, "1I")) return SB_BDS1I;
        if (codeis(code, "5D")) return SB_BDS5D;
        return -1;
    default: return -1;
    }
}

int addentry(int sys)
{
    // Only GPS/QZSS, GLONASS, Galileo and SYS_IRN get an added entry; BeiDou ranges only lose
    // their signal entry.
    switch (sys) {
    case SYS_GPS:
    case SYS_QZS: return SB_GPS;
    case SYS_GLO: return SB_GLO;
    case SYS_GAL: return SB_GAL;
    case SYS_IRN: return SB_IRN;
    default: return -1;
    }
}

/* GLONASS channel-bias sets (m) for the channels listed in kSetChannels
 * (channels -6, -5, 0 and +7 are zero): rows code L1, code L2, phase L1,
 * phase L2. V0 and V1 are the two variants, T1-T5 the brand blocks. */
const int kSetChannels[11] = { -7, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6 };
typedef double GloSet[4][11];
const GloSet kV0 = {
    { -8.073, 1.272, 1.593, 1.115, 0.245, -0.765, -1.479, -3.238, -6.3, -9.821, -14.405 },
    { 2.356, 1.231, 0.562, 0.973, 0.282, -0.264, -1.939, -2.652, -4.441, -5.33, -6.348 },
    { -0.09, 0.08, 0.014, -0.053, 0.067, -0.067, 0.053, -0.015, -0.083, 0.033, -0.036 },
    { -0.085, -0.013, -0.07, 0.115, 0.057, -0.056, -0.114, 0.068, 0.01, -0.05, -0.109 },
};
const GloSet kV1 = {
    { -0.132, -0.211, 0.071, 0.517, -0.215, -0.064, 0.699, 0.031, 0.296, -0.144, -0.516 },
    { -25.758, -9.545, -5.211, -1.421, -0.506, 0.214, 0.941, -1.066, 0.138, -0.308, 0.123 },
    { 0.023, 0.039, -0.017, -0.073, 0.057, -0.057, 0.075, 0.017, -0.039, 0.091, 0.034 },
    { -0.081, -0.018, -0.075, 0.112, 0.055, -0.053, -0.109, 0.077, 0.022, -0.031, -0.085 },
};
const GloSet kT1 = {
    { -8.073, 1.272, 1.593, 1.116, 0.245, -0.765, -1.479, -3.238, -6.389, -9.821, -14.405 },
    { 2.356, 1.231, 0.562, 0.966, 0.282, -0.264, -1.939, -2.652, -4.556, -5.33, -6.348 },
    { -0.079, -0.022, -0.062, 0.083, 0.041, -0.041, -0.084, 0.061, 0.016, -0.025, -0.072 },
    { -0.021, -0.114, 0.095, 0.065, 0.032, -0.031, -0.063, -0.097, 0.111, 0.076, 0.042 },
};
const GloSet kT2 = {
    { 8.08, 2.678, 0.848, 0.038, 1.06, -0.172, 0.726, 0.794, 0.916, 1.875, 3.342 },
    { 2.954, 1.12, 0.418, -1.472, 0.257, 1.005, -0.973, 0.243, 0.056, 1.174, 0.813 },
    { 0.008, 0.086, -0.078, 0.135, -0.026, 0.027, 0.051, 0.078, -0.084, 0.121, -0.033 },
    { 0.062, -0.102, -0.076, -0.049, -0.023, 0.028, 0.053, 0.067, 0.102, -0.11, -0.085 },
};
const GloSet kT3 = {
    { -0.654, -0.702, -0.573, -0.022, -0.296, 0.234, 0.564, 0.55, 0.593, 1.417, 0.362 },
    { 0.605, 0.203, 0.207, 0.509, 0.53, 0.183, -0.348, -0.588, 0.233, -0.235, -0.837 },
    { -0.037, 0.064, -0.102, -0.058, -0.029, 0.027, 0.06, -0.094, -0.07, -0.025, -0.013 },
    { 0.006, -0.125, -0.081, -0.063, -0.03, 0.029, 0.057, -0.15, 0.118, -0.075, -0.069 },
};
const GloSet kT4 = {
    { -1.027, -0.716, -0.546, -0.181, -0.367, 0.265, 0.382, 0.566, 0.557, 0.533, 0.664 },
    { -1.142, -0.645, -0.376, -0.227, 1.61, 1.696, -0.515, 0.392, 0.404, 0.391, 0.742 },
    { 0.04, 0.103, -0.063, -0.041, -0.021, 0.022, 0.042, 0.064, 0.084, 0.104, -0.061 },
    { 0.088, -0.088, -0.066, -0.043, -0.02, 0.024, 0.045, 0.067, 0.088, 0.11, 0.133 },
};
const GloSet kT5 = {
    { 3.057, 2.089, 3.377, 1.557, 0.738, -0.897, -1.661, -2.861, -4.074, -5.013, -6.259 },
    { 1.469, 1.496, 1.201, 0.985, 0.658, -0.457, -2.019, -2.567, -2.21, -3.002, -3.619 },
    { 0.007, 0.085, -0.075, -0.051, -0.026, 0.025, 0.05, 0.074, -0.088, -0.067, -0.044 },
    { 0.064, 0.141, 0.167, -0.05, -0.022, 0.025, 0.05, 0.075, 0.099, -0.117, -0.093 },
};
/* Channel-bias rows that the four rows of a set go to. */
const int kSetRows[4] = { 0, 1, 3, 4 };

/* rows += sign x set, spread over the 15 channel columns */
void addset(double rows[6][15], const GloSet &set, double sign)
{
    for (int r = 0; r < 4; r++) {
        // Channel k goes to column k + 7: channel -7 to column 0, +6 to column 13. Columns 1, 2, 7
        // and 14 (channels -6, -5, 0 and +7) keep their values.
        for (int j = 0; j < 11; j++) rows[kSetRows[r]][kSetChannels[j] + 7] += sign * set[r][j];
    }
}

/* Phase-bias flags per channel: bit 0 L1, bit 1 L2; channel 0 gets both. */
void setchflags(glochanbias_t *cb)
{
    for (int c = 0; c < kNumChannels; c++) {
        // Built from phase rows 3 (L1) and 4 (L2) of the 6-by-15 table.
        cb->chflags[c] = (uint8)((cb->rows[3][c] != 0.0 ? 1 : 0) | (cb->rows[4][c] != 0.0 ? 2 : 0));
    }
    // Column 7 is channel 0, whose table values are zero.
    cb->chflags[7] = 3;
}

/* Whole milliseconds of reference r given to range *p; counted in *n. */
void restorems(double *p, double r, int *n)
{
    // A zero reference cannot restore anything, so the range is cleared. Otherwise p moves by the
    // whole number of milliseconds nearest to r. E.g. r = 22,000,000.3 m and p = 115,000 m differ
    // by 73.0005 ms, so p gains 73 kMs and becomes 21,999,849.43 m.
    if (r != 0.0) {
        *p += floor((r - *p) / kMs + 0.5) * kMs;
        (*n)++;
    } else {
        *p = 0.0;
    }
}

/* A "2W" range outside the window is the offset to a full "1C" range of
 * slot 0 of the same record. */
void fix2w(satobs_t *o, int slot, int *n)
{
    // When slot 0 is not a full "1C" range, the offset has nothing to add to and the slot is
    // cleared.
    if (codeis(o->code[0], "1C") && fullrange(o->range[0])) {
        o->range[slot] += o->range[0];
        (*n)++;
    } else {
        o->range[slot] = 0.0;
    }
}

/* Predicted range from the broadcast ephemeris, else the almanac, at the
 * solution's position and clock b; 0 when neither gives a position. */
double predictrange(epochtime_t time, int sat, const navdata_t *nav, const sol_t *sol, double b)
{
    double rs[6] = { 0 }, dts[2] = { 0 }, var = 0.0, d[3];
    int svh = 0;
    // The ephemeris is used only when satposopt succeeds and reports health 0. The range is the
    // geometric distance, plus the receiver clock b, minus the satellite clock in metres.
    if (satposopt(time, time, sat, 0, nav, rs, dts, &var, &svh, NULL) && svh == 0) {
        for (int i = 0; i < 3; i++) d[i] = rs[i] - sol->pos[i];
        return veclen(d, 3) + b - VZ_CLIGHT * dts[0];
    }
    // The almanac is tried only for satellite numbers up to nav->na; an all-zero position counts
    // as no position.
    if (nav->alm && sat <= nav->na) {
        alm2pos(time, &nav->alm[sat - 1], rs, dts);
        if (rs[0] != 0.0 || rs[1] != 0.0 || rs[2] != 0.0) {
            for (int i = 0; i < 3; i++) d[i] = rs[i] - sol->pos[i];
            return veclen(d, 3) + b - VZ_CLIGHT * dts[0];
        }
    }
    // A result of 0 makes restorems clear the range.
    return 0.0;
}

int slotcount(const obsbiasset_t *biasset)
{
    // nfreq is clamped to 0..NAV_NFREQ.
    return std::min(std::max(biasset->nfreq, 0), NAV_NFREQ);
}

} // namespace

// Restores partial ranges of obs in place and returns how many it restored, 2W offsets included.
// Slots are walked in order within each record: a full range becomes the reference for later
// slots, and a partial range with no full one before it uses a range predicted from the solution
// when the solution is usable.
int fixmsrange(epochtime_t time, obs_t *obs, const navdata_t *nav, sol_t *sol, int mode)
{
    if (!obs || !obs->records) return 0;
    // The solution serves only when mode is not negative, its status is nonzero, it lies within 20
    // s of time, its position is at least 10 km from the origin and its clock bias lies within one
    // millisecond of light.
    bool usable = sol && mode >= 0 && sol->status != 0 &&
                  fabs(etimediff(time, sol->time)) <= 20.0 && veclen(sol->pos, 3) >= 10000.0 &&
                  fabs(sol->clk_bias[0]) <= kMs;
    double b = sol ? sol->clk_bias[0] : 0.0;

    /* the receiver has just moved its clock by a millisecond: follow it */
    if (mode != 0 && usable) {
        double k;
        // Since usable keeps |b| within 1 ms, the ±5 ms clamp never takes effect. E.g. b = 0.8 ms
        // of light gives k = -1 and b = -0.2 ms. b = 0.2 ms is below 0.51 ms, so k takes the
        // opposite sign and b becomes -0.8 ms. b = 0 gives k = +1.
        if (fabs(b) > 0.51 * kMs) {
            k = -floor(1000.0 * std::min(std::max(b / VZ_CLIGHT, -0.005), 0.005) + 0.5);
        } else {
            k = b > 0.0 ? -1.0 : 1.0;
        }
        b += k * kMs;
        // Written back so that the solution and the predicted ranges below use the moved clock.
        sol->clk_bias[0] = b;
    }
    int n = 0;
    for (int i = 0; i < obs->count; i++) {
        satobs_t *o = &obs->records[i];
        double r = 0.0;
        for (int s = 0; s < NAV_NFREQ; s++) {
            if (fullrange(o->range[s])) {
                r = o->range[s];
            } else if (o->range[s] == 0.0) {
                continue;
            } else if (codeis(o->code[s], "2W")) {
                fix2w(o, s, &n);
            } else {
                // A range is predicted only when no full range came earlier in this record; the
                // prediction then also serves the later slots.
                if (r == 0.0 && usable && nav && o->sat > 0 && o->sat <= MAXSAT) {
                    r = predictrange(time, o->sat, nav, sol, b);
                }
                restorems(&o->range[s], r, &n);
            }
        }
    }
    return n;
}

// Restores partial base ranges the same way. The reference is the base record's first full range,
// or else the same satellite's first full rover range minus offset. An offset smaller than 1e-12
// does nothing and returns 0; otherwise the count restored is returned. Partial ranges with no
// reference are cleared by restorems.
int fixbaserange(epochtime_t, const obs_t *rover, obs_t *base, double offset)
{
    if (fabs(offset) < 1e-12 || !base || !base->records) return 0;
    int n = 0;
    for (int i = 0; i < base->count; i++) {
        satobs_t *o = &base->records[i];
        double r = 0.0;
        for (int s = 0; s < NAV_NFREQ && r == 0.0; s++) {
            if (fullrange(o->range[s])) r = o->range[s];
        }
        for (int j = 0; r == 0.0 && rover && rover->records && j < rover->count; j++) {
            const satobs_t *u = &rover->records[j];
            if (u->sat != o->sat) continue;
            for (int s = 0; s < NAV_NFREQ && r == 0.0; s++) {
                if (fullrange(u->range[s])) r = u->range[s] - offset;
            }
        }
        for (int s = 0; s < NAV_NFREQ; s++) {
            // Zero ranges and full ranges are left as they are.
            if (o->range[s] == 0.0 || fullrange(o->range[s])) continue;
            if (codeis(o->code[s], "2W")) {
                fix2w(o, s, &n);
            } else {
                restorems(&o->range[s], r, &n);
            }
        }
    }
    return n;
}

void addsysbias(obs_t *obs, const obsbiasset_t *biasset, int variant)
{
    // variant selects the kSysBias row and must be 0 or 1; only the first kMaxObs records are
    // changed.
    if ((variant != 0 && variant != 1) || !obs || !obs->records || !biasset) return;
    const double *tbl = kSysBias[variant];
    int nobs = std::min(obs->count, kMaxObs);
    for (int i = 0; i < nobs; i++) {
        satobs_t *o = &obs->records[i];
        int prn, sys = satindexsys(o->sat, &prn);
        // SYS_IRN records adjust all NAV_NFREQ slots; others adjust only the configured nfreq.
        int nslot = sys == SYS_IRN ? NAV_NFREQ : slotcount(biasset);
        int add = addentry(sys);
        for (int s = 0; s < nslot; s++) {
            // Empty slots stay zero, so later tests still see them as missing.
            if (o->range[s] == 0.0) continue;
            if (add >= 0) o->range[s] += tbl[add];
            int sub = subtractentry(sys, prn, o->code[s]);
            if (sub >= 0) o->range[s] -= tbl[sub];
        }
    }
}

// Adds the channel biases of chanbias to GLONASS records. Code rows 0 (slot 0) and 1 (other slots)
// go onto ranges in metres. Phase rows 3 and 4 are divided by the channel's wavelength, giving
// cycles, and go onto phases. Returns obs->count, not the number changed.
int addgloifb(obs_t *obs, const obsbiasset_t *biasset)
{
    if (!obs || !obs->records || !biasset) return 0;
    const glochanbias_t *cb = &biasset->chanbias;
    int nobs = std::min(obs->count, kMaxObs), nslot = slotcount(biasset);
    for (int i = 0; i < nobs; i++) {
        satobs_t *o = &obs->records[i];
        int k = o->freq_channel;
        // Channels outside -7..+7 would index past the 15 columns, so they are skipped.
        if (satindexsys(o->sat, NULL) != SYS_GLO || k < -7 || k > 7) continue;
        for (int s = 0; s < nslot; s++) {
            // Slot 0 uses the L1 channel frequency and every other slot the L2 one: channel -7 on
            // L1 gives 1602 - 3.9375 = 1598.0625 MHz.
            double lam =
                s == 0 ? VZ_CLIGHT / (1602e6 + 562500.0 * k) : VZ_CLIGHT / (1246e6 + 437500.0 * k);
            if (o->range[s] != 0.0) o->range[s] += cb->rows[s == 0 ? 0 : 1][k + 7];
            if (o->phase[s] != 0.0) o->phase[s] += cb->rows[s == 0 ? 3 : 4][k + 7] / lam;
        }
    }
    return obs->count;
}

// Installs the V0 or V1 channel set in rows 0, 1, 3 and 4 when the four code-phase biases change;
// rows 2 and 5 keep their values. Returns 1 when the table was rebuilt, and 0 when nothing changed
// or the variant is invalid.
int setglocpbias(glochanbias_t *chanbias, const double *biases, int flag, int variant)
{
    if ((variant != 0 && variant != 1) || !chanbias) return 0;
    double b[4] = { 0, 0, 0, 0 };
    // A flag other than 0, or no biases, means four zeros.
    if (flag == 0 && biases) memcpy(b, biases, sizeof(b));
    if (chanbias->set) {
        double d2 = 0.0;
        for (int i = 0; i < 4; i++)
            d2 += (b[i] - chanbias->cpbias[i]) * (b[i] - chanbias->cpbias[i]);
        // A difference below 1e-9 in Euclidean length counts as no change, so repeated calls do
        // not rebuild the table.
        if (sqrt(d2) < 1e-9) return 0;
    }
    dbgprint(1, "GLONASS CODE-PHASE BIAS SET: %.2f %.2f %.2f %.2f\n", b[0], b[1], b[2], b[3]);
    // set also stops setgloifb from replacing these rows later.
    chanbias->set = 1;
    memcpy(chanbias->cpbias, b, sizeof(b));
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < kNumChannels; c++) chanbias->rows[kSetRows[r]][c] = 0.0;
    }
    addset(chanbias->rows, variant == 0 ? kV0 : kV1, 1.0);
    setchflags(chanbias);
    return 1;
}

int initgloifbtbl(gloifbtable_t *table, int variant)
{
    if (!table) return 0;
    memset(table, 0, sizeof(*table));
    if (variant != 0 && variant != 1) return 0;

    static const char *const names[8] = { "ONESELF",   "NOV",     "ORVIK",
                                          "HEMI_DF4R", "TRIMBLE", "ASHTECH MB-TWO",
                                          "UNICORE",   "QXWZ VRS" };
    /* brand blocks added to V0 - T1 (rows 2-6), none for rows 1, 3 and 8 */
    static const GloSet *const blocks[8] = { NULL, NULL, NULL, &kT2, &kT3, &kT4, &kT5, NULL };
    for (int e = 0; e < 8; e++) {
        auto &entry = table->entries[e];
        snprintf(entry.name, sizeof(entry.name), "%s", names[e]);
        if (e == 0) {
            addset(entry.rows, variant == 0 ? kV0 : kV1, 1.0);
        } else if (e == 7) {
            for (int r = 0; r < 4; r++) {
                for (int c = 0; c < kNumChannels; c++) entry.rows[kSetRows[r]][c] = 1e-6;
            }
        } else if (e != 2) {
            addset(entry.rows, kV0, 1.0);
            addset(entry.rows, kT1, -1.0);
            if (blocks[e]) addset(entry.rows, *blocks[e], 1.0);
        }
    }
    table->count = 8;
    return table->count;
}

const double *gloifblookup(const gloifbtable_t *table, const char *text)
{
    if (!table || !text) return NULL;
    // The count is clamped to 0..20.
    int n = std::min(std::max(table->count, 0), 20);
    for (int e = 0; e < n; e++) {
        const char *name = table->entries[e].name;
        size_t len = strnlen(name, sizeof(table->entries[e].name));
        // An entry matches when text begins with its name, and the first match in entry order
        // wins, so "NOV" matches any text that starts with those letters.
        if (strncmp(text, name, len) == 0) return &table->entries[e].rows[0][0];
    }
    return NULL;
}

// Copies a brand's rows from the table into chanbias and keys them by the upper-cased brand, which
// is cut at 63 characters.
void setgloifb(glochanbias_t *chanbias, const gloifbtable_t *table, const char *brand)
{
    if (!chanbias || !brand) return;
    char upper[64];
    size_t i = 0;
    for (; brand[i] && i < sizeof(upper) - 1; i++)
        upper[i] = (char)toupper((unsigned char)brand[i]);
    upper[i] = '\0';
    // Nothing changes when the brand is already the stored one, or when code-phase biases from
    // setglocpbias are set.
    if (strncmp(upper, chanbias->brand, sizeof(upper)) == 0 || chanbias->set) return;
    const double *rows = gloifblookup(table, brand);
    if (!rows) return;
    dbgprint(1, "setgloifb: %s\n", upper);
    memcpy(chanbias->brand, upper, sizeof(upper));
    memcpy(chanbias->rows, rows, sizeof(chanbias->rows));
    setchflags(chanbias);
    // The ORVIK entry is all zero, so setchflags flags only channel 0; here every channel then
    // gets both flags.
    if (strncmp(upper, "ORVIK", 5) == 0) memset(chanbias->chflags, 3, sizeof(chanbias->chflags));
}

/* Code differences in ascending order; values within 1e-9 count as equal. */
static int cmpdelay(const void *p, const void *q)
{
    // The tolerance makes nearly equal differences compare as ties.
    double d = *(const double *)p - *(const double *)q;
    if (fabs(d) < 1e-9) return 0;
    return d < 0.0 ? -1 : 1;
}

// Estimates the time offset between two observation sets, in seconds, from the differences of
// their slot-0 ranges per common satellite; returns 0 when no estimate passes. Only full ranges,
// epochs within 5 ms of each other and BeiDou PRNs 6 to 58 take part. Each satellite of a uses its
// first match in b.
double delay_num(const obs_t *a, const obs_t *b, double margin)
{
    if (!a || !b || !a->records || !b->records) return 0.0;
    // The run may spread over 30 m, widened by twice a positive margin.
    double width = 30.0 + (margin > 0.0 ? 2.0 * margin : 0.0);
    std::vector<double> d;
    for (int i = 0; i < a->count; i++) {
        const satobs_t *oa = &a->records[i];
        int prn, sys = satindexsys(oa->sat, &prn);
        if (!fullrange(oa->range[0]) || (sys == SYS_BDS && (prn < 6 || prn > 58))) continue;
        for (int j = 0; j < b->count; j++) {
            const satobs_t *ob = &b->records[j];
            if (ob->sat != oa->sat || fabs(etimediff(oa->time, ob->time)) > 0.005 ||
                !fullrange(ob->range[0])) {
                continue;
            }
            d.push_back(oa->range[0] - ob->range[0]);
            break;
        }
    }
    int m = (int)d.size();
    dbgprint(1, "delay_num:%d\n", m);
    if (m < 5) return 0.0;
    qsort(d.data(), d.size(), sizeof(double), cmpdelay);

    /* largest run of sorted values with a spread below the width; the later
     * of two equal runs wins */
    int best = 0, ba = 0;
    // For each start, the end is scanned downward, so the first fit is the longest run from that
    // start; starts and ends that cannot reach best are skipped.
    for (int s = 0; s <= m - 5 && m - s >= best; s++) {
        for (int e = m - 1; e >= s + 4 && e - s + 1 >= best; e--) {
            if (d[e] - d[s] < width) {
                best = e - s + 1;
                ba = s;
                break;
            }
        }
    }
    dbgprint(1, "max_num:%d\n", best);
    // A run needs at least 5 differences and either more than 60 % of all of them or at least 11:
    // with m = 8 a run of 5 passes (5 > 4.8), with m = 10 a run of 6 fails.
    if (best < 5 || (best <= 0.6 * m && best < 11)) return 0.0;
    double sum = 0.0;
    for (int k = ba; k < ba + best; k++) sum += d[k];
    double mean = sum / best;
    dbgprint(1, "delay:%.3f\n", mean / VZ_CLIGHT * 1e6);
    // The mean of the winning run in metres, divided by the speed of light, gives seconds; the
    // debug line prints microseconds.
    return mean / VZ_CLIGHT;
}

// Fills default error values for three frequencies, writing each value to the two adjacent columns
// 2f and 2f+1. Groups 0-2 get code sqrt(v)/2 and phase 2 sqrt(v), with group 2 scaled by 1.5.
// Group 3 gets code scaled by factor and a fixed phase of 0.006. E.g. f = 0, group 0: code 0.838,
// phase 0.006; group 2: 1.257 and 0.009.
void exterrdefault(exterrmodel_t *model, double factor)
{
    if (!model) return;
    static const double vcode[3] = { 2.81, 3.81, 2.81 }, vphase[3] = { 9e-6, 1.8e-5, 9e-6 };
    static const double vcode3[3] = { 1.95, 1.95, 0.92 };
    for (int f = 0; f < 3; f++) {
        for (int g = 0; g < 3; g++) {
            double s = g == 2 ? 1.5 : 1.0;
            model->code_err[g][2 * f] = model->code_err[g][2 * f + 1] = sqrt(vcode[f]) / 2.0 * s;
            model->phase_err[g][2 * f] = model->phase_err[g][2 * f + 1] = 2.0 * sqrt(vphase[f]) * s;
        }
        model->code_err[3][2 * f] = model->code_err[3][2 * f + 1] = factor * sqrt(vcode3[f]) / 2.0;
        model->phase_err[3][2 * f] = model->phase_err[3][2 * f + 1] = 2.0 * sqrt(9e-6);
    }
    model->enable[0] = model->enable[1] = 1;
}

// Adjusts the rover (raw[0]) and then the base (raw[1]) observations in place. Each gets
// millisecond restoration, then system biases with its own receiver's hwtype as the variant, then
// GLONASS channel biases. Always returns 0.
int adjrawobs(rawdecoder_t *raw, obsbiasset_t *biasset, sol_t *sol, const navdata_t *nav)
{
    if (!raw || !biasset) return 0;
    int state = raw[0].native_state.rcv_state;
    int mode;
    // A receiver state of 2 or below gives mode -1, so fixmsrange uses no solution; mode 1, the
    // clock-jump correction, applies only on the step from state 3 to 4.
    if (state <= 2) {
        mode = -1;
    } else {
        mode = biasset->last_rcv_state == 3 && state == 4 ? 1 : 0;
    }
    // Stored clamped to the int8 range for the comparison at the next call.
    biasset->last_rcv_state = (int8)std::min(std::max(state, -128), 127);

    // The rover comes first: its restored ranges are the fallback reference for fixbaserange, and
    // the full-range window is tested before the biases shift the ranges.
    fixmsrange(raw[0].time, &raw[0].obs, nav, sol, mode);
    addsysbias(&raw[0].obs, biasset, raw[0].native_state.hwtype);
    addgloifb(&raw[0].obs, biasset);

    // An offset of 1e-10 passes fixbaserange's 1e-12 gate while moving the rover references by a
    // negligible amount.
    fixbaserange(raw[0].time, &raw[0].obs, &raw[1].obs, 1e-10);
    addsysbias(&raw[1].obs, biasset, raw[1].native_state.hwtype);
    addgloifb(&raw[1].obs, biasset);
    return 0;
}

// These hooks accept their arguments and do nothing.
void rcvtypehook(procopts_t *, const char *) {}
void opthook(procopts_t *, double) {}
void biashook2(void *, void *) {}
void biashook3(void *, void *) {}
