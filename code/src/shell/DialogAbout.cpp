/*
 * Builds a fixed-size about box whose only content is a background picture: the Chinese picture
 * when the language is 0, the English one otherwise.
 */
#include "shell/DialogAbout.h"

#include "shell/AppHelpers.h"

#include <QIcon>

DialogAbout::DialogAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName("DialogAbout");
    setFixedSize(544, 368);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(":/image/images/help-able.svg"));
    setWindowTitle(tr("Orvik"));
    if (languageId() == 0)
        setStyleSheet("background-image: url(:/image/images/company.bmp);");
    else
        setStyleSheet("background-image: url(:/image/images/company-en.bmp);");
}
