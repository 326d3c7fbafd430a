/*
 * OEM-style navigation-data logs into the decoder channel's navigation data:
 * GPS and QZSS raw subframes and ephemerides (RAWEPHEM, QZSSRAWEPHEM,
 * QZSSRAWSUBFRAME, GPSEPHEM, QZSSEPHEMERIS), ionosphere/UTC parameters
 * (IONUTC, QZSSIONUTC), GLONASS, Galileo and BeiDou ephemerides, almanacs,
 * clock and ionosphere logs, the raw page and word logs (traced only) and the
 * SBAS frame logs (RAWWAASFRAME, RAWSBASFRAME).
 *
 * Body layouts follow the receivers' OEM7 log references. A new record is
 * built zero-filled and copied whole into its slot. Unless the channel's
 * option text holds "-EPHALL", an ephemeris equal to the stored one is not
 * stored again (result 0). A frame shorter than its layout or a PRN outside
 * its system's range returns -1 and changes nothing.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

// Every log here has a long header, so each body starts 28 bytes into the frame and each least
// length below is 28 plus the body. For example, RAWEPHEM needs 28 + 12 + 3 × 30 = 130, which
// covers the PRN words and three 30-byte subframes at body offsets 12, 42 and 72.
const int kLong = 28; /* body offset of a long-header frame */

/* Least frame lengths (header + body) of the logs. */
const int kRawEphemLen = 130;
const int kQzsRawEphemLen = 72;
const int kIonUtcLen = 136;
const int kGpsEphemLen = 252;
const int kQzsEphemLen = 253;
const int kCnavFrameLen = 78;
const int kGloEphemLen = 172;
const int kGalEphemLen = 248;
const int kGalInavEphemLen = 212;
const int kGalAlmLen = 128;
const int kGalClockLen = 92;
const int kGalIonoLen = 57;
const int kGalFnavPageLen = 63;
const int kGalInavWordLen = 56;
const int kBdsEphemLen = 224;
const int kBdsIonoLen = 96;
const int kBdsAlmLen = 116;
const int kSbasFrameLen = 76;

// Size of one stored LNAV subframe. The per-satellite subframe buffer holds subframes 1, 2 and 3
// back to back at offsets 0, 30 and 60.
const int kSubframeBytes = 30;
const int kGloSlotOffset = 37; /* slot + 37 in the GLONASS logs */
const int kGloFreqOffset = 7;  /* frequency channel + 7 */
const int kQzsEphemId = 1336;

/* Nominal Galileo almanac semi-major axis, OS SIS ICD: sqrt(29 600 000 m). */
const double kGalAlmSqrtA = 5440.588203494177;
const double kGalAlmI0 = 56.0; /* deg */
// Degrees to radians (pi / 180), used only for the almanac inclination.
const double kDeg2Rad = 0.017453292519943295;

// True when the option text asks for every ephemeris to be stored, even one equal to the stored
// one.
bool ephall(const rawdecoder_t *raw)
{
    return oem_has_option(raw->options, "-EPHALL");
}

bool rendering(const rawdecoder_t *raw)
{
    // Only the ASCII output format re-renders a decoded log into the frame buffer.
    return raw->format == RAWFMT_OEMASC;
}

/* Keplerian, GLONASS and almanac slots; null when the channel has none. */
keplereph_t *kepler_slot(rawdecoder_t *raw, int sat)
{
    // Slots are indexed by satellite number minus one. A satellite number of 0, which is what a
    // failed satindex gives, or one above the channel's count yields null. Callers turn null into
    // -1.
    if (!raw->nav.eph || sat < 1 || sat > raw->nav.nmax) return nullptr;
    return &raw->nav.eph[sat - 1];
}

gloeph_t *glonass_slot(rawdecoder_t *raw, int slot)
{
    // Same rule as the Keplerian slots, but indexed by the GLONASS slot number itself rather than
    // a satellite index.
    if (!raw->nav.geph || slot < 1 || slot > raw->nav.ngmax) return nullptr;
    return &raw->nav.geph[slot - 1];
}

almanac_t *almanac_slot(rawdecoder_t *raw, int sat)
{
    if (!raw->nav.alm || sat < 1 || sat > raw->nav.namax) return nullptr;
    return &raw->nav.alm[sat - 1];
}

/* An ephemeris decoded from three LNAV subframes in order, or false. */
bool lnav_ephemeris(const uint8 *sf1, const uint8 *sf2, const uint8 *sf3, keplereph_t *eph)
{
    // Cleared first so no field of an earlier decode survives into a partial result. The && chain
    // stops at the first subframe whose decoded id is not 1, 2 or 3 in turn, so out-of-order or
    // corrupt subframes give false.
    std::memset(eph, 0, sizeof *eph);
    return decodefrm(sf1, eph, nullptr, nullptr, nullptr, nullptr) == 1 &&
           decodefrm(sf2, eph, nullptr, nullptr, nullptr, nullptr) == 2 &&
           decodefrm(sf3, eph, nullptr, nullptr, nullptr, nullptr) == 3;
}

/* A stored slot holds an ephemeris of this satellite (an empty slot never
 * counts as unchanged: an IODE of 0 is a valid issue). */
bool holds(const keplereph_t *slot, int sat)
{
    // Only the satellite field is compared. A slot that never held this satellite fails, so its
    // zero IODE cannot match a real IODE of 0.
    return slot->sat == sat;
}

void store_kepler(rawdecoder_t *raw, keplereph_t *slot, keplereph_t *eph, int sat)
{
    // The satellite is set before the whole-record copy so the slot passes holds() on the next
    // frame. eph_sat records which satellite was last updated.
    eph->sat = (int16)sat;
    *slot = *eph;
    raw->eph_sat = sat;
}

/* QZSS ephemerides assembled from subframes: unchanged when IODC and IODE
 * both equal the stored ones. */
int store_qzss_subframes(rawdecoder_t *raw, int sat, const uint8 *sf1, const uint8 *sf2,
                         const uint8 *sf3)
{
    // A failed subframe decode returns 0 here (nothing stored, no error), while a missing slot
    // returns -1. Result 2 means an ephemeris was stored.
    keplereph_t eph;
    if (!lnav_ephemeris(sf1, sf2, sf3, &eph)) return 0;
    keplereph_t *slot = kepler_slot(raw, sat);
    if (!slot) return -1;
    if (!ephall(raw) && holds(slot, sat) && slot->iodc == eph.iodc && slot->iode == eph.iode)
        return 0;
    store_kepler(raw, slot, &eph, sat);
    return 2;
}

void render_gpsephem(rawdecoder_t *raw, bool qzss)
{
    // The GPS and QZSS ephemeris bodies share offsets up to 216. The QZSS render prints two single
    // bytes, at 204 and 224, where GPS reads a 4-byte flag.
    const uint8 *b = raw->frame + kLong;
    /* PRN .. N, as the body lays them out */
    const int tow = 4, toe = 32, toc = 164, af0 = 180, n = 208, ura = 216;
    if (!qzss) {
        // The byte at 204 is printed as TRUE only when the 4-byte word there equals 1.
        oem4_render(raw, "#GPSEPHEMA",
                    "%d,%.1lf,%d,%d,%d,%d,%d,%.1lf,%.9e,%.9e,%.10e,%.10e,%.10e,%.9e,%.9e,%.8e,"
                    "%.8e,%.9e,%.9e,%.10e,%.9e,%.9e,%.8e,%d,%.1lf,%.9e,%.5e,%.5e,%.5lf,%s,%.9e,"
                    "%.8e",
                    (int)oem_u4(b), oem_r8(b + tow), (int)oem_u4(b + 12), (int)oem_u4(b + 16),
                    (int)oem_u4(b + 20), (int)oem_u4(b + 24), (int)oem_u4(b + 28), oem_r8(b + toe),
                    oem_r8(b + 40), oem_r8(b + 48), oem_r8(b + 56), oem_r8(b + 64), oem_r8(b + 72),
                    oem_r8(b + 80), oem_r8(b + 88), oem_r8(b + 96), oem_r8(b + 104),
                    oem_r8(b + 112), oem_r8(b + 120), oem_r8(b + 128), oem_r8(b + 136),
                    oem_r8(b + 144), oem_r8(b + 152), (int)oem_u4(b + 160), oem_r8(b + toc),
                    oem_r8(b + 172), oem_r8(b + af0), oem_r8(b + 188), oem_r8(b + 196),
                    oem_u4(b + 204) == 1 ? "TRUE" : "FALSE", oem_r8(b + n), oem_r8(b + ura));
        return;
    }
    /* The two flag bytes print as numbers: as characters a 0 would end the
     * text early. */
    oem4_render(raw, "#QZSSEPHEMERISA",
                "%d,%.1lf,%d,%d,%d,%d,%d,%.1lf,%.9lf,%.9lf,%.9lf,%.11lf,%.11lf,%.9lf,%.9lf,%.8lf,"
                "%.8lf,%.9lf,%.9lf,%.10lf,%.9lf,%.9lf,%.8lf,%d,%.1lf,%.9lf,%.5lf,%.5lf,%.5lf,%d,"
                "%.9lf,%.8lf,%d,,,",
                (int)oem_u4(b), oem_r8(b + tow), (int)oem_u4(b + 12), (int)oem_u4(b + 16),
                (int)oem_u4(b + 20), (int)oem_u4(b + 24), (int)oem_u4(b + 28), oem_r8(b + toe),
                oem_r8(b + 40), oem_r8(b + 48), oem_r8(b + 56), oem_r8(b + 64), oem_r8(b + 72),
                oem_r8(b + 80), oem_r8(b + 88), oem_r8(b + 96), oem_r8(b + 104), oem_r8(b + 112),
                oem_r8(b + 120), oem_r8(b + 128), oem_r8(b + 136), oem_r8(b + 144), oem_r8(b + 152),
                (int)oem_u4(b + 160), oem_r8(b + toc), oem_r8(b + 172), oem_r8(b + af0),
                oem_r8(b + 188), oem_r8(b + 196), (int)b[204], oem_r8(b + n), oem_r8(b + ura),
                (int)b[224]);
}

/* Galileo toe of the body second toes in the week nearest the channel time:
 * the GPS week used, and toe. */
int galileo_week(const rawdecoder_t *raw, double toes, epochtime_t *toe)
{
    // The log gives only a second of week. The week is taken from the channel time and then moved
    // one week when the result is more than half a week away. For example, a channel time 10 s
    // into week W with toes 604000 gives dt of about +603990, so week W-1 is used.
    int week = 0;
    etimetogpsweek(raw->time, &week);
    double dt = etimediff(gpsweektoetime(week, toes), raw->time);
    if (dt < -302400.0)
        week++;
    else if (dt > 302400.0)
        week--;
    *toe = gpsweektoetime(week, toes);
    return week;
}

/* The 3 x 2 Galileo signal-health and validity bytes into the health word:
 * validity bit then 2 health bits for E1-B (bit 0), E5a (3) and E5b (6). */
int16 galileo_health(int e1v, int e1h, int e5av, int e5ah, int e5bv, int e5bh)
{
    // Example: E1-B valid (1) with health 2 and both other signals zero gives 1 | 2 << 1 = 5.
    return (int16)(e1v | e1h << 1 | e5av << 3 | e5ah << 4 | e5bv << 6 | e5bh << 7);
}

} // namespace

/* ---- GPS and QZSS ------------------------------------------------------- */

int oem_store_lnav(rawdecoder_t *raw, int prn, const uint8 *sf1, const uint8 *sf2, const uint8 *sf3)
{
    // A PRN outside the GPS range gives satellite 0, and kepler_slot then rejects it.
    int sat = satindex(SYS_GPS, prn);
    keplereph_t *slot = kepler_slot(raw, sat);
    if (!slot) {
        dbgprint(2, "oem raw ephemeris prn error: prn=%d", prn);
        return -1;
    }
    keplereph_t eph;
    if (!lnav_ephemeris(sf1, sf2, sf3, &eph)) {
        dbgprint(2, "oem raw ephemeris subframe error: prn=%d", prn);
        return -1;
    }
    // GPS raw subframes count as unchanged on an equal IODE alone. IODC is not compared here.
    if (!ephall(raw) && holds(slot, sat) && slot->iode == eph.iode) return 0;
    store_kepler(raw, slot, &eph, sat);
    return 2;
}

int decode_rawephemb(rawdecoder_t *raw)
{
    if (raw->frame_len < kRawEphemLen) return -1;
    const uint8 *b = raw->frame + kLong;
    // PRN at body offset 0, then the three subframes at 12, 42 and 72.
    return oem_store_lnav(raw, (int)oem_u4(b), b + 12, b + 42, b + 72);
}

int decode_qzssrawephemb(rawdecoder_t *raw)
{
    if (raw->frame_len < kQzsRawEphemLen) return -1;
    const uint8 *b = raw->frame + kLong;
    int prn = (int)oem_u4(b);
    uint32 id = oem_u4(b + 4);
    // The PRN and id are appended to the message text before they are checked, so a rejected frame
    // still shows them.
    oem_msg_append(raw, " prn=%3d id=%u", prn, (unsigned)id);
    int sat = satindex(SYS_QZS, prn);
    if (!sat) return -1;
    // A subframe id other than 1, 2 or 3 is ignored with result 0, and nothing is buffered.
    if (id < 1 || id > 3) return 0;
    uint8 *store = raw->subframe[sat - 1];
    // The subframe is buffered at (id - 1) × 30. For example, id 2 lands at bytes 30..59 of this
    // satellite's buffer.
    std::memcpy(store + (id - 1) * kSubframeBytes, b + 8, kSubframeBytes);
    // Only subframe 3 triggers a decode. It uses whatever subframes 1 and 2 were buffered earlier,
    // and a stale or mismatched pair makes lnav_ephemeris fail, giving result 0.
    if (id != 3) return 0;
    return store_qzss_subframes(raw, sat, store, store + kSubframeBytes,
                                store + 2 * kSubframeBytes);
}

int decode_qzssrawsubframeb(rawdecoder_t *raw)
{
    // Same body layout as RAWEPHEM (PRN, then subframes at 12, 42 and 72), hence the same least
    // length.
    if (raw->frame_len < kRawEphemLen) return -1;
    const uint8 *b = raw->frame + kLong;
    int prn = (int)oem_u4(b);
    oem_msg_append(raw, " prn=%3d", prn);
    int sat = satindex(SYS_QZS, prn);
    if (!sat) return -1;
    // All three subframes come from this one frame, so nothing is buffered between frames.
    return store_qzss_subframes(raw, sat, b + 12, b + 42, b + 72);
}

namespace
{

int decode_ionutc(rawdecoder_t *raw, double *ion, double *utc)
{
    if (raw->frame_len < kIonUtcLen) return -1;
    const uint8 *b = raw->frame + kLong;
    // Eight 8-byte ionosphere coefficients fill body offsets 0..63.
    for (int i = 0; i < 8; i++) ion[i] = oem_r8(b + 8 * i);
    // The two 4-byte words at 64 and 68 go to utc[3] and utc[2], in that reversed order. The two
    // doubles after them fill utc[0] and utc[1].
    utc[3] = oem_u4(b + 64);
    utc[2] = oem_u4(b + 68);
    utc[0] = oem_r8(b + 72);
    utc[1] = oem_r8(b + 80);
    raw->nav.leaps = oem_i4(b + 96);
    // Result 9 is shared by the GPS, QZSS and Galileo ionosphere/UTC handlers.
    return 9;
}

} // namespace

int decode_ionutcb(rawdecoder_t *raw)
{
    return decode_ionutc(raw, raw->nav.iongps, raw->nav.utcgps);
}

int decode_qzssionutcb(rawdecoder_t *raw)
{
    return decode_ionutc(raw, raw->nav.ionqzs, raw->nav.utcqzs);
}

int decode_qzsephemerisb(rawdecoder_t *raw)
{
    // The header's message id at frame offset 4 selects the layout. The QZSS id (1336) needs 253
    // bytes; anything else is read as GPSEPHEM and needs 252.
    const bool qzss = oem_u2(raw->frame + 4) == kQzsEphemId;
    if (raw->frame_len < (qzss ? kQzsEphemLen : kGpsEphemLen)) return -1;
    const uint8 *b = raw->frame + kLong;

    keplereph_t eph;
    std::memset(&eph, 0, sizeof eph);
    int prn = (int)oem_u4(b);
    double tow = oem_r8(b + 4);
    /* The whole 6-bit health word, as the raw subframes carry it. */
    eph.svh = (int16)(oem_u4(b + 12) & 0x3F);
    eph.iode = (int32)oem_u4(b + 16);
    eph.week = (int32)oem_u4(b + 24);
    eph.toes = oem_r8(b + 32);
    eph.A = oem_r8(b + 40);
    eph.deln = oem_r8(b + 48);
    eph.M0 = oem_r8(b + 56);
    eph.e = oem_r8(b + 64);
    eph.omg = oem_r8(b + 72);
    eph.cuc = oem_r8(b + 80);
    eph.cus = oem_r8(b + 88);
    eph.crc = oem_r8(b + 96);
    eph.crs = oem_r8(b + 104);
    eph.cic = oem_r8(b + 112);
    eph.cis = oem_r8(b + 120);
    eph.i0 = oem_r8(b + 128);
    eph.idot = oem_r8(b + 136);
    eph.OMG0 = oem_r8(b + 144);
    eph.OMGd = oem_r8(b + 152);
    eph.iodc = (int32)oem_u4(b + 160);
    double toc = oem_r8(b + 164);
    eph.tgd[0] = oem_r8(b + 172);
    eph.f0 = oem_r8(b + 180);
    eph.f1 = oem_r8(b + 188);
    eph.f2 = oem_r8(b + 196);
    /* The log carries the URA as a variance (m^2). */
    double ura = oem_r8(b + 216);
    // Example: a variance of 4.0 m² gives 2.0 m into ura_index. A zero or negative variance is
    // passed as 0.
    eph.sva = ura_index(ura > 0.0 ? std::sqrt(ura) : 0.0);
    // Only the QZSS layout has the flag byte at 224: nonzero gives a fit value of 4.0, otherwise
    // 2.0. A GPS record keeps the zero from the memset.
    if (qzss) eph.fit = b[224] ? 4.0 : 2.0;
    oem_msg_append(raw, " prn=%3d iod=%3d toes=%6.0f", prn, eph.iode, eph.toes);

    int sat = satindex(qzss ? SYS_QZS : SYS_GPS, prn);
    keplereph_t *slot = kepler_slot(raw, sat);
    if (!slot) return -1;
    // All three times use the log's own week: toe from toes, toc from the clock reference, and ttr
    // from the time of week at body offset 4.
    eph.toe = gpsweektoetime(eph.week, eph.toes);
    eph.toc = gpsweektoetime(eph.week, toc);
    eph.ttr = gpsweektoetime(eph.week, tow);
    // The toe must match exactly (difference 0.0) along with IODE and IODC. Any change in one of
    // them stores the record again.
    if (!ephall(raw) && holds(slot, sat) && etimediff(eph.toe, slot->toe) == 0.0 &&
        eph.iode == slot->iode && eph.iodc == slot->iodc)
        return 0;
    store_kepler(raw, slot, &eph, sat);
    // The stored log id (7 for GPS, 1336 for QZSS) is also the result, so callers can tell which
    // log filled the slot.
    raw->last_log_id = qzss ? kQzsEphemId : 7;
    if (rendering(raw)) render_gpsephem(raw, qzss);
    return raw->last_log_id;
}

int decode_rawcnavframeb(rawdecoder_t *raw)
{
    if (raw->frame_len < kCnavFrameLen) return -1;
    const uint8 *b = raw->frame + kLong;
    // CNAV frames are only traced: 38 data bytes from body offset 12 are dumped, and the result 0
    // changes no navigation data.
    dbgprint(3, "decode_rawcnavframeb: prn=%u id=%u", (unsigned)oem_u4(b + 4),
             (unsigned)oem_u4(b + 8));
    dbgbytes(5, b + 12, 38);
    return 0;
}

/* ---- GLONASS ------------------------------------------------------------ */

int decode_gloephemerisb(rawdecoder_t *raw)
{
    if (raw->frame_len < kGloEphemLen) return -1;
    const uint8 *b = raw->frame + kLong;
    // Example: a raw slot of 38 gives GLONASS slot 1. Both satindex and the channel's GLONASS
    // array must accept it.
    int slot = (int)oem_u2(b) - kGloSlotOffset;
    oem_msg_append(raw, " prn=%3d", slot);
    int sat = satindex(SYS_GLO, slot);
    gloeph_t *dst = glonass_slot(raw, slot);
    if (!sat || !dst) return -1;

    gloeph_t geph;
    std::memset(&geph, 0, sizeof geph);
    // The raw frequency channel is offset by 7, so a raw 0 becomes -7.
    geph.frq = (int32)oem_u2(b + 2) - kGloFreqOffset;
    int week = (int)oem_u2(b + 6);
    // Milliseconds of week rounded to the nearest second. For example, 345678500 ms gives 345679
    // s.
    double tow = std::floor(oem_u4(b + 8) / 1000.0 + 0.5);
    double offset = oem_u4(b + 12);
    // Only the low 7 bits of the word at body offset 20 are kept as the issue.
    geph.iode = (int32)(oem_u4(b + 20) & 0x7F);
    geph.svh = (int32)oem_u4(b + 24);
    for (int i = 0; i < 3; i++) {
        geph.pos[i] = oem_r8(b + 28 + 8 * i);
        geph.vel[i] = oem_r8(b + 52 + 8 * i);
        geph.acc[i] = oem_r8(b + 76 + 8 * i);
    }
    geph.taun = oem_r8(b + 100);
    geph.gamn = oem_r8(b + 116);
    double tk = oem_u4(b + 124);
    geph.age = (int32)oem_u4(b + 136);
    geph.toe = gpsweektoetime(week, tow);

    /* Frame time on the day of the toe, within half a day of it. */
    double t = tk - offset + 86400.0 * std::floor(tow / 86400.0);
    if (t < tow - 43200.0)
        t += 86400.0;
    else if (t > tow + 43200.0)
        t -= 86400.0;
    geph.tof = gpsweektoetime(week, t);

    // A record counts as unchanged when the stored one is for the same satellite, its toe lies
    // within 1 s, and its health word is equal.
    if (!ephall(raw) && dst->sat == sat && std::fabs(etimediff(geph.toe, dst->toe)) < 1.0 &&
        geph.svh == dst->svh)
        return 0;
    geph.sat = (int16)sat;
    *dst = geph;
    raw->eph_sat = sat;
    raw->last_log_id = 723;
    if (rendering(raw)) {
        oem4_render(raw, "#GLOEPHEMERISA",
                    "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%.16e,%.16e,%.16e,%.16e,%.16e,%.16e,"
                    "%.17e,%.17e,%.17e,%.17e,%.9e,%.17e,%d,%d,%d,%d,%d",
                    (int)oem_u2(b), (int)oem_u2(b + 2), (int)b[4], (int)b[5], (int)oem_u2(b + 6),
                    (int)oem_u4(b + 8), (int)oem_u4(b + 12), (int)oem_u2(b + 16), (int)b[18],
                    (int)b[19], (int)oem_u4(b + 20), (int)oem_u4(b + 24), oem_r8(b + 28),
                    oem_r8(b + 36), oem_r8(b + 44), oem_r8(b + 52), oem_r8(b + 60), oem_r8(b + 68),
                    oem_r8(b + 76), oem_r8(b + 84), oem_r8(b + 92), oem_r8(b + 100),
                    oem_r8(b + 108), oem_r8(b + 116), (int)oem_u4(b + 124), (int)oem_u4(b + 128),
                    (int)oem_u4(b + 132), (int)oem_u4(b + 136), (int)oem_u4(b + 140));
    }
    // The GLONASS ephemeris log id is returned whether or not the log was rendered.
    return 723;
}

/* ---- Galileo ------------------------------------------------------------ */

int decode_galephemerisb(rawdecoder_t *raw)
{
    if (raw->frame_len < kGalEphemLen) return -1;
    const uint8 *b = raw->frame + kLong;
    int prn = (int)oem_u4(b);
    bool fnav_rcvd = oem_u4(b + 4) != 0, inav_rcvd = oem_u4(b + 8) != 0;
    // -GALINAV forces I/NAV. Otherwise -GALFNAV, or an F/NAV flag without an I/NAV one, selects
    // F/NAV. The choice sets both the code (2 for F/NAV, 1 for I/NAV) and which clock block is
    // read.
    bool fnav = !oem_has_option(raw->options, "-GALINAV") &&
                (oem_has_option(raw->options, "-GALFNAV") || (fnav_rcvd && !inav_rcvd));
    int code = fnav ? 2 : 1;
    int iod = (int)oem_u4(b + 20);
    double toes = oem_u4(b + 24);
    oem_msg_append(raw, " prn=%3d iod=%3d toes=%6.0f", prn, iod, toes);
    int sat = satindex(SYS_GAL, prn);
    keplereph_t *slot = kepler_slot(raw, sat);
    if (!slot) return -1;

    keplereph_t eph;
    std::memset(&eph, 0, sizeof eph);
    eph.week = galileo_week(raw, toes, &eph.toe);
    // Each clock block holds toc at +0 and the three clock terms at +4, +12 and +20. The F/NAV
    // block starts at body offset 148 and the I/NAV block at 176.
    const uint8 *clk = b + (fnav ? 148 : 176);
    eph.toc = nearest_week_time(eph.toe, oem_u4(clk));
    // ttr is the channel's time of week placed in the week nearest the toe.
    eph.ttr = nearest_week_time(eph.toe, etimetogpsweek(raw->time, nullptr));
    // The comparison runs before the orbit fields are read, so an unchanged record costs no
    // decoding. Because the code is compared, a switch between F/NAV and I/NAV stores again even
    // with the same IOD.
    if (!ephall(raw) && holds(slot, sat) && slot->iode == iod && slot->code == code) return 0;

    eph.iode = eph.iodc = iod;
    eph.sva = b[18];
    // Validity bytes are at 15, 16 and 17, and health bytes at 12, 13 and 14, for E1-B, E5a and
    // E5b.
    eph.svh = galileo_health(b[15], b[12], b[16], b[13], b[17], b[14]);
    eph.code = code;
    double sqrt_a = oem_r8(b + 28);
    // The log carries the square root of the semi-major axis. Squaring it gives A in metres.
    eph.A = sqrt_a * sqrt_a;
    eph.deln = oem_r8(b + 36);
    eph.M0 = oem_r8(b + 44);
    eph.e = oem_r8(b + 52);
    eph.omg = oem_r8(b + 60);
    eph.cuc = oem_r8(b + 68);
    eph.cus = oem_r8(b + 76);
    eph.crc = oem_r8(b + 84);
    eph.crs = oem_r8(b + 92);
    eph.cic = oem_r8(b + 100);
    eph.cis = oem_r8(b + 108);
    eph.i0 = oem_r8(b + 116);
    eph.idot = oem_r8(b + 124);
    eph.OMG0 = oem_r8(b + 132);
    eph.OMGd = oem_r8(b + 140);
    eph.toes = toes;
    eph.f0 = oem_r8(clk + 4);
    eph.f1 = oem_r8(clk + 12);
    eph.f2 = oem_r8(clk + 20);
    eph.tgd[0] = oem_r8(b + 204);
    eph.tgd[1] = oem_r8(b + 212);
    store_kepler(raw, slot, &eph, sat);
    return 2;
}

int decode_galinavephemerisb(rawdecoder_t *raw)
{
    if (raw->frame_len < kGalInavEphemLen) return -1;
    const uint8 *b = raw->frame + kLong;
    // A bad PRN gives satellite 0, so the slot lookup returns null and the result is -1.
    int sat = satindex(SYS_GAL, (int)oem_u4(b));
    keplereph_t *slot = kepler_slot(raw, sat);
    if (!slot) return -1;

    keplereph_t eph;
    std::memset(&eph, 0, sizeof eph);
    eph.toes = oem_u4(b + 16);
    eph.week = galileo_week(raw, eph.toes, &eph.toe);
    // Unlike toe, toc takes the week straight from galileo_week's result with no nearest-time
    // search of its own.
    eph.toc = gpsweektoetime(eph.week, oem_u4(b + 20));
    eph.ttr = nearest_week_time(eph.toe, etimetogpsweek(raw->time, nullptr));
    eph.iode = eph.iodc = (int32)oem_u2(b + 12);
    eph.sva = b[14];
    eph.code = b[15];
    // This layout has no E5a fields, so those health bits stay 0. E1-B is read from bytes 9/8 and
    // E5b from bytes 5/4.
    eph.svh = galileo_health(b[9], b[8], 0, 0, b[5], b[4]);
    eph.M0 = oem_r8(b + 24);
    eph.deln = oem_r8(b + 32);
    eph.e = oem_r8(b + 40);
    double sqrt_a = oem_r8(b + 48);
    eph.A = sqrt_a * sqrt_a;
    eph.i0 = oem_r8(b + 56);
    eph.idot = oem_r8(b + 64);
    eph.OMG0 = oem_r8(b + 72);
    eph.omg = oem_r8(b + 80);
    eph.OMGd = oem_r8(b + 88);
    eph.cuc = oem_r8(b + 96);
    eph.cus = oem_r8(b + 104);
    eph.crc = oem_r8(b + 112);
    eph.crs = oem_r8(b + 120);
    eph.cic = oem_r8(b + 128);
    eph.cis = oem_r8(b + 136);
    eph.f0 = oem_r8(b + 144);
    eph.f1 = oem_r8(b + 152);
    eph.f2 = oem_r8(b + 160);
    eph.tgd[0] = oem_r8(b + 168);
    eph.tgd[1] = oem_r8(b + 176);
    // The record is stored without comparing it to the slot, so every frame overwrites it and
    // returns 1309.
    store_kepler(raw, slot, &eph, sat);
    return 1309;
}

int decode_galalmanacb(rawdecoder_t *raw)
{
    if (raw->frame_len < kGalAlmLen) return -1;
    const uint8 *b = raw->frame + kLong;
    int sat = satindex(SYS_GAL, (int)oem_u4(b));
    almanac_t *a = almanac_slot(raw, sat);
    if (!a) return -1;
    // The almanac slot is cleared and rewritten in place. Fields this log lacks stay 0.
    std::memset(a, 0, sizeof *a);
    int prn = 0;
    a->sat = (int16)sat;
    a->sys = (uint8)satindexsys(sat, &prn);
    a->prn = (uint8)prn;
    // Health bits use the same positions as galileo_health but with the validity bits left 0. For
    // example, E5a health 1 gives 1 << 4 = 16.
    a->svh = (int16)((b[12] & 3) << 1 | (b[13] & 3) << 4 | (b[14] & 3) << 7);
    a->week = (int32)oem_u4(b + 20);
    a->toas = oem_u4(b + 24);
    a->toa = galweektoetime(a->week, a->toas);
    a->e = oem_r8(b + 28);
    a->OMGd = oem_r8(b + 36);
    a->OMG0 = oem_r8(b + 44);
    a->omg = oem_r8(b + 52);
    a->M0 = oem_r8(b + 60);
    a->f0 = oem_r8(b + 68);
    a->f1 = oem_r8(b + 76);
    // The log gives only the offset from the nominal square root. An offset of 0 gives A = 29 600
    // 000 m.
    double sqrt_a = kGalAlmSqrtA + oem_r8(b + 84);
    a->A = sqrt_a * sqrt_a;
    // The inclination is the offset plus 56°, converted to radians. For example, an offset of 0.5
    // gives 56.5 × pi / 180 ≈ 0.98611 rad.
    a->i0 = (oem_r8(b + 92) + kGalAlmI0) * kDeg2Rad;
    return 0;
}

int decode_galclockb(rawdecoder_t *raw)
{
    if (raw->frame_len < kGalClockLen) return -1;
    const uint8 *b = raw->frame + kLong;
    raw->nav.utcgal[0] = oem_r8(b);
    raw->nav.utcgal[1] = oem_r8(b + 8);
    // The two doubles at 0 and 8 fill utc[0..1]. The 4-byte words at 20 and 24 go to utc[2] and
    // utc[3]; bytes 16..19 are not read.
    raw->nav.utcgal[2] = oem_u4(b + 20);
    raw->nav.utcgal[3] = oem_u4(b + 24);
    return 9;
}

int decode_galionob(rawdecoder_t *raw)
{
    if (raw->frame_len < kGalIonoLen) return -1;
    const uint8 *b = raw->frame + kLong;
    // Only three Galileo ionosphere coefficients, at body offsets 0, 8 and 16.
    for (int i = 0; i < 3; i++) raw->nav.iongal[i] = oem_r8(b + 8 * i);
    return 9;
}

int decode_galfnavrawpageb(rawdecoder_t *raw)
{
    if (raw->frame_len < kGalFnavPageLen) return -1;
    const uint8 *b = raw->frame + kLong;
    // F/NAV pages are traced only: the PRN and 27 page bytes from body offset 8. Nothing is
    // stored.
    dbgprint(3, "decode_galfnavrawpageb: prn=%u", (unsigned)oem_u4(b + 4));
    dbgbytes(5, b + 8, 27);
    return 0;
}

int decode_galinavrawwordb(rawdecoder_t *raw)
{
    if (raw->frame_len < kGalInavWordLen) return -1;
    const uint8 *b = raw->frame + kLong;
    // I/NAV words are traced only: the PRN, the signal, and 16 word bytes from body offset 12.
    dbgprint(3, "decode_galinavrawwordb: prn=%u signal=%u", (unsigned)oem_u4(b + 4),
             (unsigned)oem_u4(b + 8));
    dbgbytes(5, b + 12, 16);
    return 0;
}

/* ---- BeiDou ------------------------------------------------------------- */

int decode_bdsephemerisb(rawdecoder_t *raw)
{
    if (raw->frame_len < kBdsEphemLen) return -1;
    const uint8 *b = raw->frame + kLong;
    keplereph_t eph;
    std::memset(&eph, 0, sizeof eph);
    int prn = (int)oem_u4(b);
    eph.week = (int32)oem_u4(b + 4);
    // The BeiDou log gives the URA in metres directly, so unlike GPSEPHEM no square root is taken.
    eph.sva = ura_index(oem_r8(b + 8));
    // Only the lowest bit of the health word is kept.
    eph.svh = (int16)(oem_u4(b + 16) & 1);
    eph.tgd[0] = oem_r8(b + 20);
    eph.tgd[1] = oem_r8(b + 28);
    eph.iodc = (int32)oem_u4(b + 36);
    double toc = oem_u4(b + 40);
    eph.f0 = oem_r8(b + 44);
    eph.f1 = oem_r8(b + 52);
    eph.f2 = oem_r8(b + 60);
    eph.iode = (int32)oem_u4(b + 68);
    eph.toes = oem_u4(b + 72);
    double sqrt_a = oem_r8(b + 76);
    eph.A = sqrt_a * sqrt_a;
    eph.e = oem_r8(b + 84);
    eph.omg = oem_r8(b + 92);
    eph.deln = oem_r8(b + 100);
    eph.M0 = oem_r8(b + 108);
    eph.OMG0 = oem_r8(b + 116);
    eph.OMGd = oem_r8(b + 124);
    eph.i0 = oem_r8(b + 132);
    eph.idot = oem_r8(b + 140);
    eph.cuc = oem_r8(b + 148);
    eph.cus = oem_r8(b + 156);
    eph.crc = oem_r8(b + 164);
    eph.crs = oem_r8(b + 172);
    eph.cic = oem_r8(b + 180);
    eph.cis = oem_r8(b + 188);
    oem_msg_append(raw, " prn=%3d iod=%3d toes=%6.0f", prn, eph.iode, eph.toes);

    int sat = satindex(SYS_BDS, prn);
    keplereph_t *slot = kepler_slot(raw, sat);
    if (!slot) return -1;
    /* GEO and MEO/IGSO alike; times on the GPS time scale. */
    eph.toe = etimebds2gps(bdsweektoetime(eph.week, eph.toes));
    eph.toc = etimebds2gps(bdsweektoetime(eph.week, toc));
    // ttr is the channel time, not a time read from the log.
    eph.ttr = raw->time;
    if (!ephall(raw) && holds(slot, sat) && etimediff(eph.toe, slot->toe) == 0.0 &&
        eph.iode == slot->iode && eph.iodc == slot->iodc)
        return 0;
    store_kepler(raw, slot, &eph, sat);
    // Set only after a record is stored. An unchanged record returns 0 and leaves last_log_id as
    // it was.
    raw->last_log_id = 1696;
    if (rendering(raw)) {
        oem4_render(raw, "#BDSEPHEMERISA",
                    "%d,%d,%.2lf,%d,%.2e,%.2e,%d,%d,%.8e,%.8e,%.8lf,%d,%d,%.6lf,%.10e,%.9lf,"
                    "%.10e,%.9lf,%.10e,%.8e,%.10e,%.9e,%.9e,%.9e,%.7lf,%.7lf,%.9e,%.9e",
                    prn, (int)oem_u4(b + 4), oem_r8(b + 8), (int)oem_u4(b + 16), oem_r8(b + 20),
                    oem_r8(b + 28), (int)oem_u4(b + 36), (int)oem_u4(b + 40), oem_r8(b + 44),
                    oem_r8(b + 52), oem_r8(b + 60), (int)oem_u4(b + 68), (int)oem_u4(b + 72),
                    oem_r8(b + 76), oem_r8(b + 84), oem_r8(b + 92), oem_r8(b + 100),
                    oem_r8(b + 108), oem_r8(b + 116), oem_r8(b + 124), oem_r8(b + 132),
                    oem_r8(b + 140), oem_r8(b + 148), oem_r8(b + 156), oem_r8(b + 164),
                    oem_r8(b + 172), oem_r8(b + 180), oem_r8(b + 188));
    }
    return 1696;
}

int decode_bdsionob(rawdecoder_t *raw)
{
    if (raw->frame_len < kBdsIonoLen) return -1;
    const uint8 *b = raw->frame + kLong;
    // Eight coefficients start at body offset 4, after the 4-byte PRN word.
    for (int i = 0; i < 8; i++) raw->nav.ionbds[i] = oem_r8(b + 4 + 8 * i);
    int sat = satindex(SYS_BDS, (int)oem_u4(b));
    if (!sat) return -1;
    raw->eph_sat = sat;
    // Result 4 with eph_sat naming the satellite the coefficients came with.
    return 4;
}

int decode_bdsalmanac(rawdecoder_t *raw)
{
    if (raw->frame_len < kBdsAlmLen) return -1;
    const uint8 *b = raw->frame + kLong;
    int sat = satindex(SYS_BDS, (int)oem_u4(b));
    almanac_t *a = almanac_slot(raw, sat);
    if (!a) return -1;
    raw->eph_sat = sat;
    std::memset(a, 0, sizeof *a);
    int prn = 0;
    a->sat = (int16)sat;
    a->sys = (uint8)satindexsys(sat, &prn);
    a->prn = (uint8)prn;
    a->svh = (int16)oem_u4(b + 84);
    // The log's week is resolved against the channel time by adjweek8 before any time is derived
    // from it.
    a->week = adjweek8(raw->time, SYS_BDS, (int)oem_u4(b + 4));
    a->toas = oem_u4(b + 8);
    // The almanac reference time is converted from BeiDou time to GPS time, as for the
    // ephemerides.
    a->toa = etimebds2gps(bdsweektoetime(a->week, a->toas));
    double sqrt_a = oem_r8(b + 12);
    a->A = sqrt_a * sqrt_a;
    a->e = oem_r8(b + 20);
    a->omg = oem_r8(b + 28);
    a->M0 = oem_r8(b + 36);
    a->OMG0 = oem_r8(b + 44);
    a->OMGd = oem_r8(b + 52);
    a->i0 = oem_r8(b + 60);
    a->f0 = oem_r8(b + 68);
    a->f1 = oem_r8(b + 76);
    return 3;
}

/* ---- SBAS frames -------------------------------------------------------- */

int oem_store_sbas(rawdecoder_t *raw, int week, double tow, int prn, const uint8 *msg)
{
    /* SBAS PRNs 183..189 of the QZSS L1S signal are kept as 193..199. */
    if (prn >= 183 && prn <= 189)
        prn += 10;
    else if (prn < 120 || prn > 142)
        return 0;
    // Only one SBAS frame is kept. Each accepted frame replaces the previous week, time, PRN and
    // message.
    raw->sbas_frame.week = week;
    // The time of week is truncated to whole seconds.
    raw->sbas_frame.tow = (int32)tow;
    raw->sbas_frame.prn = prn;
    // The copy length is the stored message buffer's size, taken from msg at body offset 12 of the
    // frame.
    std::memcpy(raw->sbas_frame.msg, msg, sizeof raw->sbas_frame.msg);
    // Result 3 means an SBAS frame was stored. A PRN outside the accepted ranges gives 0 and
    // leaves the stored frame unchanged.
    return 3;
}

int decode_rawwaasframeb(rawdecoder_t *raw)
{
    if (raw->frame_len < kSbasFrameLen) return -1;
    const uint8 *b = raw->frame + kLong;
    int week = 0;
    // Week and time come from the channel time, not from the frame. The PRN is the 4-byte word at
    // body offset 4.
    double tow = etimetogpsweek(raw->time, &week);
    return oem_store_sbas(raw, week, tow, (int)oem_u4(b + 4), b + 12);
}

int decode_rawsbasframeb(rawdecoder_t *raw)
{
    // RAWSBASFRAME is decoded with the RAWWAASFRAME layout: same least length, PRN offset and
    // message offset.
    return decode_rawwaasframeb(raw);
}
