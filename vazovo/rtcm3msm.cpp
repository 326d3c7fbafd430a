/*
 * RTCM 3 multiple signal messages MSM1-MSM7 (RTCM 10403.3, 3.5.12) of GPS,
 * GLONASS, Galileo, SBAS, QZSS, BeiDou and NavIC. MSM1/MSM2 are taken in as
 * headers only; MSM3, which carries ranges modulo one millisecond, gets its
 * whole milliseconds from the broadcast ephemerides and the station
 * position; MSM4-MSM7 follow the standard. Every field of a kind is sent for
 * all satellites (or all cells) before the next field.
 */
#include "vazovo/rtcm3_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

const int kHeadBits = 193;      /* frame bits up to the end of the signal mask */
// A satellite whose whole-millisecond field holds this value gets a rough range of 0.0; the modulo
// part is then not added, and savemsmobs writes neither range nor phase for any of its cells.
const int kNoRoughMs = 255;     /* DF397: no whole milliseconds */
// A rough rate equal to this value leaves the satellite's rough rate at 0.0, so its Doppler comes
// from the fine rate alone.
const int kNoRoughRate = -8192; /* DF399 */
// Stands in for the extended-info field when the message does not carry one; cellwavelen treats
// any value above 13 as "no GLONASS channel number" and looks the channel up in the GLONASS
// ephemerides instead.
const int kUnknownExtInfo = 15;
const double kP2_10 = 1.0 / 1024.0;
const double kP2_24 = 1.0 / 16777216.0;
const double kP2_29 = 1.0 / 536870912.0;
const double kP2_31 = 1.0 / 2147483648.0;
// readcells marks absent cells with RTCM3_ABSENT; savemsmobs compares fine values against this
// bound to skip those cells.
const double kAbsentTest = -1e12; /* values below are absent */

// GLONASS FDMA carriers: base frequency plus channel times step. For channel 1, L1 is 1.602e9 +
// 0.5625e6 = 1.6025625e9 Hz.
const double kFreqG1 = 1.602e9, kDFreqG1 = 0.5625e6;
const double kFreqG2 = 1.246e9, kDFreqG2 = 0.4375e6;

/* Signal id (1..32) to observation code per system; "" = no code. */
const char *const kSigGps[33] = {
    "",   "",   "1C", "1P", "1W", "1Y", "1M", "", "2C", "2P", "2W",
    "2Y", "2M", "",   "",   "2S", "2L", "2X", "", "",   "",   "",
    "5D", "5P", "5X", "",   "",   "",   "",   "", "1S", "1L", "1X",
};
const char *const kSigGlo[33] = {
    "", "", "1C", "1P", "", "", "", "", "2C", "2P", "", "3I", "3Q", "3X", "", "", "",
    "", "", "",   "",   "", "", "", "", "",   "",   "", "",   "",   "",   "", "",
};
const char *const kSigGal[33] = {
    "",   "",   "1C", "1A", "1B", "1X", "1Z", "",   "6C", "6A", "6B",
    "6X", "6Z", "",   "7I", "7Q", "7X", "",   "8I", "8Q", "8X", "",
    "5D", "5P", "5X", "",   "",   "",   "",   "",   "",   "",   "",
};
const char *const kSigQzs[33] = {
    "",   "", "1C", "", "", "",   "",   "",   "2C", "6S", "6L", "6X", "", "",   "",   "2S", "2L",
    "2X", "", "",   "", "", "5D", "5P", "5X", "",   "",   "",   "",   "", "1S", "1L", "1X",
};
const char *const kSigSbs[33] = {
    "", "", "1C", "", "", "",   "",   "",   "", "", "", "", "", "", "", "", "",
    "", "", "",   "", "", "5D", "5P", "5X", "", "", "", "", "", "", "", "",
};
const char *const kSigBds[33] = {
    "", "", "2I", "2Q", "2X", "1I", "1Q", "1X", "6I", "6Q", "6X", "", "", "", "7I", "7Q", "7X",
    "", "", "",   "",   "",   "5D", "5P", "5X", "",   "",   "",   "", "", "", "",   "",
};
const char *const kSigIrn[33] = {
    "", "", "", "", "", "",   "",   "",   "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "5D", "5P", "5X", "", "", "", "", "", "", "", "",
};

// Returns NULL for any other system; msmsigcode relies on that NULL to return code 0.
const char *const *sigtable(int sys)
{
    switch (sys) {
    case SYS_GPS: return kSigGps;
    case SYS_GLO: return kSigGlo;
    case SYS_GAL: return kSigGal;
    case SYS_QZS: return kSigQzs;
    case SYS_SBS: return kSigSbs;
    case SYS_BDS: return kSigBds;
    case SYS_IRN: return kSigIrn;
    default: return NULL;
    }
}

/* Row of msmsignals: GPS, GLONASS, Galileo, QZSS, SBAS, BeiDou, NavIC. */
int signalrow(int sys)
{
    switch (sys) {
    case SYS_GPS: return 0;
    case SYS_GLO: return 1;
    case SYS_GAL: return 2;
    case SYS_QZS: return 3;
    case SYS_SBS: return 4;
    case SYS_BDS: return 5;
    // Every system not listed above, NavIC included, shares this last row.
    default: return 6;
    }
}

/* PRN of an MSM satellite id. */
int msmprn(int sys, int id)
{
    // MSM satellite id 1 becomes QZSS PRN 193 or SBAS PRN 120; other systems use the id as the
    // PRN.
    if (sys == SYS_QZS) return id + 192;
    if (sys == SYS_SBS) return id + 119;
    return id;
}

/* Frequency index of a code, with BeiDou's and Galileo's bands folded onto
 * the three slots (B1I 1, B2I 2, B3I 3; E5b 2). */
int msmfreq(int sys, int code)
{
    // obscodetext fills in the frequency index of the code. Only the remappings below apply:
    // BeiDou indexes 2, 5 and 4 become 1, 2 and 3, and a Galileo index of 5 becomes 2. Any other
    // index is returned unchanged.
    int freq = 0;
    obscodetext(code, &freq);
    if (sys == SYS_BDS) {
        if (freq == 2) return 1;
        if (freq == 5) return 2;
        if (freq == 4) return 3;
    } else if (sys == SYS_GAL && freq == 5) {
        return 2;
    }
    return freq;
}

/* Appends item and sep to a signal list, cut to the list's size (as
 * snprintf would cut it); a full list is left as it is. */
void appendlist(char *list, size_t size, const char *item, const char *sep)
{
    size_t used = strlen(list);
    // There is no room left for even one more character, because the last byte is kept for the
    // terminator.
    if (used + 1 >= size) return;
    // end stops one byte short of the buffer. With size 8 and list "L1C,", appending item "L2W"
    // with no separator gives "L1C,L2W" and the terminator, which fills all 8 bytes.
    char *p = list + used, *end = list + size - 1;
    for (; *item && p < end; item++) *p++ = *item;
    for (; *sep && p < end; sep++) *p++ = *sep;
    *p = '\0';
}

/* Writes the system's signal list and reports signals without a slot. */
void msmsigslot(rtcmdecoder_t *rtcm, int sys, const msmheader *h, const int *codes)
{
    // The row is rebuilt from empty for each message, so it lists only the signals of the latest
    // MSM of this system.
    int type = rtcm3_msgtype(rtcm);
    char *list = rtcm->msmsignals[signalrow(sys)];
    size_t size = sizeof(rtcm->msmsignals[0]);
    list[0] = '\0';
    for (int j = 0; j < h->nsig; j++) {
        const char *sep = j < h->nsig - 1 ? "," : "";
        char item[16];
        if (codes[j]) {
            /* "L" and the two-character code, without a formatted print for
             * every message */
            const char *t = obscodetext(codes[j], NULL);
            // Copies at most 14 characters, which leaves room in item for the leading 'L' and the
            // terminator.
            size_t n = strnlen(t, sizeof(item) - 2);
            item[0] = 'L';
            memcpy(item + 1, t, n);
            item[n + 1] = '\0';
            appendlist(list, size, item, sep);
        } else {
            // An id with no code is listed as "(id)". It always gets a comma, even when it is the
            // last entry.
            snprintf(item, sizeof(item), "(%d)", h->sigs[j]);
            appendlist(list, size, item, ",");
            dbgprint(2, "rtcm3 %d: unknown signal id=%2d", type, h->sigs[j]);
        }
    }
    dbgprint(3, "rtcm3 %d: signals=%s", type, list);
    for (int j = 0; j < h->nsig; j++) {
        // This only reports the problem. Whether the cell is stored is decided later by
        // codefreqslot in savemsmobs.
        if (codes[j] && msmfreq(sys, codes[j]) > NAV_NFREQ) {
            dbgprint(2, "rtcm msm: no space in obs data sys=%d code=%d", sys, codes[j]);
        }
    }
}

/* Carrier wavelength of a cell; sets the GLONASS channel of the record. */
double cellwavelen(rtcmdecoder_t *rtcm, int sys, int sat, int code, int extinfo, satobs_t *o)
{
    int freq = msmfreq(sys, code);
    // An extended-info value of 0..13 gives channel numbers -7..6. For example, 8 gives channel 1.
    if (sys == SYS_GLO && extinfo <= 13) {
        int k = extinfo - 7;
        o->freq_channel = (int8)k;
        if (freq == 1) return VZ_CLIGHT / (kFreqG1 + kDFreqG1 * k);
        if (freq == 2) return VZ_CLIGHT / (kFreqG2 + kDFreqG2 * k);
        /* G3 is a CDMA signal: its wavelength does not depend on the channel */
        return satwavelen(sat, freq - 1, code, &rtcm->nav);
    }
    // Without a channel from the message, the wavelength comes from satwavelen. For GLONASS, the
    // channel is then taken from the first ephemeris of the satellite, and stays 0 if none is
    // stored.
    double lam = satwavelen(sat, freq - 1, code, &rtcm->nav);
    if (sys == SYS_GLO && lam > 0.0) {
        o->freq_channel = 0;
        for (int i = 0; rtcm->nav.geph && i < rtcm->nav.ng; i++) {
            if (rtcm->nav.geph[i].sat == sat) {
                o->freq_channel = (int8)rtcm->nav.geph[i].frq;
                break;
            }
        }
    }
    return lam;
}

/* Bits of one satellite and one cell of MSM3..MSM7. */
const int kSatBits[8] = { 0, 0, 0, 10, 18, 36, 18, 36 };
const int kCellBits[8] = { 0, 0, 0, 42, 48, 63, 65, 80 };

int checkbody(rtcmdecoder_t *rtcm, int kind, int pos, int nsat, int ncell)
{
    // The sum is done in 64 bits so that large counts cannot overflow. For example, MSM4 with 10
    // satellites and 20 cells needs pos+180+960 bits within len*8.
    if ((int64)pos + (int64)kSatBits[kind] * nsat + (int64)kCellBits[kind] * ncell >
        (int64)rtcm->len * 8) {
        dbgprint(2, "rtcm3 %d length error: nsat=%d ncell=%d len=%d", rtcm3_msgtype(rtcm), nsat,
                 ncell, rtcm->len);
        return 0;
    }
    return 1;
}

/* Reads one signed field per cell, scaled, with its "absent" value. */
int readcells(const uint8 *buf, int i, int n, int bits, int absent, double scale, double *out)
{
    // absent is the most negative value of the field (for example -16384 for 15 bits). That raw
    // value becomes RTCM3_ABSENT instead of a scaled number. The return value is the bit position
    // after the last cell.
    for (int k = 0; k < n; k++, i += bits) {
        int v = rdbitss(buf, i, bits);
        out[k] = v == absent ? RTCM3_ABSENT : v * scale;
    }
    return i;
}

int readflags(const uint8 *buf, int i, int n, int bits, int *out)
{
    // Unsigned fields with no absent value; returns the next bit position.
    for (int k = 0; k < n; k++, i += bits) out[k] = (int)rdbitsu(buf, i, bits);
    return i;
}

/* MSM4..MSM7. */
int decodemsm(rtcmdecoder_t *rtcm, int sys, int kind)
{
    msmheader h;
    int sync = 0, iod = 0, i = 0;
    int ncell = decode_head_msm(rtcm, sys, &sync, &iod, &h, &i);
    if (ncell < 0) return -1;
    if (!checkbody(rtcm, kind, i, h.nsat, ncell)) return -1;

    const uint8 *buf = rtcm->msgbuf;
    // MSM5 and MSM7 carry extended info and rates; MSM6 and MSM7 carry the wider fine fields.
    int ext = kind == 5 || kind == 7;
    int hires = kind >= 6;
    msmcells c;
    for (int k = 0; k < h.nsat; k++) {
        // The body is field-major, so each loop reads one field for all satellites, or all cells,
        // before the next. Changing the order of these loops breaks the bit position.
        int ms = (int)rdbitsu(buf, i, 8);
        i += 8;
        c.roughrange[k] = ms == kNoRoughMs ? 0.0 : ms * RTCM3_LIGHTMS;
    }
    for (int k = 0; k < h.nsat; k++) {
        c.extinfo[k] = kUnknownExtInfo;
        if (!ext) continue;
        c.extinfo[k] = (int)rdbitsu(buf, i, 4);
        i += 4;
    }
    for (int k = 0; k < h.nsat; k++) {
        // The modulo part is read even when the whole milliseconds are absent, which keeps i
        // aligned. It is added only to a nonzero rough range, in units of 1/1024 ms of light
        // travel.
        double mod = rdbitsu(buf, i, 10) * kP2_10 * RTCM3_LIGHTMS;
        i += 10;
        if (c.roughrange[k] != 0.0) c.roughrange[k] += mod;
    }
    for (int k = 0; k < h.nsat; k++) {
        c.roughrate[k] = 0.0;
        if (!ext) continue;
        int v = rdbitss(buf, i, 14);
        i += 14;
        if (v != kNoRoughRate) c.roughrate[k] = v;
    }
    if (hires) {
        i = readcells(buf, i, ncell, 20, -524288, kP2_29 * RTCM3_LIGHTMS, c.finerange);
        i = readcells(buf, i, ncell, 24, -8388608, kP2_31 * RTCM3_LIGHTMS, c.finephase);
        i = readflags(buf, i, ncell, 10, c.lock);
    } else {
        i = readcells(buf, i, ncell, 15, -16384, kP2_24 * RTCM3_LIGHTMS, c.finerange);
        i = readcells(buf, i, ncell, 22, -2097152, kP2_29 * RTCM3_LIGHTMS, c.finephase);
        i = readflags(buf, i, ncell, 4, c.lock);
    }
    i = readflags(buf, i, ncell, 1, c.half);
    for (int k = 0; k < ncell; k++) {
        if (hires) {
            // MSM6/7 carry CNR in 1/16 dB-Hz steps, and MSM4/5 carry it in whole dB-Hz.
            c.cnr[k] = rdbitsu(buf, i, 10) * 0.0625;
            i += 10;
        } else {
            c.cnr[k] = rdbitsu(buf, i, 6);
            i += 6;
        }
    }
    if (ext) {
        // The fine rate is the last body field, so the returned position is not needed.
        readcells(buf, i, ncell, 15, -16384, 0.0001, c.finerate);
    } else {
        for (int k = 0; k < ncell; k++) c.finerate[k] = RTCM3_ABSENT;
    }
    savemsmobs(rtcm, sys, &h, &c, ext, 1, ext);
    // A clear sync flag marks the last message of the epoch. The function returns 1 then, and 4
    // while more messages of the same epoch follow.
    rtcm->epochcomplete = !sync;
    return sync ? 4 : 1;
}

} /* namespace */

int msmsigcode(int sys, int sigid)
{
    /* the code numbers of the signal tables, parsed once */
    struct codetable {
        uint8 code[7][RTCM3_MAXMSMSIG + 1];
    };
    static const int systems[7] = { SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_SBS, SYS_BDS, SYS_IRN };
    // The table is built on the first call by parsing every table text once; later calls only
    // index it. Empty texts, and any system not in the list, keep code 0.
    static const codetable t = [] {
        codetable c;
        memset(&c, 0, sizeof(c));
        for (int sys : systems) {
            const char *const *table = sigtable(sys);
            for (int id = 1; id <= RTCM3_MAXMSMSIG; id++) {
                int freq = 0;
                if (table[id][0])
                    c.code[signalrow(sys)][id] = (uint8)obscodeparse(table[id], &freq);
            }
        }
        return c;
    }();
    if (!sigtable(sys) || sigid < 1 || sigid > RTCM3_MAXMSMSIG) return 0;
    return t.code[signalrow(sys)][sigid];
}

int chanstatusword(int sys, int prn, int code)
{
    int sysid;
    switch (sys) {
    case SYS_GPS: sysid = 0; break;
    case SYS_GLO: sysid = 1; break;
    case SYS_SBS: sysid = 2; break;
    case SYS_GAL: sysid = 3; break;
    case SYS_BDS: sysid = 4; break;
    case SYS_QZS: sysid = 5; break;
    case SYS_IRN: sysid = 6; break;
    default: sysid = 0; break;
    }
    // Computed from the PRN alone, for every system; it matters only where the switch below tests
    // it.
    int geo = prn <= 5 || prn >= 59; /* BeiDou geostationary PRNs */
    /* the codes that set a signal type, by code number (found once by
     * text): 1 "1C", 2 "2C", 3 "2P", 4 "2W", 5 "2S"/"2L"/"2X"/"2M", 6 "5D",
     * 7 "5C", 8 "7I", 9 "2I", 10 "6I", 11 "1I", 12 "1X", 13 "6B", 14 "6C" */
    struct kindtable {
        uint8 kind[256];
    };
    // Scans code numbers 1..255 once, comparing their text with the list, so that later calls only
    // look up a byte.
    static const kindtable kinds = [] {
        static const char *const texts[] = { "1C", "2C", "2P", "2W", "2S", "2L", "2X", "2M", "5D",
                                             "5C", "7I", "2I", "6I", "1I", "1X", "6B", "6C" };
        static const uint8 kind[] = { 1, 2, 3, 4, 5, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 };
        kindtable k;
        memset(&k, 0, sizeof(k));
        for (int c = 1; c < 256; c++) {
            const char *t = obscodetext(c, NULL);
            for (size_t i = 0; i < sizeof(kind); i++) {
                if (!strcmp(t, texts[i])) {
                    k.kind[c] = kind[i];
                    break;
                }
            }
        }
        return k;
    }();
    int type = 0;
    switch (code >= 0 && code < 256 ? kinds.kind[code] : 0) {
    case 1: type = 0; break;
    case 2: type = 1; break;
    case 3: type = 5; break;
    case 4: type = 9; break;
    case 5: type = 17; break;
    case 6: type = sys == SYS_BDS ? 9 : sys == SYS_GAL ? 12 : 14; break;
    case 7: type = 14; break;
    case 8: type = sys == SYS_BDS ? (geo ? 5 : 1) : 17; break;
    case 9: type = sys == SYS_BDS && geo ? 4 : 0; break;
    case 10: type = geo ? 6 : 2; break;
    case 11: type = 7; break;
    case 12: type = 2; break;
    case 13: type = 6; break;
    case 14: type = 7; break;
    default: break;
    }
    // For example, GPS "2W" has kind 4 and type 9, giving 4 + (0<<16) + (9<<21) = 18874372.
    return 4 + (sysid << 16) + (type << 21);
}

// Decides whether a new code may replace the code already stored in a frequency slot. Otherwise
// the first code to arrive is kept. For example, a stored 2W is replaced by an arriving 2L, but a
// stored 2L is not replaced by 2W. For GLONASS, a stored P code gives way to the C code of the
// same band.
int codeoverrides(int sys, int oldcode, int newcode)
{
    const char *o = obscodetext(oldcode, NULL);
    const char *n = obscodetext(newcode, NULL);
    auto in = [](const char *c, const char *const *set, int count) {
        for (int k = 0; k < count; k++) {
            if (!strcmp(c, set[k])) return 1;
        }
        return 0;
    };
    if (sys == SYS_GPS || sys == SYS_QZS) {
        static const char *const l2old[] = { "2W", "2P" };
        static const char *const l2new[] = { "2C", "2S", "2L", "2X" };
        static const char *const l1old[] = { "1S", "1L", "1X" };
        if (in(o, l2old, 2) && in(n, l2new, 4)) return 1;
        if (in(o, l1old, 3) && !strcmp(n, "1C")) return 1;
    } else if (sys == SYS_GLO) {
        if (!strcmp(o, "1P") && !strcmp(n, "1C")) return 1;
        if (!strcmp(o, "2P") && !strcmp(n, "2C")) return 1;
    }
    return 0;
}

int decode_head_msm(rtcmdecoder_t *rtcm, int sys, int *sync, int *iod, msmheader *h, int *bitpos)
{
    int type = rtcm3_msgtype(rtcm);
    const uint8 *buf = rtcm->msgbuf;
    int64 nbits = (int64)rtcm->len * 8;
    // This is only the fixed-header minimum; the cell mask and body are checked against the real
    // length later.
    if (nbits < kHeadBits) return rtcm3_lengtherror(rtcm, type);

    memset(h, 0, sizeof(*h));
    int i = RTCM3_FIRSTFIELD;
    int staid = (int)rdbitsu(buf, i, 12);
    i += 12;
    if (sys == SYS_GLO) {
        // GLONASS epochs are 3 bits of day of week followed by 27 bits of milliseconds of the day.
        // Other systems use 30 bits of milliseconds of the week, and BeiDou adds VZ_BDSOFFSET to
        // move to GPS time. All three take up 30 bits.
        double tod = rdbitsu(buf, i + 3, 27) * 0.001; /* day of week not used */
        aligngloday(rtcm, tod);
    } else if (sys == SYS_BDS) {
        alignweektime(rtcm, rdbitsu(buf, i, 30) * 0.001 + VZ_BDSOFFSET);
    } else {
        alignweektime(rtcm, rdbitsu(buf, i, 30) * 0.001);
    }
    i += 30;
    *sync = (int)rdbitsu(buf, i, 1);
    i += 1;
    *iod = (int)rdbitsu(buf, i, 3);
    i += 3;
    h->sessiontime = (int)rdbitsu(buf, i, 7);
    i += 7;
    h->clocksteering = (int)rdbitsu(buf, i, 2);
    i += 2;
    h->externalclock = (int)rdbitsu(buf, i, 2);
    i += 2;
    h->smoothing = (int)rdbitsu(buf, i, 1);
    i += 1;
    h->smoothinginterval = (int)rdbitsu(buf, i, 3);
    i += 3;
    /* the masks read 32 bits at a time, first satellite/signal first */
    uint64 satmask = (uint64)rdbitsu(buf, i, 32) << 32 | rdbitsu(buf, i + 32, 32);
    for (int k = 1; k <= RTCM3_MAXMSMSAT; k++) {
        if (satmask >> (RTCM3_MAXMSMSAT - k) & 1) h->sats[h->nsat++] = (uint8)k;
    }
    i += RTCM3_MAXMSMSAT;
    uint32 sigmask = rdbitsu(buf, i, 32);
    for (int k = 1; k <= RTCM3_MAXMSMSIG; k++) {
        if (sigmask >> (RTCM3_MAXMSMSIG - k) & 1) h->sigs[h->nsig++] = (uint8)k;
    }
    i += RTCM3_MAXMSMSIG;

    // The station check comes after the masks are read, so h is filled in even when -1 is returned
    // here.
    if (!checkstaid(rtcm, staid)) return -1;

    if (h->nsat * h->nsig > RTCM3_MAXCELL) {
        dbgprint(2, "rtcm3 %d number of sats and sigs error: nsat=%d nsig=%d", type, h->nsat,
                 h->nsig);
        return -1;
    }
    if (i + h->nsat * h->nsig > nbits) {
        dbgprint(2, "rtcm3 %d length error: len=%d nsat=%d nsig=%d", type, rtcm->len, h->nsat,
                 h->nsig);
        return -1;
    }
    int ncell = 0;
    // The cell mask has nsat*nsig bits, satellite-major: cell (i,j) is bit i*nsig+j. It is read at
    // most 32 bits at a time. For example, 3 satellites with 2 signals give a 6-bit mask.
    for (int k = 0, n = h->nsat * h->nsig; k < n; k += 32) {
        int len = n - k < 32 ? n - k : 32;
        uint32 bits = rdbitsu(buf, i + k, len);
        for (int b = 0; b < len; b++) {
            h->cellmask[k + b] = (uint8)(bits >> (len - 1 - b) & 1);
            ncell += h->cellmask[k + b];
        }
    }
    i += h->nsat * h->nsig;
    *bitpos = i;

    dbgprint(4, "decode_head_msm: time=%s sys=%d staid=%d nsat=%d nsig=%d sync=%d iod=%d ncell=%d",
             etimetext(rtcm->time, 2), sys, staid, h->nsat, h->nsig, *sync, *iod, ncell);
    if (rtcm->msgtextflag) {
        rtcm3_msgtext(rtcm, " staid=%4d %s nsat=%2d nsig=%2d iod=%2d ncell=%2d sync=%d", staid,
                      etimetext(rtcm->time, 2), h->nsat, h->nsig, *iod, ncell, *sync);
    }
    return ncell;
}

void savemsmobs(rtcmdecoder_t *rtcm, int sys, const msmheader *h, const msmcells *c, int hasrate,
                int hascnr, int hasextinfo)
{
    int type = rtcm3_msgtype(rtcm);
    int codes[RTCM3_MAXMSMSIG];
    for (int j = 0; j < h->nsig; j++) codes[j] = msmsigcode(sys, h->sigs[j]);
    msmsigslot(rtcm, sys, h, codes);

    // cell advances for every set mask bit, even when the satellite or code is unusable, so that k
    // stays the index into the cell arrays.
    int cell = 0;
    for (int i = 0; i < h->nsat; i++) {
        int prn = msmprn(sys, h->sats[i]);
        int sat = satindex(sys, prn);
        int idx = -1;
        if (!sat) {
            dbgprint(2, "rtcm3 %d satellite error: prn=%d", type, prn);
        } else {
            // This runs before obsslot for each known satellite, so the slot is found in the
            // current epoch's records.
            rtcm3_newepoch(rtcm);
            idx = obsslot(&rtcm->obs, rtcm->time, sat);
        }
        for (int j = 0; j < h->nsig; j++) {
            if (!h->cellmask[i * h->nsig + j]) continue;
            int k = cell++;
            if (idx < 0 || !codes[j]) continue;
            int slot = codefreqslot(sat, codes[j]) - 1;
            if (slot < 0) continue;

            satobs_t *o = rtcm->obs.records + idx;
            // A slot already holding a code is overwritten only when codeoverrides allows it;
            // otherwise the cell is dropped.
            if (o->code[slot]) {
                if (!codeoverrides(sys, o->code[slot], codes[j])) continue;
                dbgprint(2, "overwrite obs: %d ---> %d", o->code[slot], codes[j]);
            }
            int extinfo = hasextinfo ? c->extinfo[i] : kUnknownExtInfo;
            double lam = cellwavelen(rtcm, sys, sat, codes[j], extinfo, o);
            double r = c->roughrange[i];

            /* a replaced code leaves nothing of the one before */
            o->range[slot] = o->phase[slot] = 0.0;
            o->doppler[slot] = 0.0f;
            // Range needs both the rough range and a present fine range. Phase, in cycles, also
            // needs a positive wavelength.
            if (r != 0.0 && c->finerange[k] > kAbsentTest) o->range[slot] = r + c->finerange[k];
            if (r != 0.0 && c->finephase[k] > kAbsentTest && lam > 0.0) {
                o->phase[slot] = (r + c->finephase[k]) / lam;
            }
            /* Doppler is positive for an approaching satellite, as in RINEX:
             * the opposite sign of the phase-range rate */
            if (hasrate && c->finerate[k] > kAbsentTest && lam > 0.0) {
                o->doppler[slot] = (float)(-(c->roughrate[i] + c->finerate[k]) / lam);
            }
            // The lock indicator goes through lockloss, and 2 is added when the half-cycle flag is
            // set.
            o->lli[slot] = (uint8)(lockloss(rtcm, sat, slot, c->lock[k]) + (c->half[k] ? 2 : 0));
            o->snr[slot] = 0;
            if (hascnr) {
                double v = c->cnr[k] * 4.0;
                // SNR is stored in 0.25 dB-Hz steps, clamped to 0..255. For example, 45.5 dB-Hz
                // gives 182.
                o->snr[slot] = (uint8)(v >= 255.0 ? 255 : v > 0.0 ? (int)v : 0);
            }
            o->code[slot] = (uint8)codes[j];
            // Holds the lock-time indicator as it was read, without converting it.
            o->lock_sec[slot] = (float)c->lock[k];
            o->track_status[slot] = (uint32)chanstatusword(sys, prn, codes[j]);
        }
    }
}

// MSM1 and MSM2 are read for their header only. Returns 0 while more messages of the epoch follow,
// and 1 on the last.
int decode_msm0(rtcmdecoder_t *rtcm, int sys)
{
    msmheader h;
    int sync = 0, iod = 0, i = 0;
    if (decode_head_msm(rtcm, sys, &sync, &iod, &h, &i) < 0) return -1;
    rtcm->epochcomplete = !sync;
    return sync ? 0 : 1;
}

int decode_msm3(rtcmdecoder_t *rtcm, int sys)
{
    const double *rr = rtcm->station.pos;
    // Needs a station position of at least 1 m length and both ephemeris arrays to predict the
    // whole milliseconds.
    if (veclen(rr, 3) < 1.0 || !rtcm->nav.eph || !rtcm->nav.geph) return -1;

    msmheader h;
    int sync = 0, iod = 0, i = 0;
    int ncell = decode_head_msm(rtcm, sys, &sync, &iod, &h, &i);
    if (ncell < 0) return -1;
    if (h.clocksteering != 1) return -1;
    if (!checkbody(rtcm, 3, i, h.nsat, ncell)) return -1;

    const uint8 *buf = rtcm->msgbuf;
    msmcells c;
    for (int k = 0; k < h.nsat; k++) {
        // The 10-bit modulo is read before any check, so skipping a satellite keeps the bit
        // position aligned.
        double m = rdbitsu(buf, i, 10) * kP2_10 * RTCM3_LIGHTMS;
        i += 10;
        c.roughrange[k] = 0.0;
        c.roughrate[k] = 0.0;
        c.extinfo[k] = kUnknownExtInfo;
        int sat = satindex(sys, msmprn(sys, h.sats[k]));
        double rs[6], dts[2], var = 0.0;
        int svh = 0;
        // With an unknown satellite, no position, or a nonzero health value, the rough range stays
        // 0.0, and savemsmobs then stores no range or phase for its cells.
        if (!sat ||
            !satposopt(rtcm->time, rtcm->time, sat, 0, &rtcm->nav, rs, dts, &var, &svh, NULL) ||
            svh != 0) {
            continue;
        }
        /* whole milliseconds from the predicted range */
        double p = vecdist(rs, rr, 3) - dts[0] * VZ_CLIGHT;
        // For a predicted range p = 21,000,123 m and m = 14,651 m, (p-m)/299,792.458 rounds to 70.
        // The rough range is then m plus 70 ms of light travel.
        double n = round((p - m) / RTCM3_LIGHTMS);
        c.roughrange[k] = m + n * RTCM3_LIGHTMS;
    }
    i = readcells(buf, i, ncell, 15, -16384, kP2_24 * RTCM3_LIGHTMS, c.finerange);
    i = readcells(buf, i, ncell, 22, -2097152, kP2_29 * RTCM3_LIGHTMS, c.finephase);
    i = readflags(buf, i, ncell, 4, c.lock);
    readflags(buf, i, ncell, 1, c.half);
    // MSM3 has no rate, CNR or extended info, so its Doppler and SNR stay 0.
    savemsmobs(rtcm, sys, &h, &c, 0, 0, 0);
    rtcm->epochcomplete = !sync;
    return sync ? 4 : 1;
}

// MSM4 to MSM7 share decodemsm and differ only in the kind passed.
int decode_msm4(rtcmdecoder_t *rtcm, int sys)
{
    return decodemsm(rtcm, sys, 4);
}

int decode_msm5(rtcmdecoder_t *rtcm, int sys)
{
    return decodemsm(rtcm, sys, 5);
}

int decode_msm6(rtcmdecoder_t *rtcm, int sys)
{
    return decodemsm(rtcm, sys, 6);
}

int decode_msm7(rtcmdecoder_t *rtcm, int sys)
{
    return decodemsm(rtcm, sys, 7);
}
