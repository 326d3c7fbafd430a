/*
 * Layout checks of a window by widget geometry.
 */
#include "LayoutChecks.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

// Each round delivers the layout requests that the previous round's layouts posted for their
// parents, so a nesting deeper than eight levels may return with layouts still pending.
void settleLayouts()
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QString widgetName(const QWidget *w)
{
    return QString("%1 '%2'").arg(w->metaObject()->className(), w->objectName());
}

QStringList overlappingWidgets(QWidget *top)
{
    QStringList found;
    // The top widget and every descendant act as parents in turn, so each group of siblings is
    // compared once, in its parent's coordinates.
    QList<QWidget *> parents{ top };
    parents += top->findChildren<QWidget *>();
    for (QWidget *parent : parents) {
        if (!parent->isVisible()) continue;
        QList<QWidget *> children;
        for (QObject *o : parent->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            // Hidden widgets, separate windows and widgets of empty size take no room and are left
            // out of both tests.
            if (w && !w->isWindow() && w->isVisible() && !w->geometry().isEmpty()) children << w;
        }
        // The viewport of a scroll area is exempt because the contents it scrolls are meant to be
        // larger than it.
        if (parent->objectName() != "qt_scrollarea_viewport") {
            for (QWidget *w : children) {
                if (!parent->rect().contains(w->geometry()))
                    found << widgetName(w) + " is cut by the edge of " + widgetName(parent);
            }
        }
        for (int i = 0; i < children.size(); ++i) {
            for (int j = i + 1; j < children.size(); ++j) {
                // j starts after i, so each overlapping pair is reported once; rectangles that
                // only touch along an edge do not intersect.
                if (children[i]->geometry().intersects(children[j]->geometry()))
                    found << widgetName(children[i]) + " and " + widgetName(children[j]);
            }
        }
    }
    return found;
}

QStringList cutWidgetTexts(QWidget *top)
{
    QStringList found;
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisible()) continue;
        auto *button = qobject_cast<QAbstractButton *>(w);
        auto *label = qobject_cast<QLabel *>(w);
        // A combo box counts even when empty, a label only with text and no pixmap, a button only
        // with text.
        const bool shows =
            (button && !button->text().isEmpty()) || qobject_cast<QComboBox *>(w) ||
            (label && !label->text().isEmpty() && label->pixmap(Qt::ReturnByValue).isNull());
        if (!shows) continue;
        // A word-wrapped label may trade width for height; a button or a
        // box needs the height of its text (its frame may be squeezed).
        QSize need = w->sizeHint();
        if (label && label->wordWrap()) need = QSize(0, label->heightForWidth(w->width()));
        // Only the height of a button or box is held to its text, while its width stays that of
        // its size hint: a button 60 x 20 with hint 80 x 30 and font height 16 is reported for its
        // width alone.
        if (!label) need.setHeight(w->fontMetrics().height());
        if (w->width() < need.width() || w->height() < need.height())
            found << QString("%1: %2 x %3 < %4 x %5")
                         .arg(widgetName(w))
                         .arg(w->width())
                         .arg(w->height())
                         .arg(need.width())
                         .arg(need.height());
    }
    return found;
}

QStringList scrolledAreas(QWidget *top)
{
    QStringList found;
    for (QScrollArea *area : top->findChildren<QScrollArea *>()) {
        if (!area->isVisible() || area->widget() == nullptr) continue;
        // A maximum above zero on either bar means the contents exceed the viewport in that
        // direction.
        if (area->horizontalScrollBar()->maximum() > 0 || area->verticalScrollBar()->maximum() > 0)
            found << QString("%1 scrolls: %2 x %3 shown of %4 x %5")
                         .arg(widgetName(area))
                         .arg(area->viewport()->width())
                         .arg(area->viewport()->height())
                         .arg(area->widget()->width())
                         .arg(area->widget()->height());
    }
    return found;
}

bool showAtScreenSize(QWidget &window, const QSize &size)
{
    // Leaving a maximised or full-screen state first lets the set geometry take effect.
    window.showNormal();
    window.setGeometry(QRect(QPoint(0, 0), size));
    return QTest::qWaitForWindowExposed(&window);
}

QSize windowRoom(const QSize &screen)
{
    const int frameHeight = 40; // title bar and borders a window manager adds
    // Example: a 1366 x 768 screen leaves 1366 x 728.
    return QSize(screen.width(), screen.height() - frameHeight);
}

QStringList shownWindowFaults(QWidget *w, const QSize &screen, bool scrollsAreFaults)
{
    const QSize room = windowRoom(screen);
    // boundedTo shrinks only the dimensions above the room; a minimum size can keep the window
    // larger, which the size check below reports.
    w->resize(w->size().boundedTo(room));
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) return { widgetName(w) + " is never shown" };
    settleLayouts();
    QStringList faults;
    if (w->width() > room.width() || w->height() > room.height())
        faults << QString("%1 x %2 does not fit %3 x %4")
                      .arg(w->width())
                      .arg(w->height())
                      .arg(room.width())
                      .arg(room.height());
    auto check = [&](const QString &where) {
        settleLayouts();
        QStringList found = overlappingWidgets(w) + cutWidgetTexts(w);
        if (scrollsAreFaults) found += scrolledAreas(w);
        for (const QString &f : found) faults << where + ": " + f;
    };
    const QList<QTabWidget *> tabs = w->findChildren<QTabWidget *>();
    // The checks skip hidden widgets, so each tab page is made current in turn; every check covers
    // the whole window under the page's title, and each tab widget is left on its last page.
    if (tabs.isEmpty()) check("window");
    for (QTabWidget *tab : tabs) {
        for (int i = 0; i < tab->count(); ++i) {
            tab->setCurrentIndex(i);
            check(tab->tabText(i));
        }
    }
    return faults;
}
