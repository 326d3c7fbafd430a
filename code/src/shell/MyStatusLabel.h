/*
 * A label that reports double clicks (the status page's fault lamps).
 */
#ifndef MYSTATUSLABEL_H
#define MYSTATUSLABEL_H

#include <QLabel>

class MyStatusLabel : public QLabel
{
    Q_OBJECT
public:
    explicit MyStatusLabel(QWidget *parent = nullptr);

signals:
    void sigDbClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

#endif
