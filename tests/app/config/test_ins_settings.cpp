/*
 * The INS settings window: the lever-arm, profile and DMI command lines as
 * they go on the wire, their order and spacing, the user row switch, and the
 * DMI calculator's results and warnings.
 */
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "config/BoardForms.h"
#include "config/FormConfig.h"
#include "config/FormFtp.h"
#include "config/FormInertialNav.h"
#include "config/FormTools.h"
#include "config/FormTroubleshoot.h"
#include "config/InsCommands.h"
#include "config/zkoffset.h"
#include "shell/AppContext.h"
#include "shell/MainWindow.h"
#include "views/FormCNR.h"
#include "views/FormIMU.h"
#include "views/FormPtlParse.h"
#include "views/FormSky.h"
#include "views/FormStatus.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace
{

/* Every command line the form sends, with the time it left. */
struct Wire : QObject {
    // The three lists stay index-aligned because the slot appends to each of them once per signal:
    // lines holds the payload decoded as UTF-8, at the clock's elapsed milliseconds, and types the
    // signal's second argument.
    QStringList lines;
    QList<qint64> at;
    QList<int> types;
    // The clock is started in the constructor, so the values in at count from the Wire's creation;
    // the tests only compare differences between neighbours.
    QElapsedTimer clock;
    // The connection uses this Wire as its context, so it ends when the Wire is destroyed. Build
    // the Wire before the click whose lines it must record; lines sent earlier are not captured.
    explicit Wire(FormInertialNav *form)
    {
        clock.start();
        QObject::connect(form, &FormInertialNav::sigSendData, this,
                         [this](QByteArray line, int type) {
                             lines << QString::fromUtf8(line);
                             at << clock.elapsed();
                             types << type;
                         });
    }
};

// Fills a field through setText rather than keystrokes, and Qt does not apply a line edit's
// validator to setText. That is how "abc", "-" or "2." can reach the form, although userRowSwitch
// shows that typed letters are filtered out.
void setText(FormInertialNav &form, const char *name, const QString &text)
{
    child<QLineEdit>(&form, name)->setText(text);
}

/* Texts of a window that hold Chinese characters (CJK unified ideographs),
 * each as "object name: text". */
QStringList chineseTexts(QWidget *window)
{
    // A single character in the CJK Unified Ideographs block flags the whole text. For example,
    // "轴距(m):" is flagged and "NHC lever arm(m):" is not; CJK punctuation on its own falls outside
    // the range and is not caught.
    auto chinese = [](const QString &text) {
        for (QChar c : text)
            if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
        return false;
    };
    QStringList texts;
    // Each text is paired with the object that shows it, so a failure names the widget by
    // objectName. Tab captions and header items report the tab widget or the table, not the page
    // or the column.
    QList<QPair<QObject *, QString>> all = { { window, window->windowTitle() } };
    for (QLabel *w : window->findChildren<QLabel *>()) all.append({ w, w->text() });
    for (QAbstractButton *w : window->findChildren<QAbstractButton *>())
        all.append({ w, w->text() });
    for (QGroupBox *w : window->findChildren<QGroupBox *>()) all.append({ w, w->title() });
    // Only the placeholder is read here; the text a line edit currently holds is not checked.
    for (QLineEdit *w : window->findChildren<QLineEdit *>())
        all.append({ w, w->placeholderText() });
    for (QTabWidget *w : window->findChildren<QTabWidget *>())
        for (int i = 0; i < w->count(); ++i) all.append({ w, w->tabText(i) });
    // horizontalHeaderItem returns null for a column that has no item; such columns are skipped.
    for (QTableWidget *w : window->findChildren<QTableWidget *>())
        for (int i = 0; i < w->columnCount(); ++i)
            if (QTableWidgetItem *item = w->horizontalHeaderItem(i))
                all.append({ w, item->text() });
    for (const auto &t : all)
        if (chinese(t.second)) texts << t.first->objectName() + ": " + t.second;
    return texts;
}

} // namespace

class TestInsSettings : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all slots. The connection index set here is 3, the same value leverArmLines
    // expects as every sent line's type.
    void initTestCase();
    void leverArmLines_data();
    void leverArmLines();
    void userRowSwitch();
    void profileLine();
    void setRefusesMissingNumbers_data();
    void setRefusesMissingNumbers();
    void dmiCalculator_data();
    void dmiCalculator();
    void dmiSetSendsOneLinePerSensor();
    void dmiCaptionsFollowTheLanguage();
    void englishWindowsShowNoChineseText();

private:
    // Both live for the whole run because startScratch is given them in initTestCase.
    ScratchApp scratch;
    QTranslator translator;
};

void TestInsSettings::initTestCase()
{
    startScratch(scratch, translator);
    AppContext::instance()->selectedConn = 3;
}

void TestInsSettings::leverArmLines_data()
{
    QTest::addColumn<bool>("user");
    QTest::addColumn<QStringList>("fields"); // x1 y1 z1 xsd1 ysd1 zsd1, then ANT2, then USER
    QTest::addColumn<QStringList>("expected");
    // The eighteen fields run ANT1, ANT2, USER, six per row. The USER row's zero deviations go out
    // as typed, "0 0 0".
    QTest::newRow("user row on")
        << true << QStringList{ "0", "0", "0", "1", "1",  "1",    "0.1", "0.2", "0.3",
                                "1", "1", "1", "5", "-6", "7.25", "0",   "0",   "0" }
        << QStringList{ "SETINSTRANSLATION ANT1 0 0 0 1 1 1 VEHICLE\r\n",
                        "SETINSTRANSLATION ANT2 0.1 0.2 0.3 1 1 1 VEHICLE\r\n",
                        "SETINSTRANSLATION USER 5 -6 7.25 0 0 0 VEHICLE\r\n", "saveconfig\r\n" };
    // Only twelve fields are filled, so the USER row keeps the form's own values; with the row
    // off, no USER line is sent at all. "-0.120" keeps its trailing zero, which shows that text
    // goes out unformatted.
    QTest::newRow("typed values go as typed, user row off")
        << false << QStringList{ "-0.120", "1",     "0.5", "0.01", "0.01", "0.02",
                                 "0.3",    "-1.25", "0",   "0.05", "0.05", "0.05" }
        << QStringList{ "SETINSTRANSLATION ANT1 -0.120 1 0.5 0.01 0.01 0.02 VEHICLE\r\n",
                        "SETINSTRANSLATION ANT2 0.3 -1.25 0 0.05 0.05 0.05 VEHICLE\r\n",
                        "saveconfig\r\n" };
}

void TestInsSettings::leverArmLines()
{
    QFETCH(bool, user);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, expected);
    FormInertialNav form;
    Wire wire(&form);
    const char *names[6] = { "x", "y", "z", "xsd", "ysd", "zsd" };
    // Maps field index i to lineEdit_<names[i % 6]><i / 6 + 1>. For example, i = 13 gives names[1]
    // = "y" in row 3, so lineEdit_y3 gets "-6".
    for (int i = 0; i < fields.size(); ++i)
        setText(form, qPrintable(QString("lineEdit_%1%2").arg(names[i % 6]).arg(i / 6 + 1)),
                fields.at(i));
    // The user row starts checked; a click turns it off.
    if (!user) child<QCheckBox>(&form, "checkBox")->click();
    QPushButton *set = child<QPushButton>(&form, "pushButton_set");
    set->click();
    // The button is disabled as soon as it is clicked and enabled again only after the last line
    // has gone out. QTRY_VERIFY polls until its default timeout.
    QVERIFY(!set->isEnabled());
    QTRY_VERIFY(set->isEnabled());
    QCOMPARE(wire.lines, expected);
    // Every line must carry type 3.
    for (int type : wire.types) QCOMPARE(type, 3);
    // The lines keep their gaps: 100 ms between lever arms, a second before
    // "saveconfig" (after the ANT2 line's own pause without the user row).
    for (int i = 1; i + 1 < wire.at.size(); ++i) QVERIFY(wire.at[i] - wire.at[i - 1] >= 95);
    // That pause is 995 ms with the user row on. Without it, the ANT2 line's 100 ms comes on top,
    // which gives 1095.
    QVERIFY(wire.at.last() - wire.at[wire.at.size() - 2] >= (user ? 995 : 1095));
}

void TestInsSettings::userRowSwitch()
{
    FormInertialNav form;
    // This value must survive the switch being turned off and on again.
    setText(form, "lineEdit_y3", "2.5");
    QCheckBox *user = child<QCheckBox>(&form, "checkBox");
    user->click();
    // With the user row off, its text fields are disabled and comboBox_if3 becomes enabled; a
    // second click reverses this.
    QVERIFY(!child<QLineEdit>(&form, "lineEdit_y3")->isEnabled());
    QVERIFY(child<QComboBox>(&form, "comboBox_if3")->isEnabled());
    user->click();
    QVERIFY(child<QLineEdit>(&form, "lineEdit_y3")->isEnabled());
    QCOMPARE(child<QLineEdit>(&form, "lineEdit_y3")->text(), QString("2.5"));
    // The fields take numbers only.
    QLineEdit *x = child<QLineEdit>(&form, "lineEdit_x1");
    x->clear();
    // keyClicks goes through the validator, unlike setText, so the 'a' is dropped and "1.5" is
    // left.
    QTest::keyClicks(x, "1a.5");
    QCOMPARE(x->text(), QString("1.5"));
}

void TestInsSettings::profileLine()
{
    FormInertialNav form;
    Wire wire(&form);
    // Index 1 is the entry that the form sends as LAND_BASIC.
    child<QComboBox>(&form, "comboBox_profile")->setCurrentIndex(1);
    QPushButton *set = child<QPushButton>(&form, "pushButton_setinsprofile");
    set->click();
    // Only the single profile line is expected: no "saveconfig" follows it.
    QTRY_VERIFY(set->isEnabled());
    QCOMPARE(wire.lines, QStringList{ "SETINSPROFILE LAND_BASIC\r\n" });
}

/* A number that goes into a line the board saves must be there and be a
 * number: the board splits its lines at blanks, so a missing X hands Y's
 * value to X, and "saveconfig" keeps it. Nothing goes out, not even
 * "saveconfig", and the warning names the field. */
void TestInsSettings::setRefusesMissingNumbers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("fields"); // "name=text"; "user=off" unchecks the user row
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("lines"); // sent when there is no warning
    // These fill one valid row; the other rows are derived from it by renaming.
    const QStringList ant1 = { "lineEdit_x1=0.1", "lineEdit_y1=0.2", "lineEdit_z1=0.3",
                               "lineEdit_xsd1=1", "lineEdit_ysd1=1", "lineEdit_zsd1=1" };
    QStringList ant2 = ant1, user = ant1;
    // Only a "1=" is replaced, so names change and values stay. For example, "lineEdit_xsd1=1"
    // becomes "lineEdit_xsd2=1".
    ant2.replaceInStrings("1=", "2=");
    user.replaceInStrings("1=", "3=");
    const QStringList valid = ant1 + ant2 + user;
    const QString lever = "pushButton_set";
    // With everything empty, the first field checked, ANT1 X, is the one named. "only Y" confirms
    // that X is tested before Y is looked at.
    QTest::newRow("lever arm, all empty") << lever << QStringList() << "Wrong Ant1 X entered." << 0;
    QTest::newRow("lever arm, only Y")
        << lever << QStringList{ "lineEdit_y1=1.5" } << "Wrong Ant1 X entered." << 0;
    QTest::newRow("lever arm, abc in Z")
        << lever << QStringList(valid).replaceInStrings("lineEdit_z1=0.3", "lineEdit_z1=abc")
        << "Wrong Ant1 Z entered." << 0;
    // A lone "-" and "2." are texts a number validator lets through while typing, yet neither is a
    // complete number. Each must be refused by name.
    QTest::newRow("lever arm, a lone minus left while typing")
        << lever << QStringList(valid).replaceInStrings("lineEdit_ysd2=1", "lineEdit_ysd2=-")
        << "Wrong Ant2 YSTD entered." << 0;
    QTest::newRow("lever arm, a point without decimals")
        << lever << QStringList(valid).replaceInStrings("lineEdit_x3=0.1", "lineEdit_x3=2.")
        << "Wrong User X entered." << 0;
    // With the user row off, its empty fields are not checked. Three lines go out: ANT1, ANT2,
    // "saveconfig".
    QTest::newRow("lever arm, user row off, its fields empty")
        << lever << QStringList(ant1 + ant2) + QStringList{ "user=off" } << QString() << 3;
    QTest::newRow("lever arm, all valid") << lever << valid << QString() << 4;
    const QString dmi = "pushButton_dmiarm_set";
    // Eight valid DMI inputs with a second axle distance, so all six sensors are computed. That
    // yields seven lines: six DMI lines and "saveconfig".
    const QStringList geometry = { "lineEdit_arm_n=0.2",    "lineEdit_arm_h=-1.1",
                                   "lineEdit_arm_c=0.5",    "lineEdit_axis_1=2.7",
                                   "lineEdit_axis_2=1.3",   "lineEdit_wheel_1=1.6",
                                   "lineEdit_wheel_2=1.55", "lineEdit_wheel_3=1.5" };
    QTest::newRow("DMI, all empty") << dmi << QStringList() << "Wrong NHC lever arm entered." << 0;
    QTest::newRow("DMI, only y") << dmi << QStringList{ "lineEdit_arm_h=1.5" }
                                 << "Wrong NHC lever arm entered." << 0;
    QTest::newRow("DMI, abc in z")
        << dmi << QStringList(geometry).replaceInStrings("arm_c=0.5", "arm_c=abc")
        << "Wrong NHC lever arm entered." << 0;
    // With a second axle given, the third track width is required.
    QTest::newRow("DMI, six sensors without the third track width")
        << dmi << QStringList(geometry).replaceInStrings("wheel_3=1.5", "wheel_3=")
        << "Wrong wheelbase entered." << 0;
    QTest::newRow("DMI, all valid") << dmi << geometry << QString() << 7;
}

void TestInsSettings::setRefusesMissingNumbers()
{
    QFETCH(QString, button);
    QFETCH(QStringList, fields);
    QFETCH(QString, warning);
    QFETCH(int, lines);
    // Records each prompt as "kind|title|text" instead of showing it; the warnings here have an
    // empty title.
    RecordingPrompt prompt;
    FormInertialNav form;
    Wire wire(&form);
    // "user=off" clicks the switch. Any other entry is split at its first '=' into object name and
    // text.
    for (const QString &f : fields) {
        if (f == "user=off")
            child<QCheckBox>(&form, "checkBox")->click();
        else
            setText(form, qPrintable(f.section('=', 0, 0)), f.section('=', 1));
    }
    QPushButton *set = child<QPushButton>(&form, qPrintable(button));
    set->click();
    // Either no prompt at all or exactly this one warning.
    QCOMPARE(prompt.shown,
             warning.isEmpty() ? QStringList() : QStringList{ "warning||" + warning });
    // With no lines expected, QTRY_COMPARE against 0 would pass immediately, so the wait gives a
    // stray line time to appear first.
    if (lines == 0) QTest::qWait(150);
    QTRY_COMPARE(wire.lines.size(), lines);
    if (lines > 0) QCOMPARE(wire.lines.last(), QString("saveconfig\r\n"));
    // The button comes back even when the press was refused.
    QTRY_VERIFY(set->isEnabled());
}

void TestInsSettings::dmiCalculator_data()
{
    QTest::addColumn<QStringList>("inputs"); // n h c axis1 axis2 wheel1 wheel2 wheel3
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("warning");
    // The expected values fit x = n ∓ wheel/2, y = h + axis1, h, h − axis2, and z = c. For
    // example, DMI1 x = 0.2 − 1.6/2 = −0.600, DMI3 x = 0.2 − 1.55/2 = −0.575, and DMI5 y = −1.1 −
    // 1.3 = −2.400.
    QTest::newRow("three axles")
        << QStringList{ "0.2", "-1.1", "0.5", "2.7", "1.3", "1.6", "1.55", "1.5" }
        << QStringList{ "DMI1: -0.600m 1.600m 0.500m",  "DMI2: 1.000m 1.600m 0.500m",
                        "DMI3: -0.575m -1.100m 0.500m", "DMI4: 0.975m -1.100m 0.500m",
                        "DMI5: -0.550m -2.400m 0.500m", "DMI6: 0.950m -2.400m 0.500m" }
        << QString();
    // An empty second axle distance means two axles, so only four entries are shown.
    QTest::newRow("two axles")
        << QStringList{ "0.2", "-1.1", "0.5", "2.7", "", "1.6", "1.55", "1.5" }
        << QStringList{ "DMI1: -0.600m 1.600m 0.500m", "DMI2: 1.000m 1.600m 0.500m",
                        "DMI3: -0.575m -1.100m 0.500m", "DMI4: 0.975m -1.100m 0.500m" }
        << QString();
    // Two axles never read the third track width, so "abc" there raises no warning. With zeros for
    // n, h and c: x = ∓2/2, y = 1 and then 0.
    QTest::newRow("two axles leave the third track width alone")
        << QStringList{ "0", "0", "0", "1", "", "2", "2", "abc" }
        << QStringList{ "DMI1: -1.000m 1.000m 0.000m", "DMI2: 1.000m 1.000m 0.000m",
                        "DMI3: -1.000m 0.000m 0.000m", "DMI4: 1.000m 0.000m 0.000m" }
        << QString();
    QTest::newRow("three axles need the third track width")
        << QStringList{ "0", "0", "0", "2", "1", "1", "1", "" } << QStringList()
        << "Wrong wheelbase entered.";
    QTest::newRow("text in the NHC lever arm")
        << QStringList{ "abc", "0", "0", "1", "", "2", "2", "" } << QStringList()
        << "Wrong NHC lever arm entered.";
    // A non-empty, non-numeric second axle distance is an error, while an empty one means two
    // axles.
    QTest::newRow("text as the second axle distance")
        << QStringList{ "0", "0", "0", "1", "x", "2", "2", "2" } << QStringList()
        << "Wrong axisbase2 entered.";
    // Checks run in a fixed order: NHC lever arm, then axisbase1, axisbase2, then wheelbase. The
    // first failure alone is reported.
    QTest::newRow("NHC missing wins") << QStringList{ "0.2", "", "0.5", "", "", "", "", "" }
                                      << QStringList() << "Wrong NHC lever arm entered.";
    QTest::newRow("first axle missing") << QStringList{ "0.2", "1", "0.5", "", "1", "1", "1", "1" }
                                        << QStringList() << "Wrong axisbase1 entered.";
    QTest::newRow("first track width missing")
        << QStringList{ "0.2", "1", "0.5", "2", "1", "", "1", "1" } << QStringList()
        << "Wrong wheelbase entered.";
}

void TestInsSettings::dmiCalculator()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, entries);
    QFETCH(QString, warning);
    RecordingPrompt prompt;
    FormInertialNav form;
    const char *names[8] = { "lineEdit_arm_n",   "lineEdit_arm_h",  "lineEdit_arm_c",
                             "lineEdit_axis_1",  "lineEdit_axis_2", "lineEdit_wheel_1",
                             "lineEdit_wheel_2", "lineEdit_wheel_3" };
    for (int i = 0; i < 8; ++i) setText(form, names[i], inputs.at(i));
    // An earlier six-sensor result is replaced, never kept.
    child<QListWidget>(&form, "listWidget")->addItem("old");
    child<QPushButton>(&form, "pushButton_dmiarm_calculate")->click();
    QStringList shown;
    QListWidget *list = child<QListWidget>(&form, "listWidget");
    for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
    QCOMPARE(shown, entries);
    QCOMPARE(prompt.shown,
             warning.isEmpty() ? QStringList() : QStringList{ "warning||" + warning });
    // sixDmi reports 1 after a six-sensor result and 0 after a four-sensor one.
    if (warning.isEmpty()) QCOMPARE(form.sixDmi(), entries.size() == 6 ? 1 : 0);
}

void TestInsSettings::dmiSetSendsOneLinePerSensor()
{
    RecordingPrompt prompt;
    FormInertialNav form;
    Wire wire(&form);
    const QStringList inputs = { "0.2", "-1.1", "0.5", "2.7", "1.3", "1.6", "1.55", "1.5" };
    const char *names[8] = { "lineEdit_arm_n",   "lineEdit_arm_h",  "lineEdit_arm_c",
                             "lineEdit_axis_1",  "lineEdit_axis_2", "lineEdit_wheel_1",
                             "lineEdit_wheel_2", "lineEdit_wheel_3" };
    for (int i = 0; i < 8; ++i) setText(form, names[i], inputs.at(i));
    QPushButton *set = child<QPushButton>(&form, "pushButton_dmiarm_set");
    set->click();
    // The button stays usable while its lines go out.
    QVERIFY(set->isEnabled());
    QTRY_COMPARE(wire.lines.size(), 7);
    // Every DMI line carries the fixed deviations 0.05 0.05 0.05. The coordinates are those of the
    // "three axles" calculator row.
    QCOMPARE(wire.lines,
             (QStringList{ "SETINSTRANSLATION DMI1 -0.600 1.600 0.500 0.05 0.05 0.05 VEHICLE\r\n",
                           "SETINSTRANSLATION DMI2 1.000 1.600 0.500 0.05 0.05 0.05 VEHICLE\r\n",
                           "SETINSTRANSLATION DMI3 -0.575 -1.100 0.500 0.05 0.05 0.05 VEHICLE\r\n",
                           "SETINSTRANSLATION DMI4 0.975 -1.100 0.500 0.05 0.05 0.05 VEHICLE\r\n",
                           "SETINSTRANSLATION DMI5 -0.550 -2.400 0.500 0.05 0.05 0.05 VEHICLE\r\n",
                           "SETINSTRANSLATION DMI6 0.950 -2.400 0.500 0.05 0.05 0.05 VEHICLE\r\n",
                           "saveconfig\r\n" }));
    for (int i = 1; i < wire.at.size(); ++i) QVERIFY(wire.at[i] - wire.at[i - 1] >= 95);

    // Back to two axles: the next "Set" sends four sensor lines.
    wire.lines.clear();
    wire.at.clear();
    setText(form, "lineEdit_axis_2", "");
    set->click();
    // With two axles, four DMI lines plus "saveconfig" go out.
    QTRY_COMPARE(wire.lines.size(), 5);
    // A press while the lines go out sends its own after them, with the
    // same 100 ms between every two lines.
    QTest::qWait(50);
    wire.lines.clear();
    wire.at.clear();
    // A sequence takes about 400 ms for five lines, so the second click lands while the first
    // batch is still being sent.
    set->click();
    QTest::qWait(150);
    set->click();
    QTRY_COMPARE(wire.lines.size(), 10);
    // The queued press repeats the first batch exactly, after it and without mixing into it.
    QCOMPARE(wire.lines.mid(5), wire.lines.mid(0, 5));
    QCOMPARE(wire.lines.at(4), QString("saveconfig\r\n"));
    for (int i = 1; i < wire.at.size(); ++i) QVERIFY(wire.at[i] - wire.at[i - 1] >= 95);
    // A failed calculation sends nothing.
    wire.lines.clear();
    setText(form, "lineEdit_wheel_2", "");
    set->click();
    // An empty second track width fails the calculation with this warning before anything is
    // queued.
    QCOMPARE(prompt.shown.last(), QString("warning||Wrong wheelbase entered."));
    QTest::qWait(50);
    QVERIFY(wire.lines.isEmpty());
}

/* The DMI captions are English; the Chinese catalogue carries them in
 * Chinese. */
void TestInsSettings::dmiCaptionsFollowTheLanguage()
{
    // The three DMI captions checked in both languages.
    const char *const names[3] = { "label_22", "label_23", "label_47" };
    {
        FormInertialNav form;
        const QStringList english = { "NHC lever arm(m):", "Axle distance(m):", "Track width(m):" };
        for (int i = 0; i < 3; ++i) QCOMPARE(child<QLabel>(&form, names[i])->text(), english[i]);
        // In English, no text anywhere in the form may be Chinese.
        QCOMPARE(chineseTexts(&form), QStringList());
    }
    QTranslator zh;
    // Loaded from the program's resources; the form must be constructed after installTranslator
    // for its captions to be translated.
    QVERIFY(zh.load(":/qm/marlite_zh.qm"));
    QCoreApplication::installTranslator(&zh);
    FormInertialNav form;
    const QStringList chinese = { QString::fromUtf8("NHC杆臂(m):"), QString::fromUtf8("轴距(m):"),
                                  QString::fromUtf8("轮距(m):") };
    for (int i = 0; i < 3; ++i) QCOMPARE(child<QLabel>(&form, names[i])->text(), chinese[i]);
    // Removed so that later slots see English again.
    QCoreApplication::removeTranslator(&zh);
}

/* With the English interface, no window of the board tools or of the views
 * shows a Chinese text. */
void TestInsSettings::englishWindowsShowNoChineseText()
{
    MainWindow window;
    window.show();
    // The board forms are reached through the main window, which must exist first.
    BoardForms *forms = window.boardForms();
    QVERIFY(forms != nullptr);
    const QList<QWidget *> windows = {
        forms->leverArm(),     forms->boardConfig(), forms->insSettings(), forms->tools(),
        forms->troubleshoot(), forms->ftp(),         window.formStatus(),  window.formSky(),
        window.formCnr(),      window.formImu(),     window.formPtlParse()
    };
    {
        // DialogUpdate is not a child of the main window, so it is built and checked in its own
        // scope.
        DialogUpdate update;
        QCOMPARE(chineseTexts(&update), QStringList());
    }
    for (QWidget *w : windows) {
        // Each accessor must already hold a window; the check for null comes before chineseTexts
        // is called.
        QVERIFY(w != nullptr);
        QCOMPARE(chineseTexts(w), QStringList());
    }
    window.close();
}

QTEST_MAIN(TestInsSettings)
#include "test_ins_settings.moc"
