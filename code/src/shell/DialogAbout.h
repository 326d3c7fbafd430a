/*
 * The about box: a fixed picture, in Chinese or English.
 */
#ifndef DIALOGABOUT_H
#define DIALOGABOUT_H

#include <QDialog>

class DialogAbout : public QDialog
{
    Q_OBJECT
public:
    explicit DialogAbout(QWidget *parent = nullptr);
};

#endif
