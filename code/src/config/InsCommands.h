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
/* The warning for the first of a point's six lever-arm texts that is empty
 * or not a plain decimal number ("Wrong Ant1 Y entered."); empty when the
 * line may go. pointCaption is the point's caption without its colon. */
QString translationRefusal(const QString &pointCaption, const QStringList &sixFields);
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
    /* The inputs before the second axle distance passed, so six says how
     * many sensors there are even when a later input is refused. */
    bool countKnown = false;
    bool six = false;
    double arm[6][3] = {}; /* DMI1..DMI6; DMI5 and DMI6 are 0 with four sensors */
};

/* Checks the inputs in order (NHC, axle distances, track widths) and
 * computes the sensors' lever arms. Every input that goes into a sensor's
 * line must be a number: the NHC lever arm, the first axle distance, the
 * first two track widths, and with a second axle distance (six sensors)
 * that distance and the third track width. Numbers are read as single
 * precision, as the form reads them. */
DmiResult computeDmi(const DmiInput &in);
/* "DMIn: x.xxxm y.yyym z.zzzm" for each sensor in use. */
QStringList dmiListEntries(const DmiResult &r);
/* One "SETINSTRANSLATION DMIn x y z 0.05 0.05 0.05 VEHICLE\r\n" per sensor. */
QStringList dmiCommands(const DmiResult &r);

} // namespace InsCommands

#endif
