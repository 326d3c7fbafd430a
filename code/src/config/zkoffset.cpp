/*
 * Lever-arm calculator form.
 */
#include "config/zkoffset.h"

#include "config/LeverArmCalc.h"
#include "shell/ActionIds.h"
#include "shell/AppHelpers.h"
#include "shell/UserPrompt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSettings>
#include <QShowEvent>
#include <QVBoxLayout>

namespace
{

// Accepts a single decimal number with an optional leading minus and an optional fractional part,
// such as "-1.25" or "3". A bare ".5", a trailing "1." and exponents do not match.
const char *const kPositionPattern = "^(-?[0-9]+)(\\.[0-9]+)?$";
// Three numbers in one line, each like kPositionPattern. The comma before the second and third
// number is optional, so "1.5,-2,0.3" and "1.5-2-0.3" both match.
const char *const kFast3Pattern =
    "^(-?[0-9]+)(\\.[0-9]+)?(,?-?[0-9]+)(\\.[0-9]+)?(,?-?[0-9]+)(\\.[0-9]+)?$";
// The two-number form used by the roll and pitch row, for example "1.2,-0.5".
const char *const kFast2Pattern = "^(-?[0-9]+)(\\.[0-9]+)?(,?-?[0-9]+)(\\.[0-9]+)?$";

// Indexed by the antenna group's button id. Ids 0..3 are the Behind, Front, Left and Right
// buttons, so the order here must follow the button order in buildWidgets.
const char kAntLetters[4] = { 'B', 'F', 'L', 'R' };
// Geometry, pixels: the form fits a 1000 x 650 screen also with a large
// font.
constexpr int kPictureMinWidth = 200;
// The car picture gets the larger minimum height because it takes twice the axes picture's stretch
// in the right column.
constexpr int kCarPictureMinHeight = 200;
// The minimum height of the axes picture that label_Q6 shows.
constexpr int kAxesPictureMinHeight = 120;
constexpr int kEditMinWidth = 60;
constexpr int kEditPadding = 16; // a line edit's frame and margins around its text
// The inner margin of each group box's layout, applied by the tight lambda.
constexpr int kGroupMargin = 6;
// The spacing between rows inside a group box.
constexpr int kRowSpacing = 3;
// The spacing between group boxes and between the columns of the lower half.
constexpr int kGroupSpacing = 6;

/* The text fields kept in the settings file, by object name. */
const char *const kStoredFields[] = {
    "lineEdit_A1E",         "lineEdit_A1N",         "lineEdit_A1U",         "lineEdit_A2E",
    "lineEdit_A2N",         "lineEdit_A2U",         "lineEdit_AE",          "lineEdit_AN",
    "lineEdit_AU",          "lineEdit_AX",          "lineEdit_AY",          "lineEdit_AZ",
    "lineEdit_Q6_Roll",     "lineEdit_Q6_Pitch",    "lineEdit_fastInput_1", "lineEdit_fastInput_2",
    "lineEdit_fastInput_3", "lineEdit_fastInput_4", "lineEdit_fastInput_5",
};

/* Buttons built in loops, by row or by direction id. */
const char *const kFastButtons[5] = { "pushButton_fastInput_1", "pushButton_fastInput_2",
                                      "pushButton_fastInput_3", "pushButton_fastInput_4",
                                      "pushButton_fastInput_5" };
// Ordered by command row: ANT1, ANT2, then RBV.
const char *const kCopyButtons[3] = { "pushButton_copy_1", "pushButton_copy_2",
                                      "pushButton_copy_3" };
// Index [axis][id], where axis 0 is X and 1 is Y. The ids run Forward, Backward, Left, Right, Up,
// Down, so ids 2k and 2k+1 share a physical axis; changeLable relies on this pairing.
const char *const kDirectionButtons[2][6] = {
    { "radioButton_XF", "radioButton_XB", "radioButton_XL", "radioButton_XR", "radioButton_XU",
      "radioButton_XD" },
    { "radioButton_YF", "radioButton_YB", "radioButton_YL", "radioButton_YR", "radioButton_YU",
      "radioButton_YD" },
};

/* A command field that asks for room for a whole lever-arm command, so that
 * the form opens wide enough to show it where the screen allows; it still
 * shrinks with the form (the tool tip and "Copy" give the whole line). */
class CommandEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    // Asks for the width of a full sample command plus the edit's frame, and keeps the base
    // height. The layout may still give the field less than this.
    QSize sizeHint() const override
    {
        // Measured in the field's own font, so the hint scales with a larger font.
        const int text = fontMetrics().horizontalAdvance(
            "SETINSTRANSLATION ANT1 -10.0000 -10.0000 -1.0000 0.05 0.05 0.05 VEHICLE");
        return QSize(text + kEditPadding, QLineEdit::sizeHint().height());
    }
};

// Builds a style sheet naming a resource picture from the antenna id and a suffix. For example
// carPicture(2, "Y") gives "image: url(:/A1LY.png)". An id outside 0..3 gives an empty string, and
// setting that clears the label's style.
QString carPicture(int antSet, const char *variant)
{
    if (antSet < 0 || antSet > 3) return QString();
    return QString("image: url(:/A1%1%2.png)").arg(kAntLetters[antSet]).arg(variant);
}

} // namespace

/* The pictures live in a static library: this reference links them in. */
static void registerPictures()
{
    // Registers the resource collection named lever. This must run before any ":/" picture path
    // built in this file can be found.
    Q_INIT_RESOURCE(lever);
}

// Asks LeverArm::splitFastInput for three parts of the source text and writes them in order to a,
// b and c. It reads entries 0..2, so it relies on the returned list holding at least three.
void splitFastInput3(QLineEdit *source, QLineEdit *a, QLineEdit *b, QLineEdit *c)
{
    const QStringList parts = LeverArm::splitFastInput(source->text(), 3);
    a->setText(parts.at(0));
    b->setText(parts.at(1));
    c->setText(parts.at(2));
}

// The two-part version of splitFastInput3, used for roll and pitch. It reads entries 0 and 1 of
// the returned list.
void splitFastInput2(QLineEdit *source, QLineEdit *a, QLineEdit *b)
{
    const QStringList parts = LeverArm::splitFastInput(source->text(), 2);
    a->setText(parts.at(0));
    b->setText(parts.at(1));
}

// Builds the widgets first, because every lookup by object name and connectSlotsByName depend on
// them. Settings are not read here; showEvent loads them.
zkoffset::zkoffset(QWidget *parent) : QWidget(parent)
{
    // A function-local static is initialised once per process, so only the first form registers
    // the pictures.
    static const bool registered = (registerPictures(), true);
    Q_UNUSED(registered);
    setObjectName("zkoffset");
    buildWidgets();
    // A separate dialog window whose title bar offers only a close button.
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(":/image/images/zkoffset-able.svg"));
    setWindowTitle(tr("ZkOffset"));
    // 1154 x 612, or what the content needs when that is more; the main
    // window fits it to a smaller screen, where the content scrolls.
    resize(
        QSize(1154, 612).expandedTo(findChild<QWidget *>("scrollAreaWidgetContents")->sizeHint()));
    // Kept for loadSettings and saveSettings, which both open the file at this path.
    m_iniPath = iniFilePath();

    // Antenna clicks go through antSetClicked_t, which sets the angle preset and starts the
    // highlight. The two direction groups go straight to their handlers.
    connect(m_antGroup, &QButtonGroup::idClicked, this, &zkoffset::antSetClicked_t);
    connect(m_xGroup, &QButtonGroup::idClicked, this, &zkoffset::XSetClicked);
    connect(m_yGroup, &QButtonGroup::idClicked, this, &zkoffset::YSetClicked);
    // Single-shot so that each antenna click restores the plain picture once. Restarting the timer
    // on another click delays the restore.
    m_highlightTimer.setSingleShot(true);
    connect(&m_highlightTimer, &QTimer::timeout, this, [this] { antSetClicked(m_antSet); });

    // The filter is also on the form itself; its own object name matches no side, so eventFilter
    // passes those events on untouched.
    installEventFilter(this);
    // Only the ANT1 and ANT2 fields and their fast inputs change the car picture on focus, so only
    // they are filtered.
    for (const char *name :
         { "lineEdit_A1E", "lineEdit_A1N", "lineEdit_A1U", "lineEdit_A2E", "lineEdit_A2N",
           "lineEdit_A2U", "lineEdit_fastInput_1", "lineEdit_fastInput_2" })
        field(name)->installEventFilter(this);
    // Connects each on_<objectName>_<signal> slot to the child with that object name. It must come
    // after buildWidgets has set the names, otherwise the slots stay unconnected.
    QMetaObject::connectSlotsByName(this);
}

zkoffset::~zkoffset()
{
    // saveSettings skips the write when loadSettings never ran, so destroying a form that was
    // never shown leaves the file alone.
    saveSettings();
}

QLineEdit *zkoffset::field(const char *name) const
{
    // Searches all descendants, including those inside the scroll area and group boxes. It returns
    // null for an unknown name, and callers use the result directly, so every name they pass must
    // be one that buildWidgets sets.
    return findChild<QLineEdit *>(name);
}

void zkoffset::buildWidgets()
{
    // The form is wider and taller than a small screen at its first size:
    // its content is arranged to fit 1000 x 650, and scrolls inside the
    // window on a screen smaller still.
    auto *frame = new QVBoxLayout(this);
    // No margins, so the scroll area fills the whole window.
    frame->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName("scrollArea");
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's size and scrolls only when the viewport is smaller than
    // the content's minimum.
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    content->setObjectName("scrollAreaWidgetContents");
    scroll->setWidget(content);
    frame->addWidget(scroll);
    auto *outer = new QVBoxLayout(content);
    outer->setSpacing(kGroupSpacing);

    // A null pattern means no validator. The validator is parented to the edit, so it is deleted
    // with it.
    auto makeEdit = [](QWidget *parent, const QString &name, const char *pattern,
                       const QString &placeholder) {
        auto *e = new QLineEdit(parent);
        e->setObjectName(name);
        if (pattern)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
        if (!placeholder.isEmpty()) e->setPlaceholderText(placeholder);
        e->setMinimumWidth(kEditMinWidth);
        return e;
    };
    // Group boxes with close rows: the form holds five of them.
    auto tight = [](QLayout *layout) {
        layout->setContentsMargins(kGroupMargin, kGroupMargin, kGroupMargin, kGroupMargin);
        layout->setSpacing(kRowSpacing);
    };

    // Input group, across the whole form.
    auto *input = new QGroupBox(tr("Antenna position(Local frame). Unit:meter"), this);
    auto *grid = new QGridLayout(input);
    tight(grid);
    // One input row: a caption, the three object names of its fields and the three axis labels.
    struct Row {
        const char *caption;
        const char *names[3];
        const char *labels[3];
    };
    const Row rows[4] = {
        { QT_TR_NOOP("ANT1:"),
          { "lineEdit_A1E", "lineEdit_A1N", "lineEdit_A1U" },
          { "East", "North", "Up" } },
        { QT_TR_NOOP("ANT2:"),
          { "lineEdit_A2E", "lineEdit_A2N", "lineEdit_A2U" },
          { "East", "North", "Up" } },
        { QT_TR_NOOP("Auxiliary ANT:"),
          { "lineEdit_AE", "lineEdit_AN", "lineEdit_AU" },
          { "East", "North", "Up" } },
        { QT_TR_NOOP("Auxiliary ANT (Body frame):"),
          { "lineEdit_AX", "lineEdit_AY", "lineEdit_AZ" },
          { "X", "Y", "Z" } },
    };
    // Rows 0..3 are positions and row 4 is the attitude. Columns: 0 caption, 1/3/5 axis labels,
    // 2/4/6 edits, 7 and 8 the fast input, 9 its button.
    for (int r = 0; r < 5; ++r) {
        if (r < 4) {
            grid->addWidget(new QLabel(tr(rows[r].caption), input), r, 0);
            for (int k = 0; k < 3; ++k) {
                grid->addWidget(new QLabel(tr(rows[r].labels[k]), input), r, 1 + 2 * k,
                                Qt::AlignRight);
                grid->addWidget(makeEdit(input, rows[r].names[k], kPositionPattern, QString()), r,
                                2 + 2 * k);
            }
        } else {
            // Checked by default, matching the default of 1 that loadSettings uses for
            // "checkBox_Q6_Att".
            checkBox_Q6_Att = new QCheckBox(tr("Body Attitude(Local frame):"), input);
            checkBox_Q6_Att->setObjectName("checkBox_Q6_Att");
            checkBox_Q6_Att->setChecked(true);
            grid->addWidget(checkBox_Q6_Att, r, 0);
            grid->addWidget(new QLabel(tr("Roll"), input), r, 1, Qt::AlignRight);
            // Roll and pitch have no validator, unlike the position fields.
            grid->addWidget(makeEdit(input, "lineEdit_Q6_Roll", nullptr, QString()), r, 2);
            grid->addWidget(new QLabel(tr("Pitch"), input), r, 3, Qt::AlignRight);
            grid->addWidget(makeEdit(input, "lineEdit_Q6_Pitch", nullptr, QString()), r, 4);
            // The unit label spans columns 5 and 6, where the position rows have their third label
            // and field.
            grid->addWidget(new QLabel(tr("degree"), input), r, 5, 1, 2);
        }
        grid->addWidget(new QLabel(tr("Fast input:"), input), r, 7, Qt::AlignRight);
        // Row r gets the number r + 1, so r = 0 makes "lineEdit_fastInput_1". This matches the row
        // numbers that fastInput and the named slots use.
        grid->addWidget(makeEdit(input, QString("lineEdit_fastInput_%1").arg(r + 1),
                                 r < 4 ? kFast3Pattern : kFast2Pattern, r < 4 ? "0,0,0" : "0,0"),
                        r, 8);
        auto *button = new QPushButton(tr("Input"), input);
        button->setObjectName(kFastButtons[r]);
        grid->addWidget(button, r, 9);
    }
    // The three value columns share the spare width equally.
    for (int c : { 2, 4, 6 }) grid->setColumnStretch(c, 1);
    // Three surveyed coordinates want the most room.
    grid->setColumnStretch(8, 3);
    outer->addWidget(input);

    // Below it: the installation, results and commands, with the pictures
    // at their right.
    auto *lower = new QHBoxLayout();
    lower->setSpacing(kGroupSpacing);
    auto *left = new QVBoxLayout();
    left->setSpacing(kGroupSpacing);
    // The input half gets four parts of the width and the pictures one.
    lower->addLayout(left, 4);

    // The radio groups: buttons in a grid of `columns`, by id.
    auto radioGroup = [&](const QString &title, const QStringList &names,
                          const QStringList &captions, int columns, QButtonGroup **group) {
        auto *box = new QGroupBox(title, this);
        auto *buttons = new QGridLayout(box);
        tight(buttons);
        *group = new QButtonGroup(this);
        (*group)->setExclusive(true);
        for (int i = 0; i < names.size(); ++i) {
            auto *radio = new QRadioButton(captions.at(i), box);
            radio->setObjectName(names.at(i));
            (*group)->addButton(radio, i);
            buttons->addWidget(radio, i / columns, i % columns);
        }
        return box;
    };
    // Four columns put all four antenna buttons in row 0 with ids 0..3 (Behind, Front, Left,
    // Right), the order kAntLetters and the presets in antSetClicked_t use.
    QGroupBox *antBox = radioGroup(
        tr("Antenna installing position"),
        { "radioButton_A1B", "radioButton_A1F", "radioButton_A1L", "radioButton_A1R" },
        { tr("ANT1 Behind"), tr("ANT1 Front"), tr("ANT1 Left"), tr("ANT1 Right") }, 4, &m_antGroup);
    // radioGroup always gives the box a QGridLayout, so this cast does not return null.
    auto *antGrid = qobject_cast<QGridLayout *>(antBox->layout());
    auto *angleRow = new QHBoxLayout();
    angleRow->addWidget(new QLabel(tr("ANT1->ANT2 (Vehicle frame)"), antBox));
    // Limited to -180..180 with two decimals. The calculation and the settings read its displayed
    // text, not its value.
    Ant1toAnt2 = new QDoubleSpinBox(antBox);
    Ant1toAnt2->setObjectName("Ant1toAnt2");
    Ant1toAnt2->setRange(-180.0, 180.0);
    Ant1toAnt2->setSingleStep(0.1);
    Ant1toAnt2->setDecimals(2);
    angleRow->addWidget(Ant1toAnt2);
    angleRow->addWidget(new QLabel(tr("degree"), antBox));
    angleRow->addStretch(1);
    // The angle row goes under the buttons and spans their four columns.
    antGrid->addLayout(angleRow, 1, 0, 1, 4);
    // An empty stretching fifth column keeps the buttons packed to the left.
    antGrid->setColumnStretch(4, 1);
    left->addWidget(antBox);

    auto *install = new QHBoxLayout();
    install->setSpacing(kGroupSpacing);
    const QStringList directions = { "Forward",   "Backward", "Leftward",
                                     "Rightward", "Upward",   "Downward" };
    // Builds the X group (axis 0) and the Y group (axis 1) the same way, each with ids 0..5 in
    // kDirectionButtons order.
    for (int axis = 0; axis < 2; ++axis) {
        const QString letter = axis == 0 ? "X" : "Y";
        QStringList names, captions;
        for (int i = 0; i < 6; ++i) {
            names << kDirectionButtons[axis][i];
            // The caption is built before translation, so the translation key is the full text,
            // for example "X Forward".
            captions << tr(QString("%1 %2").arg(letter, directions.at(i)).toUtf8().constData());
        }
        // Two columns: forward/backward, left/right and up/down side by side.
        install->addWidget(
            radioGroup(axis == 0 ? tr("X installing direction") : tr("Y installing direction"),
                       names, captions, 2, axis == 0 ? &m_xGroup : &m_yGroup));
    }
    // The stretches above and below center the Clear and Calculate buttons vertically.
    auto *buttons = new QVBoxLayout();
    auto *clear = new QPushButton(tr("Clear"), this);
    clear->setObjectName("pushButton_clear");
    auto *cal = new QPushButton(tr("Calculate"), this);
    cal->setObjectName("pushButton_cal");
    buttons->addStretch(1);
    buttons->addWidget(clear);
    buttons->addWidget(cal);
    buttons->addStretch(1);
    install->addLayout(buttons);
    install->addStretch(1);
    left->addLayout(install);

    // Results and commands side by side.
    auto *outputs = new QHBoxLayout();
    outputs->setSpacing(kGroupSpacing);
    auto *results = new QGroupBox(tr("Lever arm and RBV (Vehicle frame)"), this);
    auto *resultGrid = new QGridLayout(results);
    tight(resultGrid);
    const char *const resultNames[3][3] = { { "lineEdit_LA1X", "lineEdit_LA1Y", "lineEdit_LA1Z" },
                                            { "lineEdit_LA2X", "lineEdit_LA2Y", "lineEdit_LA2Z" },
                                            { "lineEdit_RBVX", "lineEdit_RBVY", "lineEdit_RBVZ" } };
    const char *const resultCaptions[3] = { QT_TR_NOOP("ANT1:"), QT_TR_NOOP("ANT2:"),
                                            QT_TR_NOOP("RBV: ") };
    const char *const axisNames[3] = { "X", "Y", "Z" };
    for (int r = 0; r < 3; ++r) {
        resultGrid->addWidget(new QLabel(tr(resultCaptions[r]), results), r, 0);
        for (int k = 0; k < 3; ++k) {
            resultGrid->addWidget(new QLabel(axisNames[k], results), r, 1 + 2 * k, Qt::AlignRight);
            QLineEdit *e = makeEdit(results, resultNames[r][k], nullptr, QString());
            // The lever-arm rows are outputs only. The RBV row stays editable because
            // on_pushButton_cal_clicked reads it back.
            e->setReadOnly(r < 2);
            // Room for a value such as -123.4567; the commands get the rest.
            e->setMaximumWidth(qMax(kEditMinWidth, e->fontMetrics().horizontalAdvance("-123.4567") +
                                                       kEditPadding));
            resultGrid->addWidget(e, r, 2 + 2 * k);
        }
        // Rows 0 and 1 are lengths in meters; row 2 is angles in degrees.
        resultGrid->addWidget(new QLabel(r < 2 ? tr("meter") : tr("degree"), results), r, 7);
    }
    for (int c : { 2, 4, 6 }) resultGrid->setColumnStretch(c, 1);
    outputs->addWidget(results);

    auto *commands = new QGroupBox(tr("Command"), this);
    auto *commandGrid = new QGridLayout(commands);
    tight(commandGrid);
    const char *const commandNames[3] = { "lineEdit_A1Cmd", "lineEdit_A2Cmd", "lineEdit_RBVCmd" };
    const char *const commandCaptions[3] = { QT_TR_NOOP("ANT1:"), QT_TR_NOOP("ANT2:"),
                                             QT_TR_NOOP("RBV :") };
    for (int r = 0; r < 3; ++r) {
        commandGrid->addWidget(new QLabel(tr(commandCaptions[r]), commands), r, 0);
        // Uses CommandEdit's width hint, so the form opens wide enough for a whole command where
        // the screen allows.
        QLineEdit *e = new CommandEdit(commands);
        e->setObjectName(commandNames[r]);
        e->setMinimumWidth(kEditMinWidth);
        e->setReadOnly(true);
        // A command longer than its field is shown whole in the tool tip
        // (and "Copy" takes it whole).
        connect(e, &QLineEdit::textChanged, e, [e](const QString &text) {
            e->setToolTip(text);
            e->setCursorPosition(0); // the command word first
        });
        commandGrid->addWidget(e, r, 1);
        auto *copy = new QPushButton(tr("Copy"), commands);
        copy->setObjectName(kCopyButtons[r]);
        commandGrid->addWidget(copy, r, 2);
    }
    commandGrid->setColumnStretch(1, 1);
    // The commands box takes the spare width; the results keep their capped field widths.
    outputs->addWidget(commands, 1);
    left->addLayout(outputs);
    left->addStretch(1);

    // Pictures.
    // The pictures scale to the room they get (the style's image keeps its
    // aspect); their own size would make the form taller than a small
    // screen.
    auto *right = new QVBoxLayout();
    label_car = new QLabel(this);
    label_car->setObjectName("label_car");
    // Ignoring the size hint lets the layout shrink or grow the label freely, down to the minimum
    // size set next.
    label_car->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label_car->setMinimumSize(kPictureMinWidth, kCarPictureMinHeight);
    label_Q6 = new QLabel(this);
    label_Q6->setObjectName("label_Q6");
    label_Q6->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label_Q6->setMinimumSize(kPictureMinWidth, kAxesPictureMinHeight);
    // The car picture gets twice the height of the axes picture.
    right->addWidget(label_car, 2);
    right->addWidget(label_Q6, 1);
    lower->addLayout(right, 1);
    outer->addLayout(lower, 1);
}

/* ---- antenna position and pictures ----------------------------------- */

void zkoffset::antSetClicked_t(int id)
{
    // Stores the id first, so the timer's restore and focus handling use the new choice.
    m_antSet = id;
    // Angle presets for ANT1->ANT2 by button id: Behind 0, Front 180, Left -90, Right 90.
    static const double presets[4] = { 0.0, 180.0, -90.0, 90.0 };
    if (id >= 0 && id <= 3) {
        Ant1toAnt2->setValue(presets[id]);
        // Shows the "Y" variant now; the timer later replaces it with the plain picture for
        // m_antSet.
        label_car->setStyleSheet(carPicture(id, "Y"));
        // The highlighted picture stays a moment; the last choice wins.
        m_highlightTimer.start(m_highlightMs);
        return;
    }
    // An id outside 0..3 gets no preset and no highlight; it only selects the matching button, if
    // one exists.
    antSetClicked(m_antSet);
}

// Restores the plain picture for id and selects its button, without touching the angle. It is
// called after programmatic changes, when focus leaves a field and when the timer runs out.
// button(id) is null for an unknown id, so nothing is checked then.
void zkoffset::antSetClicked(int id)
{
    m_antSet = id;
    if (QAbstractButton *button = m_antGroup->button(id)) button->setChecked(true);
    if (id >= 0 && id <= 3) label_car->setStyleSheet(carPicture(id, ""));
}

// Side 1 uses the "Y" variant and side 2 the "N" variant of the current antenna picture. Any other
// side leaves the picture as it is. If m_antSet is outside 0..3, the style is cleared.
void zkoffset::showFocusPicture(int side)
{
    if (side == 1)
        label_car->setStyleSheet(carPicture(m_antSet, "Y"));
    else if (side == 2)
        label_car->setStyleSheet(carPicture(m_antSet, "N"));
}

// Only reacts to focus changes and always returns false, so the field still receives and handles
// the event. Focus in highlights the field's side; focus out restores the plain picture.
bool zkoffset::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) return false;
    const QString name = watched->objectName();
    int side = 0;
    if (name == "lineEdit_A1E" || name == "lineEdit_A1N" || name == "lineEdit_A1U" ||
        name == "lineEdit_fastInput_1")
        side = 1;
    else if (name == "lineEdit_A2E" || name == "lineEdit_A2N" || name == "lineEdit_A2U" ||
             name == "lineEdit_fastInput_2")
        side = 2;
    if (side == 0) return false;
    if (event->type() == QEvent::FocusIn)
        showFocusPicture(side);
    else
        antSetClicked(m_antSet);
    return false;
}

// Typing shows the highlight again, for example after the timer has restored the plain picture
// while the field had focus.
void zkoffset::on_lineEdit_A1E_textEdited()
{
    showFocusPicture(1);
}
void zkoffset::on_lineEdit_A1N_textEdited()
{
    showFocusPicture(1);
}
void zkoffset::on_lineEdit_A1U_textEdited()
{
    showFocusPicture(1);
}
void zkoffset::on_lineEdit_A2E_textEdited()
{
    showFocusPicture(2);
}
void zkoffset::on_lineEdit_A2N_textEdited()
{
    showFocusPicture(2);
}
void zkoffset::on_lineEdit_A2U_textEdited()
{
    showFocusPicture(2);
}
// Enter or leaving the field puts back the plain picture of the current antenna choice.
void zkoffset::on_lineEdit_A1E_editingFinished()
{
    antSetClicked(m_antSet);
}
void zkoffset::on_lineEdit_A1N_editingFinished()
{
    antSetClicked(m_antSet);
}
void zkoffset::on_lineEdit_A1U_editingFinished()
{
    antSetClicked(m_antSet);
}
void zkoffset::on_lineEdit_A2E_editingFinished()
{
    antSetClicked(m_antSet);
}
void zkoffset::on_lineEdit_A2N_editingFinished()
{
    antSetClicked(m_antSet);
}
void zkoffset::on_lineEdit_A2U_editingFinished()
{
    antSetClicked(m_antSet);
}

/* ---- installation directions ------------------------------------------ */

void zkoffset::XSetClicked(int id)
{
    // Checking the button matters for programmatic calls; a click has already checked it.
    m_XSet = id;
    if (QAbstractButton *button = m_xGroup->button(id)) button->setChecked(true);
    changeLable();
}

void zkoffset::YSetClicked(int id)
{
    m_YSet = id;
    if (QAbstractButton *button = m_yGroup->button(id)) button->setChecked(true);
    changeLable();
}

// Enables every Y button, then disables the pair on X's physical axis. first = 2 * (X / 2), so X =
// 3 (Right) disables Y ids 2 and 3. If Y was on a disabled button, it unchecks that button and
// moves Y to the lowest enabled id through YSetClicked. That call runs this method again, finds no
// conflict and updates the RBV. For example, X = 0 with Y = 1 moves Y to 2.
void zkoffset::changeLable()
{
    for (QAbstractButton *b : m_yGroup->buttons()) b->setEnabled(true);
    const int first = 2 * (m_XSet / 2);
    QAbstractButton *sameAxis[2] = { m_yGroup->button(first), m_yGroup->button(first + 1) };
    for (QAbstractButton *b : sameAxis)
        if (b) b->setEnabled(false);
    if ((sameAxis[0] && sameAxis[0]->isChecked()) || (sameAxis[1] && sameAxis[1]->isChecked())) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // suspended for the uncheck.
        m_yGroup->setExclusive(false);
        for (QAbstractButton *b : sameAxis) b->setChecked(false);
        m_yGroup->setExclusive(true);
        for (int id = 0; id < 6; ++id) {
            QAbstractButton *b = m_yGroup->button(id);
            if (b && b->isEnabled()) {
                YSetClicked(id);
                return;
            }
        }
        return;
    }
    double rbv[3] = { 0.0, 0.0, 0.0 };
    // The fields and the command are written whatever rbvFromAxes returns. The picture below only
    // changes when it returns true; otherwise label_Q6 keeps its previous picture.
    fillRbvFromAxes(m_XSet, m_YSet, rbv);
    if (LeverArm::rbvFromAxes(m_XSet, m_YSet, rbv))
        label_Q6->setStyleSheet(QString("image: url(:/X%1Y%2.png)").arg(m_XSet).arg(m_YSet));
}

// The return value of rbvFromAxes is not checked here. The fields show whatever it left in rbv,
// which changeLable starts as zeros.
void zkoffset::fillRbvFromAxes(int xId, int yId, double rbv[3])
{
    LeverArm::rbvFromAxes(xId, yId, rbv);
    field("lineEdit_RBVX")->setText(LeverArm::numberText(rbv[0]));
    field("lineEdit_RBVY")->setText(LeverArm::numberText(rbv[1]));
    field("lineEdit_RBVZ")->setText(LeverArm::numberText(rbv[2]));
    field("lineEdit_RBVCmd")->setText(LeverArm::rbvCommand(rbv));
}

/* ---- calculation ------------------------------------------------------- */

void zkoffset::on_pushButton_cal_clicked()
{
    using LeverArm::textValue;
    LeverArm::Inputs in;
    // The angle as the spin box shows it (two decimals).
    in.ant1toAnt2Deg = textValue(Ant1toAnt2->text());
    // The RBV comes from the fields, so a hand-edited RBV is used and its command is rewritten
    // from those values.
    in.rbv[0] = textValue(field("lineEdit_RBVX")->text());
    in.rbv[1] = textValue(field("lineEdit_RBVY")->text());
    in.rbv[2] = textValue(field("lineEdit_RBVZ")->text());
    field("lineEdit_RBVCmd")->setText(LeverArm::rbvCommand(in.rbv));
    const char *const p1[3] = { "lineEdit_A1E", "lineEdit_A1N", "lineEdit_A1U" };
    const char *const p2[3] = { "lineEdit_A2E", "lineEdit_A2N", "lineEdit_A2U" };
    const char *const q[3] = { "lineEdit_AE", "lineEdit_AN", "lineEdit_AU" };
    const char *const a[3] = { "lineEdit_AX", "lineEdit_AY", "lineEdit_AZ" };
    for (int i = 0; i < 3; ++i) {
        in.p1[i] = textValue(field(p1[i])->text());
        in.p2[i] = textValue(field(p2[i])->text());
        in.q[i] = textValue(field(q[i])->text());
        in.a[i] = textValue(field(a[i])->text());
    }
    in.bodyAttitude = checkBox_Q6_Att->isChecked();
    in.rollDeg = textValue(field("lineEdit_Q6_Roll")->text());
    in.pitchDeg = textValue(field("lineEdit_Q6_Pitch")->text());

    // The warning does not stop the update; the lever arms and commands below are written from the
    // result in any case.
    const LeverArm::Result r = LeverArm::compute(in);
    if (r.samePosition)
        UserPrompt::current()->warning(this, tr("Warning"),
                                       tr("Antenna position error!") + "\n" +
                                           tr("ANT1 and ANT2 have the same East and North, so "
                                              "the direction between them is undefined."));
    const char *const la1[3] = { "lineEdit_LA1X", "lineEdit_LA1Y", "lineEdit_LA1Z" };
    const char *const la2[3] = { "lineEdit_LA2X", "lineEdit_LA2Y", "lineEdit_LA2Z" };
    for (int i = 0; i < 3; ++i) {
        field(la1[i])->setText(LeverArm::numberText(r.la1[i]));
        field(la2[i])->setText(LeverArm::numberText(r.la2[i]));
    }
    field("lineEdit_A1Cmd")->setText(LeverArm::antennaCommand(1, r.la1));
    field("lineEdit_A2Cmd")->setText(LeverArm::antennaCommand(2, r.la2));
}

/* ---- fast inputs, copy, clear ------------------------------------------ */

void zkoffset::fastInput(int row)
{
    // Rows 1..5 match the fast-input names built in buildWidgets. Any other row falls to the
    // default case and changes nothing.
    QLineEdit *source = field(QString("lineEdit_fastInput_%1").arg(row).toLatin1().constData());
    switch (row) {
    case 1:
        splitFastInput3(source, field("lineEdit_A1E"), field("lineEdit_A1N"),
                        field("lineEdit_A1U"));
        break;
    case 2:
        splitFastInput3(source, field("lineEdit_A2E"), field("lineEdit_A2N"),
                        field("lineEdit_A2U"));
        break;
    case 3:
        splitFastInput3(source, field("lineEdit_AE"), field("lineEdit_AN"), field("lineEdit_AU"));
        break;
    case 4:
        splitFastInput3(source, field("lineEdit_AX"), field("lineEdit_AY"), field("lineEdit_AZ"));
        break;
    // Row 5 is roll and pitch, the only row with two parts.
    case 5: splitFastInput2(source, field("lineEdit_Q6_Roll"), field("lineEdit_Q6_Pitch")); break;
    default: break;
    }
}

// The Input button and Enter in the fast field do the same thing for each row.
void zkoffset::on_pushButton_fastInput_1_clicked()
{
    fastInput(1);
}
void zkoffset::on_pushButton_fastInput_2_clicked()
{
    fastInput(2);
}
void zkoffset::on_pushButton_fastInput_3_clicked()
{
    fastInput(3);
}
void zkoffset::on_pushButton_fastInput_4_clicked()
{
    fastInput(4);
}
void zkoffset::on_pushButton_fastInput_5_clicked()
{
    fastInput(5);
}
void zkoffset::on_lineEdit_fastInput_1_returnPressed()
{
    fastInput(1);
}
void zkoffset::on_lineEdit_fastInput_2_returnPressed()
{
    fastInput(2);
}
void zkoffset::on_lineEdit_fastInput_3_returnPressed()
{
    fastInput(3);
}
void zkoffset::on_lineEdit_fastInput_4_returnPressed()
{
    fastInput(4);
}
void zkoffset::on_lineEdit_fastInput_5_returnPressed()
{
    fastInput(5);
}

void zkoffset::setRollPitchEnabled(bool on)
{
    field("lineEdit_Q6_Roll")->setEnabled(on);
    field("lineEdit_Q6_Pitch")->setEnabled(on);
}

// Runs only on a user click; setChecked emits no clicked signal, so loadSettings enables the
// fields itself.
void zkoffset::on_checkBox_Q6_Att_clicked()
{
    setRollPitchEnabled(checkBox_Q6_Att->isChecked());
}

void zkoffset::on_pushButton_copy_1_clicked()
{
    // Copies the field's full text, even when the field is too narrow to show all of it.
    UserPrompt::current()->setClipboardText(field("lineEdit_A1Cmd")->text());
}

void zkoffset::on_pushButton_copy_2_clicked()
{
    UserPrompt::current()->setClipboardText(field("lineEdit_A2Cmd")->text());
}

void zkoffset::on_pushButton_copy_3_clicked()
{
    UserPrompt::current()->setClipboardText(field("lineEdit_RBVCmd")->text());
}

void zkoffset::on_pushButton_clear_clicked()
{
    // Nothing is cleared unless the user confirms.
    if (!UserPrompt::current()->question(this, tr("Message"),
                                         tr("Are you sure to clear all statics?")))
        return;
    // Clears the stored inputs, fast fields included, and all outputs. Antenna, direction and
    // attitude choices are kept.
    for (const char *name : kStoredFields) field(name)->clear();
    for (const char *name :
         { "lineEdit_LA1X", "lineEdit_LA1Y", "lineEdit_LA1Z", "lineEdit_LA2X", "lineEdit_LA2Y",
           "lineEdit_LA2Z", "lineEdit_RBVX", "lineEdit_RBVY", "lineEdit_RBVZ", "lineEdit_A1Cmd",
           "lineEdit_A2Cmd", "lineEdit_RBVCmd" })
        field(name)->clear();
    Ant1toAnt2->setValue(0.0);
}

/* ---- settings and window events ---------------------------------------- */

void zkoffset::loadSettings()
{
    QSettings settings(m_iniPath, QSettings::IniFormat);
    // setIniCodec exists in Qt 5's QSettings; the same codec is used when saving.
    settings.setIniCodec("UTF-8");
    for (const char *name : kStoredFields)
        field(name)->setText(settings.value(name, "").toString());
    // Defaults on a missing file: antenna 0 (Behind), X 3 (Right), Y 0 (Forward).
    m_antSet = settings.value("m_antSet", 0).toInt();
    m_XSet = settings.value("m_XSet", 3).toInt();
    m_YSet = settings.value("m_YSet", 0).toInt();
    // setChecked does not emit idClicked, so the handlers' work is done by direct calls.
    antSetClicked(m_antSet);
    if (QAbstractButton *b = m_xGroup->button(m_XSet)) b->setChecked(true);
    // The first call resolves the Y buttons against the restored X. After Y's stored button is
    // checked, the second call resolves a stored Y that shares X's axis and writes the RBV fields,
    // which are not stored themselves.
    changeLable();
    if (QAbstractButton *b = m_yGroup->button(m_YSet)) b->setChecked(true);
    changeLable();
    // The angle is stored as the spin box's text and parsed back with LeverArm::textValue.
    Ant1toAnt2->setValue(LeverArm::textValue(settings.value("Ant1toAnt2", "0").toString()));
    const bool attitude = settings.value("checkBox_Q6_Att", 1).toInt() != 0;
    checkBox_Q6_Att->setChecked(attitude);
    setRollPitchEnabled(attitude);
    // Set last, so from here on saveSettings may write the file.
    m_loaded = true;
}

void zkoffset::saveSettings()
{
    // Before the first load, the fields hold construction defaults; writing them would overwrite
    // stored input.
    if (!m_loaded) return;
    QSettings settings(m_iniPath, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    for (const char *name : kStoredFields) settings.setValue(name, field(name)->text());
    // Saved as the displayed text, with two decimals.
    settings.setValue("Ant1toAnt2", Ant1toAnt2->text());
    settings.setValue("m_antSet", m_antSet);
    settings.setValue("m_XSet", m_XSet);
    settings.setValue("m_YSet", m_YSet);
    settings.setValue("checkBox_Q6_Att", checkBox_Q6_Att->isChecked() ? 1 : 0);
    // Writes to the file now rather than when settings goes out of scope.
    settings.sync();
}

void zkoffset::closeEvent(QCloseEvent *event)
{
    // Saving on close makes the next show, which reloads the file, come back with these values.
    saveSettings();
    QWidget::closeEvent(event);
}

void zkoffset::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows the application asks for reload the inputs; a spontaneous show, such as the
    // window system restoring the window, keeps the current fields.
    if (!event->spontaneous()) loadSettings();
}

void zkoffset::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Every hide, including the one that closing causes, passes ActZkOffset to uncheckMainAction.
    uncheckMainAction(ActZkOffset);
}
