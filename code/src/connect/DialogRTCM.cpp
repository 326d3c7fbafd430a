/*
 * Correction relay dialog. The NTRIP login request follows RTCM 10410 (see
 * NtripRequest); the GGA sentence for the caster follows NMEA 0183 and is
 * written by the library's GGA writer, which takes GPS time.
 *
 * The login retries and the GGA period run on two counters: the login
 * counter restarts while the caster has accepted the login, the GGA counter
 * runs from the start, so the chosen period holds before and after the login.
 */
#include "connect/DialogRTCM.h"

#include "connect/NtripRequest.h"
#include "connect/ThreadRTCM.h"
#include "shell/ActionIds.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/ElidedLabel.h"
#include "shell/UserPrompt.h"
#include "shell/WindowFit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegExpValidator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSettings>
#include <QShowEvent>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <cstring>

#include "vazovo/vazovo.h"

namespace
{

/* Capture paths go to C stream functions in the local 8-bit encoding. */
constexpr int kCapturePathMax = 2047;
// printgga writes into a buffer of this size; ggaSentence clamps the returned length to it.
constexpr int kGgaBufferSize = 1024;
/* What the GGA upload claims: a single-point fix (status 5 is GGA quality
 * 1) with 20 satellites. */
constexpr int kGgaStatus = 5;
constexpr int kGgaSatellites = 20;
/* The login request goes out on the first tick and every third after it;
 * after six unanswered ticks the relay gives up. */
constexpr int kLoginRetryTicks = 3;
constexpr int kLoginGiveUpTicks = 6;

// Values are read as text, trimmed and converted; a missing key with fallback "" or any
// non-numeric text gives 0.
int trimmedInt(const QSettings &settings, const char *key, const char *fallback)
{
    return settings.value(key, fallback).toString().trimmed().toInt();
}

// A missing key or non-numeric text gives 0.0, the same value as the fallback "0".
double trimmedDouble(const QSettings &settings, const char *key, const char *fallback)
{
    return settings.value(key, fallback).toString().trimmed().toDouble();
}

QString trimmedText(const QSettings &settings, const char *key)
{
    return settings.value(key, "").toString().trimmed();
}

// An editable list (the mount point) takes any text. A fixed list only moves to an item it holds:
// a stored port that is no longer there, or baud 0 from a missing key, leaves the current choice
// unchanged.
void setListText(QComboBox *box, const QString &text)
{
    if (box->isEditable()) {
        box->setCurrentText(text);
        return;
    }
    const int index = box->findText(text);
    if (index >= 0) box->setCurrentIndex(index);
}


} // namespace

// Pointers to the widgets that setupUi creates; each widget has a parent in the dialog's tree, so
// deleting the struct in the destructor frees only the pointers.
struct DialogRTCM::Ui {
    QComboBox *comboBox_i, *comboBox_o;
    QComboBox *comboBox_com_i, *comboBox_baud_i, *comboBox_com_o, *comboBox_baud_o;
    QLineEdit *lineEdit_ip_i, *lineEdit_port_i, *lineEdit_ip_o, *lineEdit_port_o;
    QFrame *frame_2;
    QCheckBox *checkBox, *checkBox_2;
    QLineEdit *lineEdit, *lineEdit_2;
    QLabel *label_inputfilesize, *label_outputfilesize;
    QGroupBox *groupBox_ntrip;
    QFrame *frame_3;
    QLineEdit *lineEdit_svr, *lineEdit_port, *lineEdit_username, *lineEdit_pwd;
    QComboBox *comboBox_mount;
    QCheckBox *checkBox_setpos;
    QFrame *frame;
    QCheckBox *checkBox_auto;
    QLineEdit *lineEdit_lat, *lineEdit_long, *lineEdit_hgt;
    QComboBox *comboBox_freq;
    QPushButton *pushButton_start, *pushButton_stop, *pushButton_cancel;
    QLabel *label_rtcmparse, *label_status, *label;
};

namespace
{

// Creates a widget under parent and sets the object name that connectSlotsByName uses to find the
// on_<name>_<signal> slots.
template <typename W> W *named(QWidget *parent, const char *name)
{
    auto *widget = new W(parent);
    widget->setObjectName(name);
    return widget;
}

QLabel *namedLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = named<QLabel>(parent, name);
    label->setText(text);
    return label;
}

} // namespace

void DialogRTCM::setupUi()
{
    // Allocated here and deleted in the destructor; setupUi must run before anything touches ui.
    ui = new Ui;
    // The fields lie in a scroll area that scrolls only where the screen is
    // lower than they are (a large font on a small screen): the dialog grows
    // with its texts up to the screen's size and never past it.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("scrollArea");
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so scrolling is only needed in height unless the
    // screen is narrower than the fields.
    m_scroll->setWidgetResizable(true);
    m_body = new QWidget(m_scroll);
    m_body->setObjectName("scrollAreaWidgetContents");
    QWidget *body = m_body;
    auto *grid = new QGridLayout(body);
    grid->setObjectName("gridLayout");

    // The grid has six columns: input fields take columns 0 to 2, output fields 3 to 5, and
    // full-width rows span all six.
    grid->addWidget(namedLabel(body, "label_5", tr("Input")), 0, 0, 1, 3);
    grid->addWidget(namedLabel(body, "label_8", tr("Output")), 0, 3, 1, 3);

    ui->comboBox_i = named<QComboBox>(body, "comboBox_i");
    ui->comboBox_o = named<QComboBox>(body, "comboBox_o");
    grid->addWidget(ui->comboBox_i, 1, 0, 1, 3);
    grid->addWidget(ui->comboBox_o, 1, 3, 1, 3);

    grid->addWidget(namedLabel(body, "label_6", tr("Com/Baud:")), 2, 0);
    ui->comboBox_com_i = named<QComboBox>(body, "comboBox_com_i");
    ui->comboBox_baud_i = named<QComboBox>(body, "comboBox_baud_i");
    grid->addWidget(ui->comboBox_com_i, 2, 1);
    grid->addWidget(ui->comboBox_baud_i, 2, 2);
    grid->addWidget(namedLabel(body, "label_9", tr("Com/Baud:")), 2, 3);
    ui->comboBox_com_o = named<QComboBox>(body, "comboBox_com_o");
    ui->comboBox_baud_o = named<QComboBox>(body, "comboBox_baud_o");
    grid->addWidget(ui->comboBox_com_o, 2, 4);
    grid->addWidget(ui->comboBox_baud_o, 2, 5);

    grid->addWidget(namedLabel(body, "label_7", tr("IP/Port:")), 3, 0);
    ui->lineEdit_ip_i = named<QLineEdit>(body, "lineEdit_ip_i");
    ui->lineEdit_port_i = named<QLineEdit>(body, "lineEdit_port_i");
    grid->addWidget(ui->lineEdit_ip_i, 3, 1);
    grid->addWidget(ui->lineEdit_port_i, 3, 2);
    grid->addWidget(namedLabel(body, "label_10", tr("IP/Port:")), 3, 3);
    ui->lineEdit_ip_o = named<QLineEdit>(body, "lineEdit_ip_o");
    ui->lineEdit_port_o = named<QLineEdit>(body, "lineEdit_port_o");
    grid->addWidget(ui->lineEdit_ip_o, 3, 4);
    grid->addWidget(ui->lineEdit_port_o, 3, 5);

    ui->frame_2 = named<QFrame>(body, "frame_2");
    // Both capture rows share one inner grid, so the check boxes, paths and sizes line up in
    // columns.
    auto *captures = new QGridLayout(ui->frame_2);
    captures->setContentsMargins(0, 0, 0, 0);
    ui->checkBox = named<QCheckBox>(ui->frame_2, "checkBox");
    ui->checkBox->setText(tr("From Input read"));
    ui->lineEdit = named<QLineEdit>(ui->frame_2, "lineEdit");
    ui->label_inputfilesize = namedLabel(ui->frame_2, "label_inputfilesize", "0.000 KB");
    ui->checkBox_2 = named<QCheckBox>(ui->frame_2, "checkBox_2");
    ui->checkBox_2->setText(tr("From Output read"));
    ui->lineEdit_2 = named<QLineEdit>(ui->frame_2, "lineEdit_2");
    ui->label_outputfilesize = namedLabel(ui->frame_2, "label_outputfilesize", "0.000 KB");
    captures->addWidget(ui->checkBox, 0, 0);
    captures->addWidget(ui->lineEdit, 0, 1);
    captures->addWidget(ui->label_inputfilesize, 0, 2);
    captures->addWidget(ui->checkBox_2, 1, 0);
    captures->addWidget(ui->lineEdit_2, 1, 1);
    captures->addWidget(ui->label_outputfilesize, 1, 2);
    grid->addWidget(ui->frame_2, 4, 0, 1, 6);

    ui->groupBox_ntrip = named<QGroupBox>(body, "groupBox_ntrip");
    ui->groupBox_ntrip->setTitle(tr("Ntrip Client"));
    auto *ntrip = new QGridLayout(ui->groupBox_ntrip);
    ui->frame_3 = named<QFrame>(ui->groupBox_ntrip, "frame_3");
    auto *login = new QGridLayout(ui->frame_3);
    login->setContentsMargins(0, 0, 0, 0);
    ui->lineEdit_svr = named<QLineEdit>(ui->frame_3, "lineEdit_svr");
    ui->lineEdit_port = named<QLineEdit>(ui->frame_3, "lineEdit_port");
    ui->comboBox_mount = named<QComboBox>(ui->frame_3, "comboBox_mount");
    // Editable, so a stored mount point is shown even when it is not among the items.
    ui->comboBox_mount->setEditable(true);
    ui->lineEdit_username = named<QLineEdit>(ui->frame_3, "lineEdit_username");
    ui->lineEdit_pwd = named<QLineEdit>(ui->frame_3, "lineEdit_pwd");
    ui->lineEdit_pwd->setEchoMode(QLineEdit::Password);
    login->addWidget(new QLabel(tr("Address:"), ui->frame_3), 0, 0);
    login->addWidget(ui->lineEdit_svr, 0, 1);
    login->addWidget(new QLabel(tr("Port:"), ui->frame_3), 0, 2);
    login->addWidget(ui->lineEdit_port, 0, 3);
    login->addWidget(new QLabel(tr("Mount point:"), ui->frame_3), 1, 0);
    login->addWidget(ui->comboBox_mount, 1, 1, 1, 3);
    login->addWidget(new QLabel(tr("User name:"), ui->frame_3), 2, 0);
    login->addWidget(ui->lineEdit_username, 2, 1);
    login->addWidget(new QLabel(tr("password:"), ui->frame_3), 2, 2);
    login->addWidget(ui->lineEdit_pwd, 2, 3);
    ntrip->addWidget(ui->frame_3, 0, 0);
    ui->checkBox_setpos = named<QCheckBox>(ui->groupBox_ntrip, "checkBox_setpos");
    ui->checkBox_setpos->setText(tr("Set position"));
    ntrip->addWidget(ui->checkBox_setpos, 1, 0);
    ui->frame = named<QFrame>(ui->groupBox_ntrip, "frame");
    auto *position = new QGridLayout(ui->frame);
    position->setContentsMargins(0, 0, 0, 0);
    ui->checkBox_auto = named<QCheckBox>(ui->frame, "checkBox_auto");
    ui->checkBox_auto->setText(tr("Auto: get pos($GPGGA) from the output connection"));
    ui->lineEdit_lat = named<QLineEdit>(ui->frame, "lineEdit_lat");
    ui->lineEdit_long = named<QLineEdit>(ui->frame, "lineEdit_long");
    ui->lineEdit_hgt = named<QLineEdit>(ui->frame, "lineEdit_hgt");
    ui->comboBox_freq = named<QComboBox>(ui->frame, "comboBox_freq");
    position->addWidget(ui->checkBox_auto, 0, 0, 1, 4);
    position->addWidget(new QLabel(tr("Latitude(degree):"), ui->frame), 1, 0);
    position->addWidget(ui->lineEdit_lat, 1, 1);
    position->addWidget(new QLabel(tr("Longitude(degree):"), ui->frame), 1, 2);
    position->addWidget(ui->lineEdit_long, 1, 3);
    position->addWidget(new QLabel(tr("Height(m):"), ui->frame), 2, 0);
    position->addWidget(ui->lineEdit_hgt, 2, 1);
    position->addWidget(new QLabel(tr("Send freqs(s):"), ui->frame), 2, 2);
    position->addWidget(ui->comboBox_freq, 2, 3);
    ntrip->addWidget(ui->frame, 2, 0);
    grid->addWidget(ui->groupBox_ntrip, 8, 0, 1, 6);

    auto *buttons = new QHBoxLayout();
    ui->pushButton_start = named<QPushButton>(body, "pushButton_start");
    ui->pushButton_start->setText(tr("Start"));
    ui->pushButton_stop = named<QPushButton>(body, "pushButton_stop");
    ui->pushButton_stop->setText(tr("Stop"));
    ui->pushButton_cancel = named<QPushButton>(body, "pushButton_cancel");
    ui->pushButton_cancel->setText(tr("Cancel"));
    for (QPushButton *button :
         { ui->pushButton_start, ui->pushButton_stop, ui->pushButton_cancel }) {
        // Without autoDefault, Enter in a line edit presses none of these buttons, so Enter cannot
        // start or stop the relay.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    grid->addLayout(buttons, 9, 0, 1, 6);

    ui->label_rtcmparse = named<QLabel>(body, "label_rtcmparse");
    grid->addWidget(ui->label_rtcmparse, 10, 0, 1, 6);
    // The status takes the row's width beside the speed; a longer report
    // ends in an ellipsis and is whole in its tool tip.
    auto *statusRow = new QHBoxLayout();
    // A report may be long (a caster's answer, a count of dropped frames): it
    // never widens the dialog.
    ui->label_status = new ElidedLabel(Qt::ElideRight, QString(8, QChar('M')), false, body);
    ui->label_status->setObjectName("label_status");
    statusRow->addWidget(ui->label_status, 1);
    ui->label = namedLabel(body, "label", tr("Speed: 000.000KB/s"));
    statusRow->addWidget(ui->label);
    grid->addLayout(statusRow, 11, 0, 1, 6);

    m_scroll->setWidget(body);
    outer->addWidget(m_scroll);
    // LayoutRequest events of the body reach eventFilter, which refits the dialog whenever the
    // fields' size changes.
    body->installEventFilter(this);
}

DialogRTCM::DialogRTCM(QWidget *parent) : QDialog(parent)
{
    // setupUi comes first: every later line in the constructor reads ui.
    setupUi();
    setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(":/image/images/rtcm-able.svg"));
    setWindowTitle(tr("Config RTCM I->O"));
    // This is only the first size; fitToScreen later raises the minimum to what the fields need.
    resize(636, 484);

    auto regex = [this](const char *pattern) {
        return new QRegExpValidator(QRegExp(QString::fromLatin1(pattern)), this);
    };
    // Only the shape is checked: four dot-separated groups of one to three digits each.
    const char *ipPattern = "^((\\d){1,3}\\.){3}(\\d){1,3}$";
    // Up to six digits; the validator checks no numeric range.
    const char *portPattern = "^(\\d){1,6}$";
    ui->lineEdit_ip_i->setValidator(regex(ipPattern));
    ui->lineEdit_ip_o->setValidator(regex(ipPattern));
    ui->lineEdit_port_i->setValidator(regex(portPattern));
    ui->lineEdit_port_o->setValidator(regex(portPattern));
    ui->lineEdit_port->setValidator(regex(portPattern));
    ui->lineEdit_hgt->setValidator(regex("^(-?\\d+)(\\.\\d+)?$"));
    ui->lineEdit_lat->setValidator(regex(validatorPattern(0)));
    ui->lineEdit_long->setValidator(regex(validatorPattern(1)));

    // The order matters: index 0 is empty, 1 serial, 2 TCP client, 3 UDP and 4 NTRIP, the indices
    // that enableInputFields tests.
    ui->comboBox_i->addItems(
        { "", RelayKind::kSerial, RelayKind::kTcpClient, RelayKind::kUdp, RelayKind::kNtrip });
    // Index 1 is serial, 2 and 3 are the TCP kinds; the lambda below enables IP and port for any
    // index above 1.
    ui->comboBox_o->addItems(
        { "", RelayKind::kSerial, RelayKind::kTcpClient, RelayKind::kTcpServer });
    const QStringList bauds = { "921600", "460800", "115200", "19200", "9600" };
    ui->comboBox_baud_i->addItems(bauds);
    ui->comboBox_baud_o->addItems(bauds);
    ui->comboBox_freq->addItems({ "1", "2", "5", "10", "20", "30", "40", "50", "60" });
    // Index 2 is "5": with the position set, a GGA sentence goes out every fifth tick.
    ui->comboBox_freq->setCurrentIndex(2);

    // Connection and path fields start disabled; showStoredSettings enables the input fields that
    // fit the stored kind, and the output fields follow comboBox_o once its index changes.
    for (QWidget *widget :
         { static_cast<QWidget *>(ui->comboBox_com_i), static_cast<QWidget *>(ui->comboBox_baud_i),
           static_cast<QWidget *>(ui->lineEdit_ip_i), static_cast<QWidget *>(ui->lineEdit_port_i),
           static_cast<QWidget *>(ui->comboBox_com_o), static_cast<QWidget *>(ui->comboBox_baud_o),
           static_cast<QWidget *>(ui->lineEdit_ip_o), static_cast<QWidget *>(ui->lineEdit_port_o),
           static_cast<QWidget *>(ui->lineEdit), static_cast<QWidget *>(ui->lineEdit_2) })
        widget->setEnabled(false);
    ui->checkBox_2->setChecked(false);

    // The time stamp makes each dialog suggest new capture names beside the program, one ending
    // "-input.rtcm" and one ending "-output.txt".
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
    const QString appDir = QCoreApplication::applicationDirPath();
    ui->lineEdit->setText(appDir + QString("/%1-input.rtcm").arg(stamp));
    ui->lineEdit_2->setText(appDir + QString("/%1-output.txt").arg(stamp));

    connect(ui->comboBox_o, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) {
                // Serial (index 1) needs port and baud; the TCP kinds need address and port.
                ui->comboBox_com_o->setEnabled(index == 1);
                ui->comboBox_baud_o->setEnabled(index == 1);
                ui->lineEdit_ip_o->setEnabled(index > 1);
                ui->lineEdit_port_o->setEnabled(index > 1);
            });

    // The worker is created with this dialog as parent but is stopped and deleted explicitly in
    // the destructor.
    m_thread = new ThreadRTCM(this);
    connect(this, &DialogRTCM::sigRTCMSend, m_thread, &ThreadRTCM::onSendIn);
    connect(m_thread, &ThreadRTCM::sigStatusMsg, this, &DialogRTCM::onStatusMsg);
    connect(m_thread, &ThreadRTCM::sigNtripRefused, this,
            [this](const QString &line) { m_ntripRefusal = line; });
    connect(m_thread, &ThreadRTCM::sigPos, this, &DialogRTCM::onPos);
    connect(m_thread, &ThreadRTCM::sigRTCM, this, &DialogRTCM::onRtcm);
    connect(&m_timer, &QTimer::timeout, this, &DialogRTCM::onTimer);

    // Connects the on_<object>_<signal> slots below to the widgets named in setupUi; a renamed
    // widget or slot silently loses its connection.
    QMetaObject::connectSlotsByName(this);

    ui->pushButton_start->setEnabled(true);
    ui->pushButton_stop->setEnabled(false);
    ui->label_status->setText(tr("Stop Connect"));
}

DialogRTCM::~DialogRTCM()
{
    // The timer stops first, so no tick touches the worker while it is being shut down.
    m_timer.stop();
    if (m_thread) {
        m_thread->quit();
        // quit() ends the worker's event loop and wait() blocks until it has returned, so the
        // delete cannot run while the thread still runs.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    // Frees only the struct; the widgets belong to the dialog.
    delete ui;
}

void DialogRTCM::setTickInterval(int ms)
{
    m_tickInterval = ms;
    // A running timer restarts at once with the new interval; otherwise the next start uses it.
    if (m_timer.isActive()) m_timer.start(m_tickInterval);
}

QStringList DialogRTCM::serialPortNames()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) names << info.portName();
    // A comma-separated list of extra device paths; each is trimmed, and empty or already listed
    // entries are skipped, so " /dev/ttyX, ,/dev/ttyX" adds one name.
    const QString extra = qEnvironmentVariable("MARLITE_EXTRA_PORTS");
    for (const QString &path : extra.split(',', Qt::SkipEmptyParts)) {
        const QString trimmed = path.trimmed();
        if (!trimmed.isEmpty() && !names.contains(trimmed)) names << trimmed;
    }
    // Sorted, so system and extra ports appear in one order.
    names.sort();
    return names;
}

/* ---- settings ------------------------------------------------------------- */

void DialogRTCM::loadRtcmSettings(RtcmSettings &s)
{
    QSettings settings(iniFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // The COM keys are not shown in this dialog; reading them here lets saveRtcmSettings write
    // them back unchanged.
    s.comType = settings.value("COM/TYPE", "0").toInt();
    s.comUart = settings.value("COM/uart", "").toString();
    s.comBaud = settings.value("COM/baud", 115200).toInt();
    s.comNet = settings.value("COM/NET", "0").toInt();
    s.comIp = settings.value("COM/IP", "").toString();
    s.comPort = settings.value("COM/PORT", 5000).toInt();
    s.comStartup = settings.value("COM/startup", "").toString();
    s.comStartupNet = settings.value("COM/startup_net", "").toString();
    s.rtcm_type_i = trimmedText(settings, "RTCM/rtcm_type_i");
    s.rtcm_type_o = trimmedText(settings, "RTCM/rtcm_type_o");
    s.com_i = trimmedText(settings, "RTCM/com_i");
    // With fallback "" a missing key gives 0, and setListText("0") finds no such baud, so the list
    // keeps its first item.
    s.baud_i = trimmedInt(settings, "RTCM/baud_i", "");
    s.com_o = trimmedText(settings, "RTCM/com_o");
    s.baud_o = trimmedInt(settings, "RTCM/baud_o", "");
    s.ip_i = trimmedText(settings, "RTCM/ip_i");
    s.port_i = trimmedInt(settings, "RTCM/port_i", "5001");
    s.ip_o = trimmedText(settings, "RTCM/ip_o");
    s.port_o = trimmedInt(settings, "RTCM/port_o", "5002");
    s.ntrip_ip = trimmedText(settings, "RTCM/ntrip_ip");
    s.ntrip_port = trimmedInt(settings, "RTCM/ntrip_port", "5003");
    s.ntrip_mount = trimmedText(settings, "RTCM/ntrip_mount");
    s.ntrip_user = trimmedText(settings, "RTCM/ntrip_user");
    s.ntrip_setpos = trimmedInt(settings, "RTCM/ntrip_setpos", "0");
    s.ntrip_lat = trimmedDouble(settings, "RTCM/ntrip_lat", "0");
    s.ntrip_long = trimmedDouble(settings, "RTCM/ntrip_long", "0");
    s.ntrip_hgt = trimmedDouble(settings, "RTCM/ntrip_hgt", "0");
}

// Everything except ntrip_password is written; sync() pushes the values to the file before
// returning.
void DialogRTCM::saveRtcmSettings(RtcmSettings s)
{
    // The NTRIP password has no key: it is kept for the running session only.
    QSettings settings(iniFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.setValue("COM/TYPE", s.comType);
    settings.setValue("COM/uart", s.comUart);
    settings.setValue("COM/baud", s.comBaud);
    settings.setValue("COM/NET", QString::number(s.comNet));
    settings.setValue("COM/IP", s.comIp);
    settings.setValue("COM/PORT", s.comPort);
    settings.setValue("COM/startup", s.comStartup);
    settings.setValue("COM/startup_net", s.comStartupNet);
    settings.setValue("RTCM/rtcm_type_i", s.rtcm_type_i);
    settings.setValue("RTCM/rtcm_type_o", s.rtcm_type_o);
    settings.setValue("RTCM/com_i", s.com_i);
    settings.setValue("RTCM/baud_i", s.baud_i);
    settings.setValue("RTCM/com_o", s.com_o);
    settings.setValue("RTCM/baud_o", s.baud_o);
    settings.setValue("RTCM/ip_i", s.ip_i);
    settings.setValue("RTCM/port_i", s.port_i);
    settings.setValue("RTCM/ip_o", s.ip_o);
    settings.setValue("RTCM/port_o", s.port_o);
    settings.setValue("RTCM/ntrip_ip", s.ntrip_ip);
    settings.setValue("RTCM/ntrip_port", s.ntrip_port);
    settings.setValue("RTCM/ntrip_mount", s.ntrip_mount);
    settings.setValue("RTCM/ntrip_user", s.ntrip_user);
    settings.setValue("RTCM/ntrip_setpos", s.ntrip_setpos);
    settings.setValue("RTCM/ntrip_lat", s.ntrip_lat);
    settings.setValue("RTCM/ntrip_long", s.ntrip_long);
    settings.setValue("RTCM/ntrip_hgt", s.ntrip_hgt);
    settings.sync();
}

/* ---- showing and field enabling ------------------------------------------ */

bool DialogRTCM::eventFilter(QObject *watched, QEvent *event)
{
    // Any change in the fields' layout (longer texts, another font) refits the dialog.
    if (watched == m_body && event->type() == QEvent::LayoutRequest) fitToScreen();
    return QDialog::eventFilter(watched, event);
}

void DialogRTCM::fitToScreen()
{
    // As tall and wide as the fields need, as far as the screen allows (its
    // free area less the window manager's frame).
    QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The room is the screen's free area less the frame: with a free area of 1920x1040 and a frame
    // that adds 2x30, the fields get at most 1918x1010.
    if (const QScreen *s = screen())
        room = s->availableGeometry().size() - (frameGeometry().size() - size());
    QSize need = m_body->minimumSizeHint();
    // Where the fields scroll up and down, their scroll bar takes its width
    // beside them.
    if (need.height() > room.height())
        need.rwidth() += m_scroll->verticalScrollBar()->sizeHint().width();
    const QSize before = size();
    // The minimum never exceeds the room, so on a small screen the dialog stops at the screen's
    // size and the scroll area covers the rest.
    setMinimumSize(need.boundedTo(room));
    // A dialog that grew keeps its lower edge on the screen.
    if (isVisible() && size() != before) keepOnScreen(this);
}

void DialogRTCM::showEvent(QShowEvent *event)
{
    // Fitting before the base showEvent gives the window its size before it first appears.
    fitToScreen();
    QDialog::showEvent(event);
    keepOnScreen(this);
    // A spontaneous show (the window system restoring the window) and any show after the first
    // keep the fields as the user left them.
    if (m_shown || event->spontaneous()) return;
    showStoredSettings();
}

void DialogRTCM::showStoredSettings()
{
    // Runs once (m_shown), so the port lists are filled only once.
    const QStringList ports = serialPortNames();
    ui->comboBox_com_i->addItems(ports);
    ui->comboBox_com_o->addItems(ports);

    // The password is not stored, so the field keeps what was typed in this session.
    loadRtcmSettings(m_settings);
    setListText(ui->comboBox_i, m_settings.rtcm_type_i);
    setListText(ui->comboBox_com_i, m_settings.com_i);
    setListText(ui->comboBox_baud_i, QString::number(m_settings.baud_i));
    ui->lineEdit_ip_i->setText(m_settings.ip_i);
    ui->lineEdit_port_i->setText(QString::number(m_settings.port_i));
    setListText(ui->comboBox_o, m_settings.rtcm_type_o);
    setListText(ui->comboBox_com_o, m_settings.com_o);
    setListText(ui->comboBox_baud_o, QString::number(m_settings.baud_o));
    ui->lineEdit_ip_o->setText(m_settings.ip_o);
    ui->lineEdit_port_o->setText(QString::number(m_settings.port_o));
    ui->lineEdit_svr->setText(m_settings.ntrip_ip);
    ui->lineEdit_port->setText(QString::number(m_settings.ntrip_port));
    setListText(ui->comboBox_mount, m_settings.ntrip_mount);
    ui->lineEdit_username->setText(m_settings.ntrip_user);
    // Eight decimals of a degree keep the stored position to well under a millimetre.
    ui->lineEdit_lat->setText(QString::number(m_settings.ntrip_lat, 'f', 8));
    ui->lineEdit_long->setText(QString::number(m_settings.ntrip_long, 'f', 8));
    ui->lineEdit_hgt->setText(QString::number(m_settings.ntrip_hgt, 'f', 4));
    ui->checkBox_setpos->setChecked(m_settings.ntrip_setpos == 1);
    // The frame is set directly as well, because setChecked only emits stateChanged when the state
    // changes.
    ui->frame->setEnabled(m_settings.ntrip_setpos == 1);
    // The input fields follow the restored kind; the output fields follow through comboBox_o's
    // change signal.
    enableInputFields(ui->comboBox_i->currentIndex());
    m_shown = true;
}

void DialogRTCM::enableInputFields(int index)
{
    ui->comboBox_com_i->setEnabled(index == 1);
    ui->comboBox_baud_i->setEnabled(index == 1);
    // Index 2 (TCP client) and 3 (UDP) take an address and a port.
    ui->lineEdit_ip_i->setEnabled(index == 2 || index == 3);
    ui->lineEdit_port_i->setEnabled(index == 2 || index == 3);
    // frame_3 holds the caster login, needed only for index 4 (NTRIP).
    ui->frame_3->setEnabled(index == 4);
}

void DialogRTCM::on_comboBox_i_currentIndexChanged(int index)
{
    enableInputFields(index);
}

void DialogRTCM::on_checkBox_clicked(bool checked)
{
    ui->lineEdit->setEnabled(checked);
}

void DialogRTCM::on_checkBox_2_clicked(bool checked)
{
    ui->lineEdit_2->setEnabled(checked);
}

void DialogRTCM::on_checkBox_setpos_stateChanged(int arg1)
{
    ui->frame->setEnabled(arg1 == Qt::Checked);
}

void DialogRTCM::on_checkBox_auto_clicked(bool checked)
{
    ui->lineEdit_lat->setEnabled(!checked);
    ui->lineEdit_long->setEnabled(!checked);
    ui->lineEdit_hgt->setEnabled(!checked);
}

void DialogRTCM::on_pushButton_cancel_clicked()
{
    // hide() only: a running relay and its timer go on, and hideEvent releases the tool-bar
    // button.
    hide();
}

void DialogRTCM::closeEvent(QCloseEvent *event)
{
    uncheckMainAction(ActRtcm);
    QDialog::closeEvent(event);
}

void DialogRTCM::hideEvent(QHideEvent *event)
{
    // However the window goes (Cancel, Esc, its close button), the tool-bar
    // button is released with it: a button left pressed would only be
    // released by the next click, which then opened nothing.
    QDialog::hideEvent(event);
    // A spontaneous hide (the window minimised) leaves the button pressed.
    if (!event->spontaneous()) uncheckMainAction(ActRtcm);
}

/* ---- start and stop ------------------------------------------------------- */

bool DialogRTCM::checkCapturePath(const QString &path, const QString &dirError)
{
    UserPrompt *prompt = UserPrompt::current();
    // The checks run in order: backslash, missing slash, length, folder, overwrite; the first that
    // fails warns and refuses the start.
    if (path.contains('\\')) {
        prompt->warning(this, tr("Warning"),
                        tr("File path error: can't contain '\\', it must be '/'"));
        return false;
    }
    if (!path.contains('/')) {
        prompt->warning(this, tr("Warning"), tr("File path error: '/' don't find in path"));
        return false;
    }
    // The limit counts bytes of the local 8-bit encoding, not characters, so a path of non-ASCII
    // characters reaches it sooner.
    if (QFile::encodeName(path).size() > kCapturePathMax) {
        prompt->warning(this, tr("Warning"), tr("File path error: the path is too long"));
        return false;
    }
    // The folder is everything before the last '/': "/x.rtcm" gives an empty folder and skips the
    // mkpath, while "logs/x.rtcm" creates "logs" under the current directory.
    const QString dir = path.left(path.lastIndexOf('/'));
    if (!dir.isEmpty() && !QDir().mkpath(dir)) {
        prompt->warning(this, tr("Warning"),
                        dirError + "\n" + tr("The folder %1 cannot be created.").arg(dir));
        return false;
    }
    // Answering no to the overwrite question cancels the start.
    if (QFileInfo::exists(path) &&
        !prompt->question(this, tr("Overwrite"),
                          tr("%1 exists. Do you want to overwrite?").arg(path)))
        return false;
    return true;
}

void DialogRTCM::on_pushButton_start_clicked()
{
    // The start saves the fields: they must hold the stored settings first.
    if (!m_shown) showStoredSettings();
    ui->label_rtcmparse->clear();
    // A refused capture path ends the start before any field is taken or saved.
    if (ui->checkBox->isChecked() &&
        !checkCapturePath(ui->lineEdit->text(), tr("Create dir error - from input read")))
        return;
    if (ui->checkBox_2->isChecked() &&
        !checkCapturePath(ui->lineEdit_2->text(), tr("Create dir error - from output read")))
        return;

    m_settings.rtcm_type_i = ui->comboBox_i->currentText();
    m_settings.rtcm_type_o = ui->comboBox_o->currentText();
    m_settings.com_i = ui->comboBox_com_i->currentText();
    // The baud is taken from the list's text; a text that is not a number gives 0.
    m_settings.baud_i = ui->comboBox_baud_i->currentText().toInt();
    m_settings.com_o = ui->comboBox_com_o->currentText();
    m_settings.baud_o = ui->comboBox_baud_o->currentText().toInt();
    m_settings.ip_i = ui->lineEdit_ip_i->text();
    m_settings.port_i = ui->lineEdit_port_i->text().toInt();
    m_settings.ip_o = ui->lineEdit_ip_o->text();
    m_settings.port_o = ui->lineEdit_port_o->text().toInt();
    m_settings.ntrip_ip = ui->lineEdit_svr->text();
    m_settings.ntrip_port = ui->lineEdit_port->text().toInt();
    m_settings.ntrip_mount = ui->comboBox_mount->currentText();
    m_settings.ntrip_user = ui->lineEdit_username->text();
    // The password goes into m_settings for the login request but saveRtcmSettings has no key for
    // it.
    m_settings.ntrip_password = ui->lineEdit_pwd->text();
    m_settings.ntrip_setpos = ui->checkBox_setpos->isChecked() ? 1 : 0;
    m_settings.ntrip_lat = ui->lineEdit_lat->text().toDouble();
    m_settings.ntrip_long = ui->lineEdit_long->text().toDouble();
    m_settings.ntrip_hgt = ui->lineEdit_hgt->text().toDouble();

    UserPrompt *prompt = UserPrompt::current();
    // Both sides on one serial port, or both as TCP client to the same address and port, is
    // refused before anything is saved.
    if (m_settings.rtcm_type_i == RelayKind::kSerial &&
        m_settings.rtcm_type_o == RelayKind::kSerial && m_settings.com_i == m_settings.com_o) {
        prompt->warning(this, tr("Warning"), tr("2 identical serial [I/O] ports are used"));
        return;
    }
    if (m_settings.rtcm_type_i == RelayKind::kTcpClient &&
        m_settings.rtcm_type_o == RelayKind::kTcpClient && m_settings.ip_i == m_settings.ip_o &&
        m_settings.port_i == m_settings.port_o) {
        prompt->warning(this, tr("Warning"), tr("2 identical serial [IP/Port] ports are used"));
        return;
    }

    saveRtcmSettings(m_settings);
    m_thread->setSettings(m_settings);
    // Both counters restart, so the first tick sends the login request and, with the position set,
    // a GGA sentence.
    m_tickCount = 0;
    m_ggaTickCount = 0;
    m_ntripRefusal.clear();
    const QByteArray inputPath = QFile::encodeName(ui->lineEdit->text());
    const QByteArray outputPath = QFile::encodeName(ui->lineEdit_2->text());
    // A null path tells the worker not to record that side.
    m_thread->openCaptureFiles(ui->checkBox->isChecked() ? inputPath.constData() : nullptr,
                               ui->checkBox_2->isChecked() ? outputPath.constData() : nullptr);
    m_thread->setAutoPosition(ui->checkBox_auto->isChecked());
    if (m_settings.rtcm_type_i.isEmpty()) {
        // Nothing runs without an input: say what to choose.
        prompt->warning(this, tr("Warning"),
                        tr("Please select the input: choose where the corrections come from "
                           "(Serial, Tcp Client, UDP or Ntrip Client) in the \"Input\" list "
                           "first."));
        return;
    }

    // The worker starts before the timer, so the first tick finds it running.
    m_thread->start();
    m_timer.start(m_tickInterval);
    QString zero;
    formatByteSize(0, zero);
    ui->label_inputfilesize->setText(zero);
    ui->label_outputfilesize->setText(zero);

    ui->pushButton_start->setEnabled(false);
    // Every connection field is locked while the relay runs; stop unlocks them by the kinds it was
    // started with.
    for (QWidget *widget :
         { static_cast<QWidget *>(ui->comboBox_i), static_cast<QWidget *>(ui->comboBox_o),
           static_cast<QWidget *>(ui->comboBox_com_i), static_cast<QWidget *>(ui->comboBox_baud_i),
           static_cast<QWidget *>(ui->lineEdit_ip_i), static_cast<QWidget *>(ui->lineEdit_port_i),
           static_cast<QWidget *>(ui->comboBox_com_o), static_cast<QWidget *>(ui->comboBox_baud_o),
           static_cast<QWidget *>(ui->lineEdit_ip_o), static_cast<QWidget *>(ui->lineEdit_port_o),
           static_cast<QWidget *>(ui->checkBox), static_cast<QWidget *>(ui->lineEdit),
           static_cast<QWidget *>(ui->checkBox_2), static_cast<QWidget *>(ui->lineEdit_2),
           static_cast<QWidget *>(ui->checkBox_setpos), static_cast<QWidget *>(ui->frame),
           static_cast<QWidget *>(ui->frame_3) })
        widget->setEnabled(false);
    ui->pushButton_stop->setEnabled(true);
}

void DialogRTCM::on_pushButton_stop_clicked()
{
    // The capture files are closed before the worker's thread is stopped; wait() blocks the window
    // until the thread has ended.
    m_thread->closeCaptureFiles();
    m_thread->quit();
    m_thread->wait();
    m_timer.stop();
    ui->label->setText(tr("Speed : 0.000KB/s"));

    ui->pushButton_start->setEnabled(true);
    ui->pushButton_stop->setEnabled(false);

    // The fields are enabled by the kinds saved at the start, compared as text, so they match what
    // enableInputFields does by index.
    const QString &in = m_settings.rtcm_type_i;
    const QString &out = m_settings.rtcm_type_o;
    ui->comboBox_com_i->setEnabled(in == RelayKind::kSerial);
    ui->comboBox_baud_i->setEnabled(in == RelayKind::kSerial);
    ui->lineEdit_ip_i->setEnabled(in == RelayKind::kTcpClient || in == RelayKind::kUdp);
    ui->lineEdit_port_i->setEnabled(in == RelayKind::kTcpClient || in == RelayKind::kUdp);
    ui->comboBox_com_o->setEnabled(out == RelayKind::kSerial);
    ui->comboBox_baud_o->setEnabled(out == RelayKind::kSerial);
    ui->lineEdit_ip_o->setEnabled(out == RelayKind::kTcpClient || out == RelayKind::kTcpServer);
    ui->lineEdit_port_o->setEnabled(out == RelayKind::kTcpClient || out == RelayKind::kTcpServer);
    ui->frame_3->setEnabled(in == RelayKind::kNtrip);

    for (QWidget *widget :
         { static_cast<QWidget *>(ui->comboBox_i), static_cast<QWidget *>(ui->comboBox_o),
           static_cast<QWidget *>(ui->checkBox), static_cast<QWidget *>(ui->checkBox_2),
           static_cast<QWidget *>(ui->checkBox_setpos) })
        widget->setEnabled(true);
    // The capture paths and the position frame follow their check boxes, as their click and state
    // slots do.
    ui->lineEdit->setEnabled(ui->checkBox->isChecked());
    ui->lineEdit_2->setEnabled(ui->checkBox_2->isChecked());
    ui->frame->setEnabled(ui->checkBox_setpos->isChecked());
}

/* ---- the tick ------------------------------------------------------------- */

void DialogRTCM::sendLoginRequest()
{
    const QByteArray user = m_settings.ntrip_user.toUtf8();
    const QByteArray password = m_settings.ntrip_password.toUtf8();
    const QByteArray mount = m_settings.ntrip_mount.toUtf8();
    // A size of 0 leaves the request empty.
    const size_t size = ntripRequestSize(user.constData(), password.constData(), mount.constData());
    QByteArray request;
    if (size > 0) {
        // The zero fill leaves a terminator in the buffer, so strlen trims the request to the text
        // the builder wrote.
        request.fill('\0', static_cast<int>(size));
        if (buildNtripRequest(user.constData(), password.constData(), mount.constData(),
                              request.data(), size))
            request.truncate(static_cast<int>(std::strlen(request.constData())));
        else
            request.clear();
    }
    if (request.isEmpty())
        logPrintf(
            1,
            "NTRIP request not sent: user name, password or mount point too long or not printable");
    // The request is emitted even when it is empty.
    emit sigRTCMSend(request);
    // m_tickCount tells how many ticks the login has been tried for.
    logPrintf(0, "RTCM authorization times %d", m_tickCount);
}

QByteArray DialogRTCM::ggaSentence(double lat, double lon, double hgt, const double utc[6])
{
    sol_t sol;
    // Zeroed, so every field besides time, position, status and satellites is 0.
    std::memset(&sol, 0, sizeof(sol));
    // The GGA writer takes GPS time and prints the UTC time of day.
    sol.time = etimeutc2gps(caltoetime(utc));
    // Latitude and longitude are scaled by VZ_D2R and the height is passed as is; geotoxyz turns
    // the triple into sol.pos.
    const double geo[3] = { lat * VZ_D2R, lon * VZ_D2R, hgt };
    geotoxyz(geo, sol.pos);
    sol.status = kGgaStatus;
    sol.num_sats = kGgaSatellites;
    char buffer[kGgaBufferSize] = { 0 };
    const int n = printgga(buffer, &sol, 0, 0);
    // The length is clamped to 0..1024, so a negative return gives an empty sentence.
    return QByteArray(buffer, qBound(0, n, kGgaBufferSize));
}

void DialogRTCM::sendGga()
{
    // Whole seconds only: the milliseconds of the current time are dropped.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate date = now.date();
    const QTime time = now.time();
    const double utc[6] = {
        static_cast<double>(date.year()),   static_cast<double>(date.month()),
        static_cast<double>(date.day()),    static_cast<double>(time.hour()),
        static_cast<double>(time.minute()), static_cast<double>(time.second())
    };
    emit sigRTCMSend(
        ggaSentence(m_settings.ntrip_lat, m_settings.ntrip_long, m_settings.ntrip_hgt, utc));
}

void DialogRTCM::onTimer()
{
    ui->label->setText(tr("Speed : %1KB/s").arg(m_thread->takeInputRate(), 0, 'f', 3));
    // The files on disk hold what the sizes below say.
    m_thread->flushCaptureFiles();
    QString size;
    // A size is shown only for a side that is being recorded; the other label keeps its last text.
    if (ui->checkBox->isChecked()) {
        formatByteSize(m_thread->captureFileSize(0), size);
        ui->label_inputfilesize->setText(size);
    }
    if (ui->checkBox_2->isChecked()) {
        formatByteSize(m_thread->captureFileSize(1), size);
        ui->label_outputfilesize->setText(size);
    }

    // Without acceptance the ticks go: c=0 sends, 1 and 2 wait, 3 sends, 4 and 5 wait, and c=6
    // stops the relay: two requests, then stop on the seventh tick.
    if (m_settings.rtcm_type_i == RelayKind::kNtrip) {
        if (m_thread->ntripState() == 1) {
            // State 1 keeps the counter at 0, so a login lost later is sent again on the next tick
            // and gets a fresh six ticks.
            m_tickCount = 0;
        } else {
            const int c = m_tickCount++;
            if (c >= kLoginGiveUpTicks) {
                // Stopping overwrites the status line, so the warning carries the reason.
                const QString reason =
                    m_ntripRefusal.isEmpty()
                        ? tr("No answer to the login from %1:%2.")
                              .arg(m_settings.ntrip_ip)
                              .arg(m_settings.ntrip_port)
                        : tr("The caster refused the login: %1").arg(m_ntripRefusal);
                // Stopping first halts the timer, so no tick runs while the modal warning waits
                // for the user.
                on_pushButton_stop_clicked();
                UserPrompt::current()->warning(this, tr("warning"),
                                               tr("Ntrip connect error") + "\n" + reason);
                return;
            }
            if ((c + 1) % kLoginRetryTicks == 1) sendLoginRequest();
        }
    }

    if (ui->checkBox_setpos->isChecked()) {
        bool ok = false;
        // A text that is not a number, or below 1, falls back to every tick.
        int period = ui->comboBox_freq->currentText().toInt(&ok);
        if (!ok || period < 1) period = 1;
        const int c = m_ggaTickCount++;
        // With period 5 sentences go out on ticks 0, 5, 10 and so on; this counter is never reset
        // by the login, so the period holds across it.
        if (c % period == 0) sendGga();
    }
}

/* ---- engine reports ------------------------------------------------------- */

void DialogRTCM::onStatusMsg(QString str)
{
    ui->label_status->setText(str);
    // Any report containing "err" in any case, such as "ERR" or "Error", is shown on red; others
    // clear the colour.
    ui->label_status->setStyleSheet(str.toLower().contains("err")
                                        ? "QLabel {background-color: red;}"
                                        : "QLabel {background-color: none;}");
}

void DialogRTCM::onPos(QStringList pos)
{
    // A report with fewer than three fields is ignored.
    if (pos.size() < 3) return;
    ui->lineEdit_lat->setText(pos[0]);
    ui->lineEdit_long->setText(pos[1]);
    ui->lineEdit_hgt->setText(pos[2]);
    // The position is stored in m_settings so the next GGA sentence uses it; it reaches the
    // settings file only at the next start.
    m_settings.ntrip_lat = pos[0].toDouble();
    m_settings.ntrip_long = pos[1].toDouble();
    m_settings.ntrip_hgt = pos[2].toDouble();
}

void DialogRTCM::onRtcm(QStringList list)
{
    // Only "#BASEPOS" reports with latitude, longitude and height are shown; any other report
    // leaves the line unchanged.
    if (list.size() < 4 || list[0] != QLatin1String("#BASEPOS")) return;
    ui->label_rtcmparse->setText(
        QString("BASEPOS: \r\nlatitude %1 \r\nlongitude %2 \r\nheight %3 \r\n")
            .arg(list[1], list[2], list[3]));
}
