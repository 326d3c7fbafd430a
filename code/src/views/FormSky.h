/*
 * Sky view: a polar plot of the satellites the board reports in its
 * visibility log (SATVIS2), one coloured disc per satellite with the
 * satellite count and the dilution of precision, and beside it the board's
 * BESTPOS solution (time, type, position in three formats, differential age,
 * satellites) and its dual-antenna heading (HEADING2), with six system
 * filters. The view reads the records the decoder filled; it never parses
 * bytes.
 */
#ifndef FORMSKY_H
#define FORMSKY_H

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "vazovo/vazovo.h"

class QBoxLayout;
class QFontMetrics;
class QLabel;
class QPainter;
class QScrollArea;

/* One satellite of the plot. */
struct SkySatellite {
    int satIndex; // satellite index 1..MAXSAT
    double satAz; // azimuth, rad
    double satEl; // elevation, rad
};

class FormSky : public QWidget
{
    Q_OBJECT
public:
    /* Filter indexes of the system check boxes and of the main window's
     * filter flags. */
    enum { FilterGps = 0, FilterBds, FilterGlonass, FilterGalileo, FilterQzss, FilterNavic };
    /* Coordinate formats of the position labels. */
    enum { CoordDms = 0, CoordDegrees = 1, CoordXyz = 2 };

    explicit FormSky(QWidget *parent = nullptr);
    ~FormSky() override;

    QSize sizeHint() const override;

    /* Rebuilds the satellite list from the receiver server's satellite
     * status table and the six filter flags, then redraws the plot. */
    void updateSats(const satstatus_t *status, const int filter[6]);
    /* Time, solution type, position, age and satellites of a BESTPOS
     * solution. */
    void updateSolInfo(const sol_t &sol);
    /* Baseline, heading, pitch and solution type of a heading solution. */
    void updateHeading(const sol_t &sol);

    const QVector<SkySatellite> &satellites() const { return m_sats; }
    int satCount() const { return m_sats.size(); }
    int coordMode() const { return m_coordMode; }
    /* Renders the plot into the plot label (only while the view is visible:
     * a hidden view is drawn when it is shown). */
    void refreshSky();

    /* The satellites worth drawing: flag 0 (listed and healthy), elevation at
     * least 5 degrees and a system whose filter flag is 1 (SBAS never). */
    static QVector<SkySatellite> collect(const satstatus_t *status, const int filter[6]);
    /* Text placement: the anchor is the top of the text's box and its centre,
     * left or right end. */
    enum { TextCentre = 0, TextLeft = 1, TextRight = 2 };
    /* The box of a text at an anchor, moved inside bounds (when valid) so
     * that no text is cut off at the edge of the plot. */
    static QRect anchoredBox(const QFontMetrics &metrics, QSize bounds, int x, int y,
                             const QString &text, int align);
    /* Pixel centre of a satellite's disc in a plot of w x h. */
    static QPoint satellitePoint(double az, double el, int w, int h);
    /* The grid of a plot of w x h: the radii of the rings 90, 60 and 30
     * degrees from the zenith, and for the azimuths 0, 30, ..., 330 the end
     * of each spoke and the anchor of its label. */
    struct Grid {
        QPoint centre;
        int ringRadius[3];
        QPoint spokeEnd[12];
        QPoint spokeLabel[12];
    };
    static Grid skyGrid(int w, int h);
    /* The plot's texts: "# Sat:%2d", then GDOP, PDOP, HDOP, VDOP with one
     * decimal (0.0 with fewer than four satellites). */
    static QStringList plotTexts(const QVector<SkySatellite> &sats);
    /* The disc colour of a system letter of a satellite id ("GREJCILS"). */
    static QColor systemColour(char letter);
    /* Black or white, whichever contrasts more with the fill by the WCAG 2
     * contrast ratio: a satellite's id stays readable on every disc colour. */
    static QColor textColourOn(const QColor &fill);
    /* The whole plot (grid, discs, count and DOP texts) for a w x h area. */
    static void DrawSat(QPainter &painter, int w, int h, const QVector<SkySatellite> &sats);
    /* Label texts of a position: three values (latitude, longitude, height
     * or X, Y, Z) by coordinate format. */
    static QStringList positionTexts(int mode, double latDeg, double lonDeg, double height);
    /* An angle as degrees, minutes and seconds ("31°30′0.00000″"). */
    static QString dmsText(double degrees);

signals:
    /* A system check box changed: filter index and new state. */
    void sigSystemFilter(int index, bool on);

public slots:
    void on_pushButton_change_clicked();

    /* The smallest size in which the plot is whole: with the texts below it
     * (where a narrow dock has no room beside it) and scrolling there. */
    QSize minimumSizeHint() const override;
    /* True while the texts stand below the plot rather than beside it. */
    bool textsBelowPlot() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildUi();
    void arrange();
    void updatePosLabels();
    QLabel *label(const char *name) const;

    QVector<SkySatellite> m_sats;
    double m_lat = 0.0;
    double m_lon = 0.0;
    double m_hgt = 0.0;
    double m_age = 0.0;
    double m_nsat = 0.0;
    int m_posType = 0;
    int m_coordMode = CoordDms;
    QLabel *m_sky = nullptr;
    QBoxLayout *m_row = nullptr;    /* the plot and the texts */
    QScrollArea *m_side = nullptr;  /* the texts, scrolling on their own */
    QWidget *m_panel = nullptr;     /* the texts' panel inside it */
};

#endif
