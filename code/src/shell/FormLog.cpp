/*
 * The log window.
 */
#include "shell/FormLog.h"

#include "shell/ActionIds.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimerEvent>

namespace
{

constexpr int kDrainMs = 10; // the view takes queued lines this often

} // namespace

FormLog::FormLog(QWidget *parent) : QWidget(parent)
{
    setObjectName("FormLog");
    resize(600, 523);
    setMinimumWidth(600);
    auto *grid = new QGridLayout(this);
    grid->setObjectName("gridLayout");

    m_textBrowser = new QTextBrowser(this);
    m_textBrowser->setObjectName("textBrowser");
    m_textBrowser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(m_textBrowser, 1, 0, 1, 7);

    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0);

    m_labelBuffSize = new QLabel("Buff size:0", this);
    m_labelBuffSize->setObjectName("label_buffsize");
    grid->addWidget(m_labelBuffSize, 2, 2);

    auto *label = new QLabel(" Trace Level:", this);
    label->setObjectName("label");
    grid->addWidget(label, 2, 3);

    m_comboBox = new QComboBox(this);
    m_comboBox->setObjectName("comboBox");
    grid->addWidget(m_comboBox, 2, 4);

    auto *clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName("pushButton_clear");
    grid->addWidget(clear, 2, 5);

    m_saveToFile = new QCheckBox("Save to file", this);
    m_saveToFile->setObjectName("checkBox_save2file");
    m_saveToFile->setChecked(true);
    grid->addWidget(m_saveToFile, 2, 6);

    // Index i is level i, so the combo index goes straight to setLogLevel. The items are added
    // before the slots are connected, so selecting the first item reaches no slot.
    for (int level = 0; level <= 4; ++level) m_comboBox->addItem(QString("Level %1").arg(level));
    QMetaObject::connectSlotsByName(this);

    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(":/image/images/log-able.svg"));
    setWindowTitle(tr("Log"));
    // Above 10000 blocks the oldest lines drop off the top, which keeps the view's memory bounded.
    m_textBrowser->document()->setMaximumBlockCount(10000);
    QFont font = m_textBrowser->font();
    font.setFamily("Timers");
    m_textBrowser->setFont(font);

    QSettings settings(iniFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    int level = settings.value("MAIN/TRACE", "2").toInt();
    if (level > 4) level = 4;
    // Called directly because setCurrentIndex() emits nothing when the level equals the current
    // index 0.
    setLogLevel(level);
    // A negative stored level leaves no entry selected; the resulting
    // currentIndexChanged(-1) opens the filter completely.
    m_comboBox->setCurrentIndex(level);
}

FormLog::~FormLog() = default;

void FormLog::appendLine(QByteArray line)
{
    bool start = false;
    {
        QMutexLocker lock(&queueMutex);
        lineQueue.append(line);
        // Only the first line after the timer stopped posts startDrain; later lines just join the
        // queue.
        start = !drainStarting;
        drainStarting = true;
    }
    // A timer belongs to the GUI thread: it is started there.
    if (start) QMetaObject::invokeMethod(this, &FormLog::startDrain, Qt::QueuedConnection);
}

void FormLog::startDrain()
{
    // Guards against a second timer when a posted startDrain arrives while one already runs.
    if (m_drainTimerId == 0) m_drainTimerId = startTimer(kDrainMs, Qt::CoarseTimer);
}

void FormLog::on_pushButton_clear_clicked()
{
    m_textBrowser->clear();
}

void FormLog::on_comboBox_currentIndexChanged(int index)
{
    setLogLevel(index);
}

void FormLog::on_checkBox_save2file_clicked(bool checked)
{
    g_logToFile = checked;
}

void FormLog::setSaveToFile(bool on)
{
    // setChecked() does not emit clicked(), so the log's file flag is set here as well.
    m_saveToFile->setChecked(on);
    g_logToFile = on;
}

bool FormLog::saveToFile() const
{
    return m_saveToFile->isChecked();
}

void FormLog::timerEvent(QTimerEvent *event)
{
    // Any other timer event of the widget is ignored.
    if (m_drainTimerId == 0 || event->timerId() != m_drainTimerId) return;
    drainQueue();
    // The emptiness check and the stop share the lock that appendLine takes. A line queued before
    // this point keeps the timer running. A line queued after it finds drainStarting false and
    // posts a new start, so no line is left waiting.
    QMutexLocker lock(&queueMutex);
    if (!lineQueue.isEmpty()) return;
    // Nothing waits: the next line starts the timer again.
    killTimer(m_drainTimerId);
    m_drainTimerId = 0;
    drainStarting = false;
}

void FormLog::drainQueue()
{
    // Until the queue is empty; the lines taken together go into the view in
    // one insertion (the lock is never held while the view works, so a
    // logging thread never waits for it).
    for (;;) {
        QList<QByteArray> lines;
        {
            QMutexLocker lock(&queueMutex);
            lines.swap(lineQueue);
        }
        if (lines.isEmpty()) return;
        QString text;
        // Lines are joined as given: any line end must already be in the bytes.
        for (const QByteArray &line : lines) text += QString::fromUtf8(line);
        // Inserting at the end keeps new text after the old, even when the operator has moved the
        // cursor or selected text.
        m_textBrowser->moveCursor(QTextCursor::End);
        m_textBrowser->insertPlainText(text);
        int left = 0;
        {
            QMutexLocker lock(&queueMutex);
            left = lineQueue.size();
        }
        // Shows how many lines arrived during this insertion; a nonzero count means the loop runs
        // again.
        m_labelBuffSize->setText(QString("Buff size:%1").arg(left));
    }
}

void FormLog::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding the window, also through its close button, unchecks the Log action so that the
    // toolbar matches the window.
    uncheckMainAction(ActLog);
}
