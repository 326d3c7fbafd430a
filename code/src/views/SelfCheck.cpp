/*
 * The self-check rules of the RTK check and the INS self-check.
 */
#include "views/SelfCheck.h"

#include <QByteArray>
#include <cstring>

namespace SelfCheck
{

namespace
{

// A counter of the self-check log above this many counts as a fault.
constexpr int kCountLimit = 30;

// A self-check code paired with whether its condition held for the record being judged.
struct Rule {
    const char *code;
    bool fired;
};

// Keeps the fired codes in the order the rules are listed, which is the order their lines appear
// in the lamp's message. For example, {E001 fired, E002 not, E010 fired} gives ["E001", "E010"].
// No fired rule gives an empty list, which the status page shows as a good lamp.
QStringList firedCodes(std::initializer_list<Rule> rules)
{
    QStringList codes;
    for (const Rule &rule : rules) {
        if (rule.fired) codes << QString::fromLatin1(rule.code);
    }
    return codes;
}

} // namespace

// The record's text count is clamped to 0..MAXSOLTEXT, so a negative or oversized count never
// indexes past the texts. An index outside that range, an empty text or a text that is not a
// decimal integer all read as 0. For example, "12" gives 12 and "abc" gives 0.
int textValue(const sol_t &record, int k)
{
    const int count = qBound(0, static_cast<int>(record.text_count), MAXSOLTEXT);
    if (k < 0 || k >= count) return 0;
    // A text of the full width carries no terminator of its own.
    const char *text = record.texts[k];
    const QByteArray bytes(text, static_cast<int>(strnlen(text, SOLTEXTLEN)));
    bool ok = false;
    const int value = bytes.toInt(&ok, 10);
    return ok ? value : 0;
}

// A field that is absent, unparsable or zero fires its code. Both lamps are returned every time,
// Signal before RTCM, even when their code lists are empty.
QList<LampCodes> judgeRtkCheck(const sol_t &current)
{
    auto missing = [&current](int k) { return textValue(current, k) == 0; };
    QList<LampCodes> lamps;
    lamps << LampCodes{
        LampSignal,
        firedCodes({ { "E001", missing(3) }, { "E002", missing(4) }, { "E010", missing(12) } })
    };
    lamps << LampCodes{ LampRtcm, firedCodes({ { "E003", missing(5) },
                                               { "E004", missing(6) },
                                               { "E005", missing(7) },
                                               { "E006", missing(8) },
                                               { "E007", missing(9) },
                                               { "E008", missing(10) },
                                               { "E009", missing(11) },
                                               { "E011", missing(13) },
                                               { "E036", missing(14) } }) };
    return lamps;
}

// The sensor states come from the current record and the error counters from the previous one.
// With a previous record that has no texts, every p(k) is 0, so no counter code and neither E030
// nor E031 can fire.
QList<LampCodes> judgeInsSelfCheck(const sol_t &previous, const sol_t &current)
{
    auto c = [&current](int k) { return textValue(current, k); };
    auto p = [&previous](int k) { return textValue(previous, k); };
    // Strictly above the limit: a previous counter of 31 fires, 30 does not.
    auto over = [&p](int k) { return p(k) > kCountLimit; };

    // INS lamp: the sensor states of this record and the error counters of
    // the previous one, unless the sensors themselves already failed.
    const bool e012 = c(4) != 4;
    const bool e013 = c(5) != 4;
    const bool e014 = c(6) != 4;
    // E014 and E019 are left out of this gate, so those sensors failing does not hide the counter
    // codes.
    const bool sensorsUp = !e012 && !e013;
    const bool e015 = sensorsUp && over(10);
    // E015 takes precedence: when it fires, E016 is not raised from the same record.
    const bool e016 = sensorsUp && !e015 && (over(11) || over(14) || over(15));
    const bool e017 = sensorsUp && (over(12) || over(13));
    const bool e018 = sensorsUp && !e017 && over(16);
    // Both 3 and 4 count as a good state for this field.
    const bool e019 = c(7) != 3 && c(7) != 4;
    const bool e020 = c(8) != 4;

    // Align lamp.
    const bool e021 = !e019 && (over(17) || over(18));
    // Fires only when every previous counter in from..to is nonzero and at least one current
    // counter exceeds its previous value. For example, previous 1,2,3,4 and current 1,2,5,4 fire;
    // if any previous value is 0, nothing fires.
    auto grew = [&](int from, int to) {
        bool allSet = true;
        bool anyGrew = false;
        for (int k = from; k <= to; ++k) {
            allSet = allSet && p(k) != 0;
            anyGrew = anyGrew || c(k) > p(k);
        }
        return allSet && anyGrew;
    };
    const bool e030 = grew(19, 22);
    const bool e031 = grew(23, 27);
    // E023 to E029 need E022. Each later code is also held back by the earlier codes in its own
    // condition, so only the first cause in that chain is reported.
    const bool e022 = c(28) != 0;
    const bool e023 = e022 && c(29) != 0;
    const bool e024 = e022 && c(30) != 0;
    const bool e025 = e022 && c(31) != 0;
    const bool e026 = e022 && !e023 && !e024 && c(32) != 0;
    const bool e027 = e022 && !e023 && !e024 && !e026 && c(33) != 0;
    const bool e028 = e022 && !e023 && !e024 && !e025 && c(34) != 0;
    const bool e029 = e022 && !e023 && !e024 && !e025 && c(35) != 0;
    // The late counters count only when nothing above explains them (E014,
    // E020 and E034 do not count).
    const bool quiet = !(e012 || e013 || e015 || e016 || e017 || e018 || e019 || e021 || e022 ||
                         e023 || e024 || e025 || e026 || e027 || e028 || e029 || e030 || e031);
    const bool e032 = quiet && over(36);
    const bool e033 = quiet && over(37);
    const bool e034 = quiet && (over(38) || over(39));
    // E035 is reported only when neither E032 nor E033 already fired.
    const bool e035 = quiet && !e032 && !e033 && over(40);

    // The INS lamp comes before the Align lamp; every code of a lamp is listed, fired or not, and
    // firedCodes keeps only those that held.
    QList<LampCodes> lamps;
    lamps << LampCodes{ LampIns, firedCodes({ { "E012", e012 },
                                              { "E013", e013 },
                                              { "E014", e014 },
                                              { "E015", e015 },
                                              { "E016", e016 },
                                              { "E017", e017 },
                                              { "E018", e018 },
                                              { "E019", e019 },
                                              { "E020", e020 } }) };
    lamps << LampCodes{ LampAlign, firedCodes({ { "E021", e021 },
                                                { "E030", e030 },
                                                { "E031", e031 },
                                                { "E022", e022 },
                                                { "E023", e023 },
                                                { "E024", e024 },
                                                { "E025", e025 },
                                                { "E026", e026 },
                                                { "E027", e027 },
                                                { "E028", e028 },
                                                { "E029", e029 },
                                                { "E032", e032 },
                                                { "E033", e033 },
                                                { "E034", e034 },
                                                { "E035", e035 } }) };
    return lamps;
}

} // namespace SelfCheck
