/*
 * Judging of the board's two self-check logs: "#ZKCHECKA" (the RTK check)
 * and "#INSSELFCHECKA" (the INS self-check), decoded into the status texts
 * of a sol_t, turned into the error codes E001 to E036 of the four status
 * lamps. Pure functions: records in, codes per lamp out; the status page
 * shows the result.
 */
#ifndef SELFCHECK_H
#define SELFCHECK_H

#include <QList>
#include <QStringList>

#include "vazovo/vazovo.h"

namespace SelfCheck
{

/* The four lamps in the status page's order. */
enum Lamp { LampSignal = 0, LampRtcm = 1, LampAlign = 2, LampIns = 3, LampCount = 4 };

/* The codes one judgement found for one lamp, in the order they are listed
 * in the lamp's message; no code means the lamp is good. */
struct LampCodes {
    int lamp;
    QStringList codes;
};

/* Status text k of a check record read as a base-10 integer; a text that is
 * missing, empty or not a whole number ("3.5", "ok") reads 0. */
int textValue(const sol_t &record, int k);

/* RTK check: the Signal lamp, then the RTCM lamp. */
QList<LampCodes> judgeRtkCheck(const sol_t &current);

/* INS self-check: the INS lamp, then the Align lamp. previous is the last
 * self-check record judged (all zero before the first): the threshold codes
 * look at it, E030 and E031 compare the two. */
QList<LampCodes> judgeInsSelfCheck(const sol_t &previous, const sol_t &current);

} // namespace SelfCheck

#endif
