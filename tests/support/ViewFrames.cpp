/*
 * Board logs for the monitoring views: frames in the OEM7 binary layout
 * (28-byte header, body, CRC-32) and check-log text lines.
 */
#include "ViewFrames.h"

#include "../vazovo/oem4_frames.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace viewframes
{

namespace
{

using oemtest::Bytes;

// A body has a 16-byte head followed by one 40-byte entry per item, so n items take 16 + 40n
// bytes.
constexpr int kEntry = 40; // SATVIS2 and TRACKSTAT entries
constexpr quint32 kLocked = oemtest::kLocked;

// Copies the frame's bytes into a QByteArray of the same length.
QByteArray toBytes(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<int>(b.size()));
}

/* Satellite position (ECEF, m) from the broadcast ephemeris nearest in
 * time: the public navigation files hold only a few records each, often
 * hours from the observation epoch. A Keplerian orbit 12 h out is still
 * within a few kilometres (far below a pixel of a sky plot); GLONASS
 * orbits are integrated and taken within 30 min only. */
bool broadcastPosition(const navdata_t *nav, epochtime_t t, int sat, double rs[3])
{
    // The record kept is the one with the smallest time gap within the limit; because the
    // comparison is <=, a tie goes to the later record in the list.
    const keplereph_t *eph = nullptr;
    const gloeph_t *geph = nullptr;
    double best = 12 * 3600.0;
    for (int i = 0; i < nav->n; ++i) {
        const double dt = std::fabs(etimediff(t, nav->eph[i].toe));
        if (nav->eph[i].sat == sat && dt <= best) {
            best = dt;
            eph = &nav->eph[i];
        }
    }
    // GLONASS records are searched separately, with a 30 min limit. When both kinds of record
    // match, the GLONASS one is used.
    best = 1800.0;
    for (int i = 0; i < nav->ng; ++i) {
        const double dt = std::fabs(etimediff(t, nav->geph[i].toe));
        if (nav->geph[i].sat == sat && dt <= best) {
            best = dt;
            geph = &nav->geph[i];
        }
    }
    // The clock terms and variance are discarded, so only rs is filled. When no record matches, rs
    // is left as it was and the function returns false.
    double dts[2] = { 0, 0 };
    double var = 0;
    if (geph)
        gloeph2pos(t, geph, rs, dts, &var);
    else if (eph)
        eph2pos(t, eph, rs, dts, &var);
    return eph || geph;
}

// Builds the ASCII header up to its ';' with fixed port, idle, status and receiver fields. Seconds
// are written with three decimals: 345600 becomes "345600.000".
QByteArray header(const char *name, int week, double sec)
{
    return QByteArray(name) + ",COM1,0,73.5,FINESTEERING," + QByteArray::number(week) + "," +
           QByteArray::number(sec, 'f', 3) + ",02040008,b1f6,16248;";
}

} // namespace

QByteArray satvis2Frame(int oemSystem, const QVector<VisSat> &sats, int week, quint32 ms)
{
    // Head: system at 0, validity at 4 and count at 12, with bytes 8-11 left at zero. Each entry
    // holds the id word at +0, health at +4, elevation at +8 and azimuth at +16, both as doubles.
    Bytes body(16 + kEntry * sats.size(), 0);
    oemtest::put_u4(body, 0, static_cast<uint32>(oemSystem));
    oemtest::put_u4(body, 4, 1); // satellite visibility valid
    oemtest::put_u4(body, 12, static_cast<uint32>(sats.size()));
    for (int i = 0; i < sats.size(); ++i) {
        const size_t at = 16 + kEntry * static_cast<size_t>(i);
        const VisSat &s = sats[i];
        // The satellite id goes in the low 16 bits and the channel in the high 16 bits: id 5 on
        // channel 2 gives 0x00020005.
        const uint32 id = (static_cast<uint32>(s.id) & 0xFFFF) |
                          ((static_cast<uint32>(s.channel) & 0xFFFF) << 16);
        oemtest::put_u4(body, at, id);
        oemtest::put_u4(body, at + 4, static_cast<uint32>(s.health));
        oemtest::put_r8(body, at + 8, s.elDeg);
        oemtest::put_r8(body, at + 16, s.azDeg);
    }
    return toBytes(oemtest::long_frame(1043, body, week, ms));
}

quint32 trackWord(int oemSystem, int signalType)
{
    // The tracking status word numbers the systems its own way (bits
    // 16-18: 3 Galileo, 4 BeiDou, 5 QZSS), not as SATVIS2 does.
    const int wordSystem = oemSystem == OemGalileo  ? 3
                           : oemSystem == OemBeidou ? 4
                           : oemSystem == OemQzss   ? 5
                                                    : oemSystem;
    return oemtest::word(wordSystem, signalType, kLocked);
}

QByteArray trackstatFrame(const QVector<TrackSig> &sigs, int week, quint32 ms, int antenna)
{
    // Only the count is set in the head. Each entry holds the PRN at +0 and the channel plus 7 at
    // +2, both as 2-byte values, then the tracking word at +4 and C/N0 as a float at +20.
    Bytes body(16 + kEntry * sigs.size(), 0);
    oemtest::put_u4(body, 12, static_cast<uint32>(sigs.size()));
    for (int i = 0; i < sigs.size(); ++i) {
        const size_t at = 16 + kEntry * static_cast<size_t>(i);
        oemtest::put_u2(body, at, static_cast<uint16>(sigs[i].prn));
        oemtest::put_u2(body, at + 2, static_cast<uint16>(sigs[i].channel + 7));
        oemtest::put_u4(body, at + 4, sigs[i].word);
        oemtest::put_r4(body, at + 20, sigs[i].cn0);
    }
    // Bits 0 and 1 of the message-type byte name the antenna.
    return toBytes(oemtest::long_frame(83, body, week, ms, static_cast<uint8>(antenna & 3)));
}

QByteArray heading2Frame(int posType, float length, float heading, float pitch, int week,
                         quint32 ms)
{
    // Only position type, length, heading and pitch are set, at offsets 4, 8, 12 and 16; every
    // other byte of the 48 stays zero.
    Bytes body(48, 0);
    oemtest::put_u4(body, 4, static_cast<uint32>(posType));
    oemtest::put_r4(body, 8, length);
    oemtest::put_r4(body, 12, heading);
    oemtest::put_r4(body, 16, pitch);
    return toBytes(oemtest::long_frame(1335, body, week, ms));
}

QByteArray corrimudataFrame(const double values[6], int week, quint32 ms)
{
    Bytes body(60, 0);
    // The body repeats the week and the time in seconds (ms / 1000) before the six doubles at
    // offsets 12 to 52, so its size is 12 + 6 × 8 = 60 bytes.
    oemtest::put_u4(body, 0, static_cast<uint32>(week));
    oemtest::put_r8(body, 4, ms / 1000.0);
    for (int i = 0; i < 6; ++i) oemtest::put_r8(body, 12 + 8 * i, values[i]);
    return toBytes(oemtest::long_frame(812, body, week, ms));
}

QByteArray asciiLog(const QByteArray &body)
{
    // The CRC-32 covers the body only, without the '#', and is written as eight lower-case hex
    // digits with zero padding.
    const uint32 crc = rtk_crc32(reinterpret_cast<const uint8 *>(body.constData()), body.size());
    return "#" + body + "*" + QByteArray::number(crc, 16).rightJustified(8, '0') + "\r\n";
}

QByteArray zkCheckLine(const QList<QByteArray> &texts, int week, double sec)
{
    QByteArray body = header("ZKCHECKA", week, sec);
    // Texts are joined by commas straight after the header's ';'. An empty list leaves the header
    // on its own.
    for (int i = 0; i < texts.size(); ++i) body += (i ? "," : "") + texts[i];
    return asciiLog(body);
}

QByteArray insSelfCheckLine(const QList<QByteArray> &texts, int week, double sec)
{
    // The first two body fields are not status texts.
    QByteArray body = header("INSSELFCHECKA", week, sec) + "0,0";
    // Each status text follows a comma after the two leading fields.
    for (const QByteArray &text : texts) body += "," + text;
    return asciiLog(body);
}

RinexScene delftScene()
{
    RinexScene scene;
    const QByteArray dir = MARLITE_TEST_DATA "/rinex/";
    obs_t obs = { 0, 0, nullptr };
    // Both structures are zero-filled by calloc before readrnx fills them.
    station_t *sta = static_cast<station_t *>(std::calloc(1, sizeof(station_t)));
    navdata_t *nav = static_cast<navdata_t *>(std::calloc(1, sizeof(navdata_t)));
    // Each readrnx call must return 1. The chain stops at the first failure, and obs.count > 0
    // makes sure the observation file gave records.
    const bool read =
        sta && nav &&
        readrnx((dir + "delf0010.21o.slice").constData(), 1, "", &obs, nullptr, sta) == 1 &&
        readrnx((dir + "cbw10010.21n.gz").constData(), 1, "", nullptr, nav, nullptr) == 1 &&
        readrnx((dir + "dlf10010.21g").constData(), 1, "", nullptr, nav, nullptr) == 1 &&
        obs.count > 0;
    if (read) {
        // The scene's time is that of the first record. The loop below stops at the first record
        // with a different time, so only the leading run of same-time records is used.
        scene.time = obs.records[0].time;
        std::memcpy(scene.pos, sta->pos, sizeof scene.pos);
        double geo[3];
        xyztogeo(scene.pos, geo);
        for (int i = 0; i < obs.count; ++i) {
            const satobs_t &o = obs.records[i];
            if (etimediff(o.time, scene.time) != 0.0) break; // the first epoch only
            const int sys = satindexsys(o.sat, nullptr);
            // Only GPS and GLONASS satellites are kept, because those are the only two systems
            // that sceneFrames writes frames for.
            if (sys != SYS_GPS && sys != SYS_GLO) continue;
            double rs[6] = { 0, 0, 0, 0, 0, 0 }, e[3], azel[2];
            if (!broadcastPosition(nav, o.time, o.sat, rs)) continue;
            // Satellites without a broadcast position, or with a range that is not positive, are
            // skipped.
            if (sagnacrange(rs, scene.pos, e) <= 0.0) continue;
            sightazel(geo, e, azel);
            // Only satellites above the horizon are kept; the negated comparison also drops an
            // elevation that is NaN.
            if (!(azel[1] > 0.0)) continue;
            SceneSat s{ o.sat, azel[0], azel[1], { 0, 0, 0 } };
            // The stored SNR of each of the three bands is divided by 4: a stored 180 gives 45.
            for (int k = 0; k < 3; ++k) s.cn0[k] = o.snr[k] / 4.0;
            scene.sats << s;
        }
        // ok is true only when at least one satellite passed every check.
        scene.ok = !scene.sats.isEmpty();
    }
    // Release runs whether or not the files were read; navrelease runs only when nav was
    // allocated.
    obsrelease(&obs);
    if (nav) navrelease(nav, 0xFF);
    std::free(nav);
    std::free(sta);
    return scene;
}

QByteArray sceneFrames(const RinexScene &scene)
{
    int week = 0;
    // ms rounds the GPS seconds of week to milliseconds: 345600.0004 s gives 345600000.
    const double sow = etimetogpsweek(scene.time, &week);
    const quint32 ms = static_cast<quint32>(std::llround(sow * 1000.0));
    QVector<VisSat> gps;
    QVector<VisSat> glo;
    QVector<TrackSig> sigs;
    for (const SceneSat &s : scene.sats) {
        int prn = 0;
        const int sys = satindexsys(s.sat, &prn);
        const int channel = 0; // the C/N0 and sky views do not use it
        // The scene keeps angles in radians; the frames take degrees.
        const VisSat vis{ prn, s.el * VZ_R2D, s.az * VZ_R2D, 0, channel };
        (sys == SYS_GPS ? gps : glo) << vis;
        const int oem = sys == SYS_GPS ? OemGps : OemGlonass;
        // TRACKSTAT numbers a GLONASS slot as slot + 37, so slot 1 becomes 38.
        const int trackPrn = sys == SYS_GPS ? prn : prn + 37;
        // L1 C/A, and L2 P(Y) (GPS signal type 9) or L2 P (GLONASS 5).
        if (s.cn0[0] > 0) sigs << TrackSig{ trackPrn, channel, trackWord(oem, 0), float(s.cn0[0]) };
        // A second-band signal is added only when its C/N0 is above zero, and the same holds for
        // the first band above.
        if (s.cn0[1] > 0)
            sigs << TrackSig{ trackPrn, channel, trackWord(oem, sys == SYS_GPS ? 9 : 5),
                              float(s.cn0[1]) };
    }
    // The result is three frames in a row: GPS visibility, GLONASS visibility, then tracking for
    // every signal on the default antenna.
    return satvis2Frame(OemGps, gps, week, ms) + satvis2Frame(OemGlonass, glo, week, ms) +
           trackstatFrame(sigs, week, ms);
}

} // namespace viewframes
