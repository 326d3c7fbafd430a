/*
 * C/N0 bar charts: the carrier-to-noise density of every satellite in the
 * board's TRACKSTAT log, one category per satellite and one bar per signal
 * slot (orange, green, blue), for one navigation system or all, from the
 * rover's main antenna, its secondary antenna or the base. Drawn with Qt
 * Charts; the view reads the observation set the decoder filled.
 */
#ifndef FORMCNR_H
#define FORMCNR_H

#include <QFont>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <QtCharts/QChartGlobal>

#include "vazovo/vazovo.h"

QT_CHARTS_BEGIN_NAMESPACE
class QBarCategoryAxis;
class QBarSeries;
class QChart;
class QChartView;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

class QComboBox;
class QFrame;
class QGridLayout;
class QCheckBox;
class QRadioButton;
class QScrollArea;

/* What one update draws: categories, three bar values per category, the
 * observation code text of each signal slot and the chart title. */
struct CnrChart {
    QStringList categories;
    QList<qreal> values[3];
    QString slotCodes[3];
    QString title;
    /* The title in the pieces it may be wrapped between. */
    QStringList titleParts;
};

class FormCNR : public QWidget
{
    Q_OBJECT
public:
    /* System mask of "ALL". */
    static constexpr int kAllSystems = 255;

    explicit FormCNR(QWidget *parent = nullptr);
    ~FormCNR() override;

    QSize sizeHint() const override;

    /* The seconds between accepted updates (1, 2, 5 or 10). */
    int getInterval() const;
    /* The observation source the radio buttons choose: 0 rover main
     * antenna, 1 rover secondary antenna, 2 base. */
    int source() const { return m_source; }

    QtCharts::QChart *chart() const { return m_chart; }
    /* The chart's title on one line (the chart shows it wrapped when the
     * view is too narrow for it). */
    QString title() const { return m_title; }
    QtCharts::QBarSeries *series() const { return m_series; }
    QtCharts::QBarCategoryAxis *categoryAxis() const { return m_axisX; }
    QtCharts::QValueAxis *valueAxis() const { return m_axisY; }

    /* The chart of an observation set for a system mask (a system code or
     * kAllSystems). */
    static CnrChart buildChart(const obs_t &obs, int mask);
    /* Band name of a system code and observation code ("L1", "B3", "E5a");
     * empty for a pair the board does not track. */
    static QString cnrBandName(int sys, int code);

signals:
    /* The user chose another source (0, 1 or 2). */
    void sigSourceChanged(int source);

public slots:
    /* Redraws from an observation set (null: empty chart) that came from
     * source flag; a set of another source than the chosen one is dropped. */
    void updateChart(obs_t *obs, int flag);
    void on_radioButton_clicked(bool checked);
    void on_radioButton_2_clicked(bool checked);
    void on_radioButton_3_clicked(bool checked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildUi();
    void buildChart();
    int systemMask() const;
    void apply(const CnrChart &chart, bool emptyOnly);
    /* Updates the bars of the satellites already shown; false when the
     * satellites differ and the sets must be built anew. */
    bool applyInPlace(const CnrChart &chart);
    void setTitle(const QStringList &parts);
    void showTitle();
    /* Satellite names upright when they fit their bars, turned a quarter
     * when not, and the chart wider than the dock (scrolled) when even
     * turned names would not fit: never cut to "...". */
    void fitCategoryLabels();
    /* Places the three control groups on as few rows as the width allows. */
    void arrangeControls();

    QScrollArea *m_scroll = nullptr;
    QtCharts::QChartView *m_view = nullptr;
    QtCharts::QChart *m_chart = nullptr;
    QtCharts::QBarSeries *m_series = nullptr;
    QtCharts::QBarCategoryAxis *m_axisX = nullptr;
    QtCharts::QValueAxis *m_axisY = nullptr;
    QComboBox *m_system = nullptr;
    QComboBox *m_interval = nullptr;
    QCheckBox *m_showValues = nullptr;
    QRadioButton *m_radio[3] = { nullptr, nullptr, nullptr };
    QFrame *m_frame = nullptr;
    QGridLayout *m_controls = nullptr;
    QWidget *m_groups[3] = { nullptr, nullptr, nullptr };
    QVector<QPoint> m_places;
    QString m_title;
    QStringList m_titleParts;
    int m_source = 0;
    bool m_fitting = false;
    QFont m_labelFont; /* the category names' font before fitting */
    // An update that came while the view was hidden, drawn when it shows.
    bool m_pending = false;
    bool m_pendingEmpty = false;
    CnrChart m_pendingChart;
};

#endif
