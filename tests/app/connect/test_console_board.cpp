/*
 * The console in the main window against simulated boards on loopback TCP
 * (and a pseudo-terminal serial board when socat is there): what its input
 * line, loop, command file, command list and timed sending put on the wire,
 * to one board or to all, and what it shows and records of the traffic.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "PtyPair.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "connect/FormCommandsList.h"
#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "connect/FormOptions.h"
#include "connect/MyQSerialPort.h"
#include "connect/MyTcpSocket.h"
#include "shell/AppContext.h"
#include "shell/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Upper bound in milliseconds for every QTRY wait on something that has to cross a socket or the
// event loop.
constexpr int kWait = 15000;

} // namespace

// Each test starts with board A and board B connected over TCP and board A selected in the
// console's connection list. `cleanup` tears both down, so no bytes or settings carry over to the
// next test.
class TestConsoleBoard : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the whole run: the scratch app is started and the serial port's startup delays
    // are set before any test opens a port.
    void initTestCase();
    // Runs before every test: a fresh recording prompt, the TCP idle tick limit set before any
    // socket is opened, then both boards connected.
    void init();
    // `closeBoards` runs before the prompt is deleted, so the window is gone before the prompt it
    // may show dialogs through.
    void cleanup();
    void commandsReachTheSelectedBoardOrAll();
    void loopAndCommandFileFollowTheSelection();
    void commandListAndTimedSending();
    void trafficIsShownAndRecorded();
    // Skipped when no pseudo-terminal pair can be started.
    void serialBaudChangeShowsInTheList();

private:
    /* Two TCP boards and the main window with a row open to each. */
    void openBoards();
    void closeBoards();
    FormConsole *console() const { return window->console(); }
    // Fills the input line and presses Send; the bytes go to whichever connection the combo box
    // has selected.
    void send(const QString &text)
    {
        child<QLineEdit>(console(), "lineEdit")->setText(text);
        child<QPushButton>(console(), "pushButton")->click();
    }

    ScratchApp *scratch = nullptr;
    QTranslator translator;
    RecordingPrompt *prompt = nullptr;
    MainWindow *window = nullptr;
    BoardSimulator *boardA = nullptr;
    BoardSimulator *boardB = nullptr;
    TableDriver *drv = nullptr;
    // Connection numbers returned by `addRow`; they appear as "[n]" in the console list and as
    // `AppContext::selectedConn`.
    int connA = 0;
    int connB = 0;
};

void TestConsoleBoard::initTestCase()
{
    scratch = new ScratchApp();
    startScratch(*scratch, translator);
    MyQSerialPort::setStartupDelays(100, 10);
}

void TestConsoleBoard::init()
{
    prompt = new RecordingPrompt();
    MyTcpSocket::setIdleTickLimit(100000);
    openBoards();
}

void TestConsoleBoard::cleanup()
{
    closeBoards();
    delete prompt;
    prompt = nullptr;
}

void TestConsoleBoard::openBoards()
{
    boardA = new BoardSimulator();
    boardB = new BoardSimulator();
    // Each simulator listens on its own free loopback port, so the two rows reach different
    // boards.
    const quint16 portA = freeTcpPort();
    QVERIFY(boardA->listenTcp(portA));
    const quint16 portB = freeTcpPort();
    QVERIFY(boardB->listenTcp(portB));
    window = new MainWindow();
    FormConnect *form = window->formConnect();
    drv = new TableDriver(form);
    connA = drv->addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(portA));
    connB = drv->addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(portB));
    drv->press(connA);
    drv->press(connB);
    // The row's button reading "Close" means the connection is open.
    QTRY_COMPARE_WITH_TIMEOUT(drv->doneText(connA), QString("Close"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(drv->doneText(connB), QString("Close"), kWait);
    // One client on each simulator shows that each row really reached its own board.
    QTRY_COMPARE_WITH_TIMEOUT(boardA->clientCount(), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(boardB->clientCount(), 1, kWait);
    QComboBox *combo = child<QComboBox>(console(), "comboBox_connlist");
    QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, kWait);
    QCOMPARE(combo->itemText(0), QString("[%1] TCPCLIENT 127.0.0.1 %2").arg(connA).arg(portA));
    // Choosing the first entry stores connA as the selected connection, which is where Send goes
    // in every test unless it selects otherwise.
    combo->setCurrentIndex(0);
    QCOMPARE(AppContext::instance()->selectedConn.load(), connA);
}

void TestConsoleBoard::closeBoards()
{
    if (window) {
        // The record path is read while the console still exists; the file is removed only after
        // the window is deleted.
        const QString record = console()->recordFilePath();
        window->close();
        delete window;
        window = nullptr;
        QFile::remove(record);
    }
    delete drv;
    drv = nullptr;
    delete boardA;
    delete boardB;
    boardA = boardB = nullptr;
}

void TestConsoleBoard::commandsReachTheSelectedBoardOrAll()
{
    send("log version");
    QTRY_COMPARE_WITH_TIMEOUT(boardA->received(), QByteArray("log version\r\n"), kWait);
    // "log version" is 11 bytes plus CR LF, so 13 proves that exactly one copy was sent.
    QCOMPARE(boardA->received().size(), 13);

    child<QCheckBox>(console(), "checkBox_newline")->setChecked(false);
    boardA->clearReceived();
    send("log version");
    QTRY_COMPARE_WITH_TIMEOUT(boardA->received(), QByteArray("log version"), kWait);
    // The pause gives a stray CR LF time to arrive before the size is checked at 11.
    QTest::qWait(300);
    QCOMPARE(boardA->received().size(), 11);

    boardA->clearReceived();
    child<QCheckBox>(console(), "checkBox_hexsend")->click();
    // In hex mode "41 42" becomes the bytes 'A' 'B' and "zz" adds nothing; with the newline box
    // still off, no CR LF follows.
    send("41 42 zz");
    QTRY_COMPARE_WITH_TIMEOUT(boardA->received(), QByteArray("AB"), kWait);
    child<QCheckBox>(console(), "checkBox_hexsend")->click();
    child<QCheckBox>(console(), "checkBox_newline")->setChecked(true);

    // "Send All" reaches both boards; the other board saw nothing before.
    QCOMPARE(boardB->received().size(), 0);
    boardA->clearReceived();
    child<QLineEdit>(console(), "lineEdit")->setText("log gpgga ontime 1");
    child<QPushButton>(console(), "pushButton_sendall")->click();
    QTRY_COMPARE_WITH_TIMEOUT(boardA->received(), QByteArray("log gpgga ontime 1\r\n"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(boardB->received(), QByteArray("log gpgga ontime 1\r\n"), kWait);

    // Selecting the other board sends there only.
    boardA->clearReceived();
    boardB->clearReceived();
    // Index 1 is connB, so from here on the console sends to board B.
    child<QComboBox>(console(), "comboBox_connlist")->setCurrentIndex(1);
    send("unlogall");
    QTRY_COMPARE_WITH_TIMEOUT(boardB->received(), QByteArray("unlogall\r\n"), kWait);
    // Waits so that a wrong copy sent to board A would have arrived before its count is checked.
    QTest::qWait(300);
    QCOMPARE(boardA->received().size(), 0);
}

void TestConsoleBoard::loopAndCommandFileFollowTheSelection()
{
    child<QLineEdit>(console(), "lineEdit")->setText("log bestposa once");
    child<QSpinBox>(console(), "spinBox_loop")->setValue(20);
    QCheckBox *loop = child<QCheckBox>(console(), "checkBox_loop");
    loop->click();
    // "log bestposa once" plus CR LF is 19 bytes, so this waits for at least three loop rounds.
    QTRY_VERIFY_WITH_TIMEOUT(boardA->received().size() >= 3 * 19, kWait);
    loop->click();
    // After the loop is stopped, any round already in flight is let through before the bytes are
    // counted.
    QTest::qWait(300);
    const QByteArray looped = boardA->received();
    // A whole number of 19-byte commands shows that stopping never cuts a command in half.
    QCOMPARE(looped.size() % 19, 0);
    QCOMPARE(looped, QByteArray("log bestposa once\r\n").repeated(looped.size() / 19));
    QCOMPARE(boardB->received().size(), 0);

    // A command file: first line the delay, then one command per line.
    QTemporaryDir dir;
    // The recording prompt answers the file dialog with this path.
    prompt->fileAnswer = dir.path() + "/board.cfg";
    {
        QFile f(prompt->fileAnswer);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The delay line "150" is followed by three commands; the last is 13 + 2000 bytes long, to
        // send a line far longer than the others.
        f.write("150\r\nlog version\r\nlog loglista once\r\n" + QByteArray("setboardinfo ") +
                QByteArray(2000, 'x') + "\r\n");
    }
    boardA->clearReceived();
    child<QPushButton>(console(), "pushButton_loadconfig")->click();
    // Each line as read (its CR LF included), then CR LF.
    QTRY_COMPARE_WITH_TIMEOUT(boardA->received(),
                              "log version\r\n\r\nlog loglista once\r\n\r\nsetboardinfo " +
                                  QByteArray(2000, 'x') + "\r\n\r\n",
                              kWait);
    // The prompt records each message as "kind|title|text"; the count 3 matches the three command
    // lines.
    QCOMPARE(prompt->shown.last(), QString("information|Load Config|Finish send data 3"));
    QCOMPARE(boardB->received().size(), 0);

    // Another selection while the file is being sent: the rest goes there.
    boardA->clearReceived();
    QComboBox *combo = child<QComboBox>(console(), "comboBox_connlist");
    // When the first command's bytes are emitted, the switch to board B is queued with a zero
    // timer, so it happens after the current send returns and before the next line goes out.
    connect(console(), &FormConsole::sigSendData, combo, [combo](QByteArray bytes, int) {
        if (bytes == "log version\r\n\r\n")
            QTimer::singleShot(0, combo, [combo] { combo->setCurrentIndex(1); });
    });
    child<QPushButton>(console(), "pushButton_loadconfig")->click();
    QTRY_COMPARE_WITH_TIMEOUT(boardA->received(), QByteArray("log version\r\n\r\n"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(boardB->received(),
                              "log loglista once\r\n\r\nsetboardinfo " + QByteArray(2000, 'x') +
                                  "\r\n\r\n",
                              kWait);
}

void TestConsoleBoard::commandListAndTimedSending()
{
    // A template from the list lands in the input line; Send puts it on the wire.
    FormCommandsList *list = window->commandsList();
    // The row in the command list is taken to match the template's index in
    // `AppContext::commandTemplates`.
    const int row = AppContext::instance()->commandTemplates.indexOf("LOG VERSION");
    QVERIFY(row >= 0);
    emit list->table()->cellDoubleClicked(row, 0);
    QTest::qWait(300);
    // A double-click only fills the input line; nothing reaches the board until Send is pressed.
    QCOMPARE(boardA->received().size(), 0);
    child<QPushButton>(console(), "pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(boardA->received(), QByteArray("LOG VERSION\r\n"), kWait);

    // Timed sending: every line to every board, one per interval, once.
    boardA->clearReceived();
    FormOptions *options = window->optionsWindow();
    child<QPlainTextEdit>(options, "plainTextEdit_command")
        ->setPlainText("log version\n\nlog gpgga ontime 1\n");
    child<QSpinBox>(options, "spinBox_interval")->setValue(50);
    QPushButton *start = child<QPushButton>(options, "pushButton_start");
    start->click();
    // With looping off, the button going back to "Start" marks the end of the single pass.
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QString("Start"), kWait);
    const QByteArray once = "log version\r\nlog gpgga ontime 1\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(boardA->received(), once, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(boardB->received(), once, kWait);

    // In a loop until Stop: whole passes in order on both boards.
    boardA->clearReceived();
    boardB->clearReceived();
    child<QCheckBox>(options, "checkBox_loop")->setChecked(true);
    start->click();
    // Three whole passes on board B, the second board in send order, imply board A has them too.
    QTRY_VERIFY_WITH_TIMEOUT(boardB->received().size() >= 3 * once.size(), kWait);
    start->click();
    QTest::qWait(400);
    for (BoardSimulator *board : { boardA, boardB }) {
        const QByteArray got = board->received();
        QVERIFY(got.startsWith(once + once + once));
        const QByteArray whole = once.repeated(got.size() / once.size());
        // Stop may land between the two lines of a pass, so a trailing lone "log version" line is
        // accepted.
        QVERIFY(got == whole || got == whole + "log version\r\n");
    }
}

void TestConsoleBoard::trafficIsShownAndRecorded()
{
    FormConsole *c = console();
    const QString record = c->recordFilePath();
    // A non-empty path shows the console is recording.
    QVERIFY(!record.isEmpty());
    QPlainTextEdit *view = child<QPlainTextEdit>(c, "plainTextEdit");
    child<QCheckBox>(c, "checkBox_ascii")->setChecked(true);

    // Both boards talk; only the selected board's bytes are shown and recorded.
    // The board ends its text logs with CR LF.
    QByteArray text = readFile(QString(MARLITE_TEST_DATA) + "/BESTPOS.GPS");
    // The text is cut before the first "#BESTPOSA" found at or after offset 6000, and each LF
    // becomes CR LF.
    text = text.left(text.indexOf("#BESTPOSA", 6000)).replace("\n", "\r\n");
    const QByteArray capture = replayCapture(0) + text;
    // Board B sends 200 copies of a 23-byte sentence (4600 bytes) while board A replays, so the
    // two streams overlap.
    boardB->replay(QByteArray("$GPGGA,other,board*00\r\n").repeated(200), 20000);
    boardA->replay(capture, 100000);
    QTRY_VERIFY_WITH_TIMEOUT(boardA->replayFinished(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(boardB->replayFinished(), 60000);
    // The record growing to exactly the capture's size shows that none of board B's bytes were
    // recorded.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(record).size(), qint64(capture.size()), kWait);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), capture);
    file.close();

    // "Only ASC": the text logs without the binary in front of them.
    QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().contains("#BESTPOSA,"), kWait);
    const QStringList lines = view->toPlainText().split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // A line holding '#' must start with it, so no binary bytes stay glued in front of a text
        // log.
        QVERIFY2(line.startsWith('#') || line.startsWith('$') || !line.contains('#'),
                 qPrintable(line));
        QVERIFY(!line.contains("other,board"));
        // Only printable ASCII reaches the view in "Only ASC" mode.
        for (QChar ch : line) QVERIFY(ch.unicode() >= 0x20 && ch.unicode() < 0x7F);
    }

    // Hex view: the chunks as spaced upper-case bytes.
    child<QCheckBox>(c, "checkBox_hex")->click();
    const QByteArray tail = capture.right(300);
    boardA->sendNow(tail);
    // Each byte shows as "XX " (300 bytes become 900 characters); toHex gives 899 characters, and
    // the added space stands for the separator after the last byte.
    const QString hex = QString::fromLatin1(tail.toHex(' ').toUpper()) + ' ';
    // (each wrapped line of the hex view is a block of its own)
    QTRY_COMPARE_WITH_TIMEOUT(view->toPlainText().remove('\n'), hex, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(record).size(), qint64(capture.size() + tail.size()),
                              kWait);

    // "BTB" sends what the board sent straight back to it.
    child<QCheckBox>(c, "checkBox_backtoback")->setChecked(true);
    boardA->clearReceived();
    boardA->sendNow("$PING,1*00\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(boardA->received(), QByteArray("$PING,1*00\r\n"), kWait);
    // The echo goes back to the board that sent the bytes and to no other.
    QCOMPARE(boardB->received().size(), 0);
}

void TestConsoleBoard::serialBaudChangeShowsInTheList()
{
    PtyPair pty;
    if (!pty.start()) QSKIP("socat is not available");
    BoardSimulator board;
    QVERIFY(board.openSerial(pty.boardEnd()));
    // The environment variable is set before the serial row is added and unset at the end of the
    // test.
    qputenv("MARLITE_EXTRA_PORTS", pty.appEnd().toUtf8());
    FormConnect *form = window->formConnect();
    const int n = drv->addRow(FormConnect::KindUart, pty.appEnd(), "115200");
    drv->press(n);
    QTRY_COMPARE_WITH_TIMEOUT(drv->doneText(n), QString("Close"), kWait);
    QComboBox *combo = child<QComboBox>(console(), "comboBox_connlist");
    // Serial entries read "[n] <port> <baud>", so the baud is the only part that changes below.
    const QString entry = QString("[%1] %2 ").arg(n).arg(pty.appEnd());
    QTRY_VERIFY_WITH_TIMEOUT(combo->findText(entry + "115200") >= 0, kWait);

    const int row = form->rowOfConnection(n);
    // The `ColInput2` cell of a serial row holds the baud combo box.
    auto *bauds = qobject_cast<QComboBox *>(form->table()->cellWidget(row, FormConnect::ColInput2));
    QVERIFY(bauds);
    bauds->setCurrentText("460800");
    // No QTRY here: changing the baud in the row updates the console list right away.
    QVERIFY(combo->findText(entry + "460800") >= 0);

    combo->setCurrentIndex(combo->findText(entry + "460800"));
    send("log version");
    QTRY_COMPARE_WITH_TIMEOUT(board.received(), QByteArray("log version\r\n"), kWait);
    // Pressing the button a second time closes the row, and `hasConnection` turns false.
    drv->press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!form->hasConnection(n), kWait);
    qunsetenv("MARLITE_EXTRA_PORTS");
}

QTEST_MAIN(TestConsoleBoard)
#include "test_console_board.moc"
