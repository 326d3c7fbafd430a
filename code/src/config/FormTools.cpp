/*
 * Tools form.
 */
#include "config/FormTools.h"

#include "config/ToolsCalc.h"
#include "shell/ActionIds.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>

FormTools::FormTools(QWidget *parent) : QWidget(parent)
{
    setObjectName("FormTools");
    // Qt::Dialog with only a close button keeps the form a separate top-level window even when it
    // has a parent.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Tools"));
    setWindowIcon(QIcon(":/image/images/tools-able.svg"));
    resize(732, 354);

    auto *outer = new QVBoxLayout(this);
    auto *tabWidget = new QTabWidget(this);
    tabWidget->setObjectName("tabWidget");
    outer->addWidget(tabWidget);

    auto *tab = new QWidget();
    tab->setObjectName("tab");
    auto *crcLayout = new QVBoxLayout(tab);
    auto *label_2 = new QLabel(tr("Input includes frame header information（ASCII）:"), tab);
    label_2->setObjectName("label_2");
    crcLayout->addWidget(label_2);
    // Only the first line of this editor is used: both check buttons read it through firstLine(),
    // so anything pasted below the first line break is ignored.
    plainTextEdit = new QPlainTextEdit(tab);
    plainTextEdit->setObjectName("plainTextEdit");
    plainTextEdit->setPlaceholderText(
        tr("Add protocol before '*'  e.g: \r\n\r\n#BESTPOSA,ICOM1,0,96.1,FINESTEERING,2116,"
           "452672.400,00000000,0000,118;SOL_COMPUTED,INS_PSRSP,28.23316518200,112.87713684408,"
           "83.4337,-17.0381,WGS84,0.1084,0.1080,0.1305,\"0\",1000000.000,0.037,41,29,29,29,00,"
           "00,30,33"));
    crcLayout->addWidget(plainTextEdit, 1);
    auto *crcRow = new QHBoxLayout();
    auto *pushButton = new QPushButton(tr("Check Sum"), tab);
    pushButton->setObjectName("pushButton");
    auto *pushButton_2 = new QPushButton(tr("32bit CRC"), tab);
    pushButton_2->setObjectName("pushButton_2");
    // Read-only because it only shows the last checksum or CRC result; each button press
    // overwrites it.
    lineEdit_crc = new QLineEdit(tab);
    lineEdit_crc->setObjectName("lineEdit_crc");
    lineEdit_crc->setReadOnly(true);
    crcRow->addWidget(pushButton);
    crcRow->addWidget(pushButton_2);
    crcRow->addWidget(lineEdit_crc, 1);
    crcLayout->addLayout(crcRow);
    tabWidget->addTab(tab, tr("CRC"));

    auto *tab_2 = new QWidget();
    tab_2->setObjectName("tab_2");
    auto *timeLayout = new QVBoxLayout(tab_2);
    auto *timeRow = new QHBoxLayout();
    comboBox_week = new QComboBox(tab_2);
    comboBox_week->setObjectName("comboBox_week");
    // on_pushButton_convert_clicked compares the current text literally with "BDS Time" to choose
    // BeiDou, so renaming or reordering these items changes which time system is used.
    comboBox_week->addItems({ "GPS Time", "BDS Time" });
    comboBox_week->setMinimumWidth(80);
    lineEdit_week = new QLineEdit(tab_2);
    lineEdit_week->setObjectName("lineEdit_week");
    lineEdit_week->setPlaceholderText("week");
    lineEdit_sow = new QLineEdit(tab_2);
    lineEdit_sow->setObjectName("lineEdit_sow");
    lineEdit_sow->setPlaceholderText("sow");
    auto *pushButton_convert = new QPushButton(tr("Convert"), tab_2);
    pushButton_convert->setObjectName("pushButton_convert");
    timeRow->addWidget(comboBox_week);
    timeRow->addWidget(lineEdit_week);
    timeRow->addWidget(lineEdit_sow);
    timeRow->addWidget(pushButton_convert);
    timeLayout->addLayout(timeRow);
    textBrowser = new QTextBrowser(tab_2);
    textBrowser->setObjectName("textBrowser");
    timeLayout->addWidget(textBrowser, 1);
    tabWidget->addTab(tab_2, tr("Time convert"));
    tabWidget->setCurrentIndex(0);

    // Must run after every child has its object name: it connects pushButton, pushButton_2 and
    // pushButton_convert to the on_<name>_clicked slots by name, so renaming a widget silently
    // disconnects its slot.
    QMetaObject::connectSlotsByName(this);
}

FormTools::~FormTools() = default;

// The base handler runs first, then the main window's ActTools action is unchecked so it no longer
// shows the form as open.
void FormTools::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    uncheckMainAction(ActTools);
}

QString FormTools::firstLine() const
{
    // The first text block is the first line up to the first line break; an empty editor gives an
    // empty string.
    return plainTextEdit->document()->firstBlock().text();
}

void FormTools::on_pushButton_clicked()
{
    lineEdit_crc->setText(ToolsCalc::checksumText(firstLine()));
}

void FormTools::on_pushButton_2_clicked()
{
    lineEdit_crc->setText(ToolsCalc::crc32Text(firstLine()));
}

void FormTools::on_pushButton_convert_clicked()
{
    // Any item other than "BDS Time" is treated as GPS time.
    const bool bds = comboBox_week->currentText() == "BDS Time";
    const ToolsCalc::WeekTime result =
        ToolsCalc::weekTime(bds, lineEdit_week->text(), lineEdit_sow->text());
    // FieldNone means both texts were accepted and result.text holds the converted time.
    if (result.badField == ToolsCalc::FieldNone) {
        textBrowser->setPlainText(result.text);
        return;
    }
    // No made-up date: the refusal replaces the last result and the field
    // to correct takes the cursor.
    textBrowser->setPlainText(result.error);
    // Only FieldWeek focuses the week field; any other bad field sends the cursor to the
    // seconds-of-week field, and selectAll lets the next keystroke replace the rejected text.
    QLineEdit *field = result.badField == ToolsCalc::FieldWeek ? lineEdit_week : lineEdit_sow;
    field->setFocus();
    field->selectAll();
}
