/*
 * Raw navigation-subframe store: for every GPS, QZSS and BeiDou satellite
 * the 300-bit subframes and pages, for every GLONASS slot the strings of the
 * five frames of a superframe, kept close to the form in which they are
 * transmitted, so that the bits a satellite broadcasts at any instant can be
 * rebuilt with the time fields brought up to date. The store is one block of
 * 307,362 bytes, saved to and loaded from "raweph.dat" byte for byte; the
 * 130 bytes at 279,112 are the QZSS page-pattern header.
 *
 * Slots are located by arithmetic on satellite, frame (subframe) id and
 * page; a slot is empty when its first byte is 0 and invalid when it is
 * filled with 0xFF.
 *
 * BeiDou GEO satellites are PRN 1-5 and 59-63, and every one of them
 * broadcasts the D2 message (BDS-SIS-ICD-B1I 5.3): 0.6-s subframes, and
 * subframe 5 in 120 pages, which no 1,938-byte block of the non-GEO region
 * holds. The GEO blocks of PRN 59-63 therefore follow the pattern header,
 * 5,624 bytes each as those of PRN 1-5, and their blocks in the non-GEO
 * region stay unused. The first 279,242 bytes keep the layout that every
 * store file shares: a shorter file loads into them alone, and a reader of
 * that layout finds the GEO blocks of PRN 59-63 behind what it reads.
 */
#include "vazovo/nav/ephslip_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

const int kSlot = 38;    /* bytes of a subframe or page slot */
const int kGloSlot = 25; /* bytes of a GLONASS string slot */
const int kGloFrame = 400;
const int kGloStr1 = 11;
const int kGeoBase = 0, kGeoBlock = 5624;
const int kMeoBase = 28120, kMeoBlock = 1938;
const int kGpsBase = 140524, kGpsBlock = 2014;
const int kGloBase = 204972, kGloBlock = 2000;
const int kQzsBase = 258972;
const int kGeoHighBase = RAWEPH_HEADER_OFF + QZSSTPT_HEADER; /* GEO PRN 59-63 */
const int kPnumD145 = 24, kPnumD21 = 10, kPnumD2234 = 6, kPnumD25 = 120, kMaxString = 16;
static_assert(kGeoHighBase + 5 * kGeoBlock == RAWEPH_SIZE, "the store ends with GEO PRN 59-63");
const uint32 kWeekTow = 100800;
const uint32 kTimeMark = 0x3E375096 & 0x3FFFFFFF;

/* The store, process-wide and all zero at the start; also the exact
 * content of "raweph.dat". */
uint8 RawEphStore[RAWEPH_SIZE];
std::string g_folder;

#define EPHSLIP_ASSERT(cond, text)                         \
    do {                                                   \
        if (!(cond)) {                                     \
            TavLogPos(0, "EphSlip", __LINE__, "%s", text); \
            return -1;                                     \
        }                                                  \
    } while (0)

bool bds_geo(int prn)
{
    return prn <= 5 || prn >= 59;
}

bool has_data(const uint8 *slot)
{
    return slot[0] != 0 && slot[0] != 0xFF;
}

int geo_offset(int frame, int page)
{
    switch (frame) {
    case 1:
        EPHSLIP_ASSERT(page > 0 && page <= kPnumD21, "(nPnum > 0) && (nPnum <= PNUM_D2_1)");
        return kSlot * (page - 1);
    case 5:
        EPHSLIP_ASSERT(page > 0 && page <= kPnumD25, "(nPnum > 0) && (nPnum <= PNUM_D2_5)");
        return 1064 + kSlot * (page - 1);
    default:
        EPHSLIP_ASSERT(page > 0 && page <= kPnumD2234, "(nPnum > 0) && (nPnum <= PNUM_D2_2_3_4)");
        return 380 + 228 * (frame - 2) + kSlot * (page - 1);
    }
}

/* GPS or QZSS block offset of a frame and page. */
int gps_block_offset(int frame, int page)
{
    if (frame <= 3) return kSlot * (frame - 1);
    if (page < 1 || page > 25) return -1;
    return (frame == 4 ? 114 : 1064) + kSlot * (page - 1);
}

double floor_eps(double v)
{
    return std::floor(v + 1e-7);
}

/* GPS seconds of week of t. */
double gps_sow(epochtime_t t)
{
    return etimetogpsweek(t, nullptr);
}

double bds_sow(epochtime_t t)
{
    return etimetobdsweek(etimegps2bds(t), nullptr);
}

uint32 slot_bits(const uint8 *slot, int pos, int len)
{
    return rdbitsu(slot, pos, len);
}

/* Locates the slot of sat at t and fills it from a donor when empty: the
 * slot, the fill result r (1 when own data or a donor with its time off),
 * frame, page, bit index and seconds; null on failure. */
uint8 *locate(int sat, epochtime_t t, int *r, int *frame, int *page, int *bit, double *secs)
{
    if (RawEphTimeToFrame(sat, t, frame, page, bit, secs) < 0) return nullptr;
    int off = RawEphOffset(sat, *frame, *page);
    if (off < 0) return nullptr;
    uint8 *slot = RawEphStore + off;
    *r = 1;
    if (!has_data(slot)) {
        *r = FillRawEphFromOthers(sat, *frame, *page, off, t);
        if (*r < 0) return nullptr;
    }
    return slot;
}

std::string file_path()
{
    return g_folder.empty() ? std::string("raweph.dat") : g_folder + "/raweph.dat";
}

} // namespace

std::recursive_mutex &ephslip_lock(void)
{
    static std::recursive_mutex m;
    return m;
}

uint8 *ephslip_store(void)
{
    return RawEphStore;
}

int RawEphOffset(int sat, int frame, int page)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    EPHSLIP_ASSERT(sat > 0 && sat <= MAXSAT && frame > 0 && frame <= 5,
                   "(nSatId > 0) && (nSatId <= MAXSAT) && (nFrameId > 0) && "
                   "(nFrameId <= MAX_FRAME_NUM)");
    int prn;
    int sys = satindexsys(sat, &prn);
    int in;
    switch (sys) {
    case SYS_GPS:
        if (prn < 1 || prn > 32) return -1;
        in = gps_block_offset(frame, page);
        return in < 0 ? -1 : kGpsBase + kGpsBlock * (prn - 1) + in;
    case SYS_QZS:
        if (prn < 193 || prn > 202) return -1;
        in = gps_block_offset(frame, page);
        return in < 0 ? -1 : kQzsBase + kGpsBlock * (prn - 193) + in;
    case SYS_BDS:
        if (prn < 1 || prn > 63) return -1;
        if (bds_geo(prn)) {
            in = geo_offset(frame, page);
            if (in < 0) return -1;
            return prn <= 5 ? kGeoBase + kGeoBlock * (prn - 1) + in
                            : kGeoHighBase + kGeoBlock * (prn - 59) + in;
        }
        if (frame <= 3) return kMeoBase + kMeoBlock * (prn - 6) + kSlot * (frame - 1);
        EPHSLIP_ASSERT(page > 0 && page <= kPnumD145, "(nPnum > 0) && (nPnum <= PNUM_D1_4_5)");
        return kMeoBase + kMeoBlock * (prn - 6) + (frame == 4 ? 114 : 1026) + kSlot * (page - 1);
    case SYS_GLO:
        if (prn < 1 || prn > 27) return -1;
        EPHSLIP_ASSERT(page > 0 && page <= kMaxString - 1,
                       "(nPnum > 0) && (nPnum <= MAX_STRING_NUM-1)");
        return kGloBase + kGloBlock * (prn - 1) + kGloFrame * (frame - 1) + kGloSlot * (page - 1);
    default: return -1;
    }
}

int RawEphTimeToFrame(int sat, epochtime_t t, int *frame, int *page, int *bit, double *secs)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    EPHSLIP_ASSERT(sat > 0 && sat <= MAXSAT && frame && page && bit,
                   "(nSatId > 0) && (nSatId <= MAXSAT) && (pFrameId != NULL) && "
                   "(pPnum != NULL) && (pBit != NULL)");
    int prn;
    int sys = satindexsys(sat, &prn);
    double s;
    int64 e;
    if (sys == SYS_GPS || sys == SYS_QZS || (sys == SYS_BDS && !bds_geo(prn))) {
        s = sys == SYS_BDS ? bds_sow(t) : gps_sow(t);
        e = (int64)floor_eps(s / 6.0);
        *bit = (int)floor_eps((s - 6.0 * e) * 1000.0 / 20.0);
    } else if (sys == SYS_BDS) {
        s = bds_sow(t);
        e = (int64)floor_eps(s / 0.6);
        *bit = (int)floor_eps((s - 0.6 * e) * 1000.0 / 2.0);
    } else if (sys == SYS_GLO) {
        s = etimesecofday(etimegps2utc(t), nullptr) + 10800.0;
        e = (int64)floor_eps(s / 30.0);
        double f = s - 30.0 * e;
        *bit = (int)floor_eps((f - 2.0 * std::floor(f / 2.0)) * 1000.0 / 10.0);
        *frame = (int)(e % 5) + 1;
        *page = (int)std::floor(f / 2.0) + 1;
        if (secs) *secs = s;
        return 0;
    } else {
        return -1;
    }
    *frame = (int)(e % 5) + 1;
    int64 k = e / 5;
    if (sys == SYS_GPS) {
        *page = *frame <= 3 ? 1 : (int)(k % 25) + 1;
    } else if (sys == SYS_QZS) {
        *page = *frame <= 3 ? 1 : QzssTptSlot(*frame, (uint32)((e + 1) % kWeekTow)) + 1;
    } else if (!bds_geo(prn)) {
        *page = *frame <= 3 ? 1 : (int)(k % 24) + 1;
    } else {
        *page = *frame == 1   ? (int)(k % 10) + 1
                : *frame == 5 ? (int)(k % 120) + 1
                              : (int)(k % 6) + 1;
    }
    if (secs) *secs = s;
    return 0;
}

int RawEphModeSetsTime(int mode)
{
    return mode == 0 || mode == 3 || mode == 4;
}

int PutRawEph(int sat, int frame, int page, const uint8 *src)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    EPHSLIP_ASSERT(sat > 0 && sat <= MAXSAT && frame > 0 && frame <= 5 && src,
                   "(nSatId > 0) && (nSatId <= MAXSAT) && (nFrameId > 0) && "
                   "(nFrameId <= MAX_FRAME_NUM) && (pEphData != NULL)");
    int off = RawEphOffset(sat, frame, page);
    if (off < 0) return -1;
    uint8 *slot = RawEphStore + off;
    int sys = satindexsys(sat, nullptr);
    if (sys == SYS_GLO) {
        uint8 buf[kGloSlot];
        memset(buf, 0, sizeof buf);
        memcpy(buf, src, kGloStr1);
        if (page != 1) GloMeander(buf);
        memcpy(slot, buf, kGloSlot);
        return 0;
    }
    uint8 buf[kSlot];
    memcpy(buf, src, kSlot);
    if (sys == SYS_BDS) {
        for (int i = 2; i < 10; i++) {
            int p = 30 * i;
            uint8 cw1[2] = { 0, 0 }, cw2[2] = { 0, 0 };
            wrbitsu(cw1, 1, 11, rdbitsu(src, p, 11));
            wrbitsu(cw1, 12, 4, rdbitsu(src, p + 22, 4));
            wrbitsu(cw2, 1, 11, rdbitsu(src, p + 11, 11));
            wrbitsu(cw2, 12, 4, rdbitsu(src, p + 26, 4));
            uint8 w[4] = { 0, 0, 0, 0 };
            BdsInterleave(cw1, cw2, w);
            wrbitsu(buf, p, 30, rdbitsu(w, 2, 30));
        }
    } else if (sys == SYS_GPS || sys == SYS_QZS) {
        GpsSubframeEncode(buf);
    } else {
        return -1;
    }
    memcpy(slot, buf, kSlot);
    return 0;
}

int FillRawEphFromOthers(int sat, int frame, int page, int offset, epochtime_t t)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    if (offset < 0 || offset >= RAWEPH_SIZE) return -1;
    int prn;
    int sys = satindexsys(sat, &prn);
    int lo, hi, len = kSlot;
    if (sys == SYS_GPS && frame >= 4) {
        lo = 1, hi = 32;
    } else if (sys == SYS_QZS && frame >= 4) {
        lo = 193, hi = 202;
    } else if (sys == SYS_BDS && !bds_geo(prn) && frame >= 4) {
        lo = 6, hi = 58;
    } else if (sys == SYS_BDS && bds_geo(prn) && frame >= 2) {
        lo = 2, hi = 5;
    } else if (sys == SYS_GLO && page >= 5 && page <= 15) {
        lo = 1, hi = 27;
        len = kGloSlot;
    } else {
        return -1;
    }
    uint8 *slot = RawEphStore + offset;
    if (slot[0] == 0xFF) return -1;
    for (int d = lo; d <= hi; d++) {
        if (d == prn) continue;
        int dsat = satindex(sys, d);
        if (!dsat) continue;
        int doff = RawEphOffset(dsat, frame, page);
        if (doff < 0 || !has_data(RawEphStore + doff)) continue;
        memcpy(slot, RawEphStore + doff, (size_t)len);
        if (sys == SYS_GPS || sys == SYS_QZS) {
            double d6 = slot_bits(slot, 30, 17) * 6.0 - gps_sow(t);
            return std::fabs(d6) > 9.0 ? 1 : 0;
        }
        if (sys == SYS_BDS) {
            double sow = (double)(slot_bits(slot, 18, 8) << 12 | slot_bits(slot, 30, 12));
            return std::fabs(sow - bds_sow(t)) > 9.0 ? 1 : 0;
        }
        return 0;
    }
    return -1;
}

int GetRawEphBits(int sat, int mode, epochtime_t t, uint8 *out)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    EPHSLIP_ASSERT(sat > 0 && sat <= MAXSAT && out,
                   "(nSatId > 0) && (nSatId <= MAXSAT) && (pEphOut != NULL)");
    *out = 0;
    int r, frame, page, c;
    double s;
    uint8 *slot = locate(sat, t, &r, &frame, &page, &c, &s);
    if (!slot) return -1;
    int prn;
    int sys = satindexsys(sat, &prn);
    if (sys == SYS_GLO) {
        const uint8 *chips = slot;
        if (page == 1) {
            int rr = GloSetStr1Time(slot, t);
            if (rr < 0) return -1;
            uint8 *spare = GloStr1Spare(slot);
            if (rr == 0 && spare[0] == 0) { /* never refreshed: build the chips once */
                memcpy(spare, slot, kGloStr1);
                GloMeander(spare);
            }
            chips = spare;
        }
        uint32 v = 0;
        for (int k = c - 8; k < c; k++) {
            uint32 chip = k < 0 ? (kTimeMark >> (-k - 1)) & 1 : rdbitsu(chips, k, 1);
            v = v << 1 | chip;
        }
        *out = (uint8)v;
        return 0;
    }
    if (sys != SYS_GPS && sys != SYS_QZS && sys != SYS_BDS) return -1;
    bool geo = sys == SYS_BDS && bds_geo(prn);
    if (c < 8) {
        int r2, f2, p2, c2;
        double s2;
        uint8 *prev = locate(sat, etimeadd(t, geo ? -0.6 : -6.0), &r2, &f2, &p2, &c2, &s2);
        if (!prev) return -1;
        uint32 v = rdbitsu(prev, 300 - (8 - c), 8 - c);
        if (c > 0) v = v << c | rdbitsu(slot, 0, c);
        *out = (uint8)v;
        return 0;
    }
    uint8 keep[5];
    bool restore = false;
    if (sys == SYS_BDS && c > 18 && c < 68) {
        uint32 sow =
            geo ? (uint32)(std::floor(s / 3.0) * 3.0) : (uint32)(std::floor(s / 6.0) * 6.0);
        if (r == 1 && RawEphModeSetsTime(mode)) BdsSetSow(slot, sow, 0);
        memcpy(keep, slot + 3, 5);
        restore = true;
        uint8 cw1[2] = { 0, 0 }, cw2[2] = { 0, 0 }, w[4] = { 0, 0, 0, 0 };
        wrbitsu(cw1, 1, 11, rdbitsu(slot, 30, 11));
        wrbitsu(cw1, 12, 4, rdbitsu(slot, 52, 4));
        wrbitsu(cw2, 1, 11, rdbitsu(slot, 41, 11));
        wrbitsu(cw2, 12, 4, rdbitsu(slot, 56, 4));
        BdsInterleave(cw1, cw2, w);
        wrbitsu(slot, 30, 30, rdbitsu(w, 2, 30));
    } else if (sys != SYS_BDS && c > 30 && c < 68) {
        uint32 tow = (uint32)std::floor(s / 6.0) + 1;
        if (tow >= kWeekTow) tow = 0;
        if (r == 1 && RawEphModeSetsTime(mode)) GpsSetTow(slot, tow, 0);
        memcpy(keep, slot + 3, 5);
        restore = true;
        uint8 w[4] = { 0, 0, 0, 0 };
        wrbitsu(w, 0, 24, rdbitsu(slot, 30, 24));
        GpsWordEncode(w, (int)rdbitsu(slot, 28, 1), (int)rdbitsu(slot, 29, 1), 1);
        wrbitsu(slot, 30, 30, rdbitsu(w, 0, 30));
    }
    *out = (uint8)rdbitsu(slot, c - 8, 8);
    if (restore) memcpy(slot + 3, keep, 5);
    return 0;
}

void InvalidRawEph(int sat, int, epochtime_t t)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    if (!(sat > 0 && sat <= MAXSAT)) {
        TavLogPos(0, "EphSlip", __LINE__, "%s", "(nSatId > 0) && (nSatId <= MAXSAT)");
        return;
    }
    int frame, page, bit;
    if (RawEphTimeToFrame(sat, t, &frame, &page, &bit, nullptr) < 0) return;
    int off = RawEphOffset(sat, frame, page);
    if (off < 0) return;
    memset(RawEphStore + off, 0xFF, satindexsys(sat, nullptr) == SYS_GLO ? kGloSlot : kSlot);
}

int SaveRawEph(void)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    dbgprint(1, "SaveRawEph:1;");
    FILE *fp = fopen(file_path().c_str(), "wb");
    if (!fp) return -1;
    size_t n = fwrite(RawEphStore, 1, RAWEPH_SIZE, fp);
    int rc = fclose(fp);
    return (n == RAWEPH_SIZE && rc == 0) ? 0 : -1;
}

int LoadRawEph(void)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    if (RawEphLoadHook() == 2) return 2;
    FILE *fp = fopen(file_path().c_str(), "rb");
    if (fp) {
        /* the file is the image itself, with no header of its own: a
         * shorter one (cut short, or written by a smaller store) replaces
         * only the bytes it holds, and bytes past the image are not read */
        size_t n = fread(RawEphStore, 1, RAWEPH_SIZE, fp);
        (void)n;
        fclose(fp);
    }
    /* the tracker follows the header in the store, loaded or not */
    return RestoreQzssTpt(RawEphStore + RAWEPH_HEADER_OFF);
}

int ClearRawEph(int flag)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    memset(RawEphStore, 0, sizeof RawEphStore);
    return (flag & 0xFF) ? SaveRawEph() : 0;
}

void RawEphSetFolder(const char *folder)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    g_folder = folder ? folder : "";
}

void RawEphImage(uint8 *out)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    if (out) memcpy(out, RawEphStore, RAWEPH_SIZE);
}

int PutRawEphWords(rawdecoder_t *, const uint32 *, int)
{
    return 0;
}

int RawEphLoadHook(void)
{
    return 0;
}
