/*
 * The application-wide context: the selected connection, the firmware-update
 * flag, the time-stamp flag, the reply extractor of the firmware update and
 * the receiver command templates of the console.
 */
#ifndef APPCONTEXT_H
#define APPCONTEXT_H

#include "shell/SfrmExtract.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <atomic>

class QWidget;

class AppContext
{
public:
    static constexpr int kReplyRingBytes = 20480;
    static constexpr int kReplyFrameBytes = 2048;
    static constexpr int kMaxReplyFields = 128;
    static constexpr int kReplyFieldBytes = 64;

    /* The one instance, created on the first call (thread-safe). */
    static AppContext *instance();

    /* Received bytes for the reply extractor; what does not fit is dropped. */
    void pushReply(QByteArray data);
    /* Splits the next complete reply at "," (then "*") into fields; returns
     * the number of fields found, 0 when no reply is ready. Fields of 64
     * characters or more leave their slot empty. When checked is given it
     * tells whether the reply was a whole text sentence whose "*hh" check
     * value is right. */
    int nextReplyFields(char fields[][kReplyFieldBytes], bool *checked = nullptr);
    /* Drops every byte the reply ring holds. */
    void clearReplies();

    /* Selected connection: -1 none, -2 the connection list is empty. Written
     * by the GUI thread, read by the workers. */
    std::atomic<int> selectedConn{ -1 };
    std::atomic<bool> updating{ false };
    std::atomic<bool> timestampOn{ false };
    /* The connection numbers the console's list holds. Set by the console
     * after it has chosen its selection; read by the workers, which hold the
     * first chunks of a connection until it is listed. */
    void setListedConnections(const QList<int> &numbers);
    bool isListed(int type) const;

    SfrmBuffer replyFrames;
    RingBuffer replyRing;
    unsigned char *replyStorage = nullptr;
    QStringList commandTemplates;

    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

private:
    AppContext();
    mutable QMutex m_listedMutex;
    QSet<int> m_listed;
    ~AppContext();
};

/* The selected connection, for a command to the board. Without one (none
 * chosen yet, or the console's list is empty) a warning box tells the user
 * to choose the board's connection in the console first, and -1 comes back:
 * a button that would send into nothing says so instead. */
int selectedBoardOrWarn(QWidget *parent);

#endif
