/*
 * The plot window's message line: a label that shortens a text too long for
 * its room, as ElidedLabel does (the middle of a message or a path gives
 * way), except for a part that must stay whole: the position at the time
 * cursor. When such a part is set, the end of the line gives way first,
 * then the text before the part from its start (the date before the time
 * of day); the part itself is never shortened, and the label asks for room
 * for it.
 */
#ifndef PLOTMESSAGELABEL_H
#define PLOTMESSAGELABEL_H

#include "shell/ElidedLabel.h"

class QFontMetrics;

class PlotMessageLabel : public ElidedLabel
{
public:
    explicit PlotMessageLabel(QWidget *parent = nullptr);

    /* Sets the text; [from, from + length) is the part kept whole (length 0:
     * none, the text is shortened in its middle). */
    void setText(const QString &text, int from = 0, int length = 0);
    QString shownText() const override;
    QSize minimumSizeHint() const override;

    /* The text shortened to width pixels with the kept part whole: the end
     * after it elided first, then the text before it from its start (after
     * a leading "[...]" tag, which goes last); the kept part alone when even
     * that does not fit. */
    static QString fitText(const QFontMetrics &fm, const QString &text, int from, int length,
                           int width);

private:
    int m_keepFrom = 0;
    int m_keepLength = 0;
};

#endif
