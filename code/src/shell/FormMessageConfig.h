/*
 * The "Message Config" page (empty for now).
 */
#ifndef FORMMESSAGECONFIG_H
#define FORMMESSAGECONFIG_H

#include <QWidget>

class FormMessageConfig : public QWidget
{
    Q_OBJECT
public:
    explicit FormMessageConfig(QWidget *parent = nullptr);
};

#endif
