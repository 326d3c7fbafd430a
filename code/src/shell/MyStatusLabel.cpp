/*
 * A QLabel that emits sigDbClicked on every double click.
 */
#include "shell/MyStatusLabel.h"

MyStatusLabel::MyStatusLabel(QWidget *parent) : QLabel(parent) {}

void MyStatusLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    emit sigDbClicked();
}
