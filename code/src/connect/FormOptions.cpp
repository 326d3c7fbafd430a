/*
 * Timed sending window.
 */
#include "connect/FormOptions.h"

#include "shell/ICall.h"
#include "shell/UserPrompt.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QVBoxLayout>

// Builds a dialog that sends the user's lines through ICall, one line per timer tick. Start
// collects the non-empty lines with "\r\n" appended, starts the timer at the spin box's interval
// and relabels the button "Stop". That label is the only sending state, and isSending reads it.
// Each tick sends the next line and wraps to the first after the last; sending stops there unless
// Loop is checked. While it sends, the text and the interval are disabled.
FormOptions::FormOptions(ICall *icall, QWidget *parent) : QWidget(parent), icall(icall)
{
    setObjectName("FormOptions");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    resize(587, 282);
    setWindowTitle(tr("Options (send all)"));

    auto *top = new QVBoxLayout(this);
    auto *frame = new QFrame(this);
    frame->setObjectName("frame");
    auto *frameLayout = new QVBoxLayout(frame);
    label_2 = new QLabel(tr("Timed sending command list:"), frame);
    label_2->setObjectName("label_2");
    plainTextEdit_command = new QPlainTextEdit(frame);
    plainTextEdit_command->setObjectName("plainTextEdit_command");
    auto *row = new QHBoxLayout();
    label_3 = new QLabel(tr("Interval(ms):"), frame);
    label_3->setObjectName("label_3");
    spinBox_interval = new QSpinBox(frame);
    spinBox_interval->setObjectName("spinBox_interval");
    spinBox_interval->setRange(0, 1999999999);
    spinBox_interval->setValue(0);
    spinBox_interval->setMinimumWidth(80);
    checkBox_loop = new QCheckBox(tr("Loop"), frame);
    checkBox_loop->setObjectName("checkBox_loop");
    pushButton_start = new QPushButton(tr("Start"), frame);
    pushButton_start->setObjectName("pushButton_start");
    row->addWidget(label_3);
    row->addWidget(spinBox_interval);
    row->addWidget(checkBox_loop);
    row->addStretch(1);
    row->addWidget(pushButton_start);
    frameLayout->addWidget(label_2);
    frameLayout->addWidget(plainTextEdit_command);
    frameLayout->addLayout(row);
    top->addWidget(frame);
    top->addStretch(1);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName("buttonBox");
    top->addWidget(buttonBox);

    connect(&sendTimer, &QTimer::timeout, this, &FormOptions::onTimerLoop);
    // Wires the slots named on_pushButton_start_clicked and on_buttonBox_* through the object
    // names set above, so renaming an object silently unhooks its slot.
    QMetaObject::connectSlotsByName(this);
}

FormOptions::~FormOptions()
{
    if (sendTimer.isActive()) sendTimer.stop();
}

bool FormOptions::isSending() const
{
    // Compares with the translated label, so every setText of the button must use the same tr
    // strings.
    return pushButton_start->text() == tr("Stop");
}

void FormOptions::on_pushButton_start_clicked()
{
    if (!isSending()) {
        sendLines.clear();
        nextLine = 0;
        for (QTextBlock block = plainTextEdit_command->document()->begin(); block.isValid();
             block = block.next()) {
            // Blank lines are skipped: the text "a", "", "b" gives two lines, "a\r\n" and "b\r\n".
            if (!block.text().isEmpty()) sendLines.append(block.text() + "\r\n");
        }
        if (sendLines.isEmpty()) {
            UserPrompt::current()->warning(this, QString(), tr("No data to send"));
        } else {
            if (sendTimer.isActive()) sendTimer.stop();
            // An interval of 0 makes the timer fire on every pass of the event loop.
            sendTimer.start(spinBox_interval->value());
            pushButton_start->setText(tr("Stop"));
        }
    } else {
        stopSending();
    }
    updateControls();
}

void FormOptions::stopSending()
{
    if (sendTimer.isActive()) sendTimer.stop();
    pushButton_start->setText(tr("Start"));
}

void FormOptions::updateControls()
{
    const bool idle = !isSending();
    plainTextEdit_command->setEnabled(idle);
    spinBox_interval->setEnabled(idle);
}

void FormOptions::onTimerLoop()
{
    // The type -1 is the one that MyQSerialPort::onSend and MyTcpSocket::onSend accept for any
    // connection.
    if (nextLine < sendLines.size() && icall)
        icall->sigSendData(sendLines.at(nextLine).toLocal8Bit(), -1);
    ++nextLine;
    if (nextLine >= sendLines.size()) {
        nextLine = 0;
        if (!checkBox_loop->isChecked()) {
            stopSending();
            updateControls();
        }
    }
}

void FormOptions::on_buttonBox_accepted()
{
    // Only hides the window; a running timer keeps sending.
    hide();
}

void FormOptions::on_buttonBox_rejected()
{
    hide();
}
