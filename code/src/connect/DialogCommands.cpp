/*
 * Start-up and shut-down command lists of a connection row.
 */
#include "connect/DialogCommands.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

QString startCommandKey(int n)
{
    // Connection 2 gives "CONN/STARTCMDC_2"; shutCommandKey gives "CONN/SHUTCMDC_2".
    return QString("CONN/STARTCMDC_%1").arg(n);
}

QString shutCommandKey(int n)
{
    return QString("CONN/SHUTCMDC_%1").arg(n);
}

DialogCommands::DialogCommands(QWidget *parent) : QDialog(parent)
{
    setObjectName("DialogCommands");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Commands"));
    resize(400, 300);
    auto *layout = new QVBoxLayout(this);
    label = new QLabel(tr("Commands at startup"), this);
    label->setObjectName("label");
    plainTextEdit = new QPlainTextEdit(this);
    plainTextEdit->setObjectName("plainTextEdit");
    label_2 = new QLabel(tr("Commands at shutdown"), this);
    label_2->setObjectName("label_2");
    plainTextEdit_2 = new QPlainTextEdit(this);
    plainTextEdit_2->setObjectName("plainTextEdit_2");
    buttonBox =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName("buttonBox");
    layout->addWidget(label);
    layout->addWidget(plainTextEdit);
    layout->addWidget(label_2);
    layout->addWidget(plainTextEdit_2);
    layout->addWidget(buttonBox);
    // OK goes through on_buttonBox_accepted so the texts are collected before accept(); Cancel
    // leaves the stored texts as they were set.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &DialogCommands::on_buttonBox_accepted);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DialogCommands::setConnection(int n)
{
    // The number is only kept for connection(); nothing in this dialog reads it.
    m_connection = n;
}

void DialogCommands::setCommands(const QString &startText, const QString &shutText)
{
    m_startText = startText;
    m_shutText = shutText;
}

void DialogCommands::fill(QPlainTextEdit *edit, const QString &text)
{
    // Clearing first keeps a second showing from appending the lists to the previous ones.
    edit->clear();
    if (text.isEmpty()) return;
    QTextCursor cursor = edit->textCursor();
    for (const QString &part : text.split("@@", Qt::KeepEmptyParts, Qt::CaseSensitive)) {
        // One command per line: the editor turns a CR of its own into a
        // second, empty line, so only the LF is inserted.
        if (!part.isEmpty()) cursor.insertText(part + "\n");
    }
    // The cursor has moved past every inserted line, so the caret lands at the end of the list.
    edit->setTextCursor(cursor);
}

QString DialogCommands::collect(QPlainTextEdit *edit)
{
    QStringList lines;
    // Each block is one line and empty lines are dropped: editor lines "a", "" and "b" give
    // "a@@b". Text from fill ends in "\n", which leaves an empty last block, so fill followed by
    // collect returns the text it was given.
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty()) lines.append(block.text());
    }
    return lines.join("@@");
}

void DialogCommands::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The editors are refilled on every showing from the stored texts, so edits left by Cancel are
    // gone the next time the dialog opens.
    fill(plainTextEdit, m_startText);
    fill(plainTextEdit_2, m_shutText);
}

void DialogCommands::on_buttonBox_accepted()
{
    // Both lists are taken before accept(), so a caller that reads startText() after exec()
    // returns gets the edited lists.
    m_startText = collect(plainTextEdit);
    m_shutText = collect(plainTextEdit_2);
    accept();
}
