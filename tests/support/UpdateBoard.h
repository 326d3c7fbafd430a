/*
 * The board's side of the BoardUpdate exchange and of the parameter burn,
 * scripted for the tests: it answers the handshake sentence, takes the
 * file's bytes, reports receiving, unzipping and burning, and ends as the
 * script says (success, CRC error, program mismatch, silence, a count that
 * stops, a wrong check value, a late or early result, a dropped link). Runs
 * as a BoardSimulator protocol, in the simulator's thread.
 */
#ifndef UPDATEBOARD_H
#define UPDATEBOARD_H

#include "BoardSimulator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <memory>

struct UpdateScript {
    enum Ending {
        Success,                /* checked success report */
        CrcError,               /* "$BDAWS,10,0,0,0": check of the data failed */
        Mismatch,               /* "$BDAWS,10,0,1,2": program does not match */
        UnknownResult,          /* "$BDAWS,10,0,1,3": a result without a text */
        Silent,                 /* never answers the handshake */
        Stall,                  /* the receiving count stops at stallAt */
        EqualCountsThenSuccess, /* the burn count repeats, then success */
        WrongChecksumSuccess,   /* the success line's check value is wrong */
        LateSuccess,            /* success only long after the last byte */
        ResultBeforeData,       /* a success line right after the handshake */
        DropLink,               /* the link drops after dropAt bytes */
        RefuseStart,            /* "receiving failed" right after the handshake */
    };
    bool plainBoard = false; /* no version list, no counts: only a result */
    qint64 imageSize = 0;
    Ending ending = Success;
    qint64 stallAt = 0;
    qint64 dropAt = 0;
    int reportEvery = 8192; /* a receiving report per this many bytes */
    int lateMs = 3000;      /* LateSuccess: after the last byte */
};

/* "$" + body + "*hh\r\n" with the body's XOR check value. */
QByteArray sentence(const QByteArray &body);

class UpdateBoard
{
public:
    explicit UpdateBoard(const UpdateScript &script);
    SimAnswer feed(const QByteArray &received);
    /* A protocol for BoardSimulator::setProtocol that shares this board. */
    static SimProtocol protocol(const UpdateScript &script);

private:
    void queue(const QByteArray &body, bool goodCheck = true);

    UpdateScript m_script;
    QByteArray m_pending; /* bytes before the handshake was seen */
    bool m_started = false;
    qint64 m_received = 0;
    bool m_allReceived = false;
    bool m_ended = false;
    QList<QByteArray> m_out; /* answers, one per 10 ms step */
    QElapsedTimer m_sinceLast;
    int m_stallRepeats = 0;
};

#endif
