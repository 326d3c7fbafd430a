/*
 * Default user prompts: the ordinary Qt dialogs.
 */
#include "shell/UserPrompt.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <atomic>

namespace
{
UserPrompt g_defaultPrompt;
std::atomic<UserPrompt *> g_prompt{ nullptr };
} // namespace

UserPrompt::~UserPrompt() = default;

void UserPrompt::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text);
}

void UserPrompt::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

void UserPrompt::critical(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text);
}

bool UserPrompt::question(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString UserPrompt::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter)
{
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
    return dialog ? dialog->exec() : QDialog::Rejected;
}

UserPrompt *UserPrompt::current()
{
    UserPrompt *prompt = g_prompt.load();
    return prompt ? prompt : &g_defaultPrompt;
}

void UserPrompt::install(UserPrompt *prompt)
{
    g_prompt.store(prompt);
}
