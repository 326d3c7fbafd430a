/*
 * Draws the label's text shortened with the given elide mode when its full width exceeds the
 * contents rectangle, and then offers the whole text as tool tip. The size hints come from the
 * shortest sample text, so layouts can shrink the label; isCut and shownText both measure against
 * the present contents width, so drawing and tool tip agree.
 */
#include "shell/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, const QString &shortest, bool asksWholeText,
                         QWidget *parent)
    : QLabel(parent), m_mode(mode), m_shortest(shortest), m_asksWholeText(asksWholeText)
{
}

QSize ElidedLabel::sizeHint() const
{
    return m_asksWholeText ? QLabel::sizeHint() : minimumSizeHint();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(m_shortest) + m.left() + m.right(),
                 QLabel::minimumSizeHint().height());
}

bool ElidedLabel::isCut() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), m_mode, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    if (!isCut()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto *help = static_cast<QHelpEvent *>(e);
        if (isCut())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Returning true marks the tool-tip event as handled, so QLabel's own handling does not
        // run; a label with its own tool tip goes to the base class instead.
        return true;
    }
    return QLabel::event(e);
}
