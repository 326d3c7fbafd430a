/*
 * Shortens the plot window's message text to fit the label's content width while keeping one
 * marked span of characters whole. setText stores the span, dropping it when it is out of range,
 * and asks for a new layout. shownText passes the current text, font metrics and content width to
 * the static fitText. minimumSizeHint widens the base hint so the span always has room.
 */
#include "plot/PlotMessageLabel.h"

#include <QFontMetrics>
#include <algorithm>

namespace
{

/* Shortest text the line shrinks to when no part is kept. */
const int kShortestChars = 20;

} // namespace

PlotMessageLabel::PlotMessageLabel(QWidget *parent)
    : ElidedLabel(Qt::ElideMiddle, QString(kShortestChars, QChar('x')), true, parent)
{
}

void PlotMessageLabel::setText(const QString &text, int from, int length)
{
    // A span that is empty, starts before 0 or runs past the end is dropped entirely, so fitText
    // and minimumSizeHint only ever see a span inside the text; e.g. a 10-character text with from
    // 6 and length 5 gives 11 > 10, no span, and middle eliding.
    const bool valid = from >= 0 && length > 0 && from + length <= text.size();
    m_keepFrom = valid ? from : 0;
    m_keepLength = valid ? length : 0;
    QLabel::setText(text);
    // The kept span changes the minimum width, so the layout has to ask for the size hints again.
    updateGeometry();
}

QString PlotMessageLabel::fitText(const QFontMetrics &fm, const QString &text, int from, int length,
                                  int width)
{
    // Text that already fits comes back unchanged, whatever the span.
    if (fm.horizontalAdvance(text) <= width) return text;
    if (length <= 0) return fm.elidedText(text, Qt::ElideMiddle, width);
    const QString head = text.left(from), kept = text.mid(from, length),
                  tail = text.mid(from + length);
    const int keptWidth = fm.horizontalAdvance(kept);
    const int headWidth = fm.horizontalAdvance(head);
    // The end of the line first.
    const QString shortTail = fm.elidedText(tail, Qt::ElideRight, width - headWidth - keptWidth);
    // An empty shortTail with a non-empty tail means not even the ellipsis fitted in the room
    // left; only then is the head shortened, and the tail is dropped entirely.
    if (!shortTail.isEmpty() || tail.isEmpty()) return head + kept + shortTail;
    // Then the text before the kept part, from its start after the slot tag
    // ("[R]", "[1]"): the date goes before the time of day.
    const int tagEnd = head.startsWith('[') ? head.indexOf(']') + 1 : 0;
    const QString tag = head.left(tagEnd);
    const QString shortTime = fm.elidedText(head.mid(tagEnd), Qt::ElideLeft,
                                            width - keptWidth - fm.horizontalAdvance(tag));
    if (!shortTime.isEmpty()) return tag + shortTime + kept;
    // If the tag and the kept part leave no room for the time, the tag is given up too and the
    // whole head is cut from its left.
    return fm.elidedText(head, Qt::ElideLeft, width - keptWidth) + kept;
}

QString PlotMessageLabel::shownText() const
{
    return fitText(fontMetrics(), text(), m_keepFrom, m_keepLength, contentsRect().width());
}

QSize PlotMessageLabel::minimumSizeHint() const
{
    QSize size = ElidedLabel::minimumSizeHint();
    if (m_keepLength > 0) {
        const QMargins m = contentsMargins();
        const int kept = fontMetrics().horizontalAdvance(text().mid(m_keepFrom, m_keepLength));
        // The hint never falls below the span's width plus the left and right margins, so a layout
        // cannot squeeze the label narrower than the kept part.
        size.setWidth(std::max(size.width(), kept + m.left() + m.right()));
    }
    return size;
}
