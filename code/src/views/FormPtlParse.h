/*
 * Protocol fields page: the decoded fields of the board's text logs
 * "#BESTPOSA" (a table), "#INSPVAA" and "#INSPVAXA" (labelled values on
 * their own tabs), shown from the records the text-log decoder filled.
 */
#ifndef FORMPTLPARSE_H
#define FORMPTLPARSE_H

#include "shell/AppMetaTypes.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QTableWidget;
class QTabWidget;

class FormPtlParse : public QWidget
{
    Q_OBJECT
public:
    explicit FormPtlParse(QWidget *parent = nullptr);
    ~FormPtlParse() override;

    QSize sizeHint() const override;

    /* The texts of the "#BESTPOSA" table's value column, row by row. */
    static QStringList bestposTexts(const sol_t &sol);
    QTableWidget *table() const { return m_table; }
    QTabWidget *tabs() const { return m_tabs; }

public slots:
    void onShowInspva(sol_t sol);
    void onShowInspvax(sol_t sol);
    /* 42 fills the table, 1465 the "#INSPVAX" tab, 507 the "#INSPVA" tab;
     * other ids change nothing. */
    void onOEMPtl(sol_t sol, int id);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void buildUi();
    QLabel *value(const char *name) const;

    QTabWidget *m_tabs = nullptr;
    QTableWidget *m_table = nullptr;
};

#endif
