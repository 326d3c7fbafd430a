/*
 * Builds a read-only four-column window listing every error-code entry from errorCodeTables, in
 * the language chosen once at construction. Row heights follow their wrapped texts: each column
 * resize schedules one deferred resizeRowsToContents through a zero-delay timer guarded by
 * m_rowsPending. Showing the window keeps it on screen and resizes the rows. Hiding it unchecks
 * the main window's ActErrorCode action.
 */
#include "shell/MyWidgetList.h"

#include "shell/ActionIds.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/ErrorCodeTables.h"
#include "shell/WindowFit.h"

#include <QHeaderView>
#include <QIcon>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
constexpr int kRowHeight = 60;
} // namespace

MyWidgetList::MyWidgetList(QWidget *parent) : QWidget(parent)
{
    setObjectName("MyWidgetList");
    auto *layout = new QVBoxLayout(this);
    m_table = new QTableWidget(this);
    m_table->setObjectName("table");
    layout->addWidget(m_table);

    // A separate dialog-style window with only a close button in its title bar.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(":/image/images/ecode-able.svg"));
    setWindowTitle(tr("E Code"));
    resize(1200, 600);

    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels(
        { tr("Code"), tr("Items"), tr("Fault description"), tr("Suggested measures") });
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The texts wrap in their columns and every row is as high as its
    // longest text (60 pixels at least), so that the list reads whole in a
    // window as narrow as the smallest screen.
    QHeaderView *header = m_table->horizontalHeader();
    header->setStretchLastSection(true);
    // The code column fits its content; the other three share the remaining width.
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    m_table->setWordWrap(true);
    m_table->verticalHeader()->setMinimumSectionSize(kRowHeight);
    // Rows follow their texts whenever the columns change width (once per
    // pass of the event loop, however many columns moved).
    connect(header, &QHeaderView::sectionResized, this, [this] {
        // Several sectionResized signals in one event-loop pass schedule a single row resize; the
        // flag is cleared just before that resize runs.
        if (m_rowsPending) return;
        m_rowsPending = true;
        QTimer::singleShot(0, this, [this] {
            m_rowsPending = false;
            m_table->resizeRowsToContents();
        });
    });

    // Language id 0 selects table 0, and any other id selects table 1.
    const int language = (languageId() == 0) ? 0 : 1;
    const QMap<QString, QStringList> table = errorCodeTables[language];
    m_table->clearContents();
    m_table->setRowCount(table.size());
    int row = 0;
    // QMap iterates in key order, so the rows are sorted by the code text.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it, ++row) {
        const QStringList &texts = it.value();
        m_table->setItem(row, 0, new QTableWidgetItem(it.key()));
        for (int column = 1; column <= 3; ++column) {
            // QStringList::value gives an empty string for a missing index, so an entry with fewer
            // than three texts leaves blank cells.
            auto *item = new QTableWidgetItem(texts.value(column - 1));
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            m_table->setItem(row, column, item);
        }
    }
}

void MyWidgetList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    keepOnScreen(this);
    // Rows are recomputed after keepOnScreen, so their heights match the column widths the window
    // is shown with.
    m_table->resizeRowsToContents();
}

void MyWidgetList::selectRow(int row)
{
    // A row at or past the end is ignored.
    if (row < m_table->rowCount()) m_table->selectRow(row);
}

void MyWidgetList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // However the window is hidden, the matching main-window action is unchecked.
    uncheckMainAction(ActErrorCode);
}
