/*
 * Trouble-shooting view.
 */
#include "config/FormTroubleshoot.h"

#include "config/TimedSender.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/AppLog.h"
#include "shell/ICall.h"
#include "shell/ViewLogCommands.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{

// Added to the widest caption to give each header section's minimum width, and used again in the
// window width below.
constexpr int kHeaderPadding = 12; // a header section's margins around its caption
// Pixel allowance on top of the columns when the initial window width is worked out.
constexpr int kTableMargins = 110; // row numbers, scroll bar, tab and window margins

// The order must match the cell order of RangeCmp::rowTexts, because rebuildTable puts cell c into
// column c; the QT_TRANSLATE_NOOP context matches the class, so tr() in the constructor finds the
// translations.
const char *const kHeaders[RangeCmp::kColumns] = {
    QT_TRANSLATE_NOOP("FormTroubleshoot", "PRN"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "M_VALUE"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "M_MIN"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "M_MAX"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "M_PEAK"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "M_STD"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "M_MEAN"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "S_VALUE"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "S_MIN"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "S_MAX"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "S_PEAK"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "S_STD"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "S_MEAN"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "M-S_VALUE"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "M-S_MEAN"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "M_N"),
    QT_TRANSLATE_NOOP("FormTroubleshoot", "S_N"),
};

} // namespace

// call may be null; the sending lambda checks it on each line, so the form still builds and shows
// statistics without it.
FormTroubleshoot::FormTroubleshoot(ICall *call, QWidget *parent) : QWidget(parent), m_call(call)
{
    setObjectName("FormTroubleshoot");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Troubleshoot"));

    auto *outer = new QVBoxLayout(this);
    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto *buttons = new QHBoxLayout(frame);
    // Each button gets an object name such as pushButton_reset, which connectSlotsByName at the
    // end of the constructor needs to find the matching on_..._clicked slot.
    auto button = [frame](const char *name, const QString &text) {
        auto *b = new QPushButton(text, frame);
        b->setObjectName(name);
        return b;
    };
    buttons->addWidget(button("pushButton_outrangecmpb", tr("Output Rangecmpb")));
    buttons->addWidget(button("pushButton_unlograngecmp", tr("Unlog Rangecmpb")));
    buttons->addWidget(button("pushButton_reset", tr("Reset")));
    buttons->addStretch(1);
    outer->addWidget(frame);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName("tabWidget");
    auto *tab = new QWidget();
    auto *tabLayout = new QVBoxLayout(tab);
    tableWidget = new QTableWidget(tab);
    tableWidget->setObjectName("tableWidget");
    tableWidget->setColumnCount(RangeCmp::kColumns);
    QStringList headers;
    for (const char *h : kHeaders) headers << tr(h);
    tableWidget->setHorizontalHeaderLabels(headers);
    tableWidget->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Stretched sections never shrink below their caption: a narrow window
    // scrolls the table rather than cutting "M-S_VALUE" short.
    int widest = 0;
    // Measured with the header's own font, so the minimum section width follows the font the
    // captions are actually drawn in.
    for (const QString &h : headers)
        widest = qMax(widest, tableWidget->horizontalHeader()->fontMetrics().horizontalAdvance(h));
    tableWidget->horizontalHeader()->setMinimumSectionSize(widest + kHeaderPadding);
    // 1286 x 591, or wide enough for every column where the screen allows it
    // (the main window fits the form to a smaller screen).
    const int tableWidth = RangeCmp::kColumns * (widest + kHeaderPadding) + kTableMargins;
    resize(qMax(1286, tableWidth), 591);
    tableWidget->horizontalHeader()->setStyleSheet("QHeaderView::section{background:yellow;}");
    tabLayout->addWidget(tableWidget);
    tabWidget->addTab(tab, tr("Rangecmpb compare"));
    outer->addWidget(tabWidget, 1);

    // The connection is read with load() each time a line goes out, not when the sequence is
    // queued, so changing the selected connection mid-sequence sends the remaining lines to the
    // new one.
    m_sender = new TimedSender(
        [this](const QByteArray &line) {
            if (m_call) m_call->sigSendData(line, AppContext::instance()->selectedConn.load());
        },
        this);
    QMetaObject::connectSlotsByName(this);
}

FormTroubleshoot::~FormTroubleshoot() = default;

void FormTroubleshoot::updateRangeCmp(int antenna, const obs_t *obs)
{
    // RangeCmp::update calls the lambda when a main/secondary time gap is reported; the gap is
    // logged at level 1 with three decimals.
    RangeCmp::update(m_map, antenna, obs, [](const QString &label, double gap) {
        logPrintf(1, "%s rangecmpb M-S diff time > 1 [%.3lf]", label.toUtf8().constData(), gap);
    });
    // The whole table is rebuilt from the map for every decoded log, not just the affected row.
    rebuildTable();
}

void FormTroubleshoot::rebuildTable()
{
    // clearContents removes the items but keeps the header labels; setRowCount then trims or
    // extends the table to the current map size.
    tableWidget->clearContents();
    tableWidget->setRowCount(m_map.size());
    QString previous;
    int row = 0;
    // Rows follow the map's key order, so entries with the same group sit together and only the
    // first row of each group is shaded gray; the first row is always shaded unless its group text
    // is empty.
    for (auto it = m_map.constBegin(); it != m_map.constEnd(); ++it, ++row) {
        const QStringList cells = RangeCmp::rowTexts(it.key(), it.value());
        const QString group = RangeCmp::groupOf(it.key());
        const bool newGroup = group != previous;
        previous = group;
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            if (newGroup) item->setBackground(Qt::gray);
            // Columns 6 and 12 are M_MEAN and S_MEAN in kHeaders; their dark green replaces the
            // gray of a group's first row.
            if (c == 6 || c == 12) {
                item->setBackground(Qt::darkGreen);
                item->setForeground(Qt::white); // black on dark green is hard to read
            }
            tableWidget->setItem(row, c, item);
        }
    }
}

void FormTroubleshoot::sendSequence(const QStringList &commands)
{
    // A negative result means no board is selected and a warning was shown, so nothing is queued.
    if (selectedBoardOrWarn(this) < 0) return;
    // A press while the other button's commands still go out waits its turn.
    QList<QByteArray> lines;
    for (const QString &c : commands) lines << c.toUtf8();
    // evenly spaces the lines kCommandGapMs apart; enqueue appends them after any lines still
    // waiting.
    m_sender->enqueue(TimedSender::evenly(lines, ViewLogCommands::kCommandGapMs));
}

void FormTroubleshoot::on_pushButton_reset_clicked()
{
    // Only the statistics are cleared: the table keeps its old rows until the next updateRangeCmp
    // rebuilds it from the empty map.
    m_map.clear();
}

void FormTroubleshoot::on_pushButton_outrangecmpb_clicked()
{
    sendSequence(ViewLogCommands::onCommands(ViewTroubleshoot));
}

void FormTroubleshoot::on_pushButton_unlograngecmp_clicked()
{
    // Gets the off commands of the troubleshoot view's logs; nullptr is passed as the second
    // argument.
    sendSequence(ViewLogCommands::offSlots(ViewTroubleshoot, nullptr));
}

void FormTroubleshoot::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    uncheckMainAction(ActTroubleshoot);
}
