/*
 * Satellite numbering and signal codes.
 *
 * One dense satellite index 1..MAXSAT covers GPS, GLONASS, Galileo, QZSS,
 * BeiDou, NavIC and SBAS, SBAS last. Text ids follow RINEX 3 (G05, R01, E11,
 * J01, C19, I02; SBAS as its three-digit PRN), and observation codes are the
 * two-character band/attribute codes of RINEX 3.04 (1C, 2W, 5Q, ...).
 */
#include "vazovo/vazovo.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

struct sysrange_t {
    int sys;
    int minprn;
    int maxprn;
    int offset; /* index = PRN + offset */
};

/* In index order, so the inverse lookup can take the first range that holds
 * an index. */
constexpr sysrange_t kRanges[] = {
    { SYS_GPS, 1, 32, 0 },      { SYS_GLO, 1, 27, 32 },  { SYS_GAL, 1, 36, 59 },
    { SYS_QZS, 193, 202, -97 }, { SYS_BDS, 1, 63, 105 }, { SYS_IRN, 1, 7, 168 },
    { SYS_SBS, 120, 142, 56 },
};

/* System and PRN of every index, from kRanges: every observation record and
 * every message cell asks for them. */
struct satsys_t {
    int sys;
    int prn;
};
struct SatSysTable {
    satsys_t of[MAXSAT + 1];
    constexpr SatSysTable() : of()
    {
        for (int sat = 1; sat <= MAXSAT; sat++) {
            for (const sysrange_t &r : kRanges) {
                if (sat <= r.maxprn + r.offset) {
                    of[sat].sys = r.sys;
                    of[sat].prn = sat - r.offset;
                    break;
                }
            }
        }
    }
};
constexpr SatSysTable kSatSys = SatSysTable();

struct obscode_t {
    const char *text;
    int freq; /* 1 L1/E1/B1, 2 L2/G2/B1I, 3 L5/E5a/B2a/G3, 4 L6/E6/B3,
                 5 E5b/B2b, 6 E5a+b, 7 S band */
};

const obscode_t kObsCodes[MAXOBSCODE + 1] = {
    { "", 0 },   { "1C", 1 }, { "1P", 1 }, { "1W", 1 }, { "1Y", 1 }, { "1M", 1 }, { "1N", 1 },
    { "1S", 1 }, { "1L", 1 }, { "1E", 1 }, { "1A", 1 }, { "1B", 1 }, { "1X", 1 }, { "1Z", 1 },
    { "2C", 2 }, { "2D", 2 }, { "2S", 2 }, { "2L", 2 }, { "2X", 2 }, { "2P", 2 }, { "2W", 2 },
    { "2Y", 2 }, { "2M", 2 }, { "2N", 2 }, { "5D", 3 }, { "5P", 3 }, { "5X", 3 }, { "7I", 5 },
    { "7Q", 5 }, { "7X", 5 }, { "6A", 4 }, { "6B", 4 }, { "6C", 4 }, { "6X", 4 }, { "6Z", 4 },
    { "6S", 4 }, { "6L", 4 }, { "8L", 6 }, { "8Q", 6 }, { "8X", 6 }, { "2I", 2 }, { "2Q", 2 },
    { "6I", 4 }, { "6Q", 4 }, { "3I", 3 }, { "3Q", 3 }, { "3X", 3 }, { "1I", 1 }, { "1Q", 1 },
    { "5A", 3 }, { "5B", 3 }, { "5C", 3 }, { "9A", 7 }, { "9B", 7 }, { "9C", 7 }, { "9X", 7 },
    { "5I", 3 }, { "5Q", 3 },
};

const int NPRISYS = 7;  /* GPS, GLONASS, Galileo, QZSS, SBAS, BeiDou, NavIC */
const int NPRIFREQ = 7; /* frequency indexes 1..7 */

/* Code priorities, highest first, per system row and frequency index. */
char g_codepri[NPRISYS][NPRIFREQ][MAXCODEPRI + 1] = {
    { "CPYWMNSL", "PYWCMNDSLX", "IQXDP", "", "", "", "" }, /* GPS */
    { "PC", "PC", "IQXDP", "", "", "", "" },               /* GLONASS */
    { "CABXZ", "", "IQXDP", "ABCXZ", "IQX", "IQX", "" },   /* Galileo */
    { "CSLXZ", "CSLX", "IQXDP", "SLX", "", "", "" },       /* QZSS */
    { "C", "", "IQXDP", "", "", "", "" },                  /* SBAS */
    { "IQX", "IQX", "IQXDP", "IQX", "IQX", "", "" },       /* BeiDou */
    { "", "", "ABCX", "", "", "", "ABCX" },                /* NavIC */
};

/* Row of the priority table and the receiver option that forces a code. */
struct prisys_t {
    int sys;
    const char *optprefix;
};

const prisys_t kPriSys[NPRISYS] = {
    { SYS_GPS, "-GL" }, { SYS_GLO, "-RL" }, { SYS_GAL, "-EL" }, { SYS_QZS, "-JL" },
    { SYS_SBS, "-SL" }, { SYS_BDS, "-CL" }, { SYS_IRN, "-IL" },
};

/* Codes standing for frequency slots 1..3 when a wavelength is wanted
 * without a code. */
const uint8 kSlotGps[3] = { 47, 18, 24 };  /* 1I 2X 5D */
const uint8 kSlotGlo[3] = { 1, 14, 0 };    /* 1C 2C    */
const uint8 kSlotGal[3] = { 11, 27, 24 };  /* 1B 7I 5D */
const uint8 kSlotQzs[3] = { 47, 18, 24 };  /* 1I 2X 5D */
const uint8 kSlotBds2[3] = { 40, 27, 42 }; /* 2I 7I 6I: BeiDou PRN 1-16 */
const uint8 kSlotIrn[3] = { 26, 0, 0 };    /* 5X       */
/* BeiDou PRNs above 16 (BeiDou-3): replaceable by setbds3slotcodes. */
uint8 g_slotbds3[3] = { 40, 24, 42 }; /* 2I 5D 6I */

char g_satidbuf[64];

/* Reads a decimal number the way "%d" does (leading blanks, a sign), but
 * clamped to the int range instead of overflowing. Returns 1 and the value,
 * or 0 when no digit follows. */
int readdecimal(const char *s, long long *value)
{
    char *end = nullptr;
    long long v = strtoll(s, &end, 10);
    if (end == s) {
        return 0;
    }
    *value = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v;
    return 1;
}

} // namespace

int satindex(int sys, int prn)
{
    if (prn <= 0) {
        return 0;
    }
    for (const sysrange_t &r : kRanges) {
        if (r.sys == sys) {
            return (prn >= r.minprn && prn <= r.maxprn) ? prn + r.offset : 0;
        }
    }
    return 0;
}

int satindexsys(int sat, int *prn)
{
    if (sat < 1 || sat > MAXSAT) {
        if (prn) {
            *prn = 0;
        }
        return SYS_NONE;
    }
    const satsys_t &e = kSatSys.of[sat];
    if (prn) {
        *prn = e.prn;
    }
    return e.sys;
}

int sysclockslot(int sat, int *prn)
{
    switch (satindexsys(sat, prn)) {
    case SYS_GLO: return 1;
    case SYS_GAL: return 2;
    case SYS_BDS: return 3;
    case SYS_IRN: return 4;
    default: return 0;
    }
}

int sysorderindex(int sys)
{
    switch (sys) {
    case SYS_GPS: return 0;
    case SYS_GLO: return 1;
    case SYS_GAL: return 2;
    case SYS_QZS: return 3;
    case SYS_BDS: return 4;
    case SYS_IRN: return 5;
    case SYS_LEO: return 6;
    default: return -1;
    }
}

int qzsupperprn(int prn)
{
    return (prn >= 199 && prn <= 201) ? 1 : 0;
}

int satidparse(const char *text)
{
    if (!text) {
        return 0;
    }
    long long num = 0;
    if (readdecimal(text, &num)) {
        if (num >= 1 && num <= 32) {
            return satindex(SYS_GPS, (int)num);
        }
        if (num >= 120 && num <= 142) {
            return satindex(SYS_SBS, (int)num);
        }
        if (num >= 193 && num <= 202) {
            return satindex(SYS_QZS, (int)num);
        }
        return 0;
    }
    /* A letter, then a number; the letter is the very first character. */
    if (text[0] == '\0' || !readdecimal(text + 1, &num)) {
        return 0;
    }
    int sys;
    switch (text[0]) {
    case 'G': sys = SYS_GPS; break;
    case 'R': sys = SYS_GLO; break;
    case 'E': sys = SYS_GAL; break;
    case 'C': sys = SYS_BDS; break;
    case 'I': sys = SYS_IRN; break;
    case 'J':
        sys = SYS_QZS;
        num += 192;
        break;
    case 'S':
        sys = SYS_SBS;
        num += 100;
        break;
    case 'L':
        sys = SYS_LEO;
        num -= 1;
        break;
    default: return 0;
    }
    /* The number was clamped to the int range, so the offsets cannot wrap;
     * anything outside a PRN range is then refused by satindex. */
    if (num < INT_MIN || num > INT_MAX) {
        return 0;
    }
    return satindex(sys, (int)num);
}

void satidformat(int sat, char *text)
{
    if (!text) {
        return;
    }
    int prn = 0;
    switch (satindexsys(sat, &prn)) {
    case SYS_GPS: minisprintf(text, "G%02d", prn); break;
    case SYS_GLO: minisprintf(text, "R%02d", prn); break;
    case SYS_GAL: minisprintf(text, "E%02d", prn); break;
    case SYS_QZS: minisprintf(text, "J%02d", prn - 192); break;
    case SYS_BDS: minisprintf(text, "C%02d", prn); break;
    case SYS_IRN: minisprintf(text, "I%02d", prn); break;
    case SYS_SBS: minisprintf(text, "%03d", prn); break;
    default: text[0] = '\0'; break;
    }
}

const char *satidtext(int sat)
{
    satidformat(sat, g_satidbuf);
    return g_satidbuf;
}

int obscodeparse(const char *code, int *freq)
{
    if (freq) {
        *freq = 0;
    }
    if (!code) {
        return 0;
    }
    for (int i = 1; i <= MAXOBSCODE; i++) {
        if (strcmp(kObsCodes[i].text, code) == 0) {
            if (freq) {
                *freq = kObsCodes[i].freq;
            }
            return i;
        }
    }
    return 0;
}

const char *obscodetext(int code, int *freq)
{
    if (code <= 0 || code > MAXOBSCODE) {
        if (freq) {
            *freq = 0;
        }
        return "";
    }
    if (freq) {
        *freq = kObsCodes[code].freq;
    }
    return kObsCodes[code].text;
}

void setcodepri(int sysmask, int freq, const char *letters)
{
    if (freq < 1 || freq > NPRIFREQ || !letters) {
        return;
    }
    for (int i = 0; i < NPRISYS; i++) {
        if (!(sysmask & kPriSys[i].sys)) {
            continue;
        }
        char *entry = g_codepri[i][freq - 1];
        size_t n = strnlen(letters, MAXCODEPRI);
        memcpy(entry, letters, n);
        entry[n] = '\0';
    }
}

int obscodepriority(int sys, int code, const char *opt)
{
    int row = -1;
    for (int i = 0; i < NPRISYS; i++) {
        if (kPriSys[i].sys == sys) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        return 0;
    }
    int freq = 0;
    const char *text = obscodetext(code, &freq);
    if (!*text) {
        return 0;
    }
    if (opt) {
        /* "-GL1W" and the like: the receiver option forces one code on its
         * frequency and shuts the other codes of that frequency out. */
        const char *prefix = kPriSys[row].optprefix;
        size_t plen = strlen(prefix);
        for (const char *p = strchr(opt, '-'); p; p = strchr(p + 1, '-')) {
            if (strncmp(p, prefix, plen) != 0) {
                continue;
            }
            const char *c = p + plen;
            while (isspace((unsigned char)*c)) {
                c++;
            }
            if (!c[0] || isspace((unsigned char)c[0]) || !c[1] || isspace((unsigned char)c[1])) {
                continue;
            }
            if (c[0] == text[0]) {
                return c[1] == text[1] ? 15 : 0;
            }
        }
    }
    const char *pri = g_codepri[row][freq - 1];
    const char *hit = strchr(pri, text[1]);
    if (!hit) {
        return 0;
    }
    return 14 - (int)(hit - pri);
}

int codefreqslot(int sat, int code)
{
    int prn = 0;
    int sys = satindexsys(sat, &prn);
    int slot = 0;
    obscodetext(code, &slot);

    if (sys == SYS_BDS) {
        if (prn > 16) {
            if (code == g_slotbds3[0]) {
                slot = 1;
            } else if (code == g_slotbds3[1]) {
                slot = 2;
            } else if (code == g_slotbds3[2]) {
                slot = 3;
            } else {
                slot = 0;
            }
        } else if (slot == 2) {
            slot = 1; /* B1I */
        } else if (slot == 5) {
            slot = 2; /* B2I */
        } else if (slot == 4) {
            slot = 3; /* B3I */
        }
    } else if (sys == SYS_GAL) {
        if (slot == 5) {
            slot = 2; /* E5b */
        }
    } else if (sys == SYS_IRN) {
        slot = 1;
    }
    return slot > 3 ? 0 : slot;
}

int slotobscode(int sat, int slot)
{
    if (slot < 0 || slot > 2) {
        return -1;
    }
    int prn = 0;
    const uint8 *row;
    switch (satindexsys(sat, &prn)) {
    case SYS_GPS: row = kSlotGps; break;
    case SYS_GLO: row = kSlotGlo; break;
    case SYS_GAL: row = kSlotGal; break;
    case SYS_QZS: row = kSlotQzs; break;
    case SYS_BDS: row = prn > 16 ? g_slotbds3 : kSlotBds2; break;
    case SYS_IRN: row = kSlotIrn; break;
    default: return -1;
    }
    return row[slot];
}

void setbds3slotcodes(int selector, const uint8 codes[3])
{
    if (selector != 255 || !codes) {
        return;
    }
    memcpy(g_slotbds3, codes, sizeof(g_slotbds3));
}

int satunusable(int sat, int svh, const procopts_t *opt)
{
    if (svh < 0) {
        return 1; /* no usable ephemeris */
    }
    int sys = satindexsys(sat, nullptr);
    if (opt) {
        if (sat >= 1 && sat <= MAXSAT) {
            if (opt->satexclude[sat - 1] == 1) {
                return 1;
            }
            if (opt->satexclude[sat - 1] == 2) {
                return 0; /* forced in, whatever its health */
            }
        }
        if (!(sys & opt->navisys)) {
            return 1;
        }
    }
    if (sys == SYS_QZS) {
        svh &= ~1; /* bit 0 of a QZSS health word does not rule it out */
    }
    if (svh) {
        dbgprint(3, "unhealthy satellite: sat=%3d svh=%02X\n", sat, svh);
        return 1;
    }
    return 0;
}

int snrmaskcheck(int rcv, int slot, double el, double snr, const cn0mask_t *mask)
{
    if (!mask || rcv < 0 || rcv > 1 || !mask->enable[rcv] || slot < 0 || slot > 2) {
        return 0;
    }
    const double *v = mask->mask[slot];
    /* Values at 5, 15, ..., 85 degrees, linear between, constant outside. */
    double a = (el * VZ_R2D + 5.0) / 10.0;
    double threshold;
    if (!(a >= 1.0)) {
        threshold = v[0];
    } else if (a >= 9.0) {
        threshold = v[8];
    } else {
        int i = (int)a;
        double f = a - i;
        threshold = (1.0 - f) * v[i - 1] + f * v[i];
    }
    return snr < threshold ? 1 : 0;
}
