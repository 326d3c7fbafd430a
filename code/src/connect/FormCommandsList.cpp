/*
 * Built-in command list window.
 */
#include "connect/FormCommandsList.h"

#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/AppLog.h"

#include <QHeaderView>
#include <QIcon>
#include <QTableWidget>
#include <QVBoxLayout>

// Builds a one-column, read-only table with one row per command template held by AppContext when
// the window is constructed. The rows are filled only here, so templates added to the context
// afterwards do not show until the window is built again.
FormCommandsList::FormCommandsList(QWidget *parent) : QWidget(parent)
{
    setObjectName("FormCommandsList");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(":/image/images/cmdlist-able.svg"));
    setWindowTitle(tr("Commands List\uFF08double click to send edit\uFF09"));
    resize(500, 600);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    tableWidget = new QTableWidget(this);
    tableWidget->setObjectName("tableWidget");
    layout->addWidget(tableWidget);

    const QStringList &templates = AppContext::instance()->commandTemplates;
    tableWidget->setColumnCount(1);
    tableWidget->setHorizontalHeaderLabels({ tr("Command") });
    tableWidget->setRowCount(templates.size());
    for (int i = 0; i < templates.size(); ++i) {
        auto *item = new QTableWidgetItem(templates.at(i));
        // A command wider than the window ends in "..." and is whole in its
        // tool tip (and whole in the console once chosen).
        item->setToolTip(templates.at(i));
        tableWidget->setItem(i, 0, item);
    }
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->setWordWrap(false);
    tableWidget->setTextElideMode(Qt::ElideRight);
    tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // The automatic slot wiring matches by object name: "tableWidget" has to be set before this
    // call for on_tableWidget_cellDoubleClicked to be connected to the table's cellDoubleClicked
    // signal.
    QMetaObject::connectSlotsByName(this);
}

void FormCommandsList::on_tableWidget_cellDoubleClicked(int row, int column)
{
    Q_UNUSED(column);
    QTableWidgetItem *item = tableWidget->item(row, 0);
    // The column is ignored and the row's text in column 0 is sent as UTF-8 bytes. A row with no
    // item sends nothing.
    if (item) emit sigSetCmd(item->text().toUtf8());
}

void FormCommandsList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Unchecks the main window's command-list action on every hide, so its toggle state matches a
    // window closed with its own close button.
    uncheckMainAction(ActCommandList);
}
