/*
 * The main window's status bar: a transient message that does not fit
 * beside the permanent widgets is shortened with "..." and shown whole in
 * the tool tip of its place, instead of being cut off.
 */
#ifndef MESSAGESTATUSBAR_H
#define MESSAGESTATUSBAR_H

#include <QStatusBar>

class MessageStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit MessageStatusBar(QWidget *parent = nullptr);

    /* Where the message is drawn: from the left edge to the first visible
     * permanent widget. */
    QRect messageArea() const;
    /* The message as drawn (shortened when it does not fit). */
    QString shownMessage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};

#endif
