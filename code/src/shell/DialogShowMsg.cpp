/*
 * Builds the message window in code: a read-only text, a button that opens the E-code list, and an
 * OK box. The button's slot is bound by connectSlotsByName through the object name "pushButton",
 * and it uses the text now shown to choose the row of the first code.
 */
#include "shell/DialogShowMsg.h"

#include "shell/ActionIds.h"
#include "shell/AppLog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

DialogShowMsg::DialogShowMsg(QWidget *parent) : QDialog(parent)
{
    setObjectName("DialogShowMsg");
    resize(583, 299);
    auto *vertical = new QVBoxLayout(this);
    vertical->setObjectName("verticalLayout");

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName("plainTextEdit");
    m_text->setReadOnly(true);
    QFont font("Microsoft YaHei", 10);
    font.setWeight(75);
    m_text->setFont(font);
    vertical->addWidget(m_text);

    auto *horizontal = new QHBoxLayout();
    horizontal->setObjectName("horizontalLayout");
    horizontal->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *button = new QPushButton(tr("E_Code list"), this);
    // connectSlotsByName binds on_pushButton_clicked through this exact name; with another name
    // the button would do nothing.
    button->setObjectName("pushButton");
    horizontal->addWidget(button);
    vertical->addLayout(horizontal);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    buttons->setObjectName("buttonBox");
    vertical->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowTitle("Dialog");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    QMetaObject::connectSlotsByName(this);
}

void DialogShowMsg::setMessage(QString text)
{
    m_text->clear();
    m_text->appendPlainText(text.isEmpty() ? tr("The current state is very good!") : text);
}

QString DialogShowMsg::message() const
{
    return m_text->toPlainText();
}

int DialogShowMsg::firstCodeRow(const QString &text)
{
    // Example: "E012 No ANT1 Lever Arm" reads "12" and gives row 11; a text without "E0", or with
    // no number after it, gives 0 - 1 = -1.
    const int at = text.indexOf("E0");
    int n = 0;
    if (at >= 0) {
        bool ok = false;
        n = text.mid(at + 2, 2).toInt(&ok, 10);
        if (!ok) n = 0;
    }
    return n - 1;
}

void DialogShowMsg::on_pushButton_clicked()
{
    // The E-code view is shown first, then its row is chosen.
    showMainView(ActErrorCode);
    selectMainErrorCodeRow(firstCodeRow(message()));
}
