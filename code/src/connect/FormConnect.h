/*
 * The connection table: one row per link to a receiver board (serial port,
 * TCP client, TCP server, UDP client, UDP server). Rows are added, set up,
 * opened, closed and recorded here; each open row is served by a worker in a
 * thread of its own (the TCP server by a Network object in this thread).
 * Rows, their settings and their start-up and shut-down command lists are
 * kept in the settings file from one run to the next.
 */
#ifndef FORMCONNECT_H
#define FORMCONNECT_H

#include "connect/ConnShared.h"
#include "connect/ReceiveHandOver.h"
#include "shell/AppMetaTypes.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class DialogUpdate;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

/* One open connection (or one whose open or close is not yet confirmed). */
struct ConnEntry {
    int kind = 0; /* index in kConnectionTypes */
    QString p1;   /* port name or address at open */
    QString p2;   /* baud rate or port at open */
    QPointer<QObject> owner;
};

class FormConnect : public QWidget
{
    Q_OBJECT
public:
    enum Column {
        ColNo = 0,
        ColType,
        ColInput1,
        ColInput2,
        ColCmd,
        ColSpeed,
        ColDone,
        ColFileName,
        ColFileSize,
        ColToSave,
        ColStatus,
        ColumnCount
    };
    enum Kind { KindUart = 0, KindTcpClient, KindTcpServer, KindUdpClient, KindUdpServer };

    /* Rows the table holds at most (the settings may ask for more). */
    static constexpr int kMaxRows = 256;

    explicit FormConnect(QWidget *parent = nullptr);
    ~FormConnect() override;

    int rowOfConnection(int type) const;
    /* Writes the table to the settings file; nothing until the stored table
     * has been loaded (a table never shown would write empty rows over it). */
    void saveSettings();
    void loadSettings();
    bool settingsLoaded() const { return m_settingsLoaded; }
    bool isConnOpen(int type) const;
    bool isSerialConn(int type) const;
    /* Wires a firmware-update dialog to the selected connection's worker:
     * its sigSendData(QByteArray,int) to the worker's onSend, the worker's
     * sigSendLen(int) to its onGetSendDataLen(int) and, for a TCP client, its
     * sigReconnect(bool,int) to onSetReconnect. */
    void setConnect(DialogUpdate *dlg);
    /* Makes the one peer of connection type the only one it sends to and
     * passes replies from (server rows), for a firmware update or a
     * parameter burn; "" when that holds, else why not. */
    QString reservePeer(int type);
    void releasePeer(int type);
    void buildConnList();

    /* A form whose sigSendData(QByteArray, int) reaches the workers (the
     * main window, the console, the configuration forms). */
    template <typename Source> void addCommandSource(Source *source)
    {
        connect(source, &Source::sigSendData, this, &FormConnect::sigSendData);
    }

    /* Closes every connection now, while the event loop still runs: the
     * shut-down commands go out, the capture files are closed and every
     * worker thread has ended when this returns. */
    void closeAllConnections();

    /* Serial ports of the system, sorted, plus the paths listed in the
     * environment variable MARLITE_EXTRA_PORTS (comma-separated). */
    static QStringList serialPortNames();
    /* The machine's IPv4 address for the server rows: the address of the
     * host name, or the first non-loopback interface address when the host
     * name resolves to loopback. */
    static QString localAddress();

    /* The row's start-up and shut-down command texts ("@@" between commands). */
    QString startCommands(int type) const;
    QString shutCommands(int type) const;
    void setRowCommands(int type, const QString &startText, const QString &shutText);

    QTableWidget *table() const { return tableWidget; }
    QLineEdit *filePathEdit() const { return lineEdit; }
    QLineEdit *testTitleEdit() const { return lineEdit_inf; }
    QSpinBox *testCountBox() const { return spinBox; }
    QPushButton *saveAllButton() const { return pushButton_saveall; }
    /* The window width that shows every column whole. */
    int contentWidthForColumns() const { return contentWidth(); }
    /* The width a column narrows to when the window has no room for it. */
    int leastColumnWidth(int column) const { return m_leastWidths[column]; }
    QObject *connectionOwner(int type) const;
    QObject *connectionWorker(int type) const;
    bool hasConnection(int type) const { return m_connMap.contains(type); }
    int nextConnectionNumber() const { return m_connNo; }
    /* The capture file name the table gives a row of that kind and inputs. */
    static QString defaultCaptureName(int kind, const QString &p1, const QString &p2);
    /* The capture path a start at this moment would use for the row. */
    QString capturePath(int type) const;

signals:
    void sigOpenCom(QString name, int baud, QString filename, int type);
    void sigClose(int type);
    void sigChangeBaud(int baud, QString com);
    void sigOpenTcp(QString ip, int port, QString filename, int type);
    void sigCloseTcp(int type);
    void sigOpenUdp(QString ip, int port, QString filename, int type);
    void sigCloseUdp(int type);
    void sigUpdateConnlist(QStringList list);
    void sigHandle(ConnFileCommand list);
    /* Commands of every command source, to every worker (each takes what is
     * addressed to it). */
    void sigSendData(QByteArray str, int type);
    /* What every worker and server passes on: received bytes of the selected
     * connection, one chunk at a time as it was received, and decoded text
     * logs (for the main window). */
    void sigPushData(QByteArray data, int type);
    void sigSol(int type, int t, sol_t sol);

public slots:
    void onRet(ConnReport sta, int type);
    /* A worker's batch: each chunk goes on as sigPushData, then each text
     * log as sigSol, in order. */
    void onReceived(ReceivedBatch batch, int type);
    void onUpdMap(QMap<QString, quint16> mp);
    void on_pushButton_addRow_clicked();
    void on_pushButton_deleteOne_clicked();
    void on_pushButton_deleteAll_clicked();
    void on_pushButton_exp_clicked();
    void on_checkBox_clicked(bool checked);
    void on_pushButton_saveall_clicked();

    void openCloseRow(int type);
    void openCaptureFile(int type, int state);
    void buildInputCells(int type, const QString &text);
    void changeRowBaud(int type, const QString &text);
    void chooseCapturePath();
    void editCommands(int type);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void addRow();
    void sizeColumnsToContent();
    /* Widens the Status column (and the window, as far as the screen
     * allows) so that a status text is shown whole. */
    void fitStatusColumn(const QString &text);
    /* As wide as the table's columns, as far as the screen allows. */
    void fitWindowToColumns();
    /* The window width that shows every column whole. */
    int contentWidth() const;
    /* What the window needs beside the columns (margins, frame, headers). */
    int tableFrameWidth() const;
    /* Narrows the columns that can give way so that all fit the window. */
    void fitColumns();
    void openRow(int type, int row, int kind);
    void closeRow(int type, int row);
    void releaseEntry(int type);
    static QObject *connectionWorkerOf(QObject *owner);
    template <typename ConnWorker> void wireWorker(ConnWorker *worker);
    template <typename ConnWorker> void handOverCommands(ConnWorker *worker, int n);
    void setRowClosedCells(int row, int kind);
    QString cellText(int row, int column) const;
    void setCellText(int row, int column, const QString &text, bool onlyPort);
    QPushButton *doneButton(int row) const;
    QCheckBox *captureBox(int row) const;
    QWidget *captureCell(int row) const;
    QLineEdit *fileNameEdit(int row) const;
    int kindOfRow(int row) const;
    void setItemText(int row, int column, const QString &text);

    QSpinBox *spinBox;
    QLineEdit *lineEdit_inf;
    QLineEdit *lineEdit;
    QPushButton *pushButton_exp;
    QPushButton *pushButton_addRow;
    QPushButton *pushButton_deleteOne;
    QPushButton *pushButton_deleteAll;
    QCheckBox *checkBox;
    QPushButton *pushButton_saveall;
    QTableWidget *tableWidget;

    int m_connNo = 2;
    QMap<int, ConnEntry> m_connMap;
    bool m_shown = false;
    bool m_settingsLoaded = false;
    /* Each column's width when the window has room, and the least width a
     * column narrows to when it has not. */
    int m_naturalWidths[ColumnCount] = {};
    int m_leastWidths[ColumnCount] = {};
    QList<QPointer<QObject>> m_retiring;
    /* Connection number to its row; rows move when earlier ones go. */
    QHash<int, QPersistentModelIndex> m_rowIndex;
    bool m_loading = false;
    QStringList m_portsAtLoad;
    QString m_addressAtLoad;
};

#endif
