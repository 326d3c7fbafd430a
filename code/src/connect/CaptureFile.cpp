/*
 * Capture file of a connection.
 */
#include "connect/CaptureFile.h"

bool CaptureFile::open(const QString &name)
{
    // Closing first also zeroes the counted size, so a reopened file starts its count at 0, and a
    // failed open still leaves no file open.
    close();
    if (name.isEmpty()) return false;
    m_file.setFileName(name);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void CaptureFile::close()
{
    if (m_file.isOpen()) m_file.close();
    m_fileSize = 0;
}

qint64 CaptureFile::write(const QByteArray &bytes)
{
    if (!m_file.isOpen()) return bytes.size();
    const qint64 written = m_file.write(bytes);
    // A failed write (-1) leaves the count unchanged.
    if (written > 0) m_fileSize += written;
    return written;
}

bool CaptureFile::flush()
{
    return !m_file.isOpen() || m_file.flush();
}
