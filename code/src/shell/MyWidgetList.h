/*
 * The "E Code" list window: the whole error-code table in the language that
 * was chosen when the window was built.
 */
#ifndef MYWIDGETLIST_H
#define MYWIDGETLIST_H

#include <QWidget>

class QTableWidget;

class MyWidgetList : public QWidget
{
    Q_OBJECT
public:
    explicit MyWidgetList(QWidget *parent = nullptr);

    void selectRow(int row);
    QTableWidget *table() const { return m_table; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTableWidget *m_table = nullptr;
    bool m_rowsPending = false;
};

#endif
