/*
 * RINEX header decoding after RINEX 2.11 and RINEX 3.04 (IGS/RTCM RINEX
 * Working Group) and the RINEX clock format: the version line, observation
 * headers (station, antenna, type lists, GLONASS slots and biases, time
 * system), navigation headers (ionosphere, time-system corrections, leap
 * seconds) and the mapping of 2.xx types onto 3.xx types.
 */
#include "vazovo/rnxhead.h"

#include "vazovo/rnx_internal.h"

#include <cstdio>
#include <cstring>

namespace
{

const int kLabel = 60;          /* header labels start at column 61 */
const int kMaxHeadLines = 1024; /* lines before a version line must appear */
// Each list needs one entry beyond this for the empty-string end mark.
const int kMaxTypes = 63;       /* types kept per list */
// Row order of the type lists: row i of tobs is the system kSyscodes[i].
const int kSyscodes[RNX_NSYS] = { SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_SBS, SYS_BDS, SYS_IRN };

/* Default attributes of 3.xx types given without one, by system row and
 * band "1256789". */
const char *const kDefaultAttr[RNX_NSYS] = {
    "CWX    ", /* GPS */
    "CC     ", /* GLONASS */
    "X XXXX ", /* Galileo */
    "CXXX   ", /* QZSS */
    "C X    ", /* SBAS */
    "X  XX  ", /* BeiDou */
    "  A   A", /* NavIC */
};
// A band's position here selects the column of kDefaultAttr: GPS band '2' is position 1, attribute
// 'W'.
const char *const kBands = "1256789";

int haslabel(const char *line, const char *label)
{
    // The label is searched for anywhere from column 61 on, so extra text there still matches.
    return strlen(line) > (size_t)kLabel && strstr(line + kLabel, label) != NULL;
}

/* 3.xx list of one system ("SYS / # / OBS TYPES"). */
void decode_obstypes3(FILE *fp, char *line, rnxtypelist_t *tobs)
{
    // The system letter's position in RNX_SYSLETTERS gives the list row; an unknown letter drops
    // the line.
    const char *p = strchr(RNX_SYSLETTERS, line[0]);
    if (!line[0] || !p) {
        dbgprint(2, "invalid system code: sys=%c\n", line[0]);
        return;
    }
    int i = (int)(p - RNX_SYSLETTERS);
    // The count is in columns 4-6 and the types start at column 8, every 4 columns, so 13 fit on a
    // line, and k past 58 reads a continuation line.
    int n = rnxint(fieldtonum(line, 3, 3)), nt = 0;
    for (int j = 0, k = 7; j < n; j++, k += 4) {
        if (k > 58) {
            if (!rnxgetline(line, RNX_LINEBUF, fp)) break;
            k = 7;
        }
        // Types past kMaxTypes are still read, to consume their lines, but not stored.
        if (nt < kMaxTypes) rnxfieldtext(tobs[i][nt++], line, k, 3);
    }
    tobs[i][nt][0] = '\0';

    /* BeiDou B1I is written C2I by RINEX 3.02 and C1I by the later versions. */
    if (i == 5) {
        for (int j = 0; j < nt; j++) {
            // Every band-2 type of row 5 is renamed to band 1, e.g. C2I to C1I.
            if (tobs[i][j][1] == '2') tobs[i][j][1] = '1';
        }
    }
    for (int j = 0; j < nt; j++) {
        char *t = tobs[i][j];
        // Only types given as two characters get a default attribute, e.g. GPS 'L1' becomes 'L1C'
        // and 'L2' 'L2W'; a blank in the table leaves the type as it is.
        if (t[2] && t[2] != ' ') continue;
        const char *b = t[1] ? strchr(kBands, t[1]) : NULL;
        if (!b) continue;
        char attr = kDefaultAttr[i][b - kBands];
        if (attr == ' ') continue;
        t[2] = attr;
        t[3] = '\0';
        dbgprint(2, "set default for unknown code: sys=%c code=%s\n", RNX_SYSLETTERS[i], t);
    }
}

/* 2.xx list ("# / TYPES OF OBSERV"), converted for every system but NavIC. */
void decode_obstypes2(FILE *fp, char *line, double ver, rnxtypelist_t *tobs)
{
    // The count is in columns 1-6 and the types are every 6 columns from column 11, 9 per line,
    // with continuation lines as in the 3.xx list.
    int n = rnxint(fieldtonum(line, 0, 6)), nt = 0;
    for (int j = 0, k = 10; j < n; j++, k += 6) {
        if (k > 58) {
            if (!rnxgetline(line, RNX_LINEBUF, fp)) break;
            k = 10;
        }
        if (nt >= kMaxTypes) continue;
        char type2[3];
        rnxfieldtext(type2, line, k, 2);
        // Under a 3.xx version the types are counted but nothing is stored.
        if (ver <= 2.99) {
            // Each 2.xx type is converted once per row for the first six systems; a type a system
            // cannot carry becomes three blanks in that row.
            for (int i = 0; i < 6; i++) convcode(ver, kSyscodes[i], type2, tobs[i][nt]);
        }
        nt++;
    }
    if (ver <= 2.99) {
        for (int i = 0; i < 6; i++) tobs[i][nt][0] = '\0';
    }
}

} // namespace

int rnxsyscode(int index)
{
    // Out-of-range indexes give 0.
    return index >= 0 && index < RNX_NSYS ? kSyscodes[index] : 0;
}

int rnxsysindex(int sys)
{
    for (int i = 0; i < RNX_NSYS; i++) {
        if (kSyscodes[i] == sys) return i;
    }
    return -1;
}

char *rnxgetline(char *buf, int size, FILE *fp)
{
    if (!fgets(buf, size, fp)) return NULL;
    size_t n = strlen(buf);
    // CRLF endings become a single LF so the column parsing sees the same line either way.
    if (n >= 2 && buf[n - 2] == '\r' && buf[n - 1] == '\n') {
        buf[n - 2] = '\n';
        buf[n - 1] = '\0';
    }
    return buf;
}

void copyfield(char *dst, const char *src, int n)
{
    rnxfieldtext(dst, src, 0, n);
    // Trailing blanks are removed; an all-blank field becomes empty.
    for (char *p = dst + strlen(dst) - 1; p >= dst && *p == ' '; p--) *p = '\0';
}

void convcode(double ver, int sys, const char *str, char *type)
{
    // The result is three blanks unless a mapping applies, including for strings shorter than two
    // characters.
    strcpy(type, "   ");
    if (!str[0] || !str[1]) return;
    char x = str[0], b = str[1];
    int gps = sys == SYS_GPS, glo = sys == SYS_GLO, gal = sys == SYS_GAL, qzs = sys == SYS_QZS;
    int sbs = sys == SYS_SBS, bds = sys == SYS_BDS;
    int v212 = ver >= 2.12;
    const char *r = NULL;
    char buf[4];

    // P1 and P2 map to W for GPS and P for GLONASS; other systems get none.
    if (!strcmp(str, "P1")) {
        r = gps ? "C1W" : glo ? "C1P" : NULL;
    } else if (!strcmp(str, "P2")) {
        r = gps ? "C2W" : glo ? "C2P" : NULL;
    } else if (!strcmp(str, "C1")) {
        // Before 2.12, C1 maps to C1C, or C1X for Galileo; from 2.12 on this branch gives no
        // mapping.
        if (!v212) r = gps || glo || qzs || sbs ? "C1C" : gal ? "C1X" : NULL;
    } else if (!strcmp(str, "C2")) {
        if (gps)
            r = v212 ? "C2W" : "C2X";
        else if (glo)
            r = "C2C";
        else if (qzs)
            r = "C2X";
        else if (bds)
            r = "C1X";
    } else if (v212 && b == 'A') {
        // From 2.12, band letters A to D stand for 1C, 1X, 2X and 2C, and the first letter keeps
        // the measurement kind, e.g. GPS 'LA' becomes 'L1C'.
        if (gps || glo || qzs || sbs) r = "?1C";
    } else if (v212 && b == 'B') {
        if (gps || qzs) r = "?1X";
    } else if (v212 && b == 'C') {
        if (gps || qzs) r = "?2X";
    } else if (v212 && b == 'D') {
        if (glo) r = "?2C";
    } else if (v212 && b == '1') {
        // Band 1 depends on the version: GPS 'L1' is 'L1W' from 2.12 and 'L1C' before.
        r = gps ? "?1W" : glo ? "?1P" : gal || bds ? "?1X" : NULL;
    } else if (!v212 && b == '1') {
        r = gps || glo || qzs || sbs ? "?1C" : gal ? "?1X" : NULL;
    } else if (b == '2') {
        // BeiDou band 2 maps to band 1, matching the 3.xx B1I renaming.
        r = gps ? "?2W" : glo ? "?2P" : qzs ? "?2X" : bds ? "?1X" : NULL;
    } else if (b == '5') {
        if (gps || gal || qzs || sbs) r = "?5X";
    } else if (b == '6') {
        if (gal || qzs || bds) r = "?6X";
    } else if (b == '7') {
        if (gal || bds) r = "?7X";
    } else if (b == '8') {
        if (gal) r = "?8X";
    }
    if (!r) return;
    strcpy(buf, r);
    // '?' takes the measurement letter, e.g. L, D or S.
    if (buf[0] == '?') buf[0] = x;
    strcpy(type, buf);
}

void decode_obsh(FILE *fp, char *line, double ver, int *tsys, rnxtypelist_t *tobs, navdata_t *nav,
                 station_t *sta)
{
    if (strlen(line) <= (size_t)kLabel) return;

    if (haslabel(line, "MARKER NAME")) {
        // A null station skips the station fields, while type lists and, with nav, GLONASS and
        // leap-second lines are still decoded.
        if (sta) copyfield(sta->name, line, 60);
    } else if (haslabel(line, "MARKER NUMBER")) {
        if (sta) copyfield(sta->marker, line, 20);
    } else if (haslabel(line, "REC # / TYPE / VERS")) {
        if (sta) {
            copyfield(sta->recsno, line, 20);
            copyfield(sta->rectype, line + 20, 20);
            copyfield(sta->recver, line + 40, 20);
        }
    } else if (haslabel(line, "ANT # / TYPE")) {
        if (sta) {
            copyfield(sta->antsno, line, 20);
            copyfield(sta->antdes, line + 20, 20);
        }
    } else if (haslabel(line, "APPROX POSITION XYZ")) {
        if (sta) {
            for (int i = 0; i < 3; i++) sta->pos[i] = fieldtonum(line, 14 * i, 14);
        }
    } else if (haslabel(line, "ANTENNA: DELTA H/E/N")) {
        if (sta) {
            double del[3];
            for (int i = 0; i < 3; i++) del[i] = fieldtonum(line, 14 * i, 14);
            // The file's H/E/N order is stored as east, north, up in del, the order stationdelta
            // reads when deltype is 0.
            sta->del[2] = del[0]; /* up */
            sta->del[0] = del[1]; /* east */
            sta->del[1] = del[2]; /* north */
        }
    } else if (haslabel(line, "SYS / # / OBS TYPES")) {
        decode_obstypes3(fp, line, tobs);
    } else if (haslabel(line, "# / TYPES OF OBSERV")) {
        decode_obstypes2(fp, line, ver, tobs);
    } else if (haslabel(line, "TIME OF FIRST OBS")) {
        // The time system name is read from columns 49-51; GLONASS time maps to the UTC code, and
        // an unknown name leaves tsys unchanged.
        if (!strncmp(line + 48, "GPS", 3))
            *tsys = RNX_TSYS_GPS;
        else if (!strncmp(line + 48, "GLO", 3))
            *tsys = RNX_TSYS_UTC;
        else if (!strncmp(line + 48, "GAL", 3))
            *tsys = RNX_TSYS_GAL;
        else if (!strncmp(line + 48, "QZS", 3))
            *tsys = RNX_TSYS_QZS;
        else if (!strncmp(line + 48, "BDT", 3))
            *tsys = RNX_TSYS_BDS;
        else if (!strncmp(line + 48, "IRN", 3))
            *tsys = RNX_TSYS_IRN;
    } else if (haslabel(line, "GLONASS SLOT / FRQ #")) {
        if (!nav) return;
        for (int j = 0; j < 8; j++) {
            int prn, fcn;
            // Up to 8 slot/channel pairs per line, 7 columns each from column 5.
            if (sscanf(line + 4 + 7 * j, "R%2d %2d", &prn, &fcn) < 2) continue;
            if (prn >= 1 && prn <= NAV_MAXGLOSLOT && fcn >= -8 && fcn <= 247) {
                // The channel is stored offset by 8, so -8..247 fit 0..255 in a byte; e.g. channel
                // -4 is stored as 4.
                nav->glofreq[prn - 1] = (uint8)(fcn + 8);
            }
        }
    } else if (haslabel(line, "GLONASS COD/PHS/BIS")) {
        if (!nav) return;
        // Four 13-column entries, each with a type name at offset 1 and an 8-wide bias at offset
        // 5; the type picks the bias slot, others are ignored.
        for (int j = 0; j < 4; j++) {
            const char *p = line + 13 * j;
            if (!strncmp(p + 1, "C1C", 3))
                nav->glocpbias[0] = fieldtonum(p, 5, 8);
            else if (!strncmp(p + 1, "C1P", 3))
                nav->glocpbias[1] = fieldtonum(p, 5, 8);
            else if (!strncmp(p + 1, "C2C", 3))
                nav->glocpbias[2] = fieldtonum(p, 5, 8);
            else if (!strncmp(p + 1, "C2P", 3))
                nav->glocpbias[3] = fieldtonum(p, 5, 8);
        }
    } else if (haslabel(line, "LEAP SECONDS")) {
        if (nav) nav->leaps = rnxint(fieldtonum(line, 0, 6));
    }
}

void decode_navh(const char *line, navdata_t *nav)
{
    if (!nav || strlen(line) <= (size_t)kLabel) return;

    if (haslabel(line, "ION ALPHA")) {
        // Alpha fills iongps[0..3] and beta iongps[4..7], 12 columns each from column 3.
        for (int i = 0; i < 4; i++) nav->iongps[i] = fieldtonum(line, 2 + 12 * i, 12);
    } else if (haslabel(line, "ION BETA")) {
        for (int i = 0; i < 4; i++) nav->iongps[4 + i] = fieldtonum(line, 2 + 12 * i, 12);
    } else if (haslabel(line, "DELTA-UTC: A0,A1,T,W")) {
        // A0 and A1 are 19 columns wide, T and W 9.
        nav->utcgps[0] = fieldtonum(line, 3, 19);
        nav->utcgps[1] = fieldtonum(line, 22, 19);
        nav->utcgps[2] = fieldtonum(line, 41, 9);
        nav->utcgps[3] = fieldtonum(line, 50, 9);
    } else if (haslabel(line, "IONOSPHERIC CORR")) {
        double *ion = NULL;
        // The system and its A/B half pick the array and the offset; Galileo has a single set.
        if (!strncmp(line, "GPSA", 4))
            ion = nav->iongps;
        else if (!strncmp(line, "GPSB", 4))
            ion = nav->iongps + 4;
        else if (!strncmp(line, "GAL", 3))
            ion = nav->iongal;
        else if (!strncmp(line, "QZSA", 4))
            ion = nav->ionqzs;
        else if (!strncmp(line, "QZSB", 4))
            ion = nav->ionqzs + 4;
        else if (!strncmp(line, "BDSA", 4))
            ion = nav->ionbds;
        else if (!strncmp(line, "BDSB", 4))
            ion = nav->ionbds + 4;
        else if (!strncmp(line, "IRNA", 4))
            ion = nav->ionirn;
        else if (!strncmp(line, "IRNB", 4))
            ion = nav->ionirn + 4;
        if (ion) {
            // Four values 12 wide from column 6.
            for (int i = 0; i < 4; i++) ion[i] = fieldtonum(line, 5 + 12 * i, 12);
        }
    } else if (haslabel(line, "TIME SYSTEM CORR")) {
        double *utc = NULL;
        if (!strncmp(line, "GPUT", 4))
            utc = nav->utcgps;
        else if (!strncmp(line, "GAUT", 4))
            utc = nav->utcgal;
        else if (!strncmp(line, "QZUT", 4))
            utc = nav->utcqzs;
        else if (!strncmp(line, "BDUT", 4))
            utc = nav->utcbds;
        else if (!strncmp(line, "SBUT", 4))
            utc = nav->utcsbs;
        else if (!strncmp(line, "IRUT", 4))
            utc = nav->utcirn;
        if (utc) {
            // A0, A1, reference time and week from fixed columns; GLUT keeps only A0 and A1.
            utc[0] = fieldtonum(line, 5, 17);
            utc[1] = fieldtonum(line, 22, 16);
            utc[2] = fieldtonum(line, 38, 7);
            utc[3] = fieldtonum(line, 45, 5);
        } else if (!strncmp(line, "GLUT", 4)) {
            nav->utcglo[0] = fieldtonum(line, 5, 17);
            nav->utcglo[1] = fieldtonum(line, 22, 16);
        }
    } else if (haslabel(line, "LEAP SECONDS")) {
        nav->leaps = rnxint(fieldtonum(line, 0, 6));
    }
}

void decode_gnavh(const char *line, navdata_t *nav)
{
    if (!nav || strlen(line) <= (size_t)kLabel) return;
    if (haslabel(line, "LEAP SECONDS")) nav->leaps = rnxint(fieldtonum(line, 0, 6));
}

void decode_hnavh(const char *line, navdata_t *nav)
{
    // Handled like the 'G' type: only the leap seconds are read.
    decode_gnavh(line, nav);
}

int readrnxh(FILE *fp, double *ver, char *type, int *sys, int *tsys, rnxtypelist_t *tobs,
             navdata_t *nav, station_t *sta)
{
    char line[RNX_LINEBUF];
    int counted = 0, wlblock = 0;

    *ver = 2.10;
    *type = ' ';
    *sys = SYS_GPS;

    while (rnxgetline(line, sizeof(line), fp)) {
        if (strlen(line) <= (size_t)kLabel) continue;

        if (haslabel(line, "RINEX VERSION / TYPE")) {
            *ver = fieldtonum(line, 0, 9);
            *type = line[20];
            /* Clock 3.04 puts the type one column further. */
            if (*type == ' ' && line[21] == 'C' && *ver >= 3.035) *type = 'C';
            // The type letter is in column 21 and the system letter in column 41; a blank means
            // GPS, and M means mixed, with SYS_NONE and GPS time.
            switch (line[40]) {
            case ' ':
            case 'G': *sys = SYS_GPS, *tsys = RNX_TSYS_GPS; break;
            case 'R': *sys = SYS_GLO, *tsys = RNX_TSYS_UTC; break;
            case 'E': *sys = SYS_GAL, *tsys = RNX_TSYS_GAL; break;
            case 'S': *sys = SYS_SBS, *tsys = RNX_TSYS_GPS; break;
            case 'J': *sys = SYS_QZS, *tsys = RNX_TSYS_QZS; break;
            case 'C': *sys = SYS_BDS, *tsys = RNX_TSYS_BDS; break;
            case 'I': *sys = SYS_IRN, *tsys = RNX_TSYS_IRN; break;
            case 'M': *sys = SYS_NONE, *tsys = RNX_TSYS_GPS; break;
            default: dbgprint(2, "not supported satellite system: %c\n", line[40]); break;
            }
            // The version line goes to no type decoder and does not count toward the header limit.
            continue;
        }
        if (haslabel(line, "PGM / RUN BY / DATE")) continue;
        if (haslabel(line, "COMMENT")) {
            // Both spellings open the widelane bias block; every comment after it is tried as a
            // bias line.
            if (strstr(line, "WIDELANE SATELLITE FRACTIONAL BIASES") ||
                strstr(line, "WIDELANE SATELLITE FRACTIONNAL BIASES")) {
                wlblock = 1;
            } else if (wlblock && nav) {
                char id[4], id2[4];
                double bias;
                rnxfieldtext(id, line, 3, 3);
                rnxfieldtext(id2, line, 1, 3);
                int sat = satidparse(id), sat2 = satidparse(id2);
                // Two layouts: a 'WL' line with the satellite at column 4 and the bias from column
                // 41, or else the satellite at column 2 and the bias from column 7; an id that
                // does not parse gives 0 and the line is skipped.
                if (!strncmp(line, "WL", 2) && sat && sscanf(line + 40, "%lf", &bias) == 1) {
                    nav->wlbias[sat - 1] = bias;
                } else if (sat2 && sscanf(line + 6, "%lf", &bias) == 1) {
                    nav->wlbias[sat2 - 1] = bias;
                }
            }
            continue;
        }
        // The type from the version line picks the decoder; without one, lines are only counted.
        switch (*type) {
        case 'O': decode_obsh(fp, line, *ver, tsys, tobs, nav, sta); break;
        case 'N':
        case 'J':
        case 'L':
        case 'E': decode_navh(line, nav); break;
        case 'G': decode_gnavh(line, nav); break;
        case 'H': decode_hnavh(line, nav); break;
        default: break;
        }
        // END OF HEADER returns 1 even for types with no decoder.
        if (haslabel(line, "END OF HEADER")) return 1;
        // The count is a limit only while no version line has set the type: 1024 labelled lines
        // without one return 0.
        if (++counted >= kMaxHeadLines && *type == ' ') return 0;
    }
    return 0;
}
