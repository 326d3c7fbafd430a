/*
 * RINEX observation writers after RINEX 2.11 and RINEX 3.04: the header with
 * its type lists, GLONASS slot and bias lines, the epochs with 16-column
 * fields, and the "$PLD" quality lines of the receivers' quality bytes.
 */
#include "vazovo/rnxout.h"

#include "vazovo/rnx_internal.h"

#include <cmath>
#include <cstring>

namespace
{

const int kV2TypesPerLine = 9;
const int kV3TypesPerLine = 13;
const int kV2FieldsPerLine = 5;
const int kV2SatsPerLine = 12;
const int kGloSlotLines = 5; /* the slot block keeps its length for the rewrite */
const double kMaxPos = 1e8;  /* larger coordinates are written as 0 */

// Versions above 2.99 use the 3.xx layouts.
int isv3(double ver)
{
    return ver > 2.99;
}

// Returns the label of a single system. Any combination of systems, or none, gives the mixed
// label.
const char *systext3(int systems)
{
    switch (systems) {
    case SYS_GPS: return "G: GPS";
    case SYS_GLO: return "R: GLONASS";
    case SYS_GAL: return "E: Galielo";
    case SYS_QZS: return "J: QZSS";
    case SYS_BDS: return "C: BeiDou";
    case SYS_IRN: return "I: IRNSS";
    case SYS_SBS: return "S: SBAS Payload";
    default: return "M: Mixed";
    }
}

// Coordinates of magnitude 1e8 or more, or non-finite values, are written as 0 so the F14.4 fields
// keep their width.
double posval(double v)
{
    return fabs(v) >= kMaxPos || !std::isfinite(v) ? 0.0 : v;
}

// 2.xx has one type list shared by all systems (index 0). 3.xx has one list per system, and an
// unknown system gives -1.
int listof(const rnxopts_t *opt, int sys)
{
    return isv3(opt->version) ? rnxsysindex(sys) : 0;
}

int matchcode(const char *code, const char *const *list)
{
    for (; *list; list++) {
        if (!strcmp(code, *list)) return 1;
    }
    return 0;
}

} // namespace

// text needs at least 4 bytes. SBAS numbers are written minus 100 and QZSS numbers minus 192, so
// SBAS PRN 120 becomes "S20". An unknown system gives an empty text and 0.
int rnxsatid(int sat, char *text)
{
    int prn;
    switch (satindexsys(sat, &prn)) {
    case SYS_GPS: sprintf(text, "G%2d", prn); break;
    case SYS_GLO: sprintf(text, "R%2d", prn); break;
    case SYS_GAL: sprintf(text, "E%2d", prn); break;
    case SYS_BDS: sprintf(text, "C%2d", prn); break;
    case SYS_IRN: sprintf(text, "I%2d", prn); break;
    case SYS_SBS: sprintf(text, "S%2d", prn - 100); break;
    case SYS_QZS: sprintf(text, "J%2d", prn - 192); break;
    default: text[0] = '\0'; return 0;
    }
    return 1;
}

void rnxdatestr(char *text)
{
    epochtime_t t = etimenow();
    double ep[6];
    // The fractional second is zeroed before conversion, giving whole seconds in the "yyyymmdd
    // hhmmss UTC" text.
    t.sec = 0.0;
    etimetocal(t, ep);
    sprintf(text, "%04.0f%02.0f%02.0f %02.0f%02.0f%02.0f UTC", ep[0], ep[1], ep[2], ep[3], ep[4],
            ep[5]);
}

int qualtossi(int quality)
{
    // Each 16 steps of quality lower the indicator by one. Quality 0..15 gives 9, 40 gives 7, 128
    // gives 1, and anything above 128 gives 0.
    return quality <= 128 ? 9 - quality / 16 : 0;
}

void outobsfield(FILE *fp, double value, int lli, int ssi)
{
    // Zero, values of magnitude 1e9 or more, and non-finite values are written as 14 blanks, since
    // F14.3 cannot hold them.
    if (value == 0.0 || value <= -1e9 || value >= 1e9 || !std::isfinite(value)) {
        fprintf(fp, "              ");
    } else {
        fprintf(fp, "%14.3f", value);
    }
    // Only the low two LLI bits are written. Zero or a negative lli leaves the column blank, and
    // so does a negative ssi.
    if (lli < 0 || !(lli & 3))
        fprintf(fp, " ");
    else
        fprintf(fp, "%1.1d", lli & 3);
    if (ssi < 0)
        fprintf(fp, " ");
    else
        fprintf(fp, "%1.1d", ssi & 15);
}

// Returns the first slot whose code fits the written type, or -1. Codes 1..64 marked '0' in mask
// are never written.
int findobsslot(double ver, int sys, const uint8 *codes, const char *type, const char *mask)
{
    for (int s = 0; s < 3; s++) {
        int code = codes[s];
        if (!code || (mask && code <= 64 && mask[code - 1] == '0')) continue;
        const char *c = obscodetext(code, NULL);
        if (!c[0]) continue;

        if (isv3(ver)) {
            if (sys == SYS_BDS && fabs(ver - 3.02) < 0.001 && type[1] == '1') {
                static const char *const b1[] = { "2I", "2Q", "2X", NULL };
                if (matchcode(c, b1)) return s;
            } else if (sys == SYS_BDS && fabs(ver - 3.03) < 0.001 && type[1] == '2') {
                static const char *const b1[] = { "1I", "1Q", "1X", NULL };
                if (matchcode(c, b1)) return s;
            }
            // In 3.xx the code text must equal the type without its kind letter, so "L1C" matches
            // code "1C". The BeiDou branches above also let a 3.02 "1" type take 2I/2Q/2X codes,
            // and a 3.03 "2" type take 1I/1Q/1X codes.
            if (!strcmp(c, type + 1)) return s;
            continue;
        }
        static const char *const c1[] = { "1C", NULL };
        static const char *const p1[] = { "1P", "1W", "1Y", "1N", NULL };
        static const char *const c2g[] = { "2S", "2L", "2X", "2C", NULL };
        static const char *const c2r[] = { "2C", NULL };
        static const char *const p2[] = { "2P", "2W", "2Y", "2N", "2D", NULL };
        static const char *const b[] = { "1S", "1L", "1X", NULL };
        static const char *const cc[] = { "2S", "2L", "2X", NULL };
        static const char *const bd[] = { "1I", "1Q", "1X", NULL };
        const char *const *list = NULL;
        // Galileo and IRNSS skip the C1 list and use the frequency match at the end.
        if (!strcmp(type, "C1") && sys != SYS_GAL && sys != SYS_IRN)
            list = c1;
        else if (!strcmp(type, "P1"))
            list = p1;
        else if (!strcmp(type, "C2") && (sys == SYS_GPS || sys == SYS_QZS))
            list = c2g;
        else if (!strcmp(type, "C2") && sys == SYS_GLO)
            list = c2r;
        else if (!strcmp(type, "P2"))
            list = p2;
        else if (ver >= 2.12 && type[1] == 'A')
            list = c1;
        else if (ver >= 2.12 && type[1] == 'B')
            list = b;
        else if (ver >= 2.12 && type[1] == 'C')
            list = cc;
        else if (ver >= 2.12 && type[1] == 'D' && sys == SYS_GLO)
            list = c2r;
        else if (type[1] == '2' && sys == SYS_BDS)
            list = bd;
        if (list) {
            if (matchcode(c, list)) return s;
        } else if (c[0] == type[1]) {
            return s;
        }
    }
    return -1;
}

void outobstype_ver2(FILE *fp, const rnxopts_t *opt)
{
    // The count takes 6 columns and each type takes 6, nine per line. Continuation lines are
    // indented 6 columns.
    int n = opt->obstypecount[0];
    fprintf(fp, "%6d", n);
    for (int i = 0; i < n; i++) {
        if (i > 0 && i % kV2TypesPerLine == 0) fprintf(fp, "      ");
        fprintf(fp, "%6s", opt->obstypes[0][i]);
        if (i % kV2TypesPerLine == kV2TypesPerLine - 1)
            fprintf(fp, "%-20s\n", "# / TYPES OF OBSERV");
    }
    // The last partial line is padded to the label column. For example, 11 types end with 2 types
    // and (9 - 2) * 6 = 42 blanks. An empty list still writes one line with count 0.
    if (n == 0 || n % kV2TypesPerLine != 0) {
        fprintf(fp, "%*s%-20s\n", (kV2TypesPerLine - n % kV2TypesPerLine) * 6, "",
                "# / TYPES OF OBSERV");
    }
}

void outobstype_ver3(FILE *fp, const rnxopts_t *opt)
{
    for (int i = 0; i < RNX_NSYS; i++) {
        int n = opt->obstypecount[i];
        // Only selected systems with types get lines. Each line has the letter, a 3-digit count
        // and up to 13 types of 4 columns. Unlike 2.xx, a count that is a multiple of 13 ends
        // without a padded line.
        if (!(rnxsyscode(i) & opt->systems) || n <= 0) continue;
        fprintf(fp, "%c  %3d", RNX_SYSLETTERS[i], n);
        for (int j = 0; j < n; j++) {
            if (j > 0 && j % kV3TypesPerLine == 0) fprintf(fp, "      ");
            fprintf(fp, " %3s", opt->obstypes[i][j]);
            if (j % kV3TypesPerLine == kV3TypesPerLine - 1) {
                fprintf(fp, "  %-20s\n", "SYS / # / OBS TYPES");
            }
        }
        if (n % kV3TypesPerLine != 0) {
            fprintf(fp, "%*s  %-20s\n", (kV3TypesPerLine - n % kV3TypesPerLine) * 4, "",
                    "SYS / # / OBS TYPES");
        }
    }
}

int outrnxobsh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav)
{
    double ep[6];
    char date[32];
    const char *sys;
    int v3 = isv3(opt->version);

    if (!v3)
        sys = opt->systems == SYS_GPS ? "G (GPS)" : "M (MIXED)";
    else
        sys = systext3(opt->systems);
    rnxdatestr(date);

    fprintf(fp, "%9.2f%-11s%-20s%-20s%-20s\n", opt->version, "", "OBSERVATION DATA", sys,
            "RINEX VERSION / TYPE");
    fprintf(fp, "%-20.20s%-20.20s%-20.20s%-20s\n", opt->program, opt->runby, date,
            "PGM / RUN BY / DATE");
    for (int i = 0; i < RNX_MAXCOMMENT; i++) {
        if (!opt->comments[i][0]) continue;
        fprintf(fp, "%-60.60s%-20s\n", opt->comments[i], "COMMENT");
    }
    fprintf(fp, "%-60.60s%-20s\n", opt->markername, "MARKER NAME");
    fprintf(fp, "%-20.20s%-40.40s%-20s\n", opt->markernumber, "", "MARKER NUMBER");
    if (v3) fprintf(fp, "%-20.20s%-40.40s%-20s\n", opt->markertype, "", "MARKER TYPE");
    fprintf(fp, "%-20.20s%-40.40s%-20s\n", opt->observer, opt->agency, "OBSERVER / AGENCY");
    fprintf(fp, "%-20.20s%-20.20s%-20.20s%-20s\n", opt->receiver[0], opt->receiver[1],
            opt->receiver[2], "REC # / TYPE / VERS");
    fprintf(fp, "%-20.20s%-20.20s%-20.20s%-20s\n", opt->antenna[0], opt->antenna[1],
            opt->antenna[2], "ANT # / TYPE");
    fprintf(fp, "%14.4f%14.4f%14.4f%-18s%-20s\n", posval(opt->approxpos[0]),
            posval(opt->approxpos[1]), posval(opt->approxpos[2]), "", "APPROX POSITION XYZ");
    fprintf(fp, "%14.4f%14.4f%14.4f%-18s%-20s\n", posval(opt->antdelta[0]),
            posval(opt->antdelta[1]), posval(opt->antdelta[2]), "", "ANTENNA: DELTA H/E/N");
    if (!v3) {
        fprintf(fp, "%6d%6d%-48s%-20s\n", 1, 1, "", "WAVELENGTH FACT L1/2");
        outobstype_ver2(fp, opt);
    } else {
        outobstype_ver3(fp, opt);
    }
    if (opt->interval > 0.0) fprintf(fp, "%10.3f%50s%-20s\n", opt->interval, "", "INTERVAL");

    etimetocal(opt->firstobs, ep);
    fprintf(fp, "  %04.0f%6.0f%6.0f%6.0f%6.0f%13.7f     %-12s%-20s\n", ep[0], ep[1], ep[2], ep[3],
            ep[4], ep[5], "GPS", "TIME OF FIRST OBS");
    etimetocal(opt->lastobs, ep);
    fprintf(fp, "  %04.0f%6.0f%6.0f%6.0f%6.0f%13.7f     %-12s%-20s\n", ep[0], ep[1], ep[2], ep[3],
            ep[4], ep[5], "GPS", "TIME OF LAST OBS");

    if (opt->version >= 3.01) {
        for (int i = 0; i < RNX_NSYS; i++) {
            if (!(rnxsyscode(i) & opt->systems) || opt->obstypecount[i] <= 0) continue;
            // One phase-shift line is written per listed system, with no shift values.
            fprintf(fp, "%c %-58s%-20s\n", RNX_SYSLETTERS[i], "", "SYS / PHASE SHIFT");
        }
    }
    if (opt->version >= 3.02) {
        int prn[NAV_MAXGLOSLOT], fcn[NAV_MAXGLOSLOT], n = 0;
        // glofreq holds the channel plus 8, so 0 means no entry. For example, a stored 1 is
        // written as channel -7.
        for (int i = 0; nav && i < NAV_MAXGLOSLOT; i++) {
            if (nav->glofreq[i] == 0) continue;
            prn[n] = i + 1;
            fcn[n++] = nav->glofreq[i] - 8;
        }
        // Eight slots per line, with at least one line when there are none. The padding below
        // fills the block to kGloSlotLines lines; more than 40 slots give more lines and no
        // padding.
        int nlines = n <= 0 ? 1 : (n - 1) / 8 + 1;
        for (int i = 0, j = 0; i < nlines; i++) {
            if (i == 0)
                fprintf(fp, "%3d", n);
            else
                fprintf(fp, "   ");
            for (int k = 0; k < 8; k++, j++) {
                if (j < n)
                    fprintf(fp, " R%02d %2d", prn[j], fcn[j]);
                else
                    fprintf(fp, " %6s", "");
            }
            fprintf(fp, " %-20s\n", "GLONASS SLOT / FRQ #");
        }
        for (int i = nlines; i < kGloSlotLines; i++) {
            fprintf(fp, "   ");
            for (int k = 0; k < 8; k++) fprintf(fp, " %6s", "");
            fprintf(fp, " %-20s\n", "GLONASS SLOT / FRQ #");
        }
        const char *codes[] = { "C1C", "C1P", "C2C", "C2P" };
        // All four biases are written as 0.000.
        for (const char *c : codes) fprintf(fp, " %3s %8.3f", c, 0.0);
        fprintf(fp, "%8s%-20s\n", "", "GLONASS COD/PHS/BIS");
    }
    // 1 only when the end-of-header line was written.
    return fprintf(fp, "%-60.60s%-20s\n", "", "END OF HEADER") != EOF;
}

int outrnxobsb(FILE *fp, const rnxopts_t *opt, const satobs_t *data, int n, int flag)
{
    const satobs_t *sel[MAXSAT];
    char ids[MAXSAT][8];
    double ep[6];
    int ns = 0, v3 = isv3(opt->version);

    // No records write nothing and count as success. The epoch time is taken from the first
    // record.
    if (n <= 0) return 1;
    etimetocal(data[0].time, ep);

    for (int i = 0; i < n && ns < MAXSAT; i++) {
        int sys = satindexsys(data[i].sat, NULL);
        // A record is kept when its system is selected, the satellite is not excluded, its id can
        // be written and its type list is not empty. At most MAXSAT records are kept.
        if (!(sys & opt->systems) || opt->excluded[data[i].sat - 1]) continue;
        if (!rnxsatid(data[i].sat, ids[ns])) continue;
        int li = listof(opt, sys);
        if (li < 0 || opt->obstypecount[li] <= 0) continue;
        sel[ns++] = data + i;
    }
    if (!v3) {
        // The 2.xx epoch line has a two-digit year and carries the satellite ids itself, twelve
        // per line. Continuation lines are indented 32 columns.
        fprintf(fp, " %02d %2.0f %2.0f %2.0f %2.0f%11.7f  %d%3d", (int)ep[0] % 100, ep[1], ep[2],
                ep[3], ep[4], ep[5], flag, ns);
        for (int i = 0; i < ns; i++) {
            if (i > 0 && i % kV2SatsPerLine == 0) fprintf(fp, "\n%32s", "");
            fprintf(fp, "%-3s", ids[i]);
        }
    } else {
        fprintf(fp, "> %04.0f %2.0f %2.0f %2.0f %2.0f%11.7f  %d%3d%21s\n", ep[0], ep[1], ep[2],
                ep[3], ep[4], ep[5], flag, ns, "");
    }
    for (int i = 0; i < ns; i++) {
        const satobs_t *o = sel[i];
        int sys = satindexsys(o->sat, NULL);
        int li = listof(opt, sys), si = rnxsysindex(sys);
        const char *mask = si >= 0 ? opt->codemask[si] : NULL;
        if (v3) fprintf(fp, "%-3s", ids[i]);
        for (int j = 0; j < opt->obstypecount[li]; j++) {
            const char *type = opt->obstypes[li][j];
            // In 2.xx each group of five fields starts with a line end, which also ends the epoch
            // line or the previous satellite.
            if (!v3 && j % kV2FieldsPerLine == 0) fprintf(fp, "\n");
            int k = findobsslot(opt->version, sys, o->code, type, mask);
            if (k < 0) {
                outobsfield(fp, 0.0, -1, -1);
                continue;
            }
            switch (type[0]) {
            case 'C':
            case 'P': outobsfield(fp, o->range[k], -1, -1); break;
            case 'D': outobsfield(fp, o->doppler[k], -1, -1); break;
            // snr is stored in 0.25 dB-Hz units and written back as dB-Hz.
            case 'S': outobsfield(fp, o->snr[k] * 0.25, -1, -1); break;
            case 'L':
                if (v3) {
                    // In 3.xx the strength digit comes from the slot's quality byte. Quality above
                    // 128 gives 0, which also blanks the phase.
                    int ssi = qualtossi(o->phase_std_code[k]);
                    outobsfield(fp, ssi ? o->phase[k] : 0.0, o->lli[k], ssi);
                } else {
                    outobsfield(fp, o->phase[k], o->lli[k], -1);
                }
                break;
            default: outobsfield(fp, 0.0, -1, -1); break;
            }
        }
        if (v3 && fprintf(fp, "\n") == EOF) return 0;
    }
    if (!v3 && fprintf(fp, "\n") == EOF) return 0;
    return 1;
}

int outobsPLD(FILE *fp, const satobs_t *data, int n, int *counter)
{
    // Writes one line for each record slot with a nonzero quality byte and counts it in *counter.
    // Every line carries the GPS week and time of week of the first record, and the slot numbered
    // 1..3.
    if (n <= 0) return 1;
    int week = 0;
    double tow = etimetogpsweek(data[0].time, &week);
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 3; k++) {
            if (!data[i].phase_std_code[k]) continue;
            (*counter)++;
            fprintf(fp, "$PLD,%d,%.3f,%s,%d,%d\n", week, tow, satidtext(data[i].sat), k + 1,
                    data[i].phase_std_code[k]);
        }
    }
    return 1;
}
