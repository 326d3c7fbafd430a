/*
 * Decoder channel: set-up and release of a receiver decoder record and the
 * dispatch of bytes and files to the decoder of each receiver format.
 */
#include "vazovo/vazovo.h"

#include <cstdlib>
#include <cstring>

/* Carrier wavelengths of a fresh channel (m): c / 1575.42, 1227.60 and
 * 1176.45 MHz for every system but GLONASS, c / 1602 and 1246 MHz (channel 0)
 * for GLONASS. */
static const double kWavelenDefault[3] = { 0.19029367279836487, 0.24421021342456825,
                                           0.25482804879085386 };
// GLONASS satellites get a zero third-carrier wavelength in a fresh channel, because this row has
// no third frequency.
static const double kWavelenGlonass[3] = { 0.18713636579275905, 0.2406038988764045, 0.0 };

/* BeiDou GEO ionosphere grid (BeiDou ICD D2 pages): 16 columns by 20 rows,
 * grid indexes 0..319, in a record of 321 values. */
static const int kBdsGridValues = NAV_BDSIONGRID + 1;
// 20 latitude rows times 16 longitude columns gives the 320 grid points; init_raw stores the two
// counts in grid->ndata[0] and ndata[1].
static const int kBdsGridLats = 20, kBdsGridLons = 16;
// init_raw copies these three latitude, longitude and height triples into the grid element by
// element, each index to the same index.
static const double kBdsGridLat[3] = { 55.0, 7.5, -2.5 };   /* deg */
static const double kBdsGridLon[3] = { 70.0, 145.0, 5.0 };  /* deg */
static const double kBdsGridHgt[3] = { 375.0, 375.0, 0.0 }; /* km */
static const double kBdsGridRe = 6378.0;                    /* km */

// The memset clears every field first, so an unused Keplerian slot differs from all-zero only in
// the two aux entries set to -1.
static void empty_kepler(keplereph_t *eph)
{
    memset(eph, 0, sizeof(*eph));
    eph->aux[0] = eph->aux[1] = -1;
}

static void empty_glonass(gloeph_t *geph)
{
    memset(geph, 0, sizeof(*geph));
    geph->slot = -1;
}

static void empty_almanac(almanac_t *alm)
{
    memset(alm, 0, sizeof(*alm));
    // An unused almanac slot carries system 0xFF and health -1 instead of the zeros left by the
    // memset.
    alm->sys = 0xFF;
    alm->svh = -1;
}

static void empty_gloalm(gloalm_t *galm)
{
    memset(galm, 0, sizeof(*galm));
    galm->health = -1;
}

/* One row per receiver format: byte input, file input, and the set-up and
 * release of the decoder's private state (null where a format keeps none).
 * A new format adds a row here. */
typedef struct {
    // Key of the row. Only codes 0..31 can be reached through kFormatIndex, and a code outside
    // that range makes the row unreachable.
    int format;
    int (*input)(rawdecoder_t *raw, uint8 data);
    int (*inputf)(rawdecoder_t *raw, FILE *fp);
    // Called by init_raw after the shared arrays exist; a return of 0 makes init_raw fail.
    int (*init)(rawdecoder_t *raw);
    // Called by free_raw after the shared arrays are released; it must cope with private state
    // that was only partly built.
    void (*release)(rawdecoder_t *raw);
} rawformat_t;

// Row order does not matter to the lookup, which goes through kFormatIndex. Only the RT17 and CMR
// rows own private state.
static constexpr rawformat_t kFormats[] = {
    { RAWFMT_OEM4, input_oem4, input_oem4f, nullptr, nullptr },
    { RAWFMT_OEM3, input_oem3, input_oem3f, nullptr, nullptr },
    { RAWFMT_UBX, input_ubx, input_ubxf, nullptr, nullptr },
    { RAWFMT_SS2, input_ss2, input_ss2f, nullptr, nullptr },
    { RAWFMT_CRES, input_cres, input_cresf, nullptr, nullptr },
    { RAWFMT_STQ, input_stq, input_stqf, nullptr, nullptr },
    { RAWFMT_GW10, input_gw10, input_gw10f, nullptr, nullptr },
    { RAWFMT_JAVAD, input_javad, input_javadf, nullptr, nullptr },
    { RAWFMT_NVS, input_nvs, input_nvsf, nullptr, nullptr },
    { RAWFMT_BINEX, input_bnx, input_bnxf, nullptr, nullptr },
    { RAWFMT_RT17, inbyte_rt17, infile_rt17, alloc_rt17, release_rt17 },
    { RAWFMT_SEPT, input_sbf, input_sbff, nullptr, nullptr },
    { RAWFMT_CMR, inbyte_cmr, infile_cmr, init_cmr, release_cmr },
    { RAWFMT_TERSUS, input_tersus, input_tersusf, nullptr, nullptr },
    { RAWFMT_ORVIK, input_orvik, input_orvikf, nullptr, nullptr },
    { RAWFMT_LEXR, input_lexr, input_lexrf, nullptr, nullptr },
};

static constexpr int kNumFormats = (int)(sizeof kFormats / sizeof kFormats[0]);

/* Row number of each format code: input_raw looks its row up for every
 * byte of a stream. */
struct FormatIndex {
    // Entry -1 means no decoder. Being int8, the table can index at most 127 rows.
    int8 row[32];
    // Built at compile time. If a format code appeared twice, the later row would win.
    constexpr FormatIndex() : row()
    {
        for (int i = 0; i < 32; i++) row[i] = -1;
        for (int i = 0; i < kNumFormats; i++)
            if (kFormats[i].format >= 0 && kFormats[i].format < 32)
                row[kFormats[i].format] = (int8)i;
    }
};
static constexpr FormatIndex kFormatIndex = FormatIndex();

/* The row of a format; null for a format without a decoder (none, the ASCII
 * re-render, unknown codes). */
static const rawformat_t *formatrow(int format)
{
    // The range test comes before the index is read. RAWFMT_NONE (-1) fails that test and
    // RAWFMT_OEMASC (22) has no row, so both give null.
    if (format < 0 || format >= 32 || kFormatIndex.row[format] < 0) return nullptr;
    return &kFormats[kFormatIndex.row[format]];
}

int init_raw(rawdecoder_t *raw, int format)
{
    if (!raw) return 0;

    // Clearing the whole record nulls every pointer, so a free_raw after a partial allocation
    // frees only what was obtained.
    memset(raw, 0, sizeof(*raw));
    raw->tod = -1;
    // The format stays -1 until the shared arrays are ready, so a failure here makes free_raw skip
    // the format's release.
    raw->format = -1;

    navdata_t *nav = &raw->nav;
    raw->obs.records = (satobs_t *)calloc(MAXOBSRAW, sizeof(satobs_t));
    raw->obs_buf.records = (satobs_t *)calloc(MAXOBSRAW, sizeof(satobs_t));
    nav->eph = (keplereph_t *)calloc(NEPHRAW, sizeof(keplereph_t));
    nav->alm = (almanac_t *)calloc(NALMRAW, sizeof(almanac_t));
    nav->geph = (gloeph_t *)calloc(NGEPHRAW, sizeof(gloeph_t));
    nav->galm = (gloalm_t *)calloc(NGALMRAW, sizeof(gloalm_t));
    nav->seph = (sbaseph_t *)calloc(NSEPHRAW, sizeof(sbaseph_t));
    nav->bdsgrid = (bdsiongrid_t *)calloc(1, sizeof(bdsiongrid_t));
    // Both buffers are allocated only when the grid record exists. The check below tests
    // nav->bdsgrid before its members, so a failed grid allocation is never dereferenced.
    if (nav->bdsgrid) {
        nav->bdsgrid->delay = (double *)calloc(kBdsGridValues, sizeof(double));
        nav->bdsgrid->give = (float *)calloc(kBdsGridValues, sizeof(float));
    }
    if (!raw->obs.records || !raw->obs_buf.records || !nav->eph || !nav->alm || !nav->geph ||
        !nav->galm || !nav->seph || !nav->bdsgrid || !nav->bdsgrid->delay || !nav->bdsgrid->give) {
        dbgprint(1, "init_raw: malloc error");
        free_raw(raw);
        return 0;
    }
    raw->obs.count = raw->obs_buf.count = 0;
    // Each count starts at its capacity: every slot counts as present and is marked empty by the
    // loops below. SBAS slots get no such loop and stay as calloc left them.
    nav->n = nav->nmax = NEPHRAW;
    nav->na = nav->namax = NALMRAW;
    nav->ng = nav->ngmax = NGEPHRAW;
    nav->ngalm = NGALMRAW;
    nav->ns = nav->nsmax = NSEPHRAW;

    for (int i = 0; i < NEPHRAW; i++) empty_kepler(nav->eph + i);
    for (int i = 0; i < NALMRAW; i++) empty_almanac(nav->alm + i);
    for (int i = 0; i < NGEPHRAW; i++) empty_glonass(nav->geph + i);
    for (int i = 0; i < NGALMRAW; i++) empty_gloalm(nav->galm + i);

    bdsiongrid_t *grid = nav->bdsgrid;
    grid->ndata[0] = kBdsGridLats;
    grid->ndata[1] = kBdsGridLons;
    grid->ndata[2] = 1;
    grid->rb = kBdsGridRe;
    for (int i = 0; i < 3; i++) {
        grid->lats[i] = kBdsGridLat[i];
        grid->lons[i] = kBdsGridLon[i];
        grid->hgts[i] = kBdsGridHgt[i];
    }

    // Satellite indexes run from 1 to MAXSAT. An index that satindexsys maps to no system keeps
    // zero wavelengths.
    for (int sat = 1; sat <= MAXSAT; sat++) {
        int sys = satindexsys(sat, NULL);
        if (!sys) continue;
        const double *lam = sys == SYS_GLO ? kWavelenGlonass : kWavelenDefault;
        for (int j = 0; j < NAV_NFREQ; j++) nav->wavelen[sat - 1][j] = lam[j];
    }

    // Set before the format's init runs, so a failing init still leads free_raw to the matching
    // release.
    raw->format = format;
    const rawformat_t *row = formatrow(format);
    // A format without an init succeeds here. A failing init tears down the whole channel, its
    // partial private state included.
    if (row && row->init && !row->init(raw)) {
        free_raw(raw);
        return 0;
    }
    return 1;
}

// Each pointer is nulled and each count zeroed as it is freed, so a second call finds nothing left
// to free.
void free_raw(rawdecoder_t *raw)
{
    if (!raw) return;
    navdata_t *nav = &raw->nav;

    free(raw->obs.records);
    raw->obs.records = NULL;
    raw->obs.count = 0;
    free(raw->obs_buf.records);
    raw->obs_buf.records = NULL;
    raw->obs_buf.count = 0;

    free(nav->eph);
    nav->eph = NULL;
    nav->n = nav->nmax = 0;
    free(nav->alm);
    nav->alm = NULL;
    nav->na = nav->namax = 0;
    free(nav->geph);
    nav->geph = NULL;
    nav->ng = nav->ngmax = 0;
    free(nav->galm);
    nav->galm = NULL;
    nav->ngalm = 0;
    free(nav->seph);
    nav->seph = NULL;
    nav->ns = nav->nsmax = 0;
    if (nav->bdsgrid) {
        free(nav->bdsgrid->delay);
        free(nav->bdsgrid->give);
        free(nav->bdsgrid);
        nav->bdsgrid = NULL;
    }

    // The next pointer is read before its node is freed.
    while (raw->spare_list) {
        rawspare_t *next = raw->spare_list->next;
        free(raw->spare_list);
        raw->spare_list = next;
    }

    // The row is chosen by raw->format, so a channel released earlier, whose format is still set,
    // reaches its release again. private_data is nulled afterwards even when the release leaves it
    // set.
    const rawformat_t *row = formatrow(raw->format);
    if (row && row->release) row->release(raw);
    raw->private_data = NULL;
}

// The row is chosen by the format argument, not by raw->format. A code without a row yields 0 for
// every byte.
int input_raw(rawdecoder_t *raw, int format, uint8 data)
{
    const rawformat_t *row = formatrow(format);
    return row ? row->input(raw, data) : 0;
}

int input_rawf(rawdecoder_t *raw, int format, FILE *fp)
{
    const rawformat_t *row = formatrow(format);
    // A code without a row yields -2 at once.
    return row ? row->inputf(raw, fp) : -2;
}

int navchk_strict(void)
{
    return 0;
}
