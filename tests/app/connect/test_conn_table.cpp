/*
 * The connection table without traffic: row numbers, input cells, settings
 * kept from one run to the next with each row's own command lists (and the
 * lists of earlier versions read once), the command dialog, the guards of
 * opening, deleting and recording, "Save all" and the reports in the row.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "connect/DialogCommands.h"
#include "connect/FormConnect.h"
#include "shell/AppHelpers.h"
#include "shell/AppVocabulary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Milliseconds a QTRY wait below allows for a connection to open or close before the test fails.
constexpr int kWait = 15000;

// Looks up a cell by connection number, not by row index, through rowOfConnection. The result is
// null when that cell holds a different kind of widget, such as a line edit.
QComboBox *combo(FormConnect &form, int n, int column)
{
    return qobject_cast<QComboBox *>(form.table()->cellWidget(form.rowOfConnection(n), column));
}

// Does the same as combo for cells that hold a QLineEdit, such as the port of a TCP Server row or
// both inputs of a UDP Client row.
QLineEdit *edit(FormConnect &form, int n, int column)
{
    return qobject_cast<QLineEdit *>(form.table()->cellWidget(form.rowOfConnection(n), column));
}

} // namespace

// Every slot starts with the settings file removed and a fresh RecordingPrompt, so rows, lists and
// messages never carry over from the test before.
class TestConnTable : public QObject
{
    Q_OBJECT

private:
    // Holds the language file, the capture folders and the plain file that blocks a run folder; it
    // lives as long as the whole run.
    QTemporaryDir m_dir;
    // Created in init and deleted in cleanup. Tests read its "kind|title|text" entries in shown
    // and steer it through answerYes, folderOpens and onDialog.
    RecordingPrompt *m_prompt = nullptr;

private slots:
    void initTestCase()
    {
        // Without a temporary folder nothing below has a place to write, so the run stops here.
        QVERIFY(m_dir.isValid());
        loadLanguage(m_dir.path() + "/marlite.ini");
        initAppResources();
    }
    void init()
    {
        // Without this, rows saved by an earlier test would appear again when a form is first
        // shown.
        QFile::remove(iniFilePath());
        // A new prompt for each test keeps one test's recorded messages and answers out of the
        // next.
        m_prompt = new RecordingPrompt;
    }
    void cleanup()
    {
        delete m_prompt;
        m_prompt = nullptr;
    }

    // Numbers start at 2. Adding twice gives 2 at row 0 and 3 at row 1. Deleting row 1 and adding
    // again gives 4 at row 1, while 3 now maps to -1.
    void rowNumbersAreNeverReused()
    {
        FormConnect form;
        form.on_pushButton_addRow_clicked();
        form.on_pushButton_addRow_clicked();
        QCOMPARE(form.rowOfConnection(2), 0);
        QCOMPARE(form.rowOfConnection(3), 1);
        // The current cell picks the row that deleteOne removes.
        form.table()->setCurrentCell(1, 0);
        form.on_pushButton_deleteOne_clicked();
        form.on_pushButton_addRow_clicked();
        QCOMPARE(form.rowOfConnection(4), 1);
        QCOMPARE(form.rowOfConnection(3), -1);
        // Deleting every row starts numbering again from 2, which deleting a single row does not
        // do.
        form.on_pushButton_deleteAll_clicked();
        QCOMPARE(form.table()->rowCount(), 0);
        form.on_pushButton_addRow_clicked();
        QCOMPARE(form.rowOfConnection(2), 0);
    }

    void rowsAreLabelledWithTheirConnectionNumber()
    {
        // The number a row carries in the console's list and the messages is
        // the one it is labelled with, also after earlier rows have gone.
        FormConnect form;
        // A row without a header item yields an empty string, so a missing label shows up as a
        // failed comparison.
        const auto labels = [&form] {
            QStringList texts;
            for (int row = 0; row < form.table()->rowCount(); ++row) {
                QTableWidgetItem *header = form.table()->verticalHeaderItem(row);
                texts << (header ? header->text() : QString());
            }
            return texts;
        };
        // Connections 2, 3 and 4 are created. After row 0 (connection 2) is deleted, the next row
        // gets 5, so the labels read 3, 4, 5 and not 2, 3, 4.
        for (int i = 0; i < 3; ++i) form.on_pushButton_addRow_clicked();
        QCOMPARE(labels(), (QStringList{ "2", "3", "4" }));
        form.table()->setCurrentCell(0, 0);
        form.on_pushButton_deleteOne_clicked();
        form.on_pushButton_addRow_clicked();
        QCOMPARE(labels(), (QStringList{ "3", "4", "5" }));
        // The list the console receives when a connection opens; each of its entries starts with
        // "[n] ".
        QSignalSpy lists(&form, &FormConnect::sigUpdateConnlist);
        TableDriver drv(&form);
        // Row index 2 now holds connection 5. As a TCP Server it opens at once, without needing a
        // peer.
        qobject_cast<QComboBox *>(form.table()->cellWidget(2, FormConnect::ColType))
            ->setCurrentText("TCP Server");
        // A free port lets the listen succeed.
        drv.setInputs(5, "127.0.0.1", QString::number(freeTcpPort()));
        drv.press(5);
        QVERIFY(lists.last().at(0).toStringList().value(0).startsWith("[5] "));
        QCOMPARE(form.table()->verticalHeaderItem(form.rowOfConnection(5))->text(), QString("5"));
        // The second press closes the server again; an open row would make deleteAll refuse.
        drv.press(5);
        form.on_pushButton_deleteAll_clicked();
        form.on_pushButton_addRow_clicked();
        QCOMPARE(labels(), QStringList{ "2" });
    }

    void inputCellsFollowTheKind()
    {
        // The two names are given in reverse order, so the sort check below proves that the port
        // list is sorted rather than kept in the order given.
        qputenv("MARLITE_EXTRA_PORTS", "/tmp/zz-port,/tmp/aa-port");
        FormConnect form;
        TableDriver drv(&form);
        form.on_pushButton_addRow_clicked();
        // A new row starts as Uart with a baud rate of 921600.
        QCOMPARE(combo(form, 2, FormConnect::ColType)->currentText(), QString("Uart"));
        QStringList ports;
        for (int i = 0; i < combo(form, 2, FormConnect::ColInput1)->count(); ++i)
            ports << combo(form, 2, FormConnect::ColInput1)->itemText(i);
        QVERIFY(ports.contains("/tmp/zz-port"));
        QVERIFY(ports.contains("/tmp/aa-port"));
        QStringList sorted = ports;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(ports, sorted);
        QCOMPARE(combo(form, 2, FormConnect::ColInput2)->currentText(), QString("921600"));

        // Changing the kind replaces the input cells: the address becomes an editable combo and
        // the port becomes an empty line edit.
        combo(form, 2, FormConnect::ColType)->setCurrentText("TCP Server");
        QComboBox *address = combo(form, 2, FormConnect::ColInput1);
        QVERIFY(address->isEditable());
        QCOMPARE(address->count(), 2);
        QCOMPARE(address->itemText(1), QString("127.0.0.1"));
        // The first entry may be empty, a non-loopback address or localAddress(), so the check
        // holds on machines with or without a network address.
        QVERIFY(!QHostAddress(address->itemText(0)).isLoopback() ||
                address->itemText(0).isEmpty() ||
                FormConnect::localAddress() == address->itemText(0));
        QCOMPARE(edit(form, 2, FormConnect::ColInput2)->text(), QString());
        // The variable stays set for the rest of the process otherwise, and later tests would see
        // the extra ports.
        qunsetenv("MARLITE_EXTRA_PORTS");
    }

    void rowsAndTheirCommandsSurviveARestart()
    {
        {
            // This form lives only inside the block. The form built after it reads what it left in
            // the settings.
            FormConnect form;
            TableDriver drv(&form);
            form.show();
            // The three rows get connection numbers 2, 3 and 4; "@@" separates the commands of a
            // list.
            const int a = drv.addRow(FormConnect::KindTcpClient, "192.168.1.10", "3001");
            const int b = drv.addRow(FormConnect::KindTcpServer, "10.0.0.5", "4000");
            const int c = drv.addRow(FormConnect::KindUdpClient, "127.0.0.2", "5000");
            edit(form, a, FormConnect::ColFileName)->setText("a.dat");
            form.setRowCommands(a, "log version@@log gpgga ontime 1", "unlog");
            form.setRowCommands(c, "c-start", "");
            form.testTitleEdit()->setText("Drive");
            form.filePathEdit()->setText(m_dir.path());
            // The first row goes: the others keep their own lists.
            form.table()->setCurrentCell(form.rowOfConnection(a), 0);
            form.on_pushButton_deleteOne_clicked();
            // b is kept only so that the three rows and their numbers exist.
            Q_UNUSED(b);
        }
        FormConnect form;
        QCOMPARE(form.table()->rowCount(), 0); // rows appear with the first show
        form.show();
        QCOMPARE(form.table()->rowCount(), 2);
        // With a deleted, the old b row is loaded as connection 2 and c as connection 3.
        QCOMPARE(combo(form, 2, FormConnect::ColType)->currentText(), QString("TCP Server"));
        QCOMPARE(edit(form, 2, FormConnect::ColInput2)->text(), QString("4000"));
        // Only the server's port is brought back as typed; its saved address does not come back as
        // the current choice.
        QVERIFY(combo(form, 2, FormConnect::ColInput1)->currentText() != "10.0.0.5");
        QCOMPARE(combo(form, 3, FormConnect::ColType)->currentText(), QString("UDP Client"));
        QCOMPARE(edit(form, 3, FormConnect::ColInput1)->text(), QString("127.0.0.2"));
        QCOMPARE(edit(form, 3, FormConnect::ColInput2)->text(), QString("5000"));
        // Numbers are handed out afresh, the lists stay with their rows.
        QCOMPARE(form.startCommands(2), QString());
        QCOMPARE(form.startCommands(3), QString("c-start"));
        QCOMPARE(form.testTitleEdit()->text(), QString("Drive"));
        QCOMPARE(form.filePathEdit()->text(), m_dir.path());
    }

    void defaultsWithoutSettings()
    {
        FormConnect form;
        form.show();
        // With no settings file, the path falls back to the program's folder and the title to its
        // default.
        QCOMPARE(form.filePathEdit()->text(), QCoreApplication::applicationDirPath());
        QCOMPARE(form.testTitleEdit()->text(), QString("ZkTest"));
    }

    void listsOfEarlierVersionsAreReadOnce()
    {
        {
            // Rows are written under row-index keys, and lists under per-number keys of the
            // earlier format. Numbers 2 and 3 match the numbers the two rows receive on load; 7
            // belongs to no row.
            QScopedPointer<QSettings> s(programSettings());
            s->setValue("CONN/rows", 2);
            // Type 1 appears as TCP Client (checked below); type 0 is the row left at the default
            // kind.
            s->setValue("CONN/no_0_type", 1);
            s->setValue("CONN/no_0_p1", "192.168.1.10");
            s->setValue("CONN/no_0_p2", "3001");
            s->setValue("CONN/no_1_type", 0);
            s->setValue(startCommandKey(2), "log version@@@@log bestposa ontime 1");
            s->setValue(shutCommandKey(3), "unlogall");
            s->setValue(startCommandKey(7), "a deleted row's commands");
        }
        {
            FormConnect form;
            form.show();
            // Each old list is attached to the row whose new number matches its key.
            QCOMPARE(form.startCommands(2), QString("log version@@@@log bestposa ontime 1"));
            QCOMPARE(form.shutCommands(3), QString("unlogall"));
            QCOMPARE(combo(form, 2, FormConnect::ColType)->currentText(), QString("TCP Client"));
            QCOMPARE(edit(form, 2, FormConnect::ColInput1)->text(), QString("192.168.1.10"));
        }
        // Once the form is gone, every per-number key has been removed, the orphan 7 included. The
        // list is now kept under its row's key.
        QScopedPointer<QSettings> s(programSettings());
        for (int n : { 2, 3, 7 }) {
            QVERIFY(!s->contains(startCommandKey(n)));
            QVERIFY(!s->contains(shutCommandKey(n)));
        }
        QCOMPARE(s->value("CONN/no_0_startcmd").toString(),
                 QString("log version@@@@log bestposa ontime 1"));
        s.reset();
        // A new row never inherits a number's old list.
        FormConnect form;
        form.show();
        // The new row is connection 4. No old list remains to attach to it, so its list is empty.
        form.on_pushButton_addRow_clicked();
        QCOMPARE(form.startCommands(4), QString());
    }

    void commandDialogEditsOneRow()
    {
        DialogCommands dialog;
        dialog.setConnection(2);
        // "@@@@" contains an empty entry between two commands.
        dialog.setCommands("log version@@@@log gpgga ontime 1", "");
        dialog.show();
        // Commands are shown one per line, each ending in a newline. The empty entry is dropped.
        QCOMPARE(dialog.startEdit()->toPlainText(), QString("log version\nlog gpgga ontime 1\n"));
        QCOMPARE(dialog.shutEdit()->toPlainText(), QString());
        // Only fully empty lines are dropped on accept: the line of two spaces is kept, giving the
        // trailing "@@  " below.
        dialog.startEdit()->setPlainText("log version\n\nlog gpgga ontime 1\n  \n");
        // "@@" typed inside a line is stored as typed, and on the next show it splits into two
        // lines.
        dialog.shutEdit()->setPlainText("a@@b");
        dialog.on_buttonBox_accepted();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.startText(), QString("log version@@log gpgga ontime 1@@  "));
        QCOMPARE(dialog.shutText(), QString("a@@b"));
        dialog.setCommands(dialog.startText(), dialog.shutText());
        // Hiding and showing again refills the editors from the stored commands.
        dialog.hide();
        dialog.show();
        QCOMPARE(dialog.shutEdit()->toPlainText(), QString("a\nb\n"));

        // Through the row's "..." button: OK stores, Cancel keeps.
        FormConnect form;
        form.show();
        form.on_pushButton_addRow_clicked();
        form.on_pushButton_addRow_clicked();
        // The prompt hands every dialog the form opens to this hook in place of a real run of the
        // dialog.
        m_prompt->onDialog = [](QDialog *d) {
            auto *c = qobject_cast<DialogCommands *>(d);
            c->show();
            c->startEdit()->setPlainText("log version");
            c->on_buttonBox_accepted();
        };
        // Only connection 2's list changes; connection 3's list stays empty.
        form.editCommands(2);
        QCOMPARE(form.startCommands(2), QString("log version"));
        QCOMPARE(form.startCommands(3), QString());
        m_prompt->onDialog = [](QDialog *d) {
            auto *c = qobject_cast<DialogCommands *>(d);
            c->show();
            c->startEdit()->setPlainText("changed");
            // Rejecting leaves the stored list unchanged.
            c->reject();
        };
        form.editCommands(2);
        QCOMPARE(form.startCommands(2), QString("log version"));
        QScopedPointer<QSettings> s(programSettings());
        // OK writes the list to the settings under the row key straight away, without waiting for
        // the form to close.
        QCOMPARE(s->value("CONN/no_0_startcmd").toString(), QString("log version"));
    }

    void openRowsAreGuarded()
    {
        const quint16 port = freeTcpPort();
        BoardSimulator board;
        // The board listens so that the TCP client row has something to connect to.
        QVERIFY(board.listenTcp(port));
        FormConnect form;
        TableDriver drv(&form);
        form.show();
        const int client =
            drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
        const int server =
            drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(freeTcpPort()));

        // A second press while the open is pending creates nothing.
        drv.press(client);
        // Right after the press the client is not open yet; it waits for the worker's report.
        QVERIFY(!form.isConnOpen(client));
        drv.press(client);
        // The refused second press names the connection number in its warning.
        QVERIFY(m_prompt->shown.contains(
            QString("warning||The key %1 existed, do not delete.").arg(client)));
        QTRY_COMPARE_WITH_TIMEOUT(drv.doneText(client), QString("Close"), kWait);
        QVERIFY(form.isConnOpen(client));
        // The board accepted a single connection despite the two presses.
        QCOMPARE(board.acceptedCount(), 1);

        drv.press(server);
        // A server reads "Close" as soon as it is pressed.
        QCOMPARE(drv.doneText(server), QString("Close"));
        form.table()->setCurrentCell(form.rowOfConnection(server), 0);
        m_prompt->shown.clear();
        // While the row is open, deleting it is refused with a single message.
        form.on_pushButton_deleteOne_clicked();
        QCOMPARE(m_prompt->shown,
                 QStringList{ "warning||This communication is opening, please disconnect first." });
        // Delete all is refused as well, and both rows stay.
        form.on_pushButton_deleteAll_clicked();
        QCOMPARE(form.table()->rowCount(), 2);
        QVERIFY(m_prompt->shown.last().endsWith(
            "Some connections are not disconnected, and need to be disconnected first."));

        // A server port in use: the row stays closed and usable.
        const int busy = drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(port));
        // This row asks for the port the board already listens on, so its listen fails.
        m_prompt->shown.clear();
        drv.press(busy);
        QCOMPARE(drv.doneText(busy), QString("Open"));
        QVERIFY(!form.hasConnection(busy));
        // The failure produces exactly one message, whose text begins with the address and port.
        QCOMPARE(m_prompt->shown.size(), 1);
        QVERIFY(m_prompt->shown.first().startsWith(
            QString("warning|Warning|TCP SERVER port listening error 127.0.0.1:%1 ").arg(port)));
        // The kind combo stays enabled, so the failed row can still be edited.
        QVERIFY(combo(form, busy, FormConnect::ColType)->isEnabled());

        // Reports reach their own row only.
        form.onRet({ "#TIMER", "1.234KB/s", "5.00KB" }, server);
        QCOMPARE(drv.item(server, FormConnect::ColSpeed), QString("1.234KB/s"));
        QCOMPARE(drv.item(server, FormConnect::ColFileSize), QString("5.00KB"));
        QCOMPARE(drv.item(client, FormConnect::ColSpeed).isEmpty(), false);
        // No row carries number 99, so this report changes nothing, and the server keeps its
        // values.
        form.onRet({ "#TIMER", "9.999KB/s", "9.00KB" }, 99);
        QCOMPARE(drv.item(server, FormConnect::ColSpeed), QString("1.234KB/s"));
        // Both rows are closed. Only the client is waited for, since the server closes at once.
        drv.press(client);
        drv.press(server);
        QTRY_VERIFY_WITH_TIMEOUT(!form.hasConnection(client), kWait);
    }

    void captureStartChecks()
    {
        FormConnect form;
        TableDriver drv(&form);
        form.show();
        // A server row opens without a peer, so capture can be tried right away.
        const int n =
            drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(freeTcpPort()));
        drv.press(n);
        QCOMPARE(drv.doneText(n), QString("Close"));
        QCheckBox *box = drv.captureBox(n);
        // Captures go into a folder under the temporary directory.
        const QString cap = testCaptureFolder(m_dir.path());

        // With no file name in the row, ticking shows a warning and the box clears itself.
        edit(form, n, FormConnect::ColFileName)->clear();
        form.filePathEdit()->setText(cap);
        box->setChecked(true);
        QCOMPARE(m_prompt->shown.last(), QString("warning|Warning|The file path is wrong.\nThe row "
                                                 "has no file name: type one first."));
        QVERIFY(!box->isChecked());

        edit(form, n, FormConnect::ColFileName)->setText("svr.dat");
        // With the name back but an empty path, ticking fails on the path instead.
        form.filePathEdit()->clear();
        box->setChecked(true);
        QCOMPARE(m_prompt->shown.last(), QString("warning|Warning|The file path is empty."));
        QVERIFY(!box->isChecked());

        // A plain file used as the path sits where the run folder would have to be created.
        QFile plain(m_dir.path() + "/plainfile");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        form.filePathEdit()->setText(plain.fileName());
        box->setChecked(true);
        // The message names the run folder that a plain file stands in the way of.
        const QString dirError = m_prompt->shown.last();
        // The message shows the path with native separators, followed by the run folder's name.
        QVERIFY2(dirError.startsWith(QString("warning|Warning|Create dir error\nThe folder %1/")
                                         .arg(QDir::toNativeSeparators(plain.fileName()))),
                 qPrintable(dirError));
        QVERIFY(dirError.endsWith(" cannot be created."));
        QVERIFY(!box->isChecked());

        // Paths are joined with '/', with or without a closing one.
        form.filePathEdit()->setText(cap + "/");
        // The run folder is named from eight date digits and six time digits, then the title; the
        // file name follows it.
        const QRegularExpression shape("^" + QRegularExpression::escape(cap) +
                                       "/\\d{8}-\\d{6}-ZkTest~1/svr\\.dat$");
        QVERIFY2(shape.match(form.capturePath(n)).hasMatch(), qPrintable(form.capturePath(n)));
        form.filePathEdit()->setText(cap);
        QVERIFY2(shape.match(form.capturePath(n)).hasMatch(), qPrintable(form.capturePath(n)));

        // With a name and a usable path, the box stays ticked and the name cell is locked while
        // recording.
        box->setChecked(true);
        QVERIFY(box->isChecked());
        QVERIFY(!edit(form, n, FormConnect::ColFileName)->isEnabled());
        const QString path = findCapture(cap, "svr.dat");
        QVERIFY(!path.isEmpty());
        // Unticking unlocks the name cell again.
        box->setChecked(false);
        QVERIFY(edit(form, n, FormConnect::ColFileName)->isEnabled());

        // An existing file is overwritten only when the user says so.
        form.filePathEdit()->setText(QFileInfo(QFileInfo(path).absolutePath()).absolutePath());
        // The overwrite question will be answered No.
        m_prompt->answerYes = false;
        bool asked = false;
        // The run folder carries the second of the start: try again when the
        // clock turned over between making the file and starting.
        for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
            const QString again = form.capturePath(n);
            // Creates the run folder and a file at exactly the path the next start will use.
            QDir().mkpath(QFileInfo(again).absolutePath());
            QFile existing(again);
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("keep");
            existing.close();
            m_prompt->shown.clear();
            box->setChecked(true);
            // The question counts only if it is the last message shown.
            asked = !m_prompt->shown.isEmpty() &&
                    m_prompt->shown.last() ==
                        "question||The file already exists, whether to overwrite?";
            if (asked) {
                // After No, the box is clear and the file still holds what was written to it.
                QVERIFY(!box->isChecked());
                QCOMPARE(readFile(again), QByteArray("keep"));
            } else {
                // No question means the second changed and a new folder was used; untick and try
                // again.
                box->setChecked(false);
            }
        }
        QVERIFY(asked);
        // Restores the Yes answer, and the press closes the row.
        m_prompt->answerYes = true;
        drv.press(n);
    }

    void clickOnToSaveWithoutFilePathNeverStaysTicked()
    {
        // Each click on "To Save" while nothing can be recorded says why and
        // leaves the box clear, the second one too.
        FormConnect form;
        TableDriver drv(&form);
        form.show();
        const int n =
            drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(freeTcpPort()));
        drv.press(n);
        QCOMPARE(drv.doneText(n), QString("Close"));
        // The path is cleared while the row is open, so recording cannot start.
        form.filePathEdit()->clear();
        QCheckBox *box = drv.captureBox(n);
        for (int click = 0; click < 2; ++click) {
            m_prompt->shown.clear();
            // A real mouse click through the event queue, unlike the setChecked calls in
            // captureStartChecks.
            QTest::mouseClick(box, Qt::LeftButton);
            QCOMPARE(m_prompt->shown, QStringList{ "warning|Warning|The file path is empty." });
            QVERIFY(!box->isChecked());
        }
        drv.press(n);
    }

    void explorerSaysWhyNothingOpens()
    {
        FormConnect form;
        form.show();
        // A folder that does not exist produces one warning, and no file manager is asked to open
        // anything.
        form.filePathEdit()->setText(m_dir.path() + "/gone");
        form.on_pushButton_exp_clicked();
        QCOMPARE(m_prompt->shown.size(), 1);
        QVERIFY2(
            m_prompt->shown.first().startsWith(
                QString("warning|Warning|The folder \"%1/gone\" does not exist").arg(m_dir.path())),
            qPrintable(m_prompt->shown.first()));
        QVERIFY(m_prompt->folders.isEmpty());

        form.filePathEdit()->setText(m_dir.path());
        m_prompt->shown.clear();
        // The prompt reports that the folder could not be shown, which produces its own warning.
        m_prompt->folderOpens = false;
        form.on_pushButton_exp_clicked();
        QCOMPARE(m_prompt->shown, QStringList{ QString("warning|Warning|No file manager could be "
                                                       "started to show %1.")
                                                   .arg(m_dir.path()) });
        m_prompt->folderOpens = true;
        m_prompt->shown.clear();
        form.on_pushButton_exp_clicked();
        // When the folder opens, no message appears and the folder is the one last handed over.
        QVERIFY(m_prompt->shown.isEmpty());
        QCOMPARE(m_prompt->folders.last(), m_dir.path());
    }

    void saveAllStartsAndStopsOpenRows()
    {
        FormConnect form;
        TableDriver drv(&form);
        form.show();
        // With no rows at all there is nothing to save.
        form.on_pushButton_saveall_clicked();
        QCOMPARE(m_prompt->shown.last(), QString("warning||No communication connection list"));

        const int a =
            drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(freeTcpPort()));
        const int b =
            drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(freeTcpPort()));
        const int closed =
            drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(freeTcpPort()));
        // Only a and b are opened; the closed row must be left out by Save all.
        drv.press(a);
        drv.press(b);
        // A missing folder stops Save all before any row starts recording.
        form.filePathEdit()->setText(m_dir.path() + "/missing");
        form.on_pushButton_saveall_clicked();
        QCOMPARE(m_prompt->shown.last(),
                 QString("warning||The file save path is wrong, please re-enter"));

        form.filePathEdit()->setText(m_dir.path());
        // A row to be saved without a file name is named.
        const QString nameB = edit(form, b, FormConnect::ColFileName)->text();
        edit(form, b, FormConnect::ColFileName)->clear();
        form.on_pushButton_saveall_clicked();
        // The row is named by the number that labels it.
        QCOMPARE(m_prompt->shown.last(),
                 QString("warning||Some file names are invalid\nRow %1 has no file name.").arg(b));
        // One row without a name stops every row, so a is not recording either.
        QVERIFY(!drv.captureBox(a)->isChecked());
        edit(form, b, FormConnect::ColFileName)->setText(nameB);
        // Both rows start in the same second and share their run folder.
        form.on_pushButton_saveall_clicked();
        QVERIFY(drv.captureBox(a)->isChecked());
        QVERIFY(drv.captureBox(b)->isChecked());
        // The closed row is left unticked.
        QVERIFY(!drv.captureBox(closed)->isChecked());
        // While recording, the button reads "Stop all" and can still be pressed.
        QCOMPARE(form.saveAllButton()->text(), QString("Stop all"));
        QVERIFY(form.saveAllButton()->isEnabled());
        // The rows' status cells stay empty.
        QCOMPARE(drv.item(a, FormConnect::ColStatus), QString());
        QCOMPARE(drv.item(b, FormConnect::ColStatus), QString());
        // A second click stops both rows and sets the label back.
        form.on_pushButton_saveall_clicked();
        QVERIFY(!drv.captureBox(a)->isChecked());
        QVERIFY(!drv.captureBox(b)->isChecked());
        QCOMPARE(form.saveAllButton()->text(), QString("Save all"));
        // Closing both rows ends the test with no connection left open.
        drv.press(a);
        drv.press(b);
    }

    void rowsAreBounded()
    {
        // A settings file that asks for far more rows than anyone has boards
        // gets the bound, and the keys of the rows beyond it leave the file.
        {
            QScopedPointer<QSettings> s(programSettings());
            // Keys are written for rows 0 and 1, for kMaxRows (the first row past the bound) and
            // for 99999.
            s->setValue("CONN/rows", 100000);
            for (int i : { 0, 1, FormConnect::kMaxRows, 99999 }) {
                s->setValue(QString("CONN/no_%1_type").arg(i), 1);
                s->setValue(QString("CONN/no_%1_p1").arg(i), "127.0.0.1");
                // Each port is 3000 plus the row index, so row 1 gets 3001.
                s->setValue(QString("CONN/no_%1_p2").arg(i), QString::number(3000 + i));
            }
        }
        FormConnect form;
        form.show();
        // Exactly kMaxRows rows are loaded, including those that had no saved keys.
        QCOMPARE(form.table()->rowCount(), FormConnect::kMaxRows);
        // Connection 3 is row 1, which carries the saved port 3001.
        QCOMPARE(edit(form, 3, FormConnect::ColInput2)->text(), QString("3001"));
        // The last row's number is its index plus 2.
        QCOMPARE(form.rowOfConnection(2 + FormConnect::kMaxRows - 1), FormConnect::kMaxRows - 1);
        {
            QScopedPointer<QSettings> s(programSettings());
            // Keys inside the bound are kept; those past it have been removed from the file.
            QVERIFY(s->contains("CONN/no_1_p2"));
            QVERIFY(!s->contains(QString("CONN/no_%1_p2").arg(FormConnect::kMaxRows)));
            QVERIFY(!s->contains("CONN/no_99999_type"));
        }
        // Capping the rows on load shows no message.
        QVERIFY(m_prompt->shown.isEmpty());
        // Adding a row at the bound is refused with a warning, and the count stays the same.
        form.on_pushButton_addRow_clicked();
        QCOMPARE(form.table()->rowCount(), FormConnect::kMaxRows);
        QCOMPARE(m_prompt->shown, QStringList{ QString("warning|Warning|The table holds at most "
                                                       "%1 rows.")
                                                   .arg(FormConnect::kMaxRows) });

        // Rows deleted in the middle: the others still find their row.
        form.table()->setCurrentCell(10, 0);
        form.on_pushButton_deleteOne_clicked();
        QCOMPARE(form.rowOfConnection(12), -1);
        QCOMPARE(form.rowOfConnection(13), 10);
        QCOMPARE(form.rowOfConnection(2 + FormConnect::kMaxRows - 1), FormConnect::kMaxRows - 2);
        QCOMPARE(edit(form, 3, FormConnect::ColInput2)->text(), QString("3001"));
    }

    void kindChangeMakesANewCaptureName()
    {
        FormConnect form;
        TableDriver drv(&form);
        form.show();
        // A UDP client row needs no board to reach "Close".
        const quint16 udp = freeUdpPort();
        const int n = drv.addRow(FormConnect::KindUdpClient, "127.0.0.1", QString::number(udp));
        drv.press(n);
        QTRY_COMPARE_WITH_TIMEOUT(drv.doneText(n), QString("Close"), kWait);
        // The automatic name, built from kind, address and port, is filled in once the row opens.
        QCOMPARE(drv.fileName(n), QString("UDPCLIT-127.0.0.1-%1.dat").arg(udp));
        drv.press(n);
        QTRY_VERIFY_WITH_TIMEOUT(!form.hasConnection(n), kWait);

        // Another kind: the old kind's name goes with it.
        const quint16 tcp = freeTcpPort();
        // Changing the kind clears the automatic name, which is made again when the row next
        // opens.
        combo(form, n, FormConnect::ColType)->setCurrentText("TCP Server");
        QCOMPARE(drv.fileName(n), QString());
        drv.setInputs(n, "127.0.0.1", QString::number(tcp));
        drv.press(n);
        QCOMPARE(drv.doneText(n), QString("Close"));
        QCOMPARE(drv.fileName(n), QString("TCPSVR-127.0.0.1-%1.dat").arg(tcp));
        drv.press(n);

        // Other inputs of the same kind: the name follows them too.
        const quint16 other = freeTcpPort();
        // New inputs of the same kind also produce a new name on the next open.
        drv.setInputs(n, "127.0.0.1", QString::number(other));
        drv.press(n);
        QCOMPARE(drv.fileName(n), QString("TCPSVR-127.0.0.1-%1.dat").arg(other));
        drv.press(n);

        // A name the operator typed is the operator's.
        QLineEdit *name = edit(form, n, FormConnect::ColFileName);
        // A typed name survives a change of kind and an open.
        name->setText("board-7.dat");
        combo(form, n, FormConnect::ColType)->setCurrentText("UDP Server");
        QCOMPARE(drv.fileName(n), QString("board-7.dat"));
        drv.setInputs(n, "127.0.0.1", QString::number(freeUdpPort()));
        drv.press(n);
        QTRY_COMPARE_WITH_TIMEOUT(drv.doneText(n), QString("Close"), kWait);
        QCOMPARE(drv.fileName(n), QString("board-7.dat"));
        drv.press(n);
        QTRY_VERIFY_WITH_TIMEOUT(!form.hasConnection(n), kWait);
    }

    void styleSheetsParse()
    {
        // A style sheet Qt cannot read costs a warning at every start.
        static QStringList warnings;
        // The list is static so the capture-less lambda can reach it; it is cleared in case it
        // holds an earlier run's entries.
        warnings.clear();
        // A capture-less lambda converts to the plain function pointer that qInstallMessageHandler
        // takes.
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &message) {
                // Only warnings are collected; other messages are dropped.
                if (type == QtWarningMsg) warnings << message;
            });
        FormConnect form;
        form.show();
        form.grab(); // colours of a style sheet are read when it paints
        // The previous handler is restored before checking, so the test's own output goes back
        // through it.
        qInstallMessageHandler(previous);
        // Any warning that mentions Css or style fails the test and prints that warning.
        for (const QString &w : warnings)
            QVERIFY2(!w.contains("Css", Qt::CaseInsensitive) &&
                         !w.contains("style", Qt::CaseInsensitive),
                     qPrintable(w));
    }
};

// QTEST_MAIN supplies main and runs the slots in order. The moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestConnTable)
#include "test_conn_table.moc"
