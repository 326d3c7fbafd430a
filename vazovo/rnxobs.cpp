/*
 * RINEX observation bodies after RINEX 2.11 and RINEX 3.04: epoch lines
 * (event flags 0-6), satellite data lines in 16-column fields (F14.3, loss of
 * lock, signal strength), header records inside the body (flags 3 and 4),
 * and the choice of a frequency slot for every observation type.
 */
#include "vazovo/rnxobs.h"

#include "vazovo/rnx_internal.h"
#include "vazovo/rnxnav.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

// Fields are read at j, and the LLI digit at j + kValueWidth; decode_obsdata steps j by this width
// for each type in the list.
const int kFieldWidth = 16; /* one observation: F14.3, LLI digit, SSI digit */
const int kValueWidth = 14;
const int kV2LineEnd = 80; /* 2.xx data lines hold five fields */
const int kV2SatEnd = 68;  /* 2.xx epoch lines hold twelve satellites */
// The index of a type's first letter in this string becomes its kind (0 code, 1 phase, 2 Doppler,
// 3 strength); a letter not found here also gives kind 0.
const char *const kKinds = "CLDS";

// Indexed by the number of fraction digits, which cannot pass 18 because obsnum stops collecting
// digits at 18.
const double kPow10[] = { 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                          1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18 };

/* A fixed-column number as fieldtonum reads it. Plain decimals are read
 * here (the common case, thousands per epoch); anything else goes to
 * fieldtonum. Non-finite results give 0. */
double obsnum(const char *line, size_t len, int pos, int width)
{
    // A field that starts past the end of a trimmed line is blank and reads as 0, the value
    // treated as missing elsewhere.
    if ((size_t)pos >= len) return 0.0;
    const char *p = line + pos;
    // The end is clipped to the line length, so a short last field reads only the characters that
    // are present.
    const char *e = line + ((size_t)(pos + width) < len ? (size_t)(pos + width) : len);
    while (p < e && (*p == ' ' || *p == '\n')) p++;
    if (p == e) return 0.0;
    int neg = 0;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    long long mant = 0;
    int ndig = 0, nfrac = 0, dot = 0;
    for (; p < e; p++) {
        if (*p >= '0' && *p <= '9') {
            // Stopping at 18 digits keeps mant below 10^18, within long long. The digit left
            // unread then fails the trailing-blank test below and sends the field to fieldtonum.
            if (ndig >= 18) break;
            mant = mant * 10 + (*p - '0');
            ndig++;
            if (dot) nfrac++;
        } else if (*p == '.' && !dot) {
            dot = 1;
        } else {
            break;
        }
    }
    const char *q = p;
    while (q < e && (*q == ' ' || *q == '\n')) q++;
    // The fast path needs digits and nothing but blanks after them. An exponent, a second dot or
    // any other character falls back to fieldtonum over the same columns.
    if (q != e || ndig == 0) {
        double v = fieldtonum(line, pos, width);
        return std::isfinite(v) ? v : 0.0;
    }
    // For example, "  23456789.123" gives mant 23456789123 and nfrac 3, so 23456789123 / 1e3 =
    // 23456789.123.
    double v = (double)mant / kPow10[nfrac];
    return neg ? -v : v;
}

// Reads the one-digit loss-of-lock or strength column. A blank or any non-digit gives 0.
int lliof(const char *line, size_t len, int pos)
{
    if ((size_t)pos >= len) return 0;
    char c = line[pos];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

} // namespace

void setsigindex(double ver, int sys, const char *opt, const rnxtypelist_t types, typeslots_t *ind)
{
    (void)ver;
    int i, n = 0;
    // The list ends at the first empty type or after RNX_MAXTYPE - 1 entries.
    for (i = 0; i < RNX_MAXTYPE - 1 && types[i][0]; i++) {
        int frq = 0;
        const char *p = strchr(kKinds, types[i][0]);
        ind->code[i] = (uint8)obscodeparse(types[i] + 1, &frq);
        ind->kind[i] = (uint8)(p ? p - kKinds : 0);
        // A zero priority keeps the type off every slot in the assignment loop below.
        ind->pri[i] = (uint8)obscodepriority(sys, ind->code[i], opt);
        ind->slot[i] = -1;
        ind->shift[i] = 0.0;
        if (sys == SYS_BDS) {
            /* B1I on the first slot, B2I/B2b on the second, B3 on the third. */
            if (frq == 2)
                frq = 1;
            else if (frq == 5)
                frq = 2;
            else if (frq == 4)
                frq = 3;
        }
        ind->frq[i] = frq;
    }
    n = ind->n = i;

    /* Phase shifts: "-GL1W=0.25" and the like. */
    int si = rnxsysindex(sys);
    if (opt && si >= 0) {
        char form[16];
        // For GPS the pattern becomes "-GL%2s=%lf", so the option "-GL1W=0.25" reads str "1W" and
        // shift 0.25.
        snprintf(form, sizeof(form), "-%cL%%2s=%%lf", RNX_SYSLETTERS[si]);
        // Each '-' in the option string starts one attempt. Options for other systems fail the
        // letter match in sscanf and are skipped.
        for (const char *p = strchr(opt, '-'); p; p = strchr(p + 1, '-')) {
            char str[8] = "";
            double shift;
            if (sscanf(p, form, str, &shift) < 2 || !std::isfinite(shift)) continue;
            for (i = 0; i < n; i++) {
                // The shift goes to every list entry whose code text equals str.
                if (strcmp(obscodetext(ind->code[i], NULL), str) != 0) continue;
                ind->shift[i] = shift;
                dbgprint(2, "phase shift: sys=%2d tobs=%s shift=%.3f\n", sys, types[i], shift);
            }
        }
    }
    /* Every code with a priority takes the slot of its frequency; codes of
     * one frequency share it and the data line decides by list order. */
    for (int s = 0; s < 3; s++) {
        for (i = 0; i < n; i++) {
            if (ind->frq[i] != s + 1 || !ind->pri[i]) continue;
            for (int j = 0; j < n; j++) {
                if (ind->code[j] == ind->code[i]) ind->slot[j] = s;
            }
        }
    }
    for (i = 0; i < n; i++) {
        if (ind->code[i] && ind->pri[i] && ind->slot[i] < 0) {
            dbgprint(4, "reject obs type: sys=%2d, obs=%s\n", sys, types[i]);
        }
    }
}

int decode_obsepoch(FILE *fp, char *line, double ver, epochtime_t *time, int *flag, int *sats)
{
    int n;
    if (ver <= 2.99) {
        // A count of zero or less means the line is not an epoch line. The caller then skips it.
        if ((n = rnxint(fieldtonum(line, 29, 3))) <= 0) return 0;
        *flag = rnxint(fieldtonum(line, 28, 1));
        // For flags 3 to 5 the count is the number of following header or event lines, not
        // satellites. The time is not read and stays unchanged.
        if (*flag >= 3 && *flag <= 5) return n;
        if (fieldtoetime(line, 0, 26, time)) {
            dbgprint(2, "rinex obs invalid epoch: epoch=%26.26s\n", line);
            return 0;
        }
        // Satellite ids take 3 columns each from column 32. At column 68, after twelve ids, the
        // next continuation line is read. For example, 14 satellites take 12 ids on the first line
        // and 2 on the second. Ids beyond RNX_MAXOBSEPOCH still consume their lines but are not
        // stored.
        for (int i = 0, j = 32; i < n; i++, j += 3) {
            if (j >= kV2SatEnd) {
                if (!rnxgetline(line, RNX_LINEBUF, fp)) break;
                j = 32;
            }
            if (i < RNX_MAXOBSEPOCH) {
                char id[4];
                rnxfieldtext(id, line, j, 3);
                sats[i] = satidparse(id);
            }
        }
    } else {
        // In 3.xx the count sits at column 32 and the flag at column 31. The line must start with
        // '>' and the time is read from column 1.
        if ((n = rnxint(fieldtonum(line, 32, 3))) <= 0) return 0;
        *flag = rnxint(fieldtonum(line, 31, 1));
        if (*flag >= 3 && *flag <= 5) return n;
        if (line[0] != '>' || fieldtoetime(line, 1, 28, time)) {
            dbgprint(2, "rinex obs invalid epoch: epoch=%29.29s\n", line);
            return 0;
        }
    }
    return n;
}

int decode_obsdata(FILE *fp, char *line, double ver, int mask, const typeslots_t *index,
                   satobs_t *obs)
{
    double val[RNX_MAXTYPE] = { 0 };
    uint8 lli[RNX_MAXTYPE] = { 0 };
    char satid[4] = "";
    int stat = 1, p[RNX_MAXTYPE];
    int v2 = ver <= 2.99;

    // A 3.xx data line starts with its satellite id. For 2.xx the caller has already set obs->sat
    // from the epoch line.
    if (!v2) {
        rnxfieldtext(satid, line, 0, 3);
        obs->sat = (uint8)satidparse(satid);
    }
    int sys = satindexsys(obs->sat, NULL);
    if (!obs->sat) {
        dbgprint(4, "decode_obsdata: unsupported sat sat=%s\n", satid);
        stat = 0;
    } else if (!(sys & mask)) {
        stat = 0;
    }
    int si = rnxsysindex(sys);
    // A satellite of an unknown system uses table 0 for the walk.
    const typeslots_t *ind = index + (si < 0 ? 0 : si);

    size_t len = strlen(line);
    // In 3.xx, fields start after the 3-column id. In 2.xx, five fields fill columns 0..79 and the
    // sixth starts on a new line. For example, 7 types take 5 + 2 fields.
    for (int i = 0, j = v2 ? 0 : 3; i < ind->n; i++, j += kFieldWidth) {
        if (v2 && j >= kV2LineEnd) {
            if (!rnxgetline(line, RNX_LINEBUF, fp)) break;
            len = strlen(line);
            j = 0;
        }
        if (stat) {
            val[i] = obsnum(line, len, j, kValueWidth) + ind->shift[i];
            lli[i] = (uint8)(lliof(line, len, j + kValueWidth) & 3);
        }
    }
    if (!stat) return 0;

    for (int s = 0; s < 3; s++) {
        obs->phase[s] = obs->range[s] = 0.0;
        obs->doppler[s] = 0.0f;
        obs->snr[s] = obs->lli[s] = obs->code[s] = 0;
    }
    for (int i = 0; i < ind->n; i++) {
        // Versions 2.11 and older use the frequency index directly, so frequency 0 gives -1 and
        // the type is ignored. Newer versions use the slot chosen in setsigindex.
        p[i] = ver <= 2.11 ? ind->frq[i] - 1 : ind->slot[i];
    }
    /* 2.11 and older: of the codes on slot 0 (and on slot 1) the first two
     * in list order compete; a zero value loses, then the priority decides. */
    if (ver <= 2.11) {
        for (int s = 0; s < 2; s++) {
            int a = -1, b = -1;
            for (int i = 0; i < ind->n; i++) {
                // Only code types (kind 0) compete. The loser's slot is set to -1 so it cannot
                // overwrite the winner below.
                if (ind->kind[i] != 0 || p[i] != s) continue;
                if (a < 0)
                    a = i;
                else if (b < 0)
                    b = i;
            }
            if (a < 0 || b < 0) continue;
            if (val[a] == 0.0 && val[b] == 0.0)
                p[a] = p[b] = -1;
            else if (val[a] != 0.0 && val[b] == 0.0)
                p[b] = -1;
            else if (val[a] == 0.0 && val[b] != 0.0)
                p[a] = -1;
            else if (ind->pri[b] > ind->pri[a])
                p[a] = -1;
            else
                p[b] = -1;
        }
    }
    for (int i = 0; i < ind->n; i++) {
        int s = p[i];
        // Zero values are skipped so a blank field never clears a slot. Of several nonzero types
        // on one slot, the last in list order wins.
        if (s < 0 || s >= 3 || val[i] == 0.0) continue;
        /* A slot without a code value still names its signal, so that a
         * phase-only or Doppler-only slot is not lost when written again. */
        if (!obs->code[s]) obs->code[s] = ind->code[i];
        switch (ind->kind[i]) {
        case 0:
            obs->range[s] = val[i];
            obs->code[s] = ind->code[i];
            break;
        case 1:
            obs->phase[s] = val[i];
            obs->lli[s] = lli[i];
            break;
        case 2: obs->doppler[s] = rnxfloat(val[i]); break;
        case 3: {
            /* 0.25 dB-Hz units; 64 dB-Hz and above do not fit the byte. */
            double v = val[i] * 4.0 + 0.5;
            obs->snr[s] = (uint8)(v >= 255.0 ? 255 : v <= 0.0 ? 0 : (int)v);
            break;
        }
        default: break;
        }
    }
    return 1;
}

int readrnxobsepoch(FILE *fp, const char *opt, double ver, int *tsys, rnxtypelist_t *tobs,
                    int *flag, satobs_t *data, station_t *sta)
{
    char line[RNX_LINEBUF];
    typeslots_t index[RNX_NSYS];
    int sats[RNX_MAXOBSEPOCH] = { 0 };
    epochtime_t time = { 0, 0.0 };
    int v2 = ver <= 2.99;

    // The slot tables are rebuilt on each call because header records of an earlier epoch (flags 3
    // and 4) may have changed tobs.
    for (int i = 0; i < RNX_NSYS; i++) setsigindex(ver, rnxsyscode(i), opt, tobs[i], index + i);
    int mask = sysmaskopt(opt);

    while (rnxgetline(line, sizeof(line), fp)) {
        int nsat = decode_obsepoch(fp, line, ver, &time, flag, sats);
        if (nsat <= 0) continue;
        int n = 0;
        // One line per counted item follows the epoch line. Flags 0-2 and 6 give satellite data, 3
        // and 4 give header records, and lines of flag 5 are read and ignored. For 2.xx,
        // decode_obsdata may read further continuation lines itself.
        for (int i = 0; i < nsat; i++) {
            if (!rnxgetline(line, sizeof(line), fp)) break;
            if (*flag <= 2 || *flag == 6) {
                // When the array is full, or a 2.xx satellite had no stored id, the data is
                // decoded into scratch with mask 0. This only consumes its lines.
                if (n >= RNX_MAXOBSEPOCH || (v2 && i >= RNX_MAXOBSEPOCH)) {
                    satobs_t dropped;
                    memset(&dropped, 0, sizeof(dropped));
                    decode_obsdata(fp, line, ver, 0, index, &dropped);
                    continue;
                }
                satobs_t *rec = data + n;
                memset(rec, 0, sizeof(*rec));
                rec->time = time;
                if (v2) rec->sat = (uint8)sats[i];
                // n advances only for kept satellites, so a rejected one's record is reused.
                if (decode_obsdata(fp, line, ver, mask, index, rec)) n++;
            } else if (*flag == 3 || *flag == 4) {
                decode_obsh(fp, line, ver, tsys, tobs, NULL, sta);
            }
        }
        // The function returns after the first epoch line. An epoch with no kept records gives 0,
        // which the caller tells apart from -1 at the end of the file.
        return n;
    }
    return -1;
}

int addobsdata(obs_t *obs, const satobs_t *data)
{
    if (obs->count >= obs->capacity) {
        // Capacity starts at RNX_OBSINITCAP and doubles. It is computed in long long so the
        // doubling cannot wrap int. A size above INT_MAX, or beyond size_t bytes, counts as an
        // allocation failure.
        long long cap = obs->capacity <= 0 ? RNX_OBSINITCAP : 2LL * obs->capacity;
        void *p = cap > INT_MAX || (unsigned long long)cap > SIZE_MAX / sizeof(satobs_t)
                      ? NULL
                      : realloc(obs->records, (size_t)cap * sizeof(satobs_t));
        if (!p) {
            dbgprint(1, "addobsdata: memalloc error n=%dx%d\n", (int)sizeof(satobs_t),
                     obs->capacity);
            // On failure every record collected so far is freed and obs is left empty.
            free(obs->records);
            obs->records = NULL;
            obs->count = obs->capacity = 0;
            return -1;
        }
        obs->records = (satobs_t *)p;
        obs->capacity = (int32)cap;
    }
    obs->records[obs->count++] = *data;
    return 1;
}

// Bit 0 (a cycle slip) of each slot is ORed into slips. Slips of epochs later dropped by the time
// screen are therefore kept for the next kept epoch.
void savelli(uint8 slips[][3], const satobs_t *data)
{
    if (data->sat < 1 || data->sat > MAXSAT) return;
    for (int s = 0; s < 3; s++) {
        if (data->lli[s] & 1) slips[data->sat - 1][s] |= 1;
    }
}

// The bits saved for the satellite are applied to this record, then cleared so they are applied
// once.
void restorelli(uint8 slips[][3], satobs_t *data)
{
    if (data->sat < 1 || data->sat > MAXSAT) return;
    for (int s = 0; s < 3; s++) {
        if (slips[data->sat - 1][s] & 1) data->lli[s] |= 1;
        slips[data->sat - 1][s] = 0;
    }
}

int readrnxobs(FILE *fp, epochtime_t ts, epochtime_t te, double tint, const char *opt, int rcv,
               double ver, int *tsys, rnxtypelist_t *tobs, obs_t *obs, station_t *sta)
{
    int n, flag = 0, stat = 0;
    uint8 slips[MAXSAT][3] = { { 0 } };

    if (!obs || rcv > RNX_MAXRCV) return 0;
    satobs_t *data = (satobs_t *)malloc(sizeof(satobs_t) * RNX_MAXOBSEPOCH);
    if (!data) return 0;

    while ((n = readrnxobsepoch(fp, opt, ver, tsys, tobs, &flag, data, sta)) >= 0) {
        for (int i = 0; i < n; i++) {
            // With a UTC time system, times are converted to GPS before screening, so ts, te and
            // tint are compared in GPS time.
            if (*tsys == RNX_TSYS_UTC) data[i].time = etimeutc2gps(data[i].time);
            savelli(slips, data + i);
        }
        // Every record of an epoch carries its epoch time, so the first record decides. Slip bits
        // of a dropped epoch stay in slips.
        if (n > 0 && !etimescreen(data[0].time, ts, te, tint)) continue;
        for (int i = 0; i < n; i++) {
            restorelli(slips, data + i);
            data[i].rcv = (uint8)rcv;
            // stat keeps 1 once any record is appended, even if later epochs are empty. It becomes
            // -1 when growth fails, and that failure also ends the read.
            if ((stat = addobsdata(obs, data + i)) < 0) break;
        }
        if (stat < 0) break;
    }
    free(data);
    return stat;
}
