/*
 * A label whose text may be longer than the room it gets (a status report,
 * a caster's answer, a message naming a file): where the text does not fit
 * it is drawn shortened with an ellipsis, and without a tool tip of its own
 * the label shows the whole text as its tool tip. text() stays whole.
 */
#ifndef ELIDEDLABEL_H
#define ELIDEDLABEL_H

#include <QLabel>

class ElidedLabel : public QLabel
{
public:
    /* shortest: the text whose width the label can shrink to; with
     * asksWholeText false the label never asks for more, so a long text
     * never widens its window. */
    ElidedLabel(Qt::TextElideMode mode, const QString &shortest, bool asksWholeText,
                QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /* The text does not fit: it is shown shortened. */
    bool isCut() const;
    /* The text as drawn in the label's present width. */
    virtual QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *e) override;

private:
    Qt::TextElideMode m_mode;
    QString m_shortest;
    bool m_asksWholeText;
};

#endif
