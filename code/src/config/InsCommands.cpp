/*
 * INS command lines and the DMI lever-arm calculator.
 */
#include "config/InsCommands.h"

#include <QCoreApplication>

namespace InsCommands
{

namespace
{

double readFloat(const QString &text)
{
    // Single precision as typed, then widened: 1.55 becomes 1.5499999523.
    return static_cast<double>(text.toFloat());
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
    DmiResult r;
    if (in.nhc[0].isEmpty() || in.nhc[1].isEmpty() || in.nhc[2].isEmpty()) {
        r.error = QCoreApplication::translate("FormInertialNav", "Wrong NHC lever arm entered.");
        return r;
    }
    if (in.axis1.isEmpty()) {
        r.error = QCoreApplication::translate("FormInertialNav", "Wrong axisbase1 entered.");
        return r;
    }
    r.six = !in.axis2.isEmpty();
    if (in.wheel[0].isEmpty() || in.wheel[1].isEmpty()) {
        r.error = QCoreApplication::translate("FormInertialNav", "Wrong wheelbase entered.");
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
