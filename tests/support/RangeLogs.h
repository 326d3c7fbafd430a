/*
 * Compressed range logs (RANGECMP, log 140) for the trouble-shooting view,
 * built from the real C/N0 values and tracking words of the NovAtel #RANGEA
 * logs in tests/data/check-value-lines.txt (novatel_edie).
 */
#ifndef RANGELOGS_H
#define RANGELOGS_H

#include "TestFiles.h"

#include "../vazovo/oem4_frames.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <cmath>

namespace rangelogs
{

struct Obs {
    int prn;
    uint32 word;
    double cno;
};

/* The observations of the n-th #RANGEA line of the fixture. */
inline QList<Obs> rangeA(const QString &dataDir, int n)
{
    const QList<QByteArray> lines = readFile(dataDir + "/check-value-lines.txt").split('\n');
    int seen = 0;
    for (const QByteArray &line : lines) {
        if (!line.startsWith("#RANGEA,") || seen++ != n) continue;
        const QList<QByteArray> f = line.mid(line.indexOf(';') + 1).split('*').first().split(',');
        QList<Obs> out;
        const int count = f.first().toInt();
        for (int i = 0; i < count && 1 + i * 10 + 9 < f.size(); ++i) {
            const int k = 1 + i * 10;
            out.append({ f[k].toInt(), f[k + 9].toUInt(nullptr, 16), f[k + 7].toDouble() });
        }
        return out;
    }
    return {};
}

/* One RANGECMP frame of the antenna with those observations, their C/N0
 * moved by cnoOffset dB-Hz. */
inline QByteArray rangeCmpFrame(const QList<Obs> &obs, int antenna, int week, uint32 ms,
                                double cnoOffset = 0.0)
{
    std::vector<oemtest::CmpRecord> records;
    for (const Obs &o : obs) {
        oemtest::CmpRecord r = oemtest::gps_l1(o.prn, 21000000.0 + o.prn, 1000.0, 100.0);
        r.word = o.word;
        r.cn0_20 = qBound(0, static_cast<int>(std::lround(o.cno + cnoOffset)) - 20, 31);
        records.push_back(r);
    }
    const oemtest::Bytes f = oemtest::long_frame(140, oemtest::rangecmp_body(records), week, ms,
                                                 static_cast<uint8>(antenna));
    return QByteArray(reinterpret_cast<const char *>(f.data()), static_cast<int>(f.size()));
}

} // namespace rangelogs

#endif
