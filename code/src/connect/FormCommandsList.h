/*
 * The built-in command list: the receiver command templates that the
 * application knows, one per row; a double-click hands the template to the
 * console's input line, where the operator completes and sends it.
 */
#ifndef FORMCOMMANDSLIST_H
#define FORMCOMMANDSLIST_H

#include <QByteArray>
#include <QWidget>

class QTableWidget;

class FormCommandsList : public QWidget
{
    Q_OBJECT
public:
    explicit FormCommandsList(QWidget *parent = nullptr);

    QTableWidget *table() const { return tableWidget; }

signals:
    void sigSetCmd(QByteArray str);

private slots:
    void on_tableWidget_cellDoubleClicked(int row, int column);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QTableWidget *tableWidget;
};

#endif
