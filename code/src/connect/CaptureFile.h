/*
 * The capture file of one connection: received bytes recorded as the
 * connection table asks (opened truncating, closed on request, on close of
 * the connection and when the worker goes). Sent bytes are never recorded.
 */
#ifndef CAPTUREFILE_H
#define CAPTUREFILE_H

#include <QByteArray>
#include <QFile>
#include <QString>

class CaptureFile
{
public:
    /* Closes the open file, then opens name write-only and truncating; an
     * empty name opens nothing. True when a file is open afterwards. */
    bool open(const QString &name);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }
    QString errorString() const { return m_file.errorString(); }
    /* Appends the bytes when a file is open; returns the count written
     * (-1 on error), the size of bytes when no file is open. */
    qint64 write(const QByteArray &bytes);
    /* Hands what the file still buffers to the system, so that the file on
     * disk holds every byte written so far; true when it did (or when no
     * file is open). */
    bool flush();
    /* The file's size while it is open (what was written to it since it
     * was opened), 0 otherwise. */
    qint64 size() const { return m_fileSize; }

private:
    QFile m_file;
    /* Counted as written: asking the file would flush its buffer. */
    qint64 m_fileSize = 0;
};

#endif
