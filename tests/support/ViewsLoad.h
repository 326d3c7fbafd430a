/*
 * A full monitoring load for the views' benchmark and soak run: four boards
 * on loopback TCP, each sending 92,160 bytes a second (921600 baud), the
 * selected one carrying BESTPOS and HEADING2 at 1 Hz, SATVIS2 every 10 s,
 * TRACKSTAT at 1 Hz with 40 satellites x 3 signals, CORRIMUDATA at 200 Hz
 * and the two check logs every 5 s, filled up with a real OEM7 capture;
 * the status page, sky, C/N0 and IMU views open in the main window.
 */
#ifndef VIEWSLOAD_H
#define VIEWSLOAD_H

#include <QByteArray>
#include <QString>
#include <memory>

class BoardSimulator;
class MainWindow;
class TableDriver;

class ViewsLoad
{
public:
    static constexpr int kBoards = 4;
    static constexpr int kBytesPerSecond = 92160;

    explicit ViewsLoad(MainWindow &window);
    ~ViewsLoad();

    /* Opens the four connections, selects the first, opens the views and
     * starts the boards; false with the reason when something failed. */
    bool start(QString *why);
    void stop();
    int selectedConnection() const { return m_conn[0]; }
    /* Bytes the boards sent so far. */
    qint64 sentBytes() const;

    /* Ten seconds of the selected board's output. */
    static QByteArray tenSeconds();

private:
    MainWindow &m_window;
    std::unique_ptr<BoardSimulator> m_boards[kBoards];
    std::unique_ptr<TableDriver> m_drv;
    int m_conn[kBoards] = { 0, 0, 0, 0 };
};

/* CPU seconds the calling thread has used. */
double threadCpuSeconds();

#endif
