/*
 * Connection test helpers.
 */
#include "ConnTestKit.h"

#include "connect/FormConnect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

// Connects both signals and registers as a command source, so onRet can collect reports.
void DataSink::attachTo(FormConnect &form)
{
    connect(&form, &FormConnect::sigPushData, this, &DataSink::onReceiveData);
    connect(&form, &FormConnect::sigSol, this, &DataSink::onSolSta);
    form.addCommandSource(this);
}

// With countOnly set, only entries with id -1 are stored, so other ids count zero.
int DataSink::solCount(int type, int id) const
{
    int n = 0;
    for (const Sol &s : sols) n += (s.type == type && s.id == id) ? 1 : 0;
    return n;
}

// Searched from the newest entry; -1 when no entry with id -1 exists for the type.
int DataSink::lastStatus(int type) const
{
    for (int i = sols.size() - 1; i >= 0; --i) {
        if (sols.at(i).type == type && sols.at(i).id == -1) return sols.at(i).status;
    }
    return -1;
}

// byteCount grows even in countOnly mode, where the bytes themselves are dropped.
void DataSink::onReceiveData(QByteArray data, int type)
{
    byteCount += data.size();
    if (!countOnly) bytes[type].append(data);
}

void DataSink::onSolSta(int type, int t, sol_t sol)
{
    ++solTotal;
    // solTotal counts every call. Entries with id -1 are kept even in countOnly mode, so
    // lastStatus still works.
    if (!countOnly || t == -1) sols.append({ type, t, sol.status });
}

void DataSink::onRet(ConnReport sta, int type)
{
    Q_UNUSED(type);
    // Only reports whose first field is "#TIMER" are kept.
    if (!countOnly && !sta.isEmpty() && sta.at(0) == "#TIMER") reports.append(sta);
}

// The number is taken before the click so that the new row can be found afterwards; kind is the
// index in the type combo box.
int TableDriver::addRow(int kind, const QString &p1, const QString &p2)
{
    const int n = m_form->nextConnectionNumber();
    m_form->on_pushButton_addRow_clicked();
    const int row = m_form->rowOfConnection(n);
    auto *type = qobject_cast<QComboBox *>(m_form->table()->cellWidget(row, FormConnect::ColType));
    type->setCurrentIndex(kind);
    setInputs(n, p1, p2);
    return n;
}

void TableDriver::setInputs(int n, const QString &p1, const QString &p2)
{
    const int row = m_form->rowOfConnection(n);
    QTableWidget *t = m_form->table();
    for (int column : { int(FormConnect::ColInput1), int(FormConnect::ColInput2) }) {
        const QString text = column == FormConnect::ColInput1 ? p1 : p2;
        QWidget *w = t->cellWidget(row, column);
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            if (combo->isEditable()) {
                combo->setCurrentText(text);
            } else {
                // A text that is not among the items leaves the selection unchanged.
                const int index = combo->findText(text);
                if (index >= 0) combo->setCurrentIndex(index);
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            edit->setText(text);
        }
    }
}

void TableDriver::press(int n)
{
    const int row = m_form->rowOfConnection(n);
    qobject_cast<QPushButton *>(m_form->table()->cellWidget(row, FormConnect::ColDone))->click();
}

QString TableDriver::doneText(int n) const
{
    const int row = m_form->rowOfConnection(n);
    return qobject_cast<QPushButton *>(m_form->table()->cellWidget(row, FormConnect::ColDone))
        ->text();
}

QString TableDriver::item(int n, int column) const
{
    const int row = m_form->rowOfConnection(n);
    QTableWidgetItem *it = m_form->table()->item(row, column);
    return it ? it->text() : QString();
}

QCheckBox *TableDriver::captureBox(int n) const
{
    const int row = m_form->rowOfConnection(n);
    QWidget *cell = m_form->table()->cellWidget(row, FormConnect::ColToSave);
    return cell ? cell->findChild<QCheckBox *>() : nullptr;
}

bool TableDriver::captureEnabled(int n) const
{
    const int row = m_form->rowOfConnection(n);
    return m_form->table()->cellWidget(row, FormConnect::ColToSave)->isEnabled();
}

QString TableDriver::fileName(int n) const
{
    const int row = m_form->rowOfConnection(n);
    return qobject_cast<QLineEdit *>(m_form->table()->cellWidget(row, FormConnect::ColFileName))
        ->text();
}

// Appends the first bestposLines lines of the BESTPOS text, each with its newline. Example: 2 ends
// after the second '\n'. A text with fewer lines is appended whole, and 0 appends nothing.
QByteArray replayCapture(int bestposLines)
{
    QByteArray data = readFile(QString(MARLITE_TEST_DATA) + "/ins1.gps");
    const QByteArray text = readFile(QString(MARLITE_TEST_DATA) + "/BESTPOS.GPS");
    int end = 0;
    for (int i = 0; i < bestposLines && end >= 0; ++i) {
        end = text.indexOf('\n', end);
        if (end >= 0) ++end;
    }
    data.append(text.left(end < 0 ? text.size() : end));
    return data;
}

// The server closes on return, so the port was merely free a moment ago.
quint16 freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return server.serverPort();
}

quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// Returns the single match, or an empty string when there are none or more than one.
QString findCapture(const QString &dir, const QString &fileName)
{
    QStringList found;
    QDirIterator it(dir, { fileName }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(it.next());
    if (found.size() <= 1) return found.value(0);
    // Polled until it answers: say it once per search, not at every poll.
    static QSet<QString> told;
    if (!told.contains(dir + '/' + fileName)) {
        told.insert(dir + '/' + fileName);
        qWarning("%lld captures named %s below %s: %s", static_cast<long long>(found.size()),
                 qPrintable(fileName), qPrintable(dir), qPrintable(found.join(", ")));
    }
    return QString();
}

// Example: function replay with data tag "udp 10k" gives folder replay-udp_10k. The folder is
// removed with its contents and not created again.
QString testCaptureFolder(const QString &root)
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    const QString tag = QString::fromLocal8Bit(QTest::currentDataTag());
    if (!tag.isEmpty()) name += '-' + tag;
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != '-') c = '_';
    }
    const QString folder = root + '/' + name;
    QDir(folder).removeRecursively();
    return folder;
}
