/*
 * Default user prompts: the ordinary Qt dialogs.
 */
#include "shell/UserPrompt.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QScopedPointer>
#include <QSpacerItem>
#include <QUrl>
#include <atomic>

namespace
{
// Used whenever no prompt is installed.
UserPrompt g_defaultPrompt;
// Null means the default prompt; the atomic lets current() and install() run from different
// threads.
std::atomic<UserPrompt *> g_prompt{ nullptr };
} // namespace

UserPrompt::~UserPrompt() = default;

QMessageBox *UserPrompt::messageBox(int icon, QWidget *parent, const QString &title,
                                    const QString &text, int buttons)
{
    // The box is heap-allocated and has no owner here; runBox deletes it, and other callers must
    // delete it themselves.
    auto *box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), title, text,
                                static_cast<QMessageBox::StandardButtons>(buttons), parent);
    // A box sized to a short text cuts its own title in the title bar: it
    // is made at least as wide as the title, with room for the title bar's
    // icon and buttons.
    const QFontMetrics metrics(box->font());
    // Example: a title 200 pixels wide with an average character width of 7 asks for 200 + 84 + 96
    // = 380 pixels.
    const int wanted = metrics.horizontalAdvance(title) + 12 * metrics.averageCharWidth() + 96;
    // The spacer is added as a new last row spanning every column, so it only widens the box. A
    // layout that is not a QGridLayout gets no spacer.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

static int runBox(int icon, QWidget *parent, const QString &title, const QString &text, int buttons)
{
    // QScopedPointer deletes the box once exec() returns.
    QScopedPointer<QMessageBox> box(UserPrompt::messageBox(icon, parent, title, text, buttons));
    return box->exec();
}

void UserPrompt::information(QWidget *parent, const QString &title, const QString &text)
{
    runBox(QMessageBox::Information, parent, title, text, QMessageBox::Ok);
}

void UserPrompt::warning(QWidget *parent, const QString &title, const QString &text)
{
    runBox(QMessageBox::Warning, parent, title, text, QMessageBox::Ok);
}

void UserPrompt::critical(QWidget *parent, const QString &title, const QString &text)
{
    runBox(QMessageBox::Critical, parent, title, text, QMessageBox::Ok);
}

bool UserPrompt::question(QWidget *parent, const QString &title, const QString &text)
{
    // Any result other than Yes, including closing the box, counts as false.
    return runBox(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString UserPrompt::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter)
{
    // Like the other file dialogs below, this returns an empty result when the user cancels.
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString UserPrompt::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QStringList UserPrompt::openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString UserPrompt::existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QString UserPrompt::textInput(QWidget *parent, const QString &title, const QString &label,
                              const QString &text, bool *ok)
{
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
}

int UserPrompt::runDialog(QDialog *dialog)
{
    // A null dialog is reported as rejected without showing anything.
    return dialog ? dialog->exec() : QDialog::Rejected;
}

void UserPrompt::setClipboardText(const QString &text)
{
    // Nothing is copied when the application has no clipboard.
    if (QClipboard *clipboard = QApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

bool UserPrompt::openFolder(const QString &path)
{
    // The path is turned into a file URL, so the desktop opens it with its local handler.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

UserPrompt *UserPrompt::current()
{
    UserPrompt *prompt = g_prompt.load();
    return prompt ? prompt : &g_defaultPrompt;
}

void UserPrompt::install(UserPrompt *prompt)
{
    // Only the pointer is stored: the caller keeps the prompt alive while it is installed and
    // installs null before destroying it.
    g_prompt.store(prompt);
}
