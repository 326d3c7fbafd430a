#include "shell/MyWidgetList.h"

#include "shell/ActionIds.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/ErrorCodeTables.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

MyWidgetList::MyWidgetList(QWidget *parent) : QWidget(parent)
{
    setObjectName("MyWidgetList");
    auto *layout = new QVBoxLayout(this);
    m_table = new QTableWidget(this);
    m_table->setObjectName("table");
    layout->addWidget(m_table);

    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(":/image/images/ecode-able.svg"));
    setWindowTitle(tr("E Code"));
    resize(1200, 600);

    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels(
        { tr("Code"), tr("Items"), tr("Fault description"), tr("Suggested measures") });
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *header = m_table->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(60);

    const int language = (languageId() == 0) ? 0 : 1;
    const QMap<QString, QStringList> table = errorCodeTables[language];
    m_table->clearContents();
    m_table->setRowCount(table.size());
    int row = 0;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it, ++row) {
        const QStringList &texts = it.value();
        m_table->setItem(row, 0, new QTableWidgetItem(it.key()));
        m_table->setItem(row, 1, new QTableWidgetItem(texts.value(0)));
        for (int column = 2; column <= 3; ++column) {
            auto *label = new QLabel(texts.value(column - 1));
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignVCenter);
            m_table->setCellWidget(row, column, label);
        }
        m_table->setRowHeight(row, 60);
    }
}

void MyWidgetList::selectRow(int row)
{
    if (row < m_table->rowCount()) m_table->selectRow(row);
}

void MyWidgetList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    uncheckMainAction(ActErrorCode);
}
