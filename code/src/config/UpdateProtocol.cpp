/*
 * BoardUpdate reply reading.
 */
#include "config/UpdateProtocol.h"

#include <QCoreApplication>
#include <cstdlib>

namespace UpdateProtocol
{

namespace
{

// atoi reads a leading whole number and gives 0 for text without one, so a missing or garbled
// field reads as 0.
int atoiText(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    return std::atoi(bytes.constData());
}

QString tr(const char *text)
{
    return QCoreApplication::translate("DialogUpdate", text);
}

} // namespace

Sentence readSentence(const QStringList &fields)
{
    Sentence s;
    s.fields = fields;
    if (fields.isEmpty()) return s;
    const QString &name = fields.first();
    // "$", a two-character talker, a three-letter kind.
    if (name.size() != 6 || !name.startsWith('$')) return s;
    // "$GPAWS" gives "AWS".
    const QString kind = name.mid(3);
    // Missing fields keep their defaults, 0 or empty.
    if (kind == "AWS") {
        s.kind = Kind::Progress;
        s.id = fields.size() > 1 ? atoiText(fields.at(1)) : 0;
        s.countText = fields.size() > 2 ? fields.at(2) : QString();
        const QByteArray count = s.countText.toLatin1();
        s.count = std::atof(count.constData());
        s.stage = fields.size() > 3 ? atoiText(fields.at(3)) : 0;
        s.status = fields.size() > 4 ? atoiText(fields.at(4)) : 0;
    } else if (kind == "CRC") {
        s.kind = Kind::VersionList;
    }
    // fields is kept for every kind, so a version list is read from it later.
    return s;
}

QString resultText(int stage, int status)
{
    // Stage 1 carries the board's own verdict; for any other stage only status 0 has a text.
    if (stage == 1) {
        switch (status) {
        case 0: return tr("Upgrade failure");
        case 1: return tr("Upgrade success, please reboot");
        case 2: return tr("Upgrade failure, program does not match");
        default: return QString();
        }
    }
    return status == 0 ? tr("CRC check error") : QString();
}

bool isSuccess(int stage, int status)
{
    return stage == 1 && status == 1;
}

QString stageText(int stage, int status)
{
    // Marked with QT_TRANSLATE_NOOP so the translation tools collect the texts; tr() translates
    // them when they are used, in the same context.
    static const char *const texts[3][2] = {
        { QT_TRANSLATE_NOOP("DialogUpdate", "Receiving bytes ..."),
          QT_TRANSLATE_NOOP("DialogUpdate", "Receiving bytes error") },
        { QT_TRANSLATE_NOOP("DialogUpdate", "Unzip data ..."),
          QT_TRANSLATE_NOOP("DialogUpdate", "Unzip data error") },
        { QT_TRANSLATE_NOOP("DialogUpdate", "Burn data ..."),
          QT_TRANSLATE_NOOP("DialogUpdate", "Burn data error") },
    };
    if (stage < 0 || stage > 2 || status < 0 || status > 1) return QString();
    return tr(texts[stage][status]);
}

int percent(double done, qint64 total)
{
    if (total <= 0) return 0;
    // 512 done of 2048 gives 25, and 2047 of 2048 gives 99.
    const double p = done / static_cast<double>(total) * 100.0;
    // Clamped before the conversion, since a double outside int's range has no defined conversion
    // to int.
    if (p >= 1e9) return 1000000000;
    if (p <= -1e9) return -1000000000;
    return static_cast<int>(p);
}

QString listVersion(const QStringList &fields)
{
    return fields.size() > 1 ? fields.at(1) : QString();
}

QList<Component> listComponents(const QStringList &fields)
{
    QList<Component> out;
    for (int r = 1; r <= kVersionRows; ++r) {
        // Row r takes fields 3r - 1, 3r and 3r + 1.
        if (3 * r + 2 > fields.size()) break;
        out.append({ fields.at(3 * r - 1), fields.at(3 * r), fields.at(3 * r + 1) });
    }
    return out;
}

} // namespace UpdateProtocol
