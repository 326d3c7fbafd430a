/*
 * The command console, the built-in command list and timed sending, driven
 * through their widgets; what goes out is read from sigSendData.
 */
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "connect/FormCommandsList.h"
#include "connect/FormConsole.h"
#include "connect/FormOptions.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/ICall.h"
#include "shell/MainWindow.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

namespace
{

/* Stands in for the main window's command path. */
class FakeCall : public QObject, public ICall
{
    Q_OBJECT
public:
    // Both stubs do nothing, so a FormOptions built on this object can be observed only through
    // sigSendData, which the options tests spy on.
    void stopLogs(int) override {}
    void showMessage(QString, QString) override {}
signals:
    // Declared under signals so moc supplies its body; the override lets code that holds only an
    // ICall pointer emit it, while the spies attach to it through FakeCall's own member pointer.
    void sigSendData(QByteArray str, int type) override;
};

// Reads the console's output view, found by object name; the tests compare this plain text, in
// which each received CR LF line shows ending in a single "\n".
QString viewText(FormConsole &console)
{
    return child<QPlainTextEdit>(&console, "plainTextEdit")->toPlainText();
}

/* A "Load Config" command file in dir; its path, empty when it can't be written. */
QString writeCommandFile(const QTemporaryDir &dir, const QByteArray &content)
{
    // The name is fixed, so a second call in the same folder overwrites the first file.
    const QString file = dir.path() + "/commands.txt";
    QFile f(file);
    // A failed open or short write yields an empty path; every caller verifies the path is
    // non-empty, so a broken setup fails the test instead of loading nothing.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) return QString();
    return file;
}

/* The view the console showed before it appended incrementally: the whole
 * text put into a fresh view of the same block limit. */
QString wholeView(const QString &text)
{
    // Created once and reused by every call for the rest of the run; setPlainText below replaces
    // the whole content, so nothing from an earlier call carries over.
    static QPlainTextEdit *view = nullptr;
    if (view == nullptr) {
        view = new QPlainTextEdit();
        // The same block limit as the console, so this view drops the oldest lines exactly where
        // the console's view would.
        view->setMaximumBlockCount(FormConsole::kViewMaxBlocks);
        view->resize(973, 700);
    }
    // Reading the text back after setPlainText returns it already cut down to the block limit,
    // which is the form the incremental view is compared against.
    view->setPlainText(text);
    return view->toPlainText();
}

} // namespace

// Each test builds its own FormConsole, FormCommandsList, FormOptions or MainWindow, drives its
// widgets by object name and checks what comes out of sigSendData, the view's text or the boxes
// the recording prompt captured.
class TestConsole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textSendAddsCrLfOnlyWhenChecked();
    void sendWithoutAConnectionSaysWhatToChoose();
    void hexSendSkipsBadTokens();
    void hexToggleConvertsTheInputLine();
    void loopRepeatsSendUntilUnchecked();
    void receiveFilterAndBackToBack();
    void hexViewShowsSpacedUpperCaseBytes();
    void onlyAscCutsBinaryAndKeepsTheTail();
    void onlyAscDropsALineWithoutEndAtTheFifthRefresh();
    void hexShowWinsOverOnlyAsc();
    void viewIsClearedPastItsBound();
    void incrementalViewMatchesWholeText_data();
    void incrementalViewMatchesWholeText();
    void hexLinesWrapLikeOneParagraph();
    void recordHoldsAcceptedChunksByteForByte();
    void relayEntrySurvivesListRefresh();
    void selectedConnectionFollowsTheCombo();
    void changeBaudMatchesWholePortNames_data();
    void changeBaudMatchesWholePortNames();
    void loadConfigSendsEachWholeLineAsReadThenCrLf();
    void loadConfigNegativeDelaySendsNothing();
    void loadConfigFollowsTheSelection();
    void commandTableSendsAndLoadsStoredRows();
    void keysToggleStopClearAndSearch();
    void settingsComeBack();
    void settingsOfAnIdleRunStay();
    void expPathSaysWhyNothingOpens();
    void commandListHoldsTheTemplatesInOrder();
    void completerOffersTheTemplates();
    void optionsSendsEachLineOncePerInterval();
    void optionsLoopRepeatsUntilStop();
    void optionsWithoutLinesWarns();
    void mainWindowWiresTheConsole();

private:
    // Handed to startScratch together with the scratch application in initTestCase.
    QTranslator translator;
    // Created once for the whole run and never deleted here.
    ScratchApp *scratch = nullptr;
    // Recreated before each test, so its recorded boxes and prepared answers never leak from one
    // test into the next.
    RecordingPrompt *prompt = nullptr;
    // Record file paths of every console built in the current test, deleted in cleanup.
    QStringList records;
};

void TestConsole::initTestCase()
{
    // Runs once before the first test; every test shares this scratch application.
    scratch = new ScratchApp();
    startScratch(*scratch, translator);
}

void TestConsole::init()
{
    // Tests fill fileAnswer, textAnswer or folderOpens on this fresh prompt before clicking, and
    // read back the boxes it recorded in shown.
    prompt = new RecordingPrompt();
    // Each console then starts from default settings; tests that need stored values write the ini
    // file themselves before building the console.
    QFile::remove(iniFilePath());
}

void TestConsole::cleanup()
{
    // Deleting the prompt between tests keeps an answer prepared for one test from being used by
    // the next.
    delete prompt;
    prompt = nullptr;
    // The console records land beside the test program; leave none behind.
    for (const QString &path : records) QFile::remove(path);
    // Emptied so the next test deletes only its own record files.
    records.clear();
}

void TestConsole::textSendAddsCrLfOnlyWhenChecked()
{
    FormConsole console;
    // Each console opens its own record file when built, so its path is collected here for cleanup
    // to delete.
    records << console.recordFilePath();
    QSignalSpy spy(&console, &FormConsole::sigSendData);
    child<QLineEdit>(&console, "lineEdit")->setText("log version");

    // The number in brackets is the connection id emitted with sigSendData; the first listed entry
    // becomes current, so the sends below go to 2.
    console.onUpdateConnList({ "[2] COM3 115200", "[3] TCPCLIENT 127.0.0.1 5000" });
    QTest::mouseClick(child<QPushButton>(&console, "pushButton"), Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    // "log version" is 11 characters, and with "Add \r\n" checked, which is the default, CR LF
    // brings it to 13 bytes.
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("log version\r\n"));
    QCOMPARE(spy.at(0).at(0).toByteArray().size(), 13);
    QCOMPARE(spy.at(0).at(1).toInt(), 2);

    // Unchecked, the same text goes out bare, as the 11-byte payload below shows.
    child<QCheckBox>(&console, "checkBox_newline")->setChecked(false);
    QTest::mouseClick(child<QPushButton>(&console, "pushButton"), Qt::LeftButton);
    QCOMPARE(spy.at(1).at(0).toByteArray(), QByteArray("log version"));
    QCOMPARE(spy.at(1).at(0).toByteArray().size(), 11);
    QCOMPARE(spy.at(1).at(1).toInt(), 2);

    // Enter in the input line sends too; "Send All" addresses every connection.
    QTest::keyClick(child<QLineEdit>(&console, "lineEdit"), Qt::Key_Return);
    // The Enter key sends to the current entry, just like the Send button.
    QCOMPARE(spy.at(2).at(1).toInt(), 2);
    QTest::mouseClick(child<QPushButton>(&console, "pushButton_sendall"), Qt::LeftButton);
    // -1 is the id that "Send All" emits in place of a single connection.
    QCOMPARE(spy.at(3).at(1).toInt(), -1);
    QCOMPARE(spy.size(), 4);
    // None of the four sends raised a box, since a connection was listed throughout.
    QVERIFY(prompt->shown.isEmpty());
}

void TestConsole::sendWithoutAConnectionSaysWhatToChoose()
{
    FormConsole console;
    records << console.recordFilePath();
    QSignalSpy spy(&console, &FormConsole::sigSendData);
    child<QLineEdit>(&console, "lineEdit")->setText("log version");
    // Prompt entries are recorded as kind|title|text; this text goes with single-connection sends.
    const QString choose =
        "warning|Warning|Please select a connection: choose the board's connection in the "
        "\"Select CONN\" list first (connections are opened in Conn > Set).";
    // "Send All" with nothing listed shows this longer text instead of the one above.
    const QString openFirst =
        "warning|Warning|No connection is open: open the boards' connections in Conn > Set "
        "first; \"Send All\" sends to every connection of the \"Select CONN\" list but TCP server "
        "rows, whose clients take commands only while their row is selected.";

    // Nothing in "Select CONN": every way of sending says what to choose and
    // sends nothing.
    QTest::mouseClick(child<QPushButton>(&console, "pushButton"), Qt::LeftButton);
    QCOMPARE(prompt->shown, QStringList{ choose });
    QTest::keyClick(child<QLineEdit>(&console, "lineEdit"), Qt::Key_Return);
    QCOMPARE(prompt->shown.last(), choose);
    QTest::mouseClick(child<QPushButton>(&console, "pushButton_sendall"), Qt::LeftButton);
    QCOMPARE(prompt->shown.last(), openFirst);
    auto *table = child<QTableWidget>(&console, "tableWidget_cmd");
    // Column 1 is the table's Send cell; clicking it on a row with text takes the same path as the
    // Send button.
    table->item(0, 0)->setText("log gpgga ontime 1");
    emit table->cellClicked(0, 1);
    QCOMPARE(prompt->shown.last(), choose);
    QCheckBox *loop = child<QCheckBox>(&console, "checkBox_loop");
    // Checking Loop with nothing listed shows the box and leaves the check cleared, so no timer
    // starts and Send stays enabled.
    QTest::mouseClick(loop, Qt::LeftButton);
    QCOMPARE(prompt->shown.last(), choose);
    QVERIFY(!loop->isChecked());
    QVERIFY(child<QPushButton>(&console, "pushButton")->isEnabled());
    // One box each for Send, Enter, Send All, the table's Send cell and Loop.
    QCOMPARE(prompt->shown.size(), 5);
    QCOMPARE(spy.size(), 0);

    // A looping send whose connection goes away sends nothing meanwhile and
    // shows no box at every turn.
    console.onUpdateConnList({ "[2] COM3 115200" });
    // The interval uses the same value as loopRepeatsSendUntilUnchecked, so several turns fit in
    // the QTRY wait.
    child<QSpinBox>(&console, "spinBox_loop")->setValue(5);
    QTest::mouseClick(loop, Qt::LeftButton);
    QVERIFY(loop->isChecked());
    QTRY_VERIFY(spy.size() >= 1);
    // Emptying the list does not end the loop; the turns that follow send nothing and raise no
    // box, as the unchanged counts show.
    console.onUpdateConnList({});
    const int sent = spy.size();
    QTest::qWait(50);
    QCOMPARE(spy.size(), sent);
    QCOMPARE(prompt->shown.size(), 5);
    // Unchecking stops the loop before the console goes out of scope.
    QTest::mouseClick(loop, Qt::LeftButton);
}

void TestConsole::hexSendSkipsBadTokens()
{
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    QSignalSpy spy(&console, &FormConsole::sigSendData);
    QCheckBox *hex = child<QCheckBox>(&console, "checkBox_hexsend");
    // Clicked rather than set with setChecked, so the widget's click handling runs, as a user
    // click would.
    QTest::mouseClick(hex, Qt::LeftButton);
    QVERIFY(hex->isChecked());
    // "Add \r\n" stays checked but only disabled: no CR LF follows hex bytes.
    QVERIFY(child<QCheckBox>(&console, "checkBox_newline")->isChecked());
    QVERIFY(!child<QCheckBox>(&console, "checkBox_newline")->isEnabled());

    // Only the pair "41 42" is valid, giving the two bytes 0x41 and 0x42; "zz" is skipped without
    // a box and no CR LF is added.
    child<QLineEdit>(&console, "lineEdit")->setText("41 42 zz");
    QTest::mouseClick(child<QPushButton>(&console, "pushButton"), Qt::LeftButton);
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("\x41\x42"));
    QCOMPARE(spy.at(0).at(1).toInt(), 2);

    // Nothing valid: the empty byte string still goes out.
    child<QLineEdit>(&console, "lineEdit")->setText("zz");
    // With no valid token the emit still happens, carrying an empty byte string, so the spy count
    // rises to 2.
    QTest::mouseClick(child<QPushButton>(&console, "pushButton"), Qt::LeftButton);
    QCOMPARE(spy.size(), 2);
    QVERIFY(spy.at(1).at(0).toByteArray().isEmpty());
}

void TestConsole::hexToggleConvertsTheInputLine()
{
    FormConsole console;
    records << console.recordFilePath();
    QLineEdit *line = child<QLineEdit>(&console, "lineEdit");
    QCheckBox *hex = child<QCheckBox>(&console, "checkBox_hexsend");
    line->setText("AB");
    // Turning hex on rewrites the line as the hex of its bytes, two upper-case digits each,
    // separated by spaces: "AB" becomes "41 42".
    QTest::mouseClick(hex, Qt::LeftButton);
    QCOMPARE(line->text(), QString("41 42"));
    QCOMPARE(line->placeholderText(), QString("12 34 46 78 90 "));
    // Only hex digits and blanks can be typed now.
    line->clear();
    // The 'g' is rejected as it is typed, leaving "41 ".
    QTest::keyClicks(line, "4g1 ");
    QCOMPARE(line->text(), QString("41 "));
    line->setText("41 42");
    // Turning hex off keeps the hex text as it stands rather than decoding it back; it re-enables
    // "Add \r\n" and lifts the typing restriction, so "zz" is accepted.
    QTest::mouseClick(hex, Qt::LeftButton);
    QCOMPARE(line->text(), QString("41 42"));
    QVERIFY(child<QCheckBox>(&console, "checkBox_newline")->isEnabled());
    QTest::keyClicks(line, "zz");
    QCOMPARE(line->text(), QString("41 42zz"));
}

void TestConsole::loopRepeatsSendUntilUnchecked()
{
    FormConsole console;
    records << console.recordFilePath();
    // A UDP client entry, id 4, so the loop's sends must carry that id.
    console.onUpdateConnList({ "[4] UDPCLIENT 127.0.0.1 9000" });
    QSignalSpy spy(&console, &FormConsole::sigSendData);
    child<QLineEdit>(&console, "lineEdit")->setText("log gpgga ontime 1");
    child<QSpinBox>(&console, "spinBox_loop")->setValue(5);
    QCheckBox *loop = child<QCheckBox>(&console, "checkBox_loop");
    // While Loop is checked, Send, Options and the interval spin box are disabled, so neither the
    // interval nor a second sender can start meanwhile.
    QTest::mouseClick(loop, Qt::LeftButton);
    QVERIFY(!child<QPushButton>(&console, "pushButton")->isEnabled());
    QVERIFY(!child<QPushButton>(&console, "pushButton_options")->isEnabled());
    QVERIFY(!child<QSpinBox>(&console, "spinBox_loop")->isEnabled());
    // QTRY_VERIFY keeps polling until at least three loop sends have arrived or its timeout runs
    // out.
    QTRY_VERIFY(spy.size() >= 3);
    QTest::mouseClick(loop, Qt::LeftButton);
    QVERIFY(child<QPushButton>(&console, "pushButton")->isEnabled());
    // Every turn sends the same line with CR LF to connection 4.
    for (const QList<QVariant> &call : spy) {
        QCOMPARE(call.at(0).toByteArray(), QByteArray("log gpgga ontime 1\r\n"));
        QCOMPARE(call.at(1).toInt(), 4);
    }
    const int sent = spy.size();
    // spy.wait returns false when no emit comes within 50 ms, proving unchecking stopped the
    // timer.
    QVERIFY(!spy.wait(50));
    QCOMPARE(spy.size(), sent);
}

void TestConsole::receiveFilterAndBackToBack()
{
    FormConsole console;
    records << console.recordFilePath();
    QSignalSpy spy(&console, &FormConsole::sigSendData);
    // No entries: everything is dropped.
    console.onPutData("lost\r\n", 2);
    console.onUpdateConnList({ "[2] COM3 115200", "[3] COM4 9600" });
    // Connection 3's chunk is dropped while 2 is selected; the view shows only the selected
    // connection's bytes.
    console.onPutData("other\r\n", 3);
    console.onTimer();
    QCOMPARE(viewText(console), QString());

    // With back-to-back checked, each chunk from the selected connection goes straight back out
    // through sigSendData with the same id, before any refresh.
    child<QCheckBox>(&console, "checkBox_backtoback")->setChecked(true);
    console.onPutData("$GPGGA,1\r\n", 2);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("$GPGGA,1\r\n"));
    QCOMPARE(spy.at(0).at(1).toInt(), 2);
    // Chunks from an unselected connection are not echoed.
    console.onPutData("other\r\n", 3);
    QCOMPARE(spy.size(), 1);

    // "checkBox" is the stop switch: a chunk arriving while it is checked is neither echoed nor
    // shown, so the spy count stays at 1 and the view holds only the first line.
    child<QCheckBox>(&console, "checkBox")->setChecked(true);
    console.onPutData("stopped\r\n", 2);
    child<QCheckBox>(&console, "checkBox")->setChecked(false);
    console.onTimer();
    QCOMPARE(viewText(console), QString("$GPGGA,1\n"));
    QCOMPARE(spy.size(), 1);
}

void TestConsole::hexViewShowsSpacedUpperCaseBytes()
{
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    console.onPutData("ab", 2);
    console.onTimer();
    // Text mode shows bytes without a line end as they are, with no newline added.
    QCOMPARE(viewText(console), QString("ab"));
    // Checking "Hex Show" clears the view.
    QTest::mouseClick(child<QCheckBox>(&console, "checkBox_hex"), Qt::LeftButton);
    QCOMPARE(viewText(console), QString());
    console.onPutData(QByteArray("\xaa\x44\x12", 3), 2);
    console.onTimer();
    // Each byte shows as two upper-case hex digits followed by a space, so 3 bytes become 9
    // characters.
    QCOMPARE(viewText(console), QString("AA 44 12 "));
    console.onPutData(QByteArray("\x00\x0d\x0a", 3), 2);
    console.onTimer();
    // The next refresh appends to the same line; even 0D 0A starts no new line in hex mode.
    QCOMPARE(viewText(console), QString("AA 44 12 00 0D 0A "));
    // A refresh without new bytes changes nothing.
    child<QPlainTextEdit>(&console, "plainTextEdit")->setPlainText("untouched");
    console.onTimer();
    QCOMPARE(viewText(console), QString("untouched"));
}

void TestConsole::onlyAscCutsBinaryAndKeepsTheTail()
{
    QByteArray buffer("$A\r\n$B");
    int tries = 0;
    // The complete lines up to and including the last CR LF are returned, and the unfinished tail
    // "$B" stays in the buffer for the next call.
    QCOMPARE(splitConsoleLines(buffer, tries), QByteArray("$A\r\n"));
    QCOMPARE(buffer, QByteArray("$B"));
    buffer.append("C\r\n");
    // The tail joins the bytes that came later, and the line is returned whole once its CR LF
    // arrives.
    QCOMPARE(splitConsoleLines(buffer, tries), QByteArray("$BC\r\n"));
    QVERIFY(buffer.isEmpty());

    const struct {
        QByteArray line;
        QByteArray piece;
    } slices[] = {
        { QByteArray("xx\x90$GPGGA,1"), "$GPGGA,1" },
        { "abc", "abc" },
        { QByteArray("\xaa\x44\x12#INSPVAA,1"), "#INSPVAA,1" },
        { QByteArray("#A\x01tail"), "tail" },
        { QByteArray("text\x90"), "" },
        { "a\tb", "a\tb" },
    };
    // In each case the piece is what follows the last byte that is neither printable ASCII nor a
    // tab: the tab in "a\tb" stays, and "text\x90" leaves nothing.
    for (const auto &s : slices) QCOMPARE(sliceAsciiLine(s.line), s.piece);

    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    // "checkBox_ascii" turns on the line-cutting path checked above with the two free functions.
    child<QCheckBox>(&console, "checkBox_ascii")->setChecked(true);
    console.onPutData("$A\r\n$B", 2);
    console.onTimer();
    QCOMPARE(viewText(console), QString("$A\n"));
    console.onPutData("C\r\n", 2);
    console.onTimer();
    QCOMPARE(viewText(console), QString("$A\n$BC\n"));
    // The blank CR LF lines produce nothing in the view; only "$X" is added.
    console.onPutData(QByteArray("\r\n\r\n$X\r\n"), 2);
    console.onTimer();
    QCOMPARE(viewText(console), QString("$A\n$BC\n$X\n"));
    // The binary bytes in front of the sentence never reach the view; only "$GPGGA,1" is added.
    console.onPutData(QByteArray("\xaa\x44\x12\x1c\x90xx$GPGGA,1\r\n"), 2);
    console.onTimer();
    QCOMPARE(viewText(console), QString("$A\n$BC\n$X\n$GPGGA,1\n"));
}

void TestConsole::onlyAscDropsALineWithoutEndAtTheFifthRefresh()
{
    QByteArray buffer;
    int tries = 0;
    // Four calls without a line end each keep everything, so the buffer grows by 3 bytes a time:
    // 3, 6, 9, 12.
    for (int i = 0; i < 4; ++i) {
        buffer.append("$GP");
        QVERIFY(splitConsoleLines(buffer, tries).isEmpty());
        QCOMPARE(buffer.size(), 3 * (i + 1));
    }
    buffer.append("GGA\r\n");
    // The fifth refresh drops everything buffered, the line end included.
    QVERIFY(splitConsoleLines(buffer, tries).isEmpty());
    QVERIFY(buffer.isEmpty());
    // The counter is back to zero, so the next unfinished line again gets four refreshes before it
    // is dropped.
    QCOMPARE(tries, 0);

    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    child<QCheckBox>(&console, "checkBox_ascii")->setChecked(true);
    // Five refreshes, each holding only unfinished "$GP" bytes, reach the drop; without it the
    // view would show "$GP...X".
    for (int i = 0; i < 5; ++i) {
        console.onPutData("$GP", 2);
        console.onTimer();
    }
    console.onPutData("X\r\n", 2);
    console.onTimer();
    QCOMPARE(viewText(console), QString("X\n"));
}

void TestConsole::hexShowWinsOverOnlyAsc()
{
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    child<QCheckBox>(&console, "checkBox_ascii")->setChecked(true);
    QTest::mouseClick(child<QCheckBox>(&console, "checkBox_hex"), Qt::LeftButton);
    console.onPutData("$A\r\n", 2);
    console.onTimer();
    // "$A\r\n" is the bytes 24 41 0D 0A, shown in hex even though "checkBox_ascii" is checked as
    // well.
    QCOMPARE(viewText(console), QString("24 41 0D 0A "));
}

void TestConsole::viewIsClearedPastItsBound()
{
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    // Each line is 100 bytes, so 300 of them make the 30,000 shown before "after".
    const QByteArray line = QByteArray(99, 'x') + "\n";
    for (int i = 0; i < 300; ++i) console.onPutData(line, 2);
    console.onTimer();
    console.onPutData("after\r\n", 2);
    console.onTimer();
    // 30,000 bytes shown, then 10,000 more and the line pass 40,960 bytes:
    // the next refresh shows what came after the clearing only.
    for (int i = 0; i < 110; ++i) console.onPutData(line, 2);
    console.onPutData("last\r\n", 2);
    console.onTimer();
    QCOMPARE(viewText(console), QString("last\n"));
}

void TestConsole::incrementalViewMatchesWholeText_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : { 1u, 7u, 42u }) {
        // Each seed runs once in text mode and once in hex mode, six rows in all.
        QTest::addRow("text %u", seed) << false << seed;
        QTest::addRow("hex %u", seed) << true << seed;
    }
}

/* Random chunks (CR LF split across chunks, lone CRs, NULs, UTF-8 split in
 * the middle of a character, long lines) and random refreshes: after every
 * refresh the view reads as if the whole kept text had been put into it. */
void TestConsole::incrementalViewMatchesWholeText()
{
    QFETCH(bool, hex);
    QFETCH(quint32, seed);
    // A fixed seed makes each row's chunks and refresh points the same on every run.
    QRandomGenerator rng(seed);
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    if (hex) QTest::mouseClick(child<QCheckBox>(&console, "checkBox_hex"), Qt::LeftButton);
    // Laid out at its own size, as on the screen (a hidden view wraps a long
    // hex line at a few characters and takes far longer).
    console.show();

    // Besides plain characters the alphabet holds CR, LF, a second lone CR, a two-byte UTF-8
    // character and a stray 0x90 byte, so random cuts split CR LF pairs and multi-byte characters
    // between chunks.
    const QByteArray alphabet("abcdefghijk$#, \r\n\xc3\xa9\x90\r");
    QByteArray kept; // what the console keeps for the view, as the bound clears it
    QString keptHex;
    int clearings = 0;
    for (int step = 0, steps = hex ? 300 : 600; step < steps; ++step) {
        QByteArray chunk;
        // One chunk in two in hex mode, and one in four in text mode, is 1 to 900 bytes long; the
        // rest are 1 to 40 bytes.
        const int n = 1 + static_cast<int>(rng.bounded(rng.bounded(hex ? 2 : 4) == 0 ? 900u : 40u));
        for (int i = 0; i < n; ++i)
            chunk.append(
                alphabet.at(static_cast<int>(rng.bounded(static_cast<quint32>(alphabet.size())))));
        // Now and then a NUL, which ends the chunk's text.
        if (rng.bounded(20) == 0)
            chunk[static_cast<int>(rng.bounded(static_cast<quint32>(chunk.size())))] = '\0';
        console.onPutData(chunk, 2);
        if (hex) {
            // The hex model keeps the raw bytes, which count toward the bound, and their text in
            // the view's format: toHex(' ') gives "AA 44 12", and the trailing space completes the
            // last byte.
            kept.append(chunk);
            keptHex += QString::fromLatin1(chunk.toHex(' ').toUpper()) + ' ';
        } else {
            const int nul = chunk.indexOf('\0');
            // The text model keeps only what comes before the first NUL, passed through QString,
            // so the comparison requires the console to decode each chunk the same way.
            kept.append(QString::fromUtf8(nul < 0 ? chunk : chunk.left(nul)).toUtf8());
        }
        // Like the console, the model drops everything, the chunk just added included, once the
        // kept bytes pass the bound.
        if (kept.size() > FormConsole::kViewBufferLimit) {
            kept.clear();
            keptHex.clear();
            ++clearings;
        }
        // On average one step in five refreshes, so refreshes come after batches of uneven size.
        if (rng.bounded(5) == 0) {
            console.onTimer();
            QString expected = hex ? keptHex : QString::fromUtf8(kept);
            // A CR at the very end waits for the next byte before it shows.
            if (!hex && expected.endsWith('\r')) expected.chop(1);
            // Hex text has no line end, so the block limit never cuts it.
            // (The hex view keeps each wrapped line as a block of its own.)
            QCOMPARE(hex ? viewText(console).remove('\n') : viewText(console),
                     hex ? expected : wholeView(expected));
        }
    }
    // Every row must pass the bound at least once, so the clearing path is exercised in text and
    // hex mode alike.
    QVERIFY(clearings >= 1);
}

/* The lines of the hex view as the screen shows them. */
QStringList shownLines(QPlainTextEdit *view)
{
    QStringList lines;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
        // Asking for the block's rect makes the document layout lay the block out; without it
        // layout() can report no lines for a block that has not been laid out yet.
        view->document()->documentLayout()->blockBoundingRect(b);
        const QTextLayout *layout = b.layout();
        // Each screen line is cut from the block's text by its start and length, so the result
        // lists exactly what every visual line holds.
        for (int i = 0; i < layout->lineCount(); ++i)
            lines << b.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    }
    return lines;
}

/* The hex view wraps exactly where one paragraph of the whole hex text
 * would wrap in the same view, also after the view's width changes. */
void TestConsole::hexLinesWrapLikeOneParagraph()
{
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    QTest::mouseClick(child<QCheckBox>(&console, "checkBox_hex"), Qt::LeftButton);
    QPlainTextEdit *view = child<QPlainTextEdit>(&console, "plainTextEdit");
    // A scroll bar that never comes and goes keeps the viewport width fixed while text grows; both
    // views use this policy so their widths can match below.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));

    // A large holder lets setGeometry give the reference view whatever size the console's view
    // has.
    QWidget holder;
    holder.resize(2000, 1200);
    QPlainTextEdit reference(&holder);
    reference.setFont(view->font());
    reference.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The same block limit as the console, so both documents keep the same text.
    reference.setMaximumBlockCount(FormConsole::kViewMaxBlocks);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));

    QRandomGenerator rng(5);
    QString all;
    for (int i = 0; i < 120; ++i) {
        QByteArray chunk;
        const int n = 1 + static_cast<int>(rng.bounded(300u));
        // Random bytes covering all 256 values, so every two-digit hex pair can occur.
        for (int j = 0; j < n; ++j) chunk.append(static_cast<char>(rng.bounded(256u)));
        console.onPutData(chunk, 2);
        // The model is one paragraph of all the hex text, which the reference view wraps on its
        // own.
        all += QString::fromLatin1(chunk.toHex(' ').toUpper()) + ' ';
        // A refresh every seventh chunk, plus the final one below, makes the console append in
        // uneven batches.
        if (i % 7 == 0) console.onTimer();
    }
    console.onTimer();
    // Expanding the command frame changes the layout, so the wrapping is compared at a width set
    // after the first appends.
    child<QPushButton>(&console, "pushButton_cmd")->click();
    QTest::qWait(50);
    auto *splitter = child<QSplitter>(&console, "splitter");
    // The sum of the first two panes; giving the view a new width moves the difference to the
    // other pane.
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    // 0 checks the current width; 333 and 701 resize the view's pane before comparing again.
    for (int width : { 0, 333, 701 }) {
        if (width > 0) {
            const int before = view->width();
            splitter->setSizes({ width, total - width });
            QTRY_VERIFY(view->width() != before);
            QTest::qWait(50);
        }
        // The reference takes the view's size at this moment, and the whole text is then put into
        // it at that size.
        reference.setGeometry(0, 0, view->width(), view->height());
        reference.setPlainText(all);
        QTest::qWait(50);
        QCOMPARE(reference.viewport()->width(), view->viewport()->width());
        const QStringList want = shownLines(&reference);
        // More than ten lines ensures the text actually wraps at this width.
        QVERIFY(want.size() > 10);
        QCOMPARE(shownLines(view), want);
        // Blocks equal to screen lines means no block of the console's view wraps any further at
        // this width.
        QCOMPARE(view->document()->blockCount(), want.size());
    }
}

void TestConsole::recordHoldsAcceptedChunksByteForByte()
{
    QByteArray expected;
    QString path;
    {
        FormConsole console;
        // The path is fixed when the console is built, before any data arrives.
        path = console.recordFilePath();
        records << path;
        QVERIFY(!path.isEmpty());
        // Beside the run's log file, in the log folder.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(g_logFileName).absolutePath());
        QVERIFY(QFileInfo(path).fileName().startsWith("console_"));
        // "console_" followed by 14 digits, an optional "_n" suffix and ".dat".
        QVERIFY(QRegularExpression("^console_\\d{14}(_\\d+)?\\.dat$")
                    .match(QFileInfo(path).fileName())
                    .hasMatch());
        console.onUpdateConnList({ "[2] COM3 115200", "[3] COM4 9600" });

        QByteArray all;
        // All 256 byte values, so the record is checked for every byte value.
        for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
        // The chunks mix line-end orders, an embedded NUL and a partial repeat, none of which may
        // be altered in the record.
        const QList<QByteArray> chunks = { all, QByteArray("\r\n\n\r", 4), QByteArray("a\0b", 3),
                                           all.right(17) };
        for (const QByteArray &c : chunks) {
            console.onPutData(c, 2);
            // An unselected connection's bytes never reach the record.
            console.onPutData("not selected", 3);
            expected += c;
        }
        // Bytes that arrive while stopped are left out of the record too.
        child<QCheckBox>(&console, "checkBox")->setChecked(true);
        console.onPutData("stopped", 2);
        child<QCheckBox>(&console, "checkBox")->setChecked(false);
        // Hex Show changes only the view; the record keeps the raw bytes.
        QTest::mouseClick(child<QCheckBox>(&console, "checkBox_hex"), Qt::LeftButton);
        console.onPutData(all, 2);
        expected += all;
        // The refresh writes the record out, so it can be read while open.
        console.onTimer();
        QCOMPARE(readFile(path), expected);
        console.onPutData("end\r\n", 2);
        expected += "end\r\n";
    }
    QCOMPARE(readFile(path), expected);

    // A second console within the same second keeps the first one's record.
    FormConsole a;
    FormConsole b;
    records << a.recordFilePath() << b.recordFilePath();
    QVERIFY(!a.recordFilePath().isEmpty());
    QVERIFY(!b.recordFilePath().isEmpty());
    // The two consoles built back to back get distinct paths.
    QVERIFY(a.recordFilePath() != b.recordFilePath());
}

void TestConsole::relayEntrySurvivesListRefresh()
{
    FormConsole console;
    records << console.recordFilePath();
    QComboBox *combo = child<QComboBox>(&console, "comboBox_connlist");
    console.onUpdateConnList_RTCM(true);
    // A second call with true adds no second relay entry.
    console.onUpdateConnList_RTCM(true);
    QCOMPARE(combo->count(), 1);
    console.onUpdateConnList({ "[2] COM3 115200", "[3] COM4 9600" });
    // The relay entry, id 1, is kept after the listed connections.
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(2), QString("[1] RTCM Data CONN"));
    // The relay's chunks show while it is selected.
    combo->setCurrentIndex(2);
    // selectedConnection reports the id in brackets of the current entry.
    QCOMPARE(console.selectedConnection(), 1);
    console.onPutData("$GPGGA,relay\r\n", 1);
    console.onTimer();
    QCOMPARE(viewText(console), QString("$GPGGA,relay\n"));

    // A refresh keeps the relay entry at the end and keeps it current.
    console.onUpdateConnList({ "[3] COM4 9600" });
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(1), QString("[1] RTCM Data CONN"));
    QCOMPARE(combo->currentText(), QString("[1] RTCM Data CONN"));
    // false removes the relay entry, leaving only the listed connections.
    console.onUpdateConnList_RTCM(false);
    QCOMPARE(combo->count(), 1);
    QCOMPARE(combo->itemText(0), QString("[3] COM4 9600"));
}

void TestConsole::selectedConnectionFollowsTheCombo()
{
    FormConsole console;
    records << console.recordFilePath();
    AppContext *context = AppContext::instance();
    QComboBox *combo = child<QComboBox>(&console, "comboBox_connlist");
    console.onUpdateConnList({ "[2] COM3 115200", "[12] TCPCLIENT 127.0.0.1 5000" });
    // Listing connections makes the first entry current and stores its id in the shared
    // AppContext.
    QCOMPARE(context->selectedConn.load(), 2);
    combo->setCurrentIndex(1);
    // Choosing another entry updates the shared value at once, with no refresh needed.
    QCOMPARE(context->selectedConn.load(), 12);
    QCOMPARE(console.selectedConnection(), 12);
    // The current entry stays current across a refresh.
    console.onUpdateConnList(
        { "[2] COM3 115200", "[5] COM5 9600", "[12] TCPCLIENT 127.0.0.1 5000" });
    QCOMPARE(combo->currentText(), QString("[12] TCPCLIENT 127.0.0.1 5000"));
    QCOMPARE(context->selectedConn.load(), 12);
    // Bytes of connection 2 do not show under [12].
    console.onPutData("two\r\n", 2);
    console.onTimer();
    QCOMPARE(viewText(console), QString());
    console.onUpdateConnList({});
    // With nothing listed the shared value is -2 while selectedConnection reports -1; the two are
    // not the same value.
    QCOMPARE(context->selectedConn.load(), -2);
    QCOMPARE(console.selectedConnection(), -1);
}

void TestConsole::changeBaudMatchesWholePortNames_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("after");
    const QStringList com = { "[2] COM10 115200", "[3] COM1 115200" };
    // COM1 must not match the prefix of COM10; only the baud of the exact port name changes.
    QTest::newRow("COM1 not COM10")
        << com << "COM1" << QStringList{ "[2] COM10 115200", "[3] COM1 9600" };
    QTest::newRow("COM10") << com << "COM10" << QStringList{ "[2] COM10 9600", "[3] COM1 115200" };
    const QStringList tty = { "[2] /dev/ttyUSB10 115200", "[3] /dev/ttyUSB1 115200" };
    QTest::newRow("ttyUSB1 not ttyUSB10")
        << tty << "/dev/ttyUSB1"
        << QStringList{ "[2] /dev/ttyUSB10 115200", "[3] /dev/ttyUSB1 9600" };
    // "ttyUSB1" is only part of "/dev/ttyUSB1", so no entry changes.
    QTest::newRow("part of a name") << tty << "ttyUSB1" << tty;
    QTest::newRow("COM3") << QStringList{ "[2] COM3 115200" } << "COM3"
                          << QStringList{ "[2] COM3 9600" };
    // When two entries name the same port, only the first one's baud changes.
    QTest::newRow("only the first") << QStringList{ "[2] COM3 115200", "[3] COM3 4800" } << "COM3"
                                    << QStringList{ "[2] COM3 9600", "[3] COM3 4800" };
    // A number equal to an entry's baud is not taken as a port name.
    QTest::newRow("baud is no port")
        << QStringList{ "[2] COM3 115200" } << "115200" << QStringList{ "[2] COM3 115200" };
}

void TestConsole::changeBaudMatchesWholePortNames()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, port);
    QFETCH(QStringList, after);
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList(entries);
    // The new baud replaces the last field of the matching entry.
    console.onChangeBaud(9600, port);
    QComboBox *combo = child<QComboBox>(&console, "comboBox_connlist");
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    QCOMPARE(texts, after);
}

void TestConsole::loadConfigSendsEachWholeLineAsReadThenCrLf()
{
    QTemporaryDir dir;
    const QByteArray longCommand = "setboardinfo " + QByteArray(3000, 'L');
    const QString file =
        writeCommandFile(dir, "5\r\nlog version\r\n" + longCommand + "\nlog gpgga ontime 1");
    QVERIFY(!file.isEmpty());
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    QSignalSpy spy(&console, &FormConsole::sigSendData);
    prompt->fileAnswer = file;
    child<QPushButton>(&console, "pushButton_cmd")->click();
    child<QPushButton>(&console, "pushButton_loadconfig")->click();
    // The delay line is not sent, leaving three commands.
    QCOMPARE(spy.size(), 3);
    // Each line as read, its own line end included, then CR LF; a line far
    // longer than 1023 bytes stays one command.
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("log version\r\n\r\n"));
    QCOMPARE(spy.at(1).at(0).toByteArray(), longCommand + "\n\r\n");
    QCOMPARE(spy.at(2).at(0).toByteArray(), QByteArray("log gpgga ontime 1\r\n"));
    for (const QList<QVariant> &call : spy) QCOMPARE(call.at(1).toInt(), 2);
    // The closing box counts the commands sent.
    QCOMPARE(prompt->shown.last(), QString("information|Load Config|Finish send data 3"));

    // The file's own example: one command after a 100 ms delay.
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("100\r\nlog version\r\n");
    }
    spy.clear();
    // With nothing listed the commands go out with id -1, as in "Send All", and no box asks for a
    // connection.
    console.onUpdateConnList({});
    child<QPushButton>(&console, "pushButton_loadconfig")->click();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("log version\r\n\r\n"));
    QCOMPARE(spy.at(0).at(1).toInt(), -1);
    QCOMPARE(prompt->shown.last(), QString("information|Load Config|Finish send data 1"));

    // Cancelled dialog, then a file that cannot be opened: nothing is sent
    // and no box is shown.
    const int boxes = prompt->shown.size();
    prompt->fileAnswer.clear();
    child<QPushButton>(&console, "pushButton_loadconfig")->click();
    prompt->fileAnswer = dir.path() + "/missing.txt";
    child<QPushButton>(&console, "pushButton_loadconfig")->click();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(prompt->shown.size(), boxes + 2);
    QCOMPARE(prompt->shown.last(), QString("open|open path"));

    // The "ask" button shows the file format with an example.
    child<QPushButton>(&console, "pushButton_ask")->click();
    QCOMPARE(prompt->shown.last(),
             QString("information|The parameter format is as follows|"
                     "100\r\nlog version\r\nlog loglista once\r\nlog gpgga ontime 1\r\n"));
}

void TestConsole::loadConfigNegativeDelaySendsNothing()
{
    QTemporaryDir dir;
    // A negative first line stops the load before any command.
    const QString file = writeCommandFile(dir, "-1\r\nlog version\r\n");
    QVERIFY(!file.isEmpty());
    FormConsole console;
    records << console.recordFilePath();
    QSignalSpy spy(&console, &FormConsole::sigSendData);
    prompt->fileAnswer = file;
    child<QPushButton>(&console, "pushButton_loadconfig")->click();
    QCOMPARE(spy.size(), 0);
    QCOMPARE(prompt->shown.last(), QString("information|Load Config|Finish send data 0"));
}

void TestConsole::loadConfigFollowsTheSelection()
{
    QTemporaryDir dir;
    // A delay of 30 between commands gives the timer queued below a chance to run before the
    // second command.
    const QString file = writeCommandFile(dir, "30\nfirst\nsecond\nthird\n");
    QVERIFY(!file.isEmpty());
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200", "[3] COM4 9600" });
    QComboBox *combo = child<QComboBox>(&console, "comboBox_connlist");
    QSignalSpy spy(&console, &FormConsole::sigSendData);
    // The wait between commands keeps the window running: choosing another
    // connection meanwhile sends the remaining commands there.
    connect(&console, &FormConsole::sigSendData, combo, [combo](QByteArray bytes, int) {
        if (bytes == "first\n\r\n")
            QTimer::singleShot(0, combo, [combo] { combo->setCurrentIndex(1); });
    });
    prompt->fileAnswer = file;
    child<QPushButton>(&console, "pushButton_loadconfig")->click();
    // The first command goes to 2 and the rest to 3, so each command reads the selection at the
    // time it is sent.
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(0).at(1).toInt(), 2);
    QCOMPARE(spy.at(1).at(1).toInt(), 3);
    QCOMPARE(spy.at(2).at(1).toInt(), 3);
}

void TestConsole::commandTableSendsAndLoadsStoredRows()
{
    {
        QSettings settings(iniFilePath(), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        // Thirty stored rows, CMD/N0 to CMD/N29, each a one-element list.
        for (int i = 0; i < 30; ++i)
            settings.setValue(QString("CMD/N%1").arg(i),
                              QStringList{ QString("log cmd%1").arg(i) });
    }
    FormConsole console;
    records << console.recordFilePath();
    QTableWidget *table = child<QTableWidget>(&console, "tableWidget_cmd");
    // Before the console is shown the table has its default row count; the stored rows are loaded
    // only when it is shown.
    QCOMPARE(table->rowCount(), FormConsole::kTableRows);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Double click to modify cell"));
    QCOMPARE(table->item(0, 1)->text(), QString("Send"));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QCOMPARE(table->rowCount(), 30);
    QCOMPARE(table->item(29, 0)->text(), QString("log cmd29"));
    QCOMPARE(table->item(29, 1)->text(), QString("Send"));

    console.onUpdateConnList({ "[2] COM3 115200" });
    QSignalSpy spy(&console, &FormConsole::sigSendData);
    // A click on the text column does not send.
    emit table->cellClicked(3, 0);
    QCOMPARE(spy.size(), 0);
    emit table->cellClicked(3, 1);
    // The Send cell sends the row's text with CR LF and copies it into the input line as well.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("log cmd3\r\n"));
    QCOMPARE(child<QLineEdit>(&console, "lineEdit")->text(), QString("log cmd3"));

    // Tab on the table is swallowed.
    table->setFocus();
    table->setCurrentCell(0, 0);
    // The Tab key does not move the current cell, while the arrow keys still do.
    QTest::keyClick(table, Qt::Key_Tab);
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(table->currentColumn(), 0);
    QTest::keyClick(table, Qt::Key_Right);
    QCOMPARE(table->currentColumn(), 1);

    // Send stored the table; a second show does not load it again.
    table->item(0, 0)->setText("edited");
    console.hide();
    console.show();
    QCOMPARE(table->item(0, 0)->text(), QString("edited"));
    QSettings settings(iniFilePath(), QSettings::IniFormat);
    // The stored value is a list, so it is joined before comparing.
    QCOMPARE(settings.value("CMD/N29").toStringList().join(QString()), QString("log cmd29"));

    QPushButton *expand = child<QPushButton>(&console, "pushButton_cmd");
    // The command frame stays hidden until Expand is clicked, and the button text switches between
    // Expand and Collapse.
    QVERIFY(!child<QWidget>(&console, "frame_cmd")->isVisible());
    expand->click();
    QVERIFY(child<QWidget>(&console, "frame_cmd")->isVisible());
    QCOMPARE(expand->text(), QString("Collapse"));
    expand->click();
    QCOMPARE(expand->text(), QString("Expand"));
}

void TestConsole::keysToggleStopClearAndSearch()
{
    FormConsole console;
    records << console.recordFilePath();
    console.onUpdateConnList({ "[2] COM3 115200" });
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QCheckBox *stop = child<QCheckBox>(&console, "checkBox");
    // "1" alone does nothing; Ctrl+1 toggles the stop switch.
    QTest::keyClick(&console, Qt::Key_1);
    QVERIFY(!stop->isChecked());
    QTest::keyClick(&console, Qt::Key_1, Qt::ControlModifier);
    QVERIFY(stop->isChecked());
    QTest::keyClick(&console, Qt::Key_1, Qt::ControlModifier);
    QVERIFY(!stop->isChecked());

    console.onPutData("$GPGGA,1\r\n$GPRMC,2\r\n", 2);
    console.onTimer();
    // The answer the prompt gives when Ctrl+F asks for a search string.
    prompt->textAnswer = "GPRMC";
    QTest::keyClick(&console, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(prompt->shown.last(), QString("input|Search string|Input search string(find next)"));
    QPlainTextEdit *view = child<QPlainTextEdit>(&console, "plainTextEdit");
    // The next match is selected in the view.
    QCOMPARE(view->textCursor().selectedText(), QString("GPRMC"));
    // The inactive highlight colour equals the active one, so the found text stays marked when the
    // view has no focus.
    QCOMPARE(view->palette().color(QPalette::Inactive, QPalette::Highlight),
             view->palette().color(QPalette::Active, QPalette::Highlight));

    // Ctrl+2 clears the view.
    QTest::keyClick(&console, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(viewText(console), QString());
}

void TestConsole::settingsComeBack()
{
    {
        FormConsole console;
        records << console.recordFilePath();
        console.onUpdateConnList({ "[2] COM3 115200", "[3] COM4 9600" });
        child<QComboBox>(&console, "comboBox_connlist")->setCurrentIndex(1);
        child<QLineEdit>(&console, "lineEdit")->setText("log bestposa ontime 1");
        QTest::mouseClick(child<QCheckBox>(&console, "checkBox_hex"), Qt::LeftButton);
    }
    QSettings settings(iniFilePath(), QSettings::IniFormat);
    // The settings are written when the console is destroyed; the Hex Show state is stored as 2,
    // the value of Qt::Checked.
    QCOMPARE(settings.value("CONN/SHOWHEX").toInt(), 2);
    // The selection is stored as the entry's id in brackets, as text.
    QCOMPARE(settings.value("CONN/SELCONSOLE").toString(), QString("3"));
    FormConsole console;
    records << console.recordFilePath();
    QCOMPARE(child<QLineEdit>(&console, "lineEdit")->text(), QString("log bestposa ontime 1"));
    QVERIFY(child<QCheckBox>(&console, "checkBox_hex")->isChecked());
    // The stored selection returns once its connection is listed again.
    console.onUpdateConnList({ "[2] COM3 115200" });
    QCOMPARE(console.selectedConnection(), 2);
    console.onUpdateConnList({ "[2] COM3 115200", "[3] COM4 9600" });
    // As soon as 3 is listed again it becomes the selection.
    QCOMPARE(console.selectedConnection(), 3);
}

void TestConsole::settingsOfAnIdleRunStay()
{
    {
        // Values stored as by an earlier run, to check that an idle console does not overwrite
        // them.
        QSettings settings(iniFilePath(), QSettings::IniFormat);
        settings.setValue("CONN/SELCONSOLE", "3");
        settings.setValue("CMD/N0", QStringList{ "log version", "" });
        settings.setValue("CMD/N1", QStringList{ "log bestposa ontime 1" });
    }
    {
        // Never shown, and no connection listed in this run.
        FormConsole console;
        records << console.recordFilePath();
    }
    QSettings settings(iniFilePath(), QSettings::IniFormat);
    QCOMPARE(settings.value("CONN/SELCONSOLE").toString(), QString("3"));
    QCOMPARE(settings.value("CMD/N0").toStringList(), (QStringList{ "log version", "" }));
    // A one-element list comes back through toString as its single element.
    QCOMPARE(settings.value("CMD/N1").toString(), QString("log bestposa ontime 1"));
}

void TestConsole::expPathSaysWhyNothingOpens()
{
    FormConsole console;
    records << console.recordFilePath();
    // The prompt reports that the folder failed to open, so the console has to explain why.
    prompt->folderOpens = false;
    child<QPushButton>(&console, "pushButton_exppath")->click();
    // The folder asked for is the application's own folder.
    QCOMPARE(prompt->folders, QStringList{ QCoreApplication::applicationDirPath() });
    QCOMPARE(prompt->shown, QStringList{ QString("warning|Warning|No file manager could be "
                                                 "started to show %1.")
                                             .arg(QCoreApplication::applicationDirPath()) });
    prompt->folderOpens = true;
    prompt->shown.clear();
    child<QPushButton>(&console, "pushButton_exppath")->click();
    // When the folder opens, no box is shown.
    QVERIFY(prompt->shown.isEmpty());
}

void TestConsole::commandListHoldsTheTemplatesInOrder()
{
    FormCommandsList list;
    QTableWidget *table = list.table();
    const QStringList &templates = AppContext::instance()->commandTemplates;
    // There are 110 templates; the list shows each of them on a row of its own.
    QCOMPARE(templates.size(), 110);
    QCOMPARE(table->rowCount(), templates.size());
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Command"));
    QCOMPARE(table->item(0, 0)->text(), QString("$ZK,CLEAR,EPH"));
    QCOMPARE(table->item(1, 0)->text(), QString("$ZK,MODEL"));
    QCOMPARE(table->item(2, 0)->text(), QString("DNSCONFIG 1 192.168.1.5"));
    QCOMPARE(table->item(109, 0)->text(), QString("WORKFREQS L1L2C GPS"));
    // Each row is compared with the one before it, case-insensitively, so the list is in
    // non-decreasing order.
    for (int i = 1; i < table->rowCount(); ++i)
        QVERIFY2(table->item(i - 1, 0)->text().toLower() <= table->item(i, 0)->text().toLower(),
                 qPrintable(table->item(i, 0)->text()));
    QCOMPARE(list.windowTitle(), QString::fromUtf8("Commands List\xef\xbc\x88"
                                                   "double click to send edit\xef\xbc\x89"));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);

    FormConsole console;
    records << console.recordFilePath();
    // Connected by hand here; the main window test checks its own wiring.
    connect(&list, &FormCommandsList::sigSetCmd, &console, &FormConsole::onSetCmd);
    QSignalSpy sent(&console, &FormConsole::sigSendData);
    QSignalSpy chosen(&list, &FormCommandsList::sigSetCmd);
    // A double-click on a row emits the row's text, which fills the console's input line without
    // sending.
    emit table->cellDoubleClicked(2, 0);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).toByteArray(), QByteArray("DNSCONFIG 1 192.168.1.5"));
    QCOMPARE(child<QLineEdit>(&console, "lineEdit")->text(), QString("DNSCONFIG 1 192.168.1.5"));
    QCOMPARE(sent.size(), 0);
}

void TestConsole::completerOffersTheTemplates()
{
    FormConsole console;
    records << console.recordFilePath();
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    QLineEdit *line = child<QLineEdit>(&console, "lineEdit");
    line->clear();
    line->setFocus();
    QCompleter *completer = line->completer();
    QVERIFY(completer);
    // Matching ignores case, so lower-case input finds the upper-case template.
    QCOMPARE(completer->caseSensitivity(), Qt::CaseInsensitive);
    QTest::keyClicks(line, "log gpgg");
    QCOMPARE(completer->completionPrefix(), QString("log gpgg"));
    // Exactly one template starts with "log gpgg".
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), QString("LOG GPGGA ONTIME 1"));
    QTRY_VERIFY(completer->popup()->isVisible());
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    // Down picks the match in the popup and Return puts it into the line.
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    QCOMPARE(line->text(), QString("LOG GPGGA ONTIME 1"));

    completer->setCompletionPrefix("$zk");
    // "$zk" matches two templates, among them the first two rows seen in the list test.
    QCOMPARE(completer->completionCount(), 2);
}

void TestConsole::optionsSendsEachLineOncePerInterval()
{
    FakeCall call;
    FormOptions options(&call);
    QSignalSpy spy(&call, &FakeCall::sigSendData);
    QCOMPARE(options.windowTitle(), QString("Options (send all)"));
    auto *edit = child<QPlainTextEdit>(&options, "plainTextEdit_command");
    auto *interval = child<QSpinBox>(&options, "spinBox_interval");
    auto *start = child<QPushButton>(&options, "pushButton_start");
    // The largest value the interval box accepts.
    QCOMPARE(interval->maximum(), 1999999999);
    // The empty middle line is skipped, so a pass sends two commands.
    edit->setPlainText("log version\n\nlog gpgga ontime 1");
    interval->setValue(20);
    start->click();
    QCOMPARE(start->text(), QString("Stop"));
    QVERIFY(!edit->isEnabled());
    // While sending, the lines and the interval cannot be changed.
    QVERIFY(!interval->isEnabled());
    // OK hides the window; the sending goes on.
    options.show();
    // OK only hides the window; the timer keeps running.
    child<QDialogButtonBox>(&options, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    QVERIFY(options.isHidden());
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("log version\r\n"));
    QCOMPARE(spy.at(1).at(0).toByteArray(), QByteArray("log gpgga ontime 1\r\n"));
    // Timed sending always addresses every connection, with id -1.
    QCOMPARE(spy.at(0).at(1).toInt(), -1);
    QCOMPARE(spy.at(1).at(1).toInt(), -1);
    // One pass without "Loop": idle right after the last line.
    QCOMPARE(start->text(), QString("Start"));
    QVERIFY(edit->isEnabled());
    // No third send comes within 60 ms after the pass has ended.
    QVERIFY(!spy.wait(60));
}

void TestConsole::optionsLoopRepeatsUntilStop()
{
    FakeCall call;
    FormOptions options(&call);
    QSignalSpy spy(&call, &FakeCall::sigSendData);
    child<QPlainTextEdit>(&options, "plainTextEdit_command")->setPlainText("a\nb");
    child<QSpinBox>(&options, "spinBox_interval")->setValue(5);
    child<QCheckBox>(&options, "checkBox_loop")->setChecked(true);
    auto *start = child<QPushButton>(&options, "pushButton_start");
    start->click();
    // At least five sends prove the lines start over after "b".
    QTRY_VERIFY(spy.size() >= 5);
    QCOMPARE(start->text(), QString("Stop"));
    start->click();
    QCOMPARE(start->text(), QString("Start"));
    // Sends alternate between "a" and "b", starting with "a".
    for (int i = 0; i < spy.size(); ++i)
        QCOMPARE(spy.at(i).at(0).toByteArray(), QByteArray(i % 2 == 0 ? "a\r\n" : "b\r\n"));
    const int sent = spy.size();
    // Nothing more comes after Stop.
    QVERIFY(!spy.wait(40));
    QCOMPARE(spy.size(), sent);
}

void TestConsole::optionsWithoutLinesWarns()
{
    FakeCall call;
    FormOptions options(&call);
    QSignalSpy spy(&call, &FakeCall::sigSendData);
    // Only empty lines, so nothing counts as a command.
    child<QPlainTextEdit>(&options, "plainTextEdit_command")->setPlainText("\n\n");
    auto *start = child<QPushButton>(&options, "pushButton_start");
    start->click();
    // The warning, with an empty title, reaches the recording prompt, not FakeCall::showMessage,
    // which does nothing.
    QCOMPARE(prompt->shown.last(), QString("warning||No data to send"));
    QCOMPARE(start->text(), QString("Start"));
    QVERIFY(child<QPlainTextEdit>(&options, "plainTextEdit_command")->isEnabled());
    // No timer runs, so nothing is sent.
    QVERIFY(!spy.wait(30));
}

void TestConsole::mainWindowWiresTheConsole()
{
    MainWindow window;
    QVERIFY(window.isInitialised());
    FormConsole *console = window.console();
    QVERIFY(console);
    records << console->recordFilePath();
    // The console serves as the window's central widget.
    QCOMPARE(window.centralWidget(), static_cast<QWidget *>(console));

    // Received bytes of the selected connection reach the console.
    console->onUpdateConnList({ "[2] COM3 115200" });
    // The window hands received bytes to the console, which filters them by the selected
    // connection.
    window.onReceiveData("$GPGGA,main\r\n", 2);
    console->onTimer();
    QCOMPARE(viewText(*console), QString("$GPGGA,main\n"));

    // "Command List" shows the list and checks its action; closing it unchecks.
    child<QPushButton>(console, "pushButton_cmdlist")->click();
    QVERIFY(window.commandsList()->isVisible());
    QVERIFY(window.action(ActCommandList)->isChecked());
    window.commandsList()->hide();
    QVERIFY(!window.action(ActCommandList)->isChecked());
    window.action(ActCommandList)->trigger();
    QVERIFY(window.commandsList()->isVisible());
    // A double-click in the window's list fills the console's input line, as FormCommandsList does
    // when wired by hand.
    emit window.commandsList()->table()->cellDoubleClicked(1, 0);
    QCOMPARE(child<QLineEdit>(console, "lineEdit")->text(), QString("$ZK,MODEL"));

    child<QPushButton>(console, "pushButton_options")->click();
    // The Options button shows the window's options window.
    QVERIFY(window.optionsWindow()->isVisible());

    // Timed sending goes out through the main window's command path.
    QSignalSpy spy(&window, &MainWindow::sigSendData);
    child<QPlainTextEdit>(window.optionsWindow(), "plainTextEdit_command")
        ->setPlainText("log version");
    child<QPushButton>(window.optionsWindow(), "pushButton_start")->click();
    QTRY_COMPARE(spy.size(), 1);
    // As in the options tests, the timed send carries id -1.
    QCOMPARE(spy.at(0).at(1).toInt(), -1);

    // Hex input without a valid byte is logged.
    console->onUpdateConnList({ "[2] COM3 115200" });
    // The level is lowered to 0 so the error line is written, then set back to 2.
    setLogLevel(0);
    child<QCheckBox>(console, "checkBox_hexsend")->click();
    child<QLineEdit>(console, "lineEdit")->setText("zz");
    child<QPushButton>(console, "pushButton")->click();
    setLogLevel(2);
    // Hex input with no valid byte writes "input data format err" to the run's log.
    QVERIFY(readFile(g_logFileName).contains("input data format err"));
    // Closed explicitly so its windows go away before the test ends.
    window.close();
}

// Creates the application and runs each private slot in turn, with initTestCase once first, and
// init and cleanup around every test.
QTEST_MAIN(TestConsole)
#include "test_console.moc"
