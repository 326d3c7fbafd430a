/*
 * INS command lines and the DMI lever-arm calculator.
 */
#include "config/InsCommands.h"

#include "shell/AppHelpers.h"

#include <QCoreApplication>
#include <cmath>

namespace InsCommands
{

namespace
{

double readFloat(const QString &text)
{
    // Single precision as typed, then widened: 1.55 becomes 1.5499999523.
    return static_cast<double>(text.toFloat());
}

bool isNumber(const QString &text)
{
    bool ok = false;
    const float v = text.toFloat(&ok);
    return ok && std::isfinite(v);
}

QString translate(const char *text)
{
    return QCoreApplication::translate("FormInertialNav", text);
}

QString fixed3(double v)
{
    return QString::number(v, 'f', 3);
}

int sensorCount(const DmiResult &r)
{
    return r.six ? 6 : 4;
}

} // namespace

QString translationCommand(const QString &point, const QStringList &sixFields, const QString &frame)
{
    QString line = "SETINSTRANSLATION " + point;
    for (int i = 0; i < 6; ++i) line += " " + (i < sixFields.size() ? sixFields.at(i) : QString());
    return line + " " + frame + "\r\n";
}

QString translationRefusal(const QString &pointCaption, const QStringList &sixFields)
{
    // The board splits its line at blanks: an empty place would hand the
    // next value to this axis, and "saveconfig" would keep it. The texts go
    // as typed, so they must be what the fields' own pattern calls a number
    // (a field may still hold "-" or "1." while it is being typed).
    static const char *const names[6] = { "X", "Y", "Z", "XSTD", "YSTD", "ZSTD" };
    for (int i = 0; i < 6; ++i) {
        const QString text = i < sixFields.size() ? sixFields.at(i) : QString();
        if (!matchesValidatorPattern(text, 2))
            return translate("Wrong %1 %2 entered.").arg(pointCaption, names[i]);
    }
    return QString();
}

QString profileCommand(const QString &profile)
{
    return QString("SETINSPROFILE %1\r\n").arg(profile);
}

QString saveConfigCommand()
{
    return "saveconfig\r\n";
}

DmiResult computeDmi(const DmiInput &in)
{
    // A text that is not a number would go out as a lever arm of 0 and be
    // saved by the board: it is refused like a missing one.
    DmiResult r;
    if (!isNumber(in.nhc[0]) || !isNumber(in.nhc[1]) || !isNumber(in.nhc[2])) {
        r.error = translate("Wrong NHC lever arm entered.");
        return r;
    }
    if (!isNumber(in.axis1)) {
        r.error = translate("Wrong axisbase1 entered.");
        return r;
    }
    r.countKnown = true;
    r.six = !in.axis2.isEmpty();
    if (r.six && !isNumber(in.axis2)) {
        r.error = translate("Wrong axisbase2 entered.");
        return r;
    }
    if (!isNumber(in.wheel[0]) || !isNumber(in.wheel[1]) || (r.six && !isNumber(in.wheel[2]))) {
        r.error = translate("Wrong wheelbase entered.");
        return r;
    }
    const double x = readFloat(in.nhc[0]), y = readFloat(in.nhc[1]), z = readFloat(in.nhc[2]);
    const double a1 = readFloat(in.axis1), a2 = readFloat(in.axis2);
    const double w1 = readFloat(in.wheel[0]), w2 = readFloat(in.wheel[1]);
    const double w3 = readFloat(in.wheel[2]);
    const double arms[6][3] = {
        { x - w1 * 0.5, y + a1, z }, { x + w1 * 0.5, y + a1, z }, { x - w2 * 0.5, y, z },
        { x + w2 * 0.5, y, z },      { x - w3 * 0.5, y - a2, z }, { x + w3 * 0.5, y - a2, z },
    };
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j) r.arm[i][j] = (i < 4 || r.six) ? arms[i][j] : 0.0;
    return r;
}

QStringList dmiListEntries(const DmiResult &r)
{
    QStringList out;
    if (!r.error.isEmpty()) return out;
    for (int i = 0; i < sensorCount(r); ++i)
        out << QString("DMI%1: %2m %3m %4m")
                   .arg(i + 1)
                   .arg(fixed3(r.arm[i][0]), fixed3(r.arm[i][1]), fixed3(r.arm[i][2]));
    return out;
}

QStringList dmiCommands(const DmiResult &r)
{
    QStringList out;
    if (!r.error.isEmpty()) return out;
    for (int i = 0; i < sensorCount(r); ++i)
        out << QString("SETINSTRANSLATION DMI%1 %2 %3 %4 0.05 0.05 0.05 VEHICLE\r\n")
                   .arg(i + 1)
                   .arg(fixed3(r.arm[i][0]), fixed3(r.arm[i][1]), fixed3(r.arm[i][2]));
    return out;
}

} // namespace InsCommands
