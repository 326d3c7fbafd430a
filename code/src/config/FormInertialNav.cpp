/*
 * INS settings form.
 */
#include "config/FormInertialNav.h"

#include "config/TimedSender.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/UserPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

constexpr int kLineGapMs = 100;   // between two lever-arm lines
constexpr int kSaveWaitMs = 1000; // before "saveconfig" and before the button returns

// Point names carried by the translation commands, in the same order as kPointCaptions, kEditNames
// and kFrameNames.
const char *const kPoints[3] = { "ANT1", "ANT2", "USER" };
/* The points as the window captions them, for the warnings. */
const char *const kPointCaptions[3] = { "Ant1", "Ant2", "User" };
/* Per point: x, y, z and their standard deviations, then the frame box. */
const char *const kEditNames[3][6] = {
    { "lineEdit_x1", "lineEdit_y1", "lineEdit_z1", "lineEdit_xsd1", "lineEdit_ysd1",
      "lineEdit_zsd1" },
    { "lineEdit_x2", "lineEdit_y2", "lineEdit_z2", "lineEdit_xsd2", "lineEdit_ysd2",
      "lineEdit_zsd2" },
    { "lineEdit_x3", "lineEdit_y3", "lineEdit_z3", "lineEdit_xsd3", "lineEdit_ysd3",
      "lineEdit_zsd3" },
};
const char *const kFrameNames[3] = { "comboBox_if1", "comboBox_if2", "comboBox_if3" };
// Indexed like the inner arrays of kEditNames: 0 to 2 are the values, 3 to 5 their standard
// deviations.
const char *const kPlaceholders[6] = { "X", "Y", "Z", "XSD", "YSD", "ZSD" };
const char *const kAxisLabels[3] = { "X:", "Y:", "Z:" };
const char *const kStdLabels[3] = { "XSTD:", "YSTD:", "ZSTD:" };

} // namespace

// Builds the three tabs, then creates the one lasting sender that the DMI Set button queues onto;
// the other buttons get a short-lived sender per press from runSequence.
FormInertialNav::FormInertialNav(QWidget *parent) : QWidget(parent)
{
    setObjectName("FormInertialNav");
    buildWidgets();
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(":/image/images/ins-able.svg"));
    setWindowTitle(tr("Inertial Navigation"));
    setFixedSize(660, 400);
    m_dmiSender = new TimedSender([this](const QByteArray &l) { send(l); }, this);
    // Connects the on_<objectName>_<signal> slots, for example on_checkBox_clicked, through the
    // object names set in buildWidgets, so it has to run after it.
    QMetaObject::connectSlotsByName(this);
}

FormInertialNav::~FormInertialNav() = default;

void FormInertialNav::buildWidgets()
{
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName("verticalLayout");
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName("tabWidget");
    verticalLayout->addWidget(tabWidget);

    // Lever Arm tab.
    auto *tab1 = new QWidget();
    tab1->setObjectName("tab_1");
    auto *tab1Layout = new QVBoxLayout(tab1);
    auto *frame = new QFrame(tab1);
    frame->setObjectName("frame");
    auto *grid = new QGridLayout(frame);
    grid->setObjectName("gridLayout");
    grid->setVerticalSpacing(2);
    const QRegularExpression number(validatorPattern(2));
    // Each point takes four grid rows, its caption at row p*4 and then one row per axis; the Set
    // button sits below all three at row 12.
    for (int p = 0; p < 3; ++p) {
        const int top = p * 4;
        // Ant1 and Ant2 have plain captions; the User point gets a check box that decides whether
        // it is checked and sent.
        if (p < 2) {
            grid->addWidget(new QLabel(p == 0 ? tr("Ant1:") : tr("Ant2:"), frame), top, 0);
        } else {
            checkBox = new QCheckBox(tr("User:"), frame);
            checkBox->setObjectName("checkBox");
            checkBox->setChecked(true);
            grid->addWidget(checkBox, top, 0);
        }
        for (int axis = 0; axis < 3; ++axis) {
            grid->addWidget(new QLabel(kAxisLabels[axis], frame), top + 1 + axis, 0);
            grid->addWidget(new QLabel(kStdLabels[axis], frame), top + 1 + axis, 3);
            for (int kind = 0; kind < 2; ++kind) {
                // Fields 0 to 2 are x, y and z in column 2, and fields 3 to 5 are their standard
                // deviations in column 5: for p = 1, axis = 2 and kind = 1 the edit is field 5,
                // lineEdit_zsd2, at row 7, column 5.
                const int field = axis + kind * 3;
                auto *edit = new QLineEdit(frame);
                edit->setObjectName(kEditNames[p][field]);
                edit->setPlaceholderText(kPlaceholders[field]);
                // All 18 fields share the pattern of validatorPattern(2), and each edit owns its
                // own validator.
                edit->setValidator(new QRegularExpressionValidator(number, edit));
                m_edits[p][field] = edit;
                grid->addWidget(edit, top + 1 + axis, kind == 0 ? 2 : 5);
            }
        }
        m_frames[p] = new QComboBox(frame);
        m_frames[p]->setObjectName(kFrameNames[p]);
        m_frames[p]->addItems({ "IMUBODY", "VEHICLE" });
        // Index 1 makes VEHICLE the default frame of each point.
        m_frames[p]->setCurrentIndex(1);
        grid->addWidget(m_frames[p], top + 1, 8);
    }
    pushButton_set = new QPushButton(tr("Set"), frame);
    pushButton_set->setObjectName("pushButton_set");
    grid->addWidget(pushButton_set, 12, 8);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(5, 1);
    grid->setColumnMinimumWidth(6, 12);
    tab1Layout->addWidget(frame);
    tabWidget->addTab(tab1, tr("Lever Arm"));

    // DMI Arm tab.
    auto *tab = new QWidget();
    tab->setObjectName("tab");
    auto *verticalLayout_2 = new QVBoxLayout(tab);
    verticalLayout_2->setObjectName("verticalLayout_2");
    auto edit = [tab](const char *name, const char *placeholder) {
        auto *e = new QLineEdit(tab);
        e->setObjectName(name);
        if (placeholder) e->setPlaceholderText(placeholder);
        return e;
    };
    // The three captions share one width, so that the fields line up.
    auto caption = [tab](const char *name, const QString &text) {
        auto *label = new QLabel(text, tab);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    QLabel *label_22 = caption("label_22", tr("NHC lever arm(m):"));
    QLabel *label_23 = caption("label_23", tr("Axle distance(m):"));
    QLabel *label_47 = caption("label_47", tr("Track width(m):"));
    int captionWidth = 0;
    // Measured after the texts are set, so the widest translated caption decides the shared width.
    for (QLabel *label : { label_22, label_23, label_47 })
        captionWidth = qMax(captionWidth, label->sizeHint().width());
    for (QLabel *label : { label_22, label_23, label_47 }) label->setMinimumWidth(captionWidth);
    auto *row1 = new QHBoxLayout();
    row1->setObjectName("horizontalLayout");
    row1->addWidget(label_22);
    lineEdit_arm_n = edit("lineEdit_arm_n", "x");
    lineEdit_arm_h = edit("lineEdit_arm_h", "y");
    lineEdit_arm_c = edit("lineEdit_arm_c", "z");
    row1->addWidget(lineEdit_arm_n);
    row1->addWidget(lineEdit_arm_h);
    row1->addWidget(lineEdit_arm_c);
    row1->addStretch(1);
    verticalLayout_2->addLayout(row1);
    auto *row2 = new QHBoxLayout();
    row2->setObjectName("horizontalLayout_2");
    row2->addWidget(label_23);
    lineEdit_axis_1 = edit("lineEdit_axis_1", "axisbase1");
    lineEdit_axis_2 = edit("lineEdit_axis_2", "axisbase2");
    row2->addWidget(lineEdit_axis_1);
    row2->addWidget(lineEdit_axis_2);
    row2->addStretch(1);
    verticalLayout_2->addLayout(row2);
    auto *row3 = new QHBoxLayout();
    row3->setObjectName("horizontalLayout_5");
    row3->addWidget(label_47);
    lineEdit_wheel_1 = edit("lineEdit_wheel_1", "wheelbase1");
    lineEdit_wheel_2 = edit("lineEdit_wheel_2", "wheelbase2");
    lineEdit_wheel_3 = edit("lineEdit_wheel_3", "wheelbase3");
    row3->addWidget(lineEdit_wheel_1);
    row3->addWidget(lineEdit_wheel_2);
    row3->addWidget(lineEdit_wheel_3);
    row3->addStretch(1);
    verticalLayout_2->addLayout(row3);
    listWidget = new QListWidget(tab);
    listWidget->setObjectName("listWidget");
    // The list shows the results of the last successful Calculate and takes the tab's spare
    // height.
    verticalLayout_2->addWidget(listWidget, 1);
    auto *row6 = new QHBoxLayout();
    row6->setObjectName("horizontalLayout_6");
    pushButton_dmiarm_calculate = new QPushButton(tr("Calculate"), tab);
    pushButton_dmiarm_calculate->setObjectName("pushButton_dmiarm_calculate");
    pushButton_dmiarm_set = new QPushButton(tr("Set"), tab);
    pushButton_dmiarm_set->setObjectName("pushButton_dmiarm_set");
    row6->addWidget(pushButton_dmiarm_calculate);
    row6->addWidget(pushButton_dmiarm_set);
    verticalLayout_2->addLayout(row6);
    tabWidget->addTab(tab, tr("DMI Arm"));

    // General set tab.
    auto *tab2 = new QWidget();
    tab2->setObjectName("tab_2");
    auto *tab2Layout = new QVBoxLayout(tab2);
    auto *frame2 = new QFrame(tab2);
    frame2->setObjectName("frame_2");
    auto *grid2 = new QGridLayout(frame2);
    grid2->setObjectName("gridLayout_2");
    grid2->addWidget(new QLabel(tr("SETINSPROFILE:"), frame2), 0, 0);
    comboBox_profile = new QComboBox(frame2);
    comboBox_profile->setObjectName("comboBox_profile");
    comboBox_profile->addItems({ "Default", "LAND_BASIC" });
    grid2->addWidget(comboBox_profile, 0, 1);
    pushButton_setinsprofile = new QPushButton(tr("Set"), frame2);
    pushButton_setinsprofile->setObjectName("pushButton_setinsprofile");
    grid2->addWidget(pushButton_setinsprofile, 0, 2);
    grid2->setColumnStretch(3, 1);
    tab2Layout->addWidget(frame2);
    tab2Layout->addStretch(1);
    tabWidget->addTab(tab2, tr("General set"));

    // The window opens on the DMI Arm tab.
    tabWidget->setCurrentIndex(1);
}

void FormInertialNav::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding clears the main window's ActIns action; the senders are children of the form, so a
    // running sequence keeps sending.
    uncheckMainAction(ActIns);
}

void FormInertialNav::send(const QByteArray &line)
{
    // Each line goes to the connection selected at the moment it is sent, not the one selected
    // when the sequence started.
    emit sigSendData(line, AppContext::instance()->selectedConn.load());
}

// Sends the lines, line i followed by pausesMs[i] (0 if missing), on a sender of its own, and
// keeps the button disabled until it ends; with no board selected nothing is sent and the button
// stays enabled.
void FormInertialNav::runSequence(QPushButton *button, const QList<QByteArray> &lines,
                                  const QList<int> &pausesMs)
{
    if (selectedBoardOrWarn(this) < 0) return;
    QList<TimedSender::Step> steps;
    for (int i = 0; i < lines.size(); ++i) steps.append({ lines.at(i), pausesMs.value(i, 0) });
    auto *sender = new TimedSender([this](const QByteArray &l) { send(l); }, this);
    button->setEnabled(false);
    sender->start(steps, [button, sender] {
        button->setEnabled(true);
        // deleteLater and not delete, because this callback runs inside the sender itself.
        sender->deleteLater();
    });
}

// Returns the six texts of a point in kEditNames order: x, y and z, then their standard
// deviations.
QStringList FormInertialNav::pointFields(int point) const
{
    QStringList fields;
    for (QLineEdit *e : m_edits[point]) fields << e->text();
    return fields;
}

// Every point is checked before anything is built, so a refused point stops the press with no line
// sent, not even those of the points before it.
void FormInertialNav::on_pushButton_set_clicked()
{
    QList<QByteArray> lines;
    QList<int> pauses;
    // With User unchecked only two points are sent, and the User fields are neither checked nor
    // sent.
    const int points = checkBox->isChecked() ? 3 : 2;
    for (int p = 0; p < points; ++p) {
        const QString refusal = InsCommands::translationRefusal(kPointCaptions[p], pointFields(p));
        if (!refusal.isEmpty()) {
            UserPrompt::current()->warning(this, QString(), refusal);
            return;
        }
    }
    for (int p = 0; p < points; ++p) {
        lines << InsCommands::translationCommand(kPoints[p], pointFields(p),
                                                 m_frames[p]->currentText())
                     .toUtf8();
        pauses << kLineGapMs;
    }
    // The last lever-arm line's pause and the wait before "saveconfig".
    pauses.last() = points == 3 ? kSaveWaitMs : kLineGapMs + kSaveWaitMs;
    // saveconfig closes the batch with no pause after it.
    lines << InsCommands::saveConfigCommand().toUtf8();
    pauses << 0;
    runSequence(pushButton_set, lines, pauses);
}

void FormInertialNav::on_checkBox_clicked(bool checked)
{
    for (QLineEdit *e : m_edits[2]) e->setEnabled(checked);
}

void FormInertialNav::on_pushButton_setinsprofile_clicked()
{
    // One line, then a 1000 ms wait before the button is enabled again.
    runSequence(pushButton_setinsprofile,
                { InsCommands::profileCommand(comboBox_profile->currentText()).toUtf8() },
                { kSaveWaitMs });
}

// Reads the eight DMI fields, lets computeDmi check them and compute the arms, and lists the
// result. The list is cleared first, so after an error it stays empty while m_dmiArm keeps the
// last good result.
bool FormInertialNav::calculateDmiArms()
{
    listWidget->clear();
    InsCommands::DmiInput in;
    in.nhc[0] = lineEdit_arm_n->text();
    in.nhc[1] = lineEdit_arm_h->text();
    in.nhc[2] = lineEdit_arm_c->text();
    in.axis1 = lineEdit_axis_1->text();
    in.axis2 = lineEdit_axis_2->text();
    in.wheel[0] = lineEdit_wheel_1->text();
    in.wheel[1] = lineEdit_wheel_2->text();
    in.wheel[2] = lineEdit_wheel_3->text();
    const InsCommands::DmiResult r = InsCommands::computeDmi(in);
    if (!r.error.isEmpty()) {
        // The second axle decides the sensor count even when a later input fails.
        if (r.countKnown) m_sixDmi = r.six ? 1 : 0;
        UserPrompt::current()->warning(this, QString(), r.error);
        return false;
    }
    // Stored for the Set button, which sends these values rather than reading the fields again.
    m_dmiArm = r;
    m_sixDmi = r.six ? 1 : 0;
    listWidget->addItems(InsCommands::dmiListEntries(r));
    return true;
}

void FormInertialNav::on_pushButton_dmiarm_calculate_clicked()
{
    calculateDmiArms();
}

void FormInertialNav::on_pushButton_dmiarm_set_clicked()
{
    // Calculating again makes the lines match the fields as they are now; a calculation error
    // warns before the board check, and either one stops the press.
    if (!calculateDmiArms() || selectedBoardOrWarn(this) < 0) return;
    QList<TimedSender::Step> steps;
    // One line for each entry of dmiCommands, 100 ms apart, then saveconfig.
    for (const QString &line : InsCommands::dmiCommands(m_dmiArm))
        steps.append({ line.toUtf8(), kLineGapMs });
    steps.append({ InsCommands::saveConfigCommand().toUtf8(), 0 });
    // The button stays usable while the lines go out; the lines of a press
    // meanwhile follow the running ones, 100 ms apart like them.
    if (m_dmiSender->busy()) steps.prepend({ QByteArray(), kLineGapMs });
    m_dmiSender->enqueue(steps);
}
