/*
 * Observation types of the RINEX output (RINEX 2.11, 3.02-3.04 type names):
 * default signal codes per input format or the codes and measurement kinds
 * found by scanning the input, filtered by the options' system, kind,
 * frequency and code masks and adapted to the version written.
 */
#include "vazovo/rnxtypes.h"

#include "vazovo/rnx_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Bit k of the options' kind mask is written with letter k: bit 0 'C', bit 3 'S'.
const char *const kKindLetters = "CLDS";

/* Default codes per input format; rows in RNX_SYSLETTERS order. */
struct deftypes_t {
    int format;
    const char *codes[RNX_NSYS];
};

// Rows are searched in order, and the first with a matching format wins. The -1 row matches every
// other format and must stay last. set_obstype also sends format 18 to the row of format 11.
const deftypes_t kDefaults[] = {
    { 0, { "1C 1P 2C 2P", "1C 1P 2C 2P", "", "", "", "", "" } },
    { 1, { "1C 1W 2W 2X 5X", "1C 1P 2C 2P", "1X 5X 7X 8X", "1C 2X 5X", "1C 5X", "1I 7I", "" } },
    { 2, { "1C 1P 2D 2X 5P", "1C 2C 2P", "1B 1C 5P 7Q 8Q", "1C 2X 5P", "1C 5D", "1I 7I", "" } },
    { 3, { "1C 2P", "", "", "", "1C", "", "" } },
    { 6, { "1C 2P", "1C 2P", "", "", "1C", "", "" } },
    { 9,
      { "1C 1W 1X 2X 2W 5X", "1C 1P 2C 2P", "1X 5X 7X 8X 6X", "1C 1X 1Z 2X 5X 6X", "1C 5X", "1I 7I",
        "" } },
    { 11,
      { "1C 1P 1W 1Y 1M 1N 1S 1L 2C 2D 2S 2L 2X 2P 2W 2Y 2M 2N 5D 5P 5X", "1C 1P 2C 2P 3I 3Q 3X",
        "1C 1A 1B 1X 1Z 5D 5P 5X 6A 6B 6C 6X 6Z 7I 7Q 7X 8L 8Q 8X",
        "1C 1S 1L 1X 1Z 2S 2L 2X 5D 5P 5X 6S 6L 6X", "1C 5D 5P 5X", "1I 1Q 1X 7I 7Q 7X 6I 6Q 6X",
        "5A 5B 5C 5X 9A 9B 9C 9X" } },
    { 12, { "1C 1P 2C 2P 2W", "", "", "", "", "", "" } },
    { 14, { "1C 1P 2C 2P 2W", "1C 1P 2C 2P", "", "", "", "", "" } },
    { 16, { "1C 2X 5P", "1C 2C", "1C 5P", "1C 2X", "1C 5D", "1I 7I", "" } },
    { -1, { "1C", "1C", "1C", "1C", "1C", "1I", "" } }, /* every other format */
};

int isin(const char *code, const char *const *list)
{
    for (; *list; list++) {
        if (!strcmp(code, *list)) return 1;
    }
    return 0;
}

} // namespace

// Rewrites a three-character type (kind, band, attribute, such as "L1C") in place into its
// two-character RINEX 2 name. The first matching branch wins. For 2.12 and above, GPS "L1C"
// becomes "LA", and GLONASS "C2C" becomes "CD". For 2.11, "C1W" becomes "P1" and "L1W" becomes
// "L1". The P1/P2 lists hold the kind letter, so only code types are renamed. A BeiDou "C1I"
// becomes "C2".
void v2obstype(double ver, int sys, char *type)
{
    const char *code = type + 1;
    char kind = type[0];
    static const char *const b[] = { "1S", "1L", "1X", NULL };
    static const char *const c[] = { "2S", "2L", "2X", NULL };
    static const char *const bd[] = { "1I", "1Q", "1X", NULL };
    static const char *const p1[] = { "C1P", "C1W", "C1Y", "C1N", NULL };
    static const char *const p2[] = { "C2P", "C2W", "C2Y", "C2N", "C2D", NULL };
    int gq = sys == SYS_GPS || sys == SYS_QZS;

    if (ver >= 2.12 && (gq || sys == SYS_SBS) && !strcmp(code, "1C"))
        type[1] = 'A';
    else if (ver >= 2.12 && gq && isin(code, b))
        type[1] = 'B';
    else if (ver >= 2.12 && gq && isin(code, c))
        type[1] = 'C';
    else if (ver >= 2.12 && sys == SYS_GLO && !strcmp(code, "1C"))
        type[1] = 'A';
    else if (ver >= 2.12 && sys == SYS_GLO && !strcmp(code, "2C"))
        type[1] = 'D';
    else if (sys == SYS_BDS && isin(code, bd))
        type[1] = '2';
    else if (isin(type, p1))
        strcpy(type, "P1");
    else if (isin(type, p2))
        strcpy(type, "P2");
    (void)kind;
    type[2] = '\0';
}

// Only versions 3.02 and 3.03 (within 0.001) are filtered. A type is dropped by clearing type[0].
// BeiDou B1 codes are renumbered before the keep test: 3.02 writes "C2I" as "C1I", and 3.03 writes
// "C1I" as "C2I". IRNSS types are all dropped for 3.02 and all kept for 3.03.
void v3obstypefilter(double ver, int sys, char *type)
{
    int v302 = fabs(ver - 3.02) < 0.001, v303 = fabs(ver - 3.03) < 0.001;
    /* 3.04 and the other 3.xx versions (3.01, 3.05): every type, since an
     * empty list would write observation files without observations */
    if (!v302 && !v303) return;
    char *code = type + 1;
    if (sys == SYS_GLO) {
        static const char *const keep[] = { "1C", "1P", "2C", "2P", "3I", "3Q", "3X", NULL };
        if (!isin(code, keep)) type[0] = '\0';
    } else if (sys == SYS_QZS) {
        static const char *const keep[] = { "5D", "5P", "5X", "6S", "6L", "6X", "5I", "5Q", NULL };
        // QZSS keeps any band-1 or band-2 code plus the listed ones.
        if (code[0] != '1' && code[0] != '2' && !isin(code, keep)) type[0] = '\0';
    } else if (sys == SYS_BDS) {
        static const char *const b2[] = { "2I", "2Q", "2X", NULL };
        static const char *const b1[] = { "1I", "1Q", "1X", NULL };
        static const char *const keep[] = { "1I", "1Q", "1X", "2I", "2Q", "2X", "7I",
                                            "7Q", "7X", "6I", "6Q", "6X", NULL };
        if (v302 && isin(code, b2))
            code[0] = '1';
        else if (v303 && isin(code, b1))
            code[0] = '2';
        if (!isin(code, keep)) type[0] = '\0';
    } else if (sys == SYS_IRN) {
        if (v302) type[0] = '\0';
    }
}

// codes is a zero-terminated list. kinds is a parallel bit mask per code (null: all kinds allowed
// by the options). For versions up to 2.99, all systems share list 0, and only the call with s = 0
// empties it. Callers therefore run s from 0 upward; list 0 then gathers the types of every system
// without duplicates.
void setopt_obstype(const uint8 *codes, const uint8 *kinds, int s, rnxopts_t *opt)
{
    dbgprint(3, "setopt_obstype: sys=%d\n", s);
    if (s < 0 || s >= RNX_NSYS) return;
    int sys = rnxsyscode(s);
    opt->obstypecount[s] = 0;
    if (!(sys & opt->systems)) return;

    for (int i = 0; codes[i]; i++) {
        int freq = 0;
        const char *text = obscodetext(codes[i], &freq);
        // Frequency index k maps to bit k-1, so index 2 tests value 2. An index of 0 tests bit 31.
        unsigned bit = freq > 0 ? 1u << (freq - 1) : 1u << 31;
        if (!((unsigned)opt->freqs & bit)) continue;
        // The code mask holds 64 characters, so only codes 1..64 are checked against it.
        if (codes[i] <= 64 && opt->codemask[s][codes[i] - 1] == '0') continue;

        for (int k = 0; k < 4; k++) {
            int kind = 1 << k;
            if (!(opt->obskinds & kind) || (kinds && !(kinds[i] & kind))) continue;
            char type[8];
            snprintf(type, sizeof(type), "%c%s", kKindLetters[k], text);
            // Code-kind types with attribute N are never written.
            if (type[0] == 'C' && type[2] == 'N') continue;

            if (opt->version <= 2.99) {
                v2obstype(opt->version, sys, type);
                int n = opt->obstypecount[0], j;
                for (j = 0; j < n; j++) {
                    if (!strcmp(opt->obstypes[0][j], type)) break;
                }
                // After the RINEX 2 mapping, different codes can give one name; for example "C1P"
                // and "C1W" both become "P1". The second is skipped, as is any type once the list
                // is full.
                if (j < n || n >= RNX_MAXTYPE) continue;
                strcpy(opt->obstypes[0][opt->obstypecount[0]++], type);
            } else {
                // Capacity is checked before filtering. Exactly three characters are copied, then
                // terminated.
                if (opt->obstypecount[s] >= RNX_MAXTYPE) continue;
                v3obstypefilter(opt->version, sys, type);
                if (!type[0]) continue;
                memcpy(opt->obstypes[s][opt->obstypecount[s]++], type, 3);
                opt->obstypes[s][opt->obstypecount[s] - 1][3] = '\0';
            }
        }
    }
}

void set_obstype(int format, rnxopts_t *opt)
{
    dbgprint(3, "set_obstype: format=%d\n", format);
    const deftypes_t *d = kDefaults;
    while (d->format >= 0 && d->format != format && !(format == 18 && d->format == 11)) d++;
    for (int s = 0; s < RNX_NSYS; s++) {
        uint8 codes[32];
        int n = 0;
        char buf[128];
        snprintf(buf, sizeof(buf), "%s", d->codes[s]);
        // Each default string gives at most 31 codes, ended by 0. A parsed code of 0 would
        // therefore end the list early in setopt_obstype.
        for (char *p = strtok(buf, " "); p && n < 31; p = strtok(NULL, " ")) {
            codes[n++] = (uint8)obscodeparse(p, NULL);
        }
        codes[n] = 0;
        setopt_obstype(codes, NULL, s, opt);
    }
}

// Exchange sort by the code texts in ascending order. kinds is swapped alongside, so each kind
// mask stays with its code.
void sortcodes(uint8 *codes, uint8 *kinds, int n)
{
    for (int i = 0; i < n - 1; i++) {
        for (int j = i + 1; j < n; j++) {
            if (strcmp(obscodetext(codes[i], NULL), obscodetext(codes[j], NULL)) > 0) {
                uint8 t = codes[i];
                codes[i] = codes[j];
                codes[j] = t;
                if (kinds) {
                    t = kinds[i];
                    kinds[i] = kinds[j];
                    kinds[j] = t;
                }
            }
        }
    }
}

// Reads every input once through the stream converter and collects, per system, its distinct codes
// (at most RNX_MAXSCANCODE) and a kind mask for each. The mask bits are 1 range, 2 phase (always
// set), 4 Doppler and 8 SNR. Along the way it also updates stations, tracks half-cycle offsets and
// records the first epoch. It then sorts the codes and sets the options' types. It returns 0 when
// the converter cannot start or the user aborts; the types are left unchanged then.
int scan_obstype(int format, char **paths, int n, rnxopts_t *opt, stationrec_t **stas,
                 halfcyctable_t *halfc, epochtime_t *first)
{
    uint8 codes[RNX_NSYS][RNX_MAXSCANCODE + 1] = { { 0 } };
    uint8 kinds[RNX_NSYS][RNX_MAXSCANCODE + 1] = { { 0 } };
    int ncode[RNX_NSYS] = { 0 }, abort = 0;

    dbgprint(3, "scan_obstype: nf=%d, opt=%s\n", n, opt->rcvopts);
    convinput_t *in = init_strfile(format, opt->rcvopts, *first);
    if (!in) return 0;

    for (int f = 0; f < n && !abort; f++) {
        if (!open_strfile(in, paths[f])) continue;
        int stat, epochs = 0;
        while ((stat = input_strfile(in)) >= -1) {
            // Status 5 carries station data only.
            if (stat == 5) {
                update_stas(stas, in);
                continue;
            }
            // For the raw formats in this range, the second decoder channel is read when its
            // antenna flag is 1 and it holds observations.
            int ant = (in->format >= RAWFMT_OEM4 && in->format <= RAWFMT_LEXR &&
                       in->raw[1].antenna == 1 && in->raw[1].obs.count > 0);
            // Only these statuses deliver an observation epoch.
            if (stat != 46 && stat != 1 && stat != 140 && stat != 43) continue;
            const obs_t *obs = in->obs[ant];
            if (!obs || obs->count <= 0) continue;

            // Epochs count only with no start bound, or when they are at least 1 ms past the
            // start.
            if (opt->start.time == 0 || etimediff(obs->records[0].time, opt->start) >= 0.001) {
                for (int i = 0; i < obs->count; i++) {
                    const satobs_t *r = obs->records + i;
                    int s = rnxsysindex(satindexsys(r->sat, NULL));
                    if (s < 0) continue;
                    for (int k = 0; k < 3; k++) {
                        if (!r->code[k]) continue;
                        int j;
                        for (j = 0; j < ncode[s] && codes[s][j] != r->code[k]; j++) {}
                        if (j >= ncode[s]) {
                            // A new code that finds the list full is ignored, together with its
                            // kinds.
                            if (ncode[s] >= RNX_MAXSCANCODE) continue;
                            codes[s][ncode[s]++] = r->code[k];
                        }
                        if (r->range[k] != 0.0) kinds[s][j] |= 1;
                        kinds[s][j] |= 2;
                        if (r->doppler[k] != 0.0f) kinds[s][j] |= 4;
                        if (r->snr[k] != 0) kinds[s][j] |= 8;
                    }
                    halfcyc_track(halfc, r);
                }
                // first is set only by the first counted epoch when it was zero on entry.
                if (first->time == 0) *first = obs->records[0].time;
            }
            // An epoch more than 10 s past the end ends this file; the next file is still scanned.
            if (opt->end.time && etimediff(obs->records[0].time, opt->end) > 10.0) break;

            // Every 11 epochs progress is shown. A non-zero progmsg aborts the whole scan.
            // convstopcheck ends only the current file.
            if (++epochs % 11 == 0) {
                char t[32];
                etimetostr(in->time, t, 0);
                if (progmsg("scanning: %s %s%s%s%s%s%s%s", t, ncode[0] ? "G" : "",
                            ncode[1] ? "R" : "", ncode[2] ? "E" : "", ncode[3] ? "J" : "",
                            ncode[4] ? "S" : "", ncode[5] ? "C" : "", ncode[6] ? "I" : "")) {
                    abort = 1;
                    break;
                }
                if (convstopcheck()) break;
                if (in->format >= RAWFMT_OEM4 && in->format <= RAWFMT_LEXR) {
                    in->raw[0].antenna = in->raw[1].antenna = 0;
                }
            }
        }
        close_strfile(in);
    }
    free_strfile(in);
    progmsg("%s", "");
    if (abort) {
        dbgprint(2, "aborted in scan\n");
        return 0;
    }
    for (int s = 0; s < RNX_NSYS; s++) {
        for (int j = 0; j < ncode[s]; j++) {
            dbgprint(2, "scan_obstype: sys=%d code=%s type=%d\n", s, obscodetext(codes[s][j], NULL),
                     kinds[s][j]);
        }
    }
    for (int s = 0; s < RNX_NSYS; s++) {
        sortcodes(codes[s], kinds[s], ncode[s]);
        // The zero terminator is needed because setopt_obstype stops at the first zero code.
        codes[s][ncode[s]] = 0;
        setopt_obstype(codes[s], kinds[s], s, opt);
        for (int j = 0; j < ncode[s]; j++) {
            dbgprint(3, "scan_obstype: sys=%d code=%s\n", s, obscodetext(codes[s][j], NULL));
        }
    }
    return 1;
}
