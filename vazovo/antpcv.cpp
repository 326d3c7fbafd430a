/*
 * Antenna phase-centre models: ANTEX 1.4 files (IGS) and NGS calibration
 * files read into a set of antpcv_t records, the record of a satellite or a
 * receiver antenna type, and the offset and variation along a line of sight.
 */
#include "vazovo/antpcv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// fgets reads at most 255 characters, so a longer line arrives in pieces, each handled as a line.
const int kLineMax = 256;    /* lines of up to 255 characters */
// Index 60 is column 61, where the label starts.
const int kLabelColumn = 60; /* ANTEX labels start at column 61 */
const int kPcvGrow = 256;
// There are 19 points, from 0 to 90 in steps of 5.
const int kPcvPoints = 19;

// An all-zero epoch means no limit in searchpcv.
int timeset(epochtime_t t)
{
    return t.time != 0 || t.sec != 0.0;
}

/* Copies n characters of line from pos into a terminated field. */
void copyfield(const char *line, int pos, int n, char *out)
{
    // Copying stops at the end of line, CR or LF, so newlines are never copied. out needs n+1
    // bytes.
    int len = (int)strlen(line);
    int k = 0;
    for (; k < n && pos + k < len && line[pos + k] != '\n' && line[pos + k] != '\r'; k++) {
        out[k] = line[pos + k];
    }
    out[k] = '\0';
}

} /* namespace */

int mmfields(char *text, int n, double *values)
{
    // Zeroing first means missing words read as 0.
    for (int i = 0; i < n; i++) values[i] = 0.0;
    int m = 0;
    char *save = NULL;
    for (char *p = strtok_r(text, " ", &save); p && m < n; p = strtok_r(NULL, " ", &save)) {
        // For example, "1.5 -2" gives 0.0015 and -0.002 metres.
        values[m++] = atof(p) * 1e-3;
    }
    return m;
}

void addpcv(const antpcv_t *pcv, antpcvset_t *set)
{
    // Capacity grows by 256 records at a time: 0, then 256, then 512.
    if (set->count >= set->capacity) {
        int cap = set->capacity + kPcvGrow;
        antpcv_t *p = (antpcv_t *)realloc(set->records, sizeof(antpcv_t) * (size_t)cap);
        if (!p) {
            dbgprint(1, "addpcv: memory allocation error");
            // On failure every earlier record is dropped too.
            free(set->records);
            set->records = NULL;
            set->count = set->capacity = 0;
            return;
        }
        set->records = p;
        set->capacity = cap;
    }
    set->records[set->count++] = *pcv;
}

int readantex(const char *path, antpcvset_t *set)
{
    FILE *fp = fopen(path, "r");
    if (!fp) {
        dbgprint(2, "antex pcv file open error: %s", path);
        return 0;
    }
    antpcv_t pcv;
    memset(&pcv, 0, sizeof(pcv));
    int inside = 0, slot = 0;
    char line[kLineMax];
    while (fgets(line, sizeof(line), fp)) {
        if (strlen(line) < (size_t)kLabelColumn) continue;
        const char *label = line + kLabelColumn;
        // Comment lines are skipped before any label test, so label words inside a comment are
        // ignored.
        if (strstr(label, "COMMENT")) continue;
        if (strstr(label, "START OF ANTENNA")) {
            memset(&pcv, 0, sizeof(pcv));
            inside = 1;
        }
        // This is checked before the inside test, so the record just finished is still added.
        if (strstr(label, "END OF ANTENNA")) {
            addpcv(&pcv, set);
            inside = 0;
        }
        if (!inside) continue;

        if (strstr(label, "TYPE / SERIAL NO")) {
            copyfield(line, 0, 20, pcv.type);
            copyfield(line, 20, 20, pcv.code);
            // The code becomes a satellite only when the eight characters after its third are
            // blank. Other records keep sat 0.
            if (!strncmp(pcv.code + 3, "        ", 8)) pcv.sat = satidparse(pcv.code);
        } else if (strstr(label, "VALID FROM")) {
            fieldtoetime(line, 0, 43, &pcv.valid_from);
        } else if (strstr(label, "VALID UNTIL")) {
            fieldtoetime(line, 0, 43, &pcv.valid_until);
        } else if (strstr(label, "START OF FREQUENCY")) {
            int f = 0;
            // Frequency 1 or 2 maps to its own slot and 5 to slot 3. Any other number leaves the
            // slot as it was, normally 0, so its values are dropped.
            if (sscanf(line + 4, "%d", &f) < 1) continue;
            if (f == 1 || f == 2) slot = f;
            if (f == 5) slot = 3;
        } else if (strstr(label, "END OF FREQUENCY")) {
            slot = 0;
        } else if (strstr(label, "NORTH / EAST / UP")) {
            char text[kLineMax];
            double neu[3];
            copyfield(line, 0, kLabelColumn, text);
            if (slot < 1 || slot > 3 || mmfields(text, 3, neu) < 3) continue;
            double *off = pcv.offset[slot - 1];
            if (pcv.sat) {
                off[0] = neu[0], off[1] = neu[1], off[2] = neu[2];
            } else {
                // Receiver north/east/up is swapped to east/north/up. Satellite offsets are kept
                // in file order.
                off[0] = neu[1], off[1] = neu[0], off[2] = neu[2]; /* to east, north, up */
            }
        }
        // The whole line is searched, and only the NOAZI row is used. Copying from index 8 skips
        // the NOAZI word.
        if (strstr(line, "NOAZI") && slot >= 1 && slot <= 3) {
            char text[kLineMax];
            double v[kPcvPoints];
            copyfield(line, 8, kLineMax - 9, text);
            int m = mmfields(text, kPcvPoints, v);
            if (m <= 0) continue;
            // A short row is padded with its last value. For example, 10 values fill points 10 to
            // 18 with v[9].
            for (int i = m; i < kPcvPoints; i++) v[i] = v[m - 1];
            for (int i = 0; i < kPcvPoints; i++) pcv.variation[slot - 1][i] = v[i];
        }
    }
    fclose(fp);
    return 1;
}

int readngspcv(const char *path, antpcvset_t *set)
{
    FILE *fp = fopen(path, "r");
    if (!fp) {
        dbgprint(2, "ngs pcv file open error: %s", path);
        return 0;
    }
    antpcv_t pcv;
    memset(&pcv, 0, sizeof(pcv));
    int n = 0;
    char line[kLineMax], text[kLineMax];
    double v[10];
    while (fgets(line, sizeof(line), fp)) {
        if (strlen(line) >= 62 && line[61] == '|') continue;
        if (line[0] != ' ') n = 0; /* a record starts */
        n++;
        copyfield(line, 0, kLineMax - 1, text);
        if (n == 1) {
            memset(&pcv, 0, sizeof(pcv));
            copyfield(line, 0, 61, pcv.type);
        } else if (n == 2 || n == 5) {
            if (mmfields(text, 3, v) < 3) continue;
            double *off = pcv.offset[n == 2 ? 0 : 1];
            off[0] = v[1], off[1] = v[0], off[2] = v[2]; /* north, east, up to east, north, up */
        } else if (n == 3 || n == 6) {
            mmfields(text, 10, v);
            for (int i = 0; i < 10; i++) pcv.variation[n == 3 ? 0 : 1][i] = v[i];
        } else if (n == 4 || n == 7) {
            mmfields(text, 9, v);
            for (int i = 0; i < 9; i++) pcv.variation[n == 4 ? 0 : 1][10 + i] = v[i];
            // A record is added only on its seventh line, so a shorter record is lost.
            if (n == 7) addpcv(&pcv, set);
        }
    }
    fclose(fp);
    return 1;
}

int readpcv(const char *path, antpcvset_t *set)
{
    const char *ext = strrchr(path, '.');
    // Only an exact ".atx" or ".ATX" is read as ANTEX. Any other name, such as ".Atx", is read as
    // NGS.
    if (ext && (!strcmp(ext, ".atx") || !strcmp(ext, ".ATX"))) return readantex(path, set);
    return readngspcv(path, set);
}

const antpcv_t *searchpcv(int sat, const char *type, epochtime_t time, const antpcvset_t *set)
{
    if (sat) {
        for (int i = 0; i < set->count; i++) {
            const antpcv_t *p = set->records + i;
            if (p->sat != sat) continue;
            // A record is skipped when time falls before valid_from or after valid_until. The
            // first record that passes, in set order, wins.
            if (timeset(p->valid_from) && etimediff(p->valid_from, time) > 0.0) continue;
            if (timeset(p->valid_until) && etimediff(p->valid_until, time) < 0.0) continue;
            return p;
        }
        return NULL;
    }
    char buf[64];
    // The type is copied into a 64-byte buffer because strtok_r modifies its input. A null or
    // blank type finds nothing.
    snprintf(buf, sizeof(buf), "%s", type ? type : "");
    char *words[2];
    int n = 0;
    char *save = NULL;
    for (char *p = strtok_r(buf, " ", &save); p && n < 2; p = strtok_r(NULL, " ", &save)) {
        words[n++] = p;
    }
    if (n == 0) return NULL;
    for (int i = 0; i < set->count; i++) {
        int k = 0;
        while (k < n && strstr(set->records[i].type, words[k])) k++;
        if (k == n) return set->records + i;
    }
    for (int i = 0; i < set->count; i++) {
        // The fallback is any record whose type begins with the first word.
        if (strncmp(set->records[i].type, words[0], strlen(words[0]))) continue;
        dbgprint(2, "pcv without radome is used type=%s", type);
        return set->records + i;
    }
    return NULL;
}

double pcvinterp(double ang, const double *var)
{
    // For example, ang 12.5 gives a = 2.5 and i = 2, so the result is var[2]*0.5 + var[3]*0.5.
    double a = ang / 5.0;
    int i = (int)a;
    if (i < 0) return var[0];
    // Any angle of 90 or more gives the last point.
    if (i >= kPcvPoints - 1) return var[kPcvPoints - 1];
    return var[i] * (1.0 - a + i) + var[i + 1] * (a - i);
}

void antmodel(const antpcv_t *pcv, const double *del, const double *azel, int opt, double *dant)
{
    // This is the line-of-sight unit vector in east, north, up, from azimuth measured from north
    // and from elevation.
    double e[3] = { sin(azel[0]) * cos(azel[1]), cos(azel[0]) * cos(azel[1]), sin(azel[1]) };
    for (int i = 0; i < NAV_NFREQ; i++) {
        double off[3];
        for (int j = 0; j < 3; j++) off[j] = pcv->offset[i][j] + del[j];
        // The offset plus the delta is projected onto the line of sight and negated. The variation
        // is read at the zenith angle, 90 minus elevation in degrees.
        dant[i] = -vecdot(off, e, 3) +
                  (opt ? pcvinterp(90.0 - azel[1] * VZ_R2D, pcv->variation[i]) : 0.0);
    }
}

void antmodel_s(const antpcv_t *pcv, double nadir, double *dant)
{
    for (int i = 0; i < NAV_NFREQ; i++) {
        // Multiplying by 5 makes a equal the nadir in degrees. For example, 0.1 rad is about 5.73
        // degrees, which interpolates between points 5 and 6.
        dant[i] = pcvinterp(nadir * VZ_R2D * 5.0, pcv->variation[i]);
    }
}
