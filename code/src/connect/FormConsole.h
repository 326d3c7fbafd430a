/*
 * The command console: the main window's central widget. It sends the input
 * line (text, text with CR LF, or hex bytes) to the selected connection or to
 * every connection, repeats it on a timer, sends command files and stored
 * one-click commands, and shows what the selected connection receives as
 * text, as hex or as its ASCII lines only (NMEA 0183 sentences, "#" logs).
 * Every accepted chunk is also appended, unchanged, to the console record
 * file "dat/console_<yyyyMMddhhmmss>.dat" beside the executable.
 */
#ifndef FORMCONSOLE_H
#define FORMCONSOLE_H

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

class FlowLayout;
class QCheckBox;
class QComboBox;
class QCompleter;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableWidget;

/* The lines of an "Only ASC" buffer: splits at CR LF; the complete lines come
 * first, then the tail after the last CR LF (empty when the buffer ends with
 * CR LF). */
struct CrLfLines {
    QList<QByteArray> lines; /* without their CR LF */
    QByteArray tail;
};
CrLfLines splitAtCrLf(const QByteArray &buffer);

/* The printable end of one line: scanning backwards from its last byte, the
 * piece starts at the first '#' or '$' met, or just after the first byte that
 * is neither TAB, LF, CR nor printable ASCII, or else at the line's start. */
QByteArray sliceAsciiLine(const QByteArray &line);

/* One "Only ASC" refresh over the buffer: returns the pieces of the complete
 * lines, each followed by CR LF (empty lines give nothing), and keeps the
 * piece of the tail in the buffer. A buffer without CR LF is kept for four
 * refreshes (tries counts them) and dropped at the fifth. */
QByteArray splitConsoleLines(QByteArray &buffer, int &tries);

class FormConsole : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 200;
    static constexpr int kViewBufferLimit = 40960; /* bytes kept for the view */
    static constexpr int kViewMaxBlocks = 1000;
    static constexpr int kTableRows = 28;

    explicit FormConsole(QWidget *parent = nullptr);
    ~FormConsole() override;

    QSize sizeHint() const override;

    /* The connection number of the current combo entry, -1 when none. */
    int selectedConnection() const;
    /* The view's refresh runs only while received bytes wait for it. */
    bool isRefreshRunning() const { return refreshTimer.isActive(); }
    /* The console record file's path; empty when it could not be opened. */
    QString recordFilePath() const;
    /* Why the console record could not be opened; empty when it was. */
    QString recordOpenProblem() const;

signals:
    void sigSendData(QByteArray str, int type);

public slots:
    void onPutData(QByteArray data, int type);
    void onUpdateConnList(QStringList list);
    void onUpdateConnList_RTCM(bool bAdd);
    void onChangeBaud(int baud, QString com);
    void onSetCmd(QByteArray data);
    void onTimer();
    void onTimerLoop();

private slots:
    void on_pushButton_clicked();
    void on_pushButton_sendall_clicked();
    void on_pushButton_cmdlist_clicked();
    void on_pushButton_options_clicked();
    void on_pushButton_cmd_clicked();
    void on_pushButton_exppath_clicked();
    void on_pushButton_loadconfig_clicked();
    void on_pushButton_ask_clicked();
    void on_checkBox_hexsend_clicked(bool checked);
    void on_checkBox_hex_clicked(bool checked);
    void on_checkBox_loop_clicked(bool checked);
    void on_comboBox_connlist_currentIndexChanged(int index);
    void on_tableWidget_cmd_cellClicked(int row, int column);
    void on_tableWidget_cmd_cellDoubleClicked(int row, int column);
    void clearView();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Ui {
        QLabel *label;
        QLineEdit *lineEdit;
        QCheckBox *checkBox_hexsend;
        QCheckBox *checkBox_newline;
        QPushButton *pushButton;
        QPushButton *pushButton_sendall;
        QPushButton *pushButton_cmdlist;
        QLabel *label_2;
        QComboBox *comboBox_connlist;
        QCheckBox *checkBox;
        QCheckBox *checkBox_hex;
        QCheckBox *checkBox_ascii;
        QCheckBox *checkBox_backtoback;
        QPushButton *pushButton_clear;
        QPushButton *pushButton_exppath;
        QPushButton *pushButton_options;
        QCheckBox *checkBox_loop;
        QSpinBox *spinBox_loop;
        QPushButton *pushButton_cmd;
        QWidget *widget_controls;
        FlowLayout *controlsFlow;
        QSplitter *splitter;
        QPlainTextEdit *plainTextEdit;
        QFrame *frame_cmd;
        QPushButton *pushButton_loadconfig;
        QPushButton *pushButton_ask;
        QTableWidget *tableWidget_cmd;
    };

    /* What the view's text was last built from. */
    enum class ViewMode { None, Text, Hex, Ascii };

    void setupUi();
    void addCommandRow(const QString &text);
    void openRecordFile();
    QByteArray inputBytes() const;
    void send(int type);
    /* True when the "Select CONN" list has a current entry; otherwise tells
     * the user what to choose (all: for "Send All"). */
    bool connectionListed(bool all);
    void appendReceived(const QByteArray &data);
    void saveSettings();
    void showWholeText(const QString &text);
    void appendText(const QString &text);
    void keepShapedText();
    void showWholeHex();
    void appendHex(const QByteArray &bytes);
    void ensureHexMetrics();
    void reflowHex();
    void scrollToEnd();
    void searchView();
    static int connectionOfEntry(const QString &entry);

    Ui *ui;
    QCompleter *completer = nullptr;
    QByteArray viewBuffer;
    int pendingBytes = 0;
    QTimer refreshTimer;
    QTimer loopTimer;
    QFile recordFile;
    int asciiTries = 0;
    bool tableLoaded = false;

    /* The view holds the text (or the hex text) of viewBuffer up to this
     * mark and takes only what came after it at the next refresh; a
     * trailing CR is held back until the next byte shows whether it starts
     * a CR LF. */
    ViewMode viewMode = ViewMode::None;
    bool viewStale = true;
    int shownBytes = 0;
    bool heldCr = false;

    /* The hex view is one long wrapped line of text. Laying out all of it
     * for every refresh blocks the window for tens of milliseconds at full
     * serial rate, so each of its wrapped lines is kept as a block of its
     * own: an append lays out only the last line and the new text. The
     * lines are flowed again when the view's width changes. */
    bool reflowPending = false;
    /* Widths (1/64 pixel) of the 256 hex tokens and of the blank between
     * them in the view's font, for the line breaks of the hex view. */
    QVector<int> hexTokenWidth;
    int hexSpaceWidth = 0;
    QFont hexMetricsFont;

    int preferredConn = -1;
    QString currentEntry; /* the connection combo's current text */
    int taggedType = 0;
    QString typeTag = QStringLiteral("[0]"); /* "[taggedType]" */
    bool recordErrorLogged = false;
    QString recordProblem;
};

#endif
