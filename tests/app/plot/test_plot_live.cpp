/*
 * The plot window following a board: a simulated board on loopback TCP
 * gets the log commands of the chosen plot source when the dock shows and
 * when the user picks another source, and real OEM7 recordings (BESTPOS,
 * INSPVAS) replayed by it come through the parse loop into the window's
 * live slot and are drawn.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "connect/FormConnect.h"
#include "connect/MyTcpSocket.h"
#include "plot/FormPlot.h"
#include "shell/AppContext.h"
#include "shell/CustDockWidget.h"
#include "shell/MainWindow.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QtTest>

namespace
{

constexpr int kWait = 15000;

/* OEM frames (long header AA 44 12, short header AA 44 13) of a capture
 * with the message id, which both headers carry at bytes 4 and 5. */
int framesWithId(const QByteArray &bytes, int id)
{
    int n = 0;
    for (const char *sync : { "\xAA\x44\x12", "\xAA\x44\x13" }) {
        for (int i = bytes.indexOf(sync); i >= 0 && i + 6 <= bytes.size();
             i = bytes.indexOf(sync, i + 1)) {
            const int mid = static_cast<unsigned char>(bytes[i + 4]) |
                            (static_cast<unsigned char>(bytes[i + 5]) << 8);
            n += (mid == id);
        }
    }
    return n;
}

/* The lines received since the last clear, with the gaps between them. */
QStringList lines(const QByteArray &bytes)
{
    QStringList out;
    for (const QByteArray &l : bytes.split('\n'))
        if (!l.isEmpty()) out << QString::fromLatin1(l) + "\n";
    return out;
}

} // namespace

class TestPlotLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sourceCommandsReachTheBoard();
    void recordingsAreDrawnLive_data();
    void recordingsAreDrawnLive();

private:
    ScratchApp *scratch = nullptr;
    QTranslator translator;
    RecordingPrompt *prompt = nullptr;
    MainWindow *window = nullptr;
    BoardSimulator *board = nullptr;
    TableDriver *drv = nullptr;
    int conn = 0;
};

void TestPlotLive::initTestCase()
{
    scratch = new ScratchApp();
    startScratch(*scratch, translator);
}

void TestPlotLive::init()
{
    prompt = new RecordingPrompt();
    MyTcpSocket::setIdleTickLimit(100000);
    board = new BoardSimulator();
    const quint16 port = freeTcpPort();
    QVERIFY(board->listenTcp(port));
    window = new MainWindow();
    window->show();
    drv = new TableDriver(window->formConnect());
    conn = drv->addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    drv->press(conn);
    QTRY_COMPARE_WITH_TIMEOUT(drv->doneText(conn), QString("Close"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(board->clientCount(), 1, kWait);
    AppContext::instance()->selectedConn = conn;
}

void TestPlotLive::cleanup()
{
    if (window) {
        window->close();
        delete window;
        window = nullptr;
    }
    delete drv;
    drv = nullptr;
    delete board;
    board = nullptr;
    delete prompt;
    prompt = nullptr;
    AppContext::instance()->selectedConn = -1;
}

void TestPlotLive::sourceCommandsReachTheBoard()
{
    window->dock(DockPlot)->show();
    FormPlot *plot = window->formPlot();
    QTRY_VERIFY_WITH_TIMEOUT(plot->isVisible(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(lines(board->received()).size(), 3, kWait);
    QCOMPARE(lines(board->received()),
             (QStringList{ "log bestposb ontime 1\r\n", "unlog bestgnssposb\r\n",
                           "unlog inspvasb\r\n" }));
    QVERIFY(plot->RealTimeActive);

    const QStringList names = { "bestposb", "bestgnssposb", "inspvasb" };
    for (int index : { 1, 2, 0 }) {
        board->clearReceived();
        QElapsedTimer clock;
        clock.start();
        plot->comboBox_ptl->setCurrentIndex(index);
        const qint64 took = clock.elapsed();
        QStringList expect;
        for (int i = 0; i < 3; ++i)
            expect << (i == index ? QString("log %1 ontime 1\r\n").arg(names[i])
                                  : QString("unlog %1\r\n").arg(names[i]));
        QTRY_COMPARE_WITH_TIMEOUT(lines(board->received()), expect, kWait);
        QVERIFY2(took >= 290, qPrintable(QString::number(took))); // 100 ms between commands
    }
}

void TestPlotLive::recordingsAreDrawnLive_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("id");
    QTest::newRow("BESTPOS") << "bestpos.gps" << 0 << 42;
    QTest::newRow("INSPVAS") << "ins1.gps" << 2 << 508;
}

void TestPlotLive::recordingsAreDrawnLive()
{
    QFETCH(QString, file);
    QFETCH(int, source);
    QFETCH(int, id);
    const QByteArray capture = readFile(QString(MARLITE_TEST_DATA) + "/" + file);
    const int frames = framesWithId(capture, id);
    QVERIFY(frames >= 5);

    window->dock(DockPlot)->show();
    FormPlot *plot = window->formPlot();
    QTRY_VERIFY_WITH_TIMEOUT(plot->RealTimeActive, kWait);
    plot->comboBox_ptl->setCurrentIndex(source);
    QTRY_VERIFY_WITH_TIMEOUT(
        board->received().contains(
            QString("log %1 ontime 1").arg(source ? "inspvasb" : "bestposb").toLatin1()),
        kWait);

    board->replay(capture, 200000);
    QTRY_VERIFY_WITH_TIMEOUT(board->replayFinished(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(plot->SolSlots[0].count, frames, kWait);
    // The cursor follows the newest solution, the status line counts them
    // and the picture is drawn.
    QTRY_COMPARE_WITH_TIMEOUT(plot->SolCursor[0], frames - 1, kWait);
    QVERIFY2(plot->Message1->text().startsWith("[R]"), qPrintable(plot->Message1->text()));
    plot->MenuShowTrack->setChecked(false);
    plot->UpdatePlot();
    QVERIFY2(plot->Message1->text().contains(QString(" : N=%1").arg(frames)),
             qPrintable(plot->Message1->text()));
    QVERIFY(!plot->PlotPixmap.isNull());
    QVERIFY(plot->Week > 2000);
    QVERIFY(plot->OriginPos[0] != 0.0);
}

QTEST_MAIN(TestPlotLive)
#include "test_plot_live.moc"
