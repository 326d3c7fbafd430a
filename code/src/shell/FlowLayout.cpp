/*
 * Flow layout of a row of controls.
 */
#include "shell/FlowLayout.h"

#include <QStyle>
#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent) : QLayout(parent)
{
    // Zero margins let the items start at the parent's edges instead of inside the style's default
    // margins.
    setContentsMargins(0, 0, 0, 0);
}

// takeAt(0) removes the first item each pass and returns nullptr once the list is empty, which
// ends the loop; the layout owns its items and deletes them here.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return m_items.size();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // An out-of-range index gives nullptr, which is how QLayout's walk over itemAt() knows to
    // stop.
    return m_items.value(index, nullptr);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // Only measures, because apply is false; arrange() reads the width from this rect and never
    // its height.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item: everything else goes to new lines.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // All on one line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? gap() : 0) + hint.width();
        height = qMax(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::gap() const
{
    // A negative spacing() means none was set, so the style's horizontal spacing is used, or 6
    // when there is no parent widget.
    if (spacing() >= 0) return spacing();
    const QWidget *owner = parentWidget();
    return owner ? owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner)
                 : 6;
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int space = gap();
    // Items of one line, then placed when the line is full.
    QList<QLayoutItem *> line;
    int lineWidth = 0;
    int lineHeight = 0;
    int y = area.y();
    const auto place = [&] {
        if (apply) {
            int x = area.x();
            for (QLayoutItem *item : line) {
                const QSize hint = item->sizeHint();
                item->setGeometry(QRect(QPoint(x, y + (lineHeight - hint.height()) / 2), hint));
                x += hint.width() + space;
            }
        }
        y += lineHeight + space;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // An item wraps only when the line already holds one, so an item wider than the area gets
        // a line of its own. Example: width 200, gap 6, hints 80, 80, 80: the first two make 166,
        // and 166 + 6 + 80 = 252 > 200, so the third starts a new line.
        if (!line.isEmpty() && lineWidth + space + hint.width() > area.width()) place();
        lineWidth += (line.isEmpty() ? 0 : space) + hint.width();
        lineHeight = qMax(lineHeight, hint.height());
        line.append(item);
    }
    if (!line.isEmpty()) place();
    const int height = y - space - area.y();
    const QMargins m = contentsMargins();
    return qMax(0, height) + m.top() + m.bottom();
}
