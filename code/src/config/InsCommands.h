/*
 * Command lines of the INS settings: antenna and user lever arms, the INS
 * profile, and the wheel-sensor (DMI) lever arms derived from the vehicle's
 * NHC point, axle distances and track widths.
 */
#ifndef INSCOMMANDS_H
#define INSCOMMANDS_H

#include <QString>
#include <QStringList>

namespace InsCommands
{

/* "SETINSTRANSLATION <point> x y z xsd ysd zsd <frame>\r\n" with the six
 * texts exactly as typed (an empty one leaves an empty place). */
QString translationCommand(const QString &point, const QStringList &sixFields,
                           const QString &frame);
/* "SETINSPROFILE <profile>\r\n". */
QString profileCommand(const QString &profile);
/* "saveconfig\r\n". */
QString saveConfigCommand();

/* The DMI calculator's inputs as the user typed them. */
struct DmiInput {
    QString nhc[3]; /* NHC lever arm x, y, z */
    QString axis1;
    QString axis2; /* empty: two axles, four sensors */
    QString wheel[3];
};

struct DmiResult {
    /* Empty when the calculation ran, else the warning to show. */
    QString error;
    bool six = false;
    double arm[6][3] = {}; /* DMI1..DMI6; DMI5 and DMI6 are 0 with four sensors */
};

/* Checks the inputs in order (NHC, first axle distance, first two track
 * widths) and computes the sensors' lever arms. Texts that are not numbers
 * count as 0; they are read as single precision, as the form reads them. */
DmiResult computeDmi(const DmiInput &in);
/* "DMIn: x.xxxm y.yyym z.zzzm" for each sensor in use. */
QStringList dmiListEntries(const DmiResult &r);
/* One "SETINSTRANSLATION DMIn x y z 0.05 0.05 0.05 VEHICLE\r\n" per sensor. */
QStringList dmiCommands(const DmiResult &r);

} // namespace InsCommands

#endif
