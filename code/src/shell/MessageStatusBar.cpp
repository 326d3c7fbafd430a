/*
 * Status bar with shortened messages.
 */
#include "shell/MessageStatusBar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolTip>

namespace
{
// Qt's own margins of the message.
constexpr int kLeftMargin = 6;
// Together with kLeftMargin this gives the message area a 6-pixel left inset and a 12-pixel right
// inset; kWidgetGap keeps 2 pixels clear before the first widget.
constexpr int kRightMargin = 12;
constexpr int kWidgetGap = 2;
} // namespace

MessageStatusBar::MessageStatusBar(QWidget *parent) : QStatusBar(parent)
{
    // Each new or cleared message schedules a repaint, so paintEvent shortens the text again
    // against the current message.
    connect(this, &QStatusBar::messageChanged, this, [this] { update(); });
}

QRect MessageStatusBar::messageArea() const
{
    // Example: a bar 800 wide whose leftmost visible child starts at x 600 gives right = min(788,
    // 598) = 598 and an area 592 wide from x 6. With no visible child, firstPermanent stays at
    // width() and the area ends at 788.
    int right = width() - kRightMargin;
    int firstPermanent = width();
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible() || w->isWindow()) continue;
        firstPermanent = qMin(firstPermanent, w->geometry().left());
    }
    right = qMin(right, firstPermanent - kWidgetGap);
    return QRect(kLeftMargin, 0, qMax(0, right - kLeftMargin), height());
}

QString MessageStatusBar::shownMessage() const
{
    // elidedText returns the message unchanged when it fits, so comparing its result with
    // currentMessage() tells whether the text was shortened.
    return fontMetrics().elidedText(currentMessage(), Qt::ElideRight, messageArea().width());
}

void MessageStatusBar::paintEvent(QPaintEvent *event)
{
    QStatusBar::paintEvent(event);
    const QString message = currentMessage();
    if (message.isEmpty()) return;
    const QString shown = shownMessage();
    // When the text fits, Qt's own drawing already shows it whole and nothing is redrawn.
    if (shown == message) return;
    // Qt has drawn the message cut off at the first permanent widget: the
    // panel is drawn again over it, then the shortened message.
    QPainter painter(this);
    const QRect area = messageArea();
    // The clip keeps the repainted panel and the text inside the message area.
    painter.setClipRect(area);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().windowText().color());
    painter.drawText(area, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

bool MessageStatusBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString message = currentMessage();
        // The full text is shown only when the pointer is over the message area and the message is
        // shortened.
        if (!message.isEmpty() && messageArea().contains(help->pos()) &&
            shownMessage() != message) {
            QToolTip::showText(help->globalPos(), message, this);
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        // Every other tool-tip request is consumed here, so the base class never shows a tool tip
        // of its own.
        return true;
    }
    return QStatusBar::event(event);
}
