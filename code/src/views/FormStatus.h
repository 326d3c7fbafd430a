/*
 * The status page in the main window's status bar: one row of solution-state
 * labels for the selected connection (position type, heading type, INS
 * status, INS position type) and four self-check lamps (Signal, RTCM, Align,
 * INS) judged from the board's "#ZKCHECKA" and "#INSSELFCHECKA" logs. A
 * faulty lamp blinks yellow and red; a lamp or a state that is not renewed
 * falls back to gray / "NONE". A double click on a lamp shows its error-code
 * lines.
 */
#ifndef FORMSTATUS_H
#define FORMSTATUS_H

#include "shell/AppMetaTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class ICall;
class QLabel;
class MyStatusLabel;

class FormStatus : public QWidget
{
    Q_OBJECT
public:
    /* Lamp states. */
    enum { LampFault = 0, LampGood = 1, LampUnknown = 2 };
    static constexpr int kTickMs = 500;

    FormStatus(ICall *owner, QWidget *parent = nullptr);
    ~FormStatus() override;

    int lampState(int lamp) const { return m_state.value(lamp, LampUnknown); }
    int lampAge(int lamp) const { return m_age.value(lamp, 0); }
    QString lampMessage(int lamp) const { return m_message.value(lamp); }
    /* The lamp's picture as a resource path (":/image/images/red.png"). */
    QString lampPicture(int lamp) const;
    int blinkPhase() const { return m_blink; }
    /* The tick's period; tests drive onTimeout themselves and may stop the
     * timer with an interval of 0. */
    void setTickInterval(int ms);
    /* The message a double click on the lamp shows, as it is shown. */
    void openLampMessage(int lamp);

public slots:
    void onTimeout();
    void onInsSelcheck(sol_t sol);
    void onRtkCheck(sol_t sol);
    void onRtkSta(int type, int t, int sta, int sta2);

private:
    void buildUi();
    void applyJudgement(int lamp, const QStringList &codes, int language);
    void updateStateRow();
    /* A state text into its row label, whole in the label's tool tip. */
    void showState(int index, const QString &text);
    QString stateTip(int index, const QString &text) const;

    ICall *m_owner = nullptr;
    QTimer m_tick;
    QList<int> m_state;
    QList<int> m_age;
    int m_blink = 0;
    QList<MyStatusLabel *> m_lamps;
    QList<QString> m_message;
    sol_t *m_previous = nullptr; // the last "#INSSELFCHECKA" record judged

    // Solution-state row.
    int m_posType = 0;
    int m_headingType = 0;
    int m_insPosType = 0;
    int m_insStatus = 0;
    int m_posAge = 0;
    int m_headingAge = 0;
    int m_insAge = 0;
    QList<QLabel *> m_row;
    QStringList m_rowTips; // what each row label tells
};

#endif
