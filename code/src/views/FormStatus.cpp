/*
 * Status page: the self-check lamps and the solution-state row.
 */
#include "views/FormStatus.h"

#include "shell/AppHelpers.h"
#include "shell/ElidedLabel.h"
#include "shell/ErrorCodeTables.h"
#include "shell/ICall.h"
#include "shell/MyStatusLabel.h"
#include "views/SelfCheck.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <cstring>

namespace
{

/* A style sheet is parsed and the widget polished again at every call:
 * only when it changes (the lamps and the row are refreshed twice a
 * second, mostly with what they already show). */
void setSheet(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// A lamp turns gray after this many once-a-second steps without a new
// judgement (the board reports every 5 s).
constexpr int kLampAgeLimit = 5;
// A state value falls back to 0 after this many steps without its log.
constexpr int kStateAgeLimit = 3;

const char *const kPicture = ":/image/images/%1.png";

struct LampText {
    const char *object;
    const char *toolTip;
    const char *title;
};
const LampText kLampTexts[SelfCheck::LampCount] = {
    { "label_1", QT_TRANSLATE_NOOP("FormStatus", "Signal Error \r\nDouble click"),
      QT_TRANSLATE_NOOP("FormStatus", "Signal failure") },
    { "label_2", QT_TRANSLATE_NOOP("FormStatus", "RTCM Error \r\nDouble click"),
      QT_TRANSLATE_NOOP("FormStatus", "RTCM") },
    { "label_3", QT_TRANSLATE_NOOP("FormStatus", "Align Error \r\nDouble click"),
      QT_TRANSLATE_NOOP("FormStatus", "Align") },
    { "label_4", QT_TRANSLATE_NOOP("FormStatus", "INS Error \r\nDouble click"),
      QT_TRANSLATE_NOOP("FormStatus", "INS") },
};

const char *const kGray = "QLabel{background:#959595;}";
const char *const kRed = "QLabel{background:#FF0000;}";
const char *const kYellow = "QLabel{background:#FFFF00;}";
const char *const kGreen = "QLabel{background:#00FF00;}";
const char *const kBlue = "QLabel{background:#0000FF;}";

/* Background of a position-type label by the type's name; null keeps the
 * label's colour. */
const char *positionColour(const QString &name)
{
    if (name == "NONE") return kGray;
    if (name == "SINGLE") return kRed;
    if (name == "NARROW_FLOAT") return kYellow;
    if (name == "NARROW_INT") return kGreen;
    if (name == "PSRDIFF") return kBlue;
    return nullptr;
}

QString translate(const char *text)
{
    return QCoreApplication::translate("FormStatus", text);
}

// Room left and right of a state text on its coloured background, pixels.
constexpr int kStatePadding = 3;


} // namespace

FormStatus::FormStatus(ICall *owner, QWidget *parent) : QWidget(parent), m_owner(owner)
{
    buildUi();
    setWindowFlags(Qt::FramelessWindowHint);

    for (int i = 0; i < SelfCheck::LampCount; ++i) {
        MyStatusLabel *lamp = findChild<MyStatusLabel *>(kLampTexts[i].object);
        lamp->setToolTip(translate(kLampTexts[i].toolTip));
        connect(lamp, &MyStatusLabel::sigDbClicked, this, [this, i] { openLampMessage(i); });
        m_lamps << lamp;
        m_state << LampUnknown;
        m_age << 0;
        m_message << translate("The current state is unknown.");
    }
    for (const char *name : { "label_7", "label_8", "label_9", "label_10" })
        m_row << findChild<QLabel *>(name);

    m_previous = new sol_t();
    connect(&m_tick, &QTimer::timeout, this, &FormStatus::onTimeout);
    m_tick.start(kTickMs);
}

FormStatus::~FormStatus()
{
    m_tick.stop();
    delete m_previous;
}

void FormStatus::buildUi()
{
    setObjectName("FormStatus");
    setWindowTitle("Form");
    resize(1255, 21);
    setMinimumSize(71, 16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName("horizontalLayout");
    layout->setSpacing(3);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    const char *rowNames[] = { "label_7", "label_8", "label_9", "label_10" };
    const char *rowTexts[] = { "1.NONE", "NONE", "NONE", "NONE" };
    const char *rowTips[] = {
        QT_TR_NOOP("Position type of the selected board's last position log (BESTPOS)"),
        QT_TR_NOOP("Position type of the selected board's last heading log (HEADING2)"),
        QT_TR_NOOP("INS status of the selected board's last INS log (INSPVAX)"),
        QT_TR_NOOP("INS position type of the selected board's last INS log (INSPVAX)"),
    };
    for (int i = 0; i < 4; ++i) {
        // A state asks for its whole text; where the status bar cannot give
        // that much it is cut with an ellipsis, and its tool tip holds it whole.
        auto *label =
            new ElidedLabel(Qt::ElideRight, QString::fromUtf8("NO\u2026"), true, this);
        label->setText(rowTexts[i]);
        label->setObjectName(rowNames[i]);
        label->setMinimumSize(16, 16);
        label->setLineWidth(1);
        // The coloured background reaches a little beyond the text at its
        // sides; above and below the text keeps the whole height of the
        // bar, so that no underscore is cut off.
        label->setContentsMargins(kStatePadding, 0, kStatePadding, 0);
        m_rowTips << tr(rowTips[i]);
        label->setToolTip(stateTip(i, label->text()));
        layout->addWidget(label);
    }
    auto *caption = new QLabel(tr("Self Check:"), this);
    caption->setObjectName("label");
    layout->addWidget(caption);
    for (const LampText &text : kLampTexts) {
        auto *lamp = new MyStatusLabel(this);
        lamp->setObjectName(text.object);
        lamp->setMinimumSize(16, 16);
        lamp->setStyleSheet(QString("border-image: url(%1);").arg(QString(kPicture).arg("gray")));
        layout->addWidget(lamp);
    }
}

QString FormStatus::lampPicture(int lamp) const
{
    const QString style = m_lamps.value(lamp) ? m_lamps.value(lamp)->styleSheet() : QString();
    const int from = style.indexOf("url(");
    const int to = style.indexOf(')', from);
    return from < 0 || to < 0 ? QString() : style.mid(from + 4, to - from - 4);
}

void FormStatus::setTickInterval(int ms)
{
    if (ms > 0)
        m_tick.start(ms);
    else
        m_tick.stop();
}

void FormStatus::openLampMessage(int lamp)
{
    if (lamp < 0 || lamp >= m_lamps.size() || m_owner == nullptr) return;
    m_owner->showMessage(translate(kLampTexts[lamp].title), m_message.at(lamp));
}

void FormStatus::applyJudgement(int lamp, const QStringList &codes, int language)
{
    QString text;
    for (const QString &code : codes) {
        // Each code has its own line format in the catalogue.
        const QString format = QString::fromUtf8("\u25CF ") + code + " %1 \r\n";
        text += QCoreApplication::translate("FormStatus", format.toUtf8().constData())
                    .arg(errorCodeText(code, language));
    }
    m_state[lamp] = text.isEmpty() ? LampGood : LampFault;
    m_age[lamp] = 0;
    m_message[lamp] = text;
}

void FormStatus::onRtkCheck(sol_t sol)
{
    const int language = languageId();
    for (const SelfCheck::LampCodes &lamp : SelfCheck::judgeRtkCheck(sol))
        applyJudgement(lamp.lamp, lamp.codes, language);
}

void FormStatus::onInsSelcheck(sol_t sol)
{
    const int language = languageId();
    for (const SelfCheck::LampCodes &lamp : SelfCheck::judgeInsSelfCheck(*m_previous, sol))
        applyJudgement(lamp.lamp, lamp.codes, language);
    std::memcpy(m_previous, &sol, sizeof(sol_t));
}

void FormStatus::onTimeout()
{
    m_blink = 1 - m_blink;
    for (int i = 0; i < m_lamps.size(); ++i) {
        const char *colour = m_state[i] == LampGood      ? "green"
                             : m_state[i] == LampUnknown ? "gray"
                             : m_blink == 1              ? "yellow"
                                                         : "red";
        setSheet(m_lamps[i], QString("border-image: url(%1);").arg(QString(kPicture).arg(colour)));
    }
    if (m_blink != 1) return;
    for (int i = 0; i < m_lamps.size(); ++i) {
        if (m_state[i] == LampUnknown) continue;
        if (m_age[i]++ > kLampAgeLimit) m_state[i] = LampUnknown;
    }
    updateStateRow();
}

void FormStatus::onRtkSta(int type, int t, int sta, int sta2)
{
    Q_UNUSED(type);
    switch (t) {
    case -1:
        // The connection opened or the list emptied: start again from nothing.
        if (sta == 0) {
            for (QLabel *label : m_row) setSheet(label, kGray);
        }
        m_headingType = m_insStatus = m_insPosType = m_posType = 0;
        break;
    case 42:
        m_posAge = 0;
        m_posType = sta;
        break;
    case 971:
        m_headingAge = 0;
        m_headingType = sta;
        break;
    case 1465:
        m_insAge = 0;
        m_insPosType = sta;
        m_insStatus = sta2;
        break;
    default: break;
    }
}

void FormStatus::updateStateRow()
{
    if (m_row.size() < 4 || !m_row[0]->isVisible()) return;
    if (m_posAge++ > kStateAgeLimit) m_posType = 0;
    if (m_headingAge++ > kStateAgeLimit) m_headingType = 0;
    if (m_insAge++ > kStateAgeLimit) m_insPosType = m_insStatus = 0;

    const QString position = QString::fromLatin1(postypename(m_posType));
    showState(0, position);
    if (const char *colour = positionColour(position)) setSheet(m_row[0], colour);
    const QString heading = QString::fromLatin1(postypename(m_headingType));
    showState(1, heading);
    if (const char *colour = positionColour(heading)) setSheet(m_row[1], colour);
    const QString insStatus = QString::fromLatin1(insstatname(m_insStatus));
    showState(2, insStatus);
    setSheet(m_row[2], insStatus == "INS_SOLUTION_GOOD"        ? kGreen
                       : insStatus == "INS_ALIGNMENT_COMPLETE" ? kYellow
                                                               : kGray);
    const QString insPosition = QString::fromLatin1(postypename(m_insPosType));
    showState(3, insPosition);
    setSheet(m_row[3], insPosition == "INS_RTKFIXED"   ? kGreen
                       : insPosition == "INS_RTKFLOAT" ? kYellow
                                                       : kGray);
}

QString FormStatus::stateTip(int index, const QString &text) const
{
    return QString("%1: %2").arg(m_rowTips.value(index), text);
}

void FormStatus::showState(int index, const QString &text)
{
    QLabel *label = m_row[index];
    // Set on every update, as the row's texts always are; the tool tip
    // follows a change only.
    label->setText(text);
    const QString tip = stateTip(index, text);
    if (label->toolTip() != tip) label->setToolTip(tip);
}
