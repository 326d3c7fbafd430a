/*
 * Protocol fields page: table and tabs of the position and INS text logs.
 */
#include "views/FormPtlParse.h"

#include "shell/ActionIds.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{

constexpr double kRadToDeg = 57.29577951308232;

// Eleven field names, one per table row, in the same order as the values from bestposTexts. The
// table is built with 11 rows and read by index, so all three counts must change together.
const char *const kTableFields[] = { "gpst",  "pos type", "lat",      "lon",     "hgt",     "lat σ",
                                     "lon σ", "hgt σ",    "diff_age", "sol_age", "#solnSVs" };

/* Caption and value label of one row of an INS tab; a null caption is an
 * empty separator row. */
struct InsRow {
    const char *caption;
    // Object name of the value label on the "#INSPVA" tab. onShowInspva finds its labels by these
    // names, so each one written there must appear here.
    const char *inspva;
    // Text both tabs show until the first record arrives.
    const char *inspvaInitial;
    // Object name of the value label on the "#INSPVAX" tab, looked up by onShowInspvax.
    const char *inspvax;
};
// Velocities are listed in the order the decoder stores them (east, north,
// up, for both logs), each under the caption of what it is.
const InsRow kInsRows[] = {
    { QT_TRANSLATE_NOOP("FormPtlParse", "GPST:"), "label_25", "week:0,sow:000s", "label_78" },
    { QT_TRANSLATE_NOOP("FormPtlParse", "INS Status:    "), "label_9", "NONE", "label_79" },
    { nullptr, nullptr, nullptr, nullptr },
    { QT_TRANSLATE_NOOP("FormPtlParse", "Latitude:"), "label_4", "0.000000°", "label_82" },
    { QT_TRANSLATE_NOOP("FormPtlParse", "Longitude:"), "label_6", "0.000000°", "label_86" },
    { QT_TRANSLATE_NOOP("FormPtlParse", "Height:"), "label_8", "0.000m", "label_83" },
    { nullptr, nullptr, nullptr, nullptr },
    { QT_TRANSLATE_NOOP("FormPtlParse", "East:"), "label_14", "0.000m/s", "label_89" },
    { QT_TRANSLATE_NOOP("FormPtlParse", "North:"), "label_15", "0.000m/s", "label_91" },
    { QT_TRANSLATE_NOOP("FormPtlParse", "Up:"), "label_16", "0.000m/s", "label_88" },
    { nullptr, nullptr, nullptr, nullptr },
    { QT_TRANSLATE_NOOP("FormPtlParse", "Roll:"), "label_21", "0.00°", "label_98" },
    { QT_TRANSLATE_NOOP("FormPtlParse", "Pitch:"), "label_22", "0.00°", "label_97" },
    { QT_TRANSLATE_NOOP("FormPtlParse", "Azimuth:"), "label_23", "0.00°", "label_95" },
};

/* Latitude and longitude (degrees) and ellipsoidal height of a record. */
void geodetic(const sol_t &sol, double *lat, double *lon, double *hgt)
{
    double geo[3] = { 0, 0, 0 };
    // Fills geo from the record's position; callers scale geo[0] and geo[1] to degrees and keep
    // geo[2] in metres.
    xyztogeo(sol.pos, geo);
    *lat = geo[0] * kRadToDeg;
    *lon = geo[1] * kRadToDeg;
    *hgt = geo[2];
}

/* GPS week and seconds of week of a record ("week 2300, sow 12.500"). */
QString gpsTimeText(const sol_t &sol, const char *format)
{
    int week = 0;
    // Returns the seconds of week and writes the week through the pointer. For example, week 2300
    // and 12.5 s with "week %1, sow %2" give "week 2300, sow 12.500".
    const double sow = etimetogpsweek(sol.time, &week);
    return QString(format).arg(week).arg(sow, 0, 'f', 3);
}

QString fixed(double v, int decimals)
{
    // Fixed-point text with exactly that many decimals: fixed(1.23456, 3) gives "1.235".
    return QString::number(v, 'f', decimals);
}

} // namespace

// The Qt::Dialog flag makes the page its own window, with only a close button among its title-bar
// hints.
FormPtlParse::FormPtlParse(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowCloseButtonHint)
{
    buildUi();
}

FormPtlParse::~FormPtlParse() = default;

// The two INS tabs are added first and the table tab last. The final setCurrentIndex(2) relies on
// this order to open on "#BESTPOSA".
void FormPtlParse::buildUi()
{
    setObjectName("FormPtlParse");
    setWindowTitle(tr("Protocol Parse"));
    resize(773, 444);
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("tabWidget");
    layout->addWidget(m_tabs);

    const struct {
        const char *object;
        const char *title;
        bool extended;
    } insTabs[] = { { "tab_2", "#INSPVAX", true }, { "tab", "#INSPVA", false } };
    // The extended tab becomes index 0 and the short one index 1.
    for (const auto &tab : insTabs) {
        auto *page = new QWidget();
        page->setObjectName(tab.object);
        auto *grid = new QGridLayout(page);
        int row = 0;
        for (const InsRow &r : kInsRows) {
            // A separator row still takes a grid row, with an empty label, so later rows keep
            // their places.
            if (r.caption == nullptr) {
                grid->addWidget(new QLabel(page), row++, 0);
                continue;
            }
            // The extended log carries the position type where the short
            // one carries the INS status.
            const bool posType = tab.extended && QByteArray(r.inspva) == "label_9";
            // tr works here because QT_TRANSLATE_NOOP marked the captions under "FormPtlParse",
            // the context tr uses for this class.
            auto *caption = new QLabel(posType ? tr("Position Type:") : tr(r.caption), page);
            grid->addWidget(caption, row, 0);
            auto *value = new QLabel(QString::fromUtf8(r.inspvaInitial), page);
            // Each tab names its labels from its own column, so every name passed to value()
            // matches one label.
            value->setObjectName(tab.extended ? r.inspvax : r.inspva);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(value, row++, 1);
        }
        grid->setColumnStretch(1, 1);
        // The expanding spacer below the last row keeps the rows packed at the top when the window
        // grows.
        grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), row,
                      0);
        m_tabs->addTab(page, tab.title);
    }

    auto *tablePage = new QWidget();
    tablePage->setObjectName("tab_3");
    auto *tableLayout = new QVBoxLayout(tablePage);
    // The 11 rows must match the entries of kTableFields, which the loop below reads by index.
    m_table = new QTableWidget(11, 2, tablePage);
    m_table->setObjectName("tableWidget");
    m_table->setHorizontalHeaderLabels({ tr("Field"), tr("Value") });
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < 11; ++row) {
        m_table->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(kTableFields[row])));
        m_table->setItem(row, 1, new QTableWidgetItem());
    }
    m_table->resizeColumnsToContents();
    tableLayout->addWidget(m_table);
    m_tabs->addTab(tablePage, "#BESTPOSA");
    // Index 2 is the "#BESTPOSA" table, added after both INS tabs.
    m_tabs->setCurrentIndex(2);
}

QSize FormPtlParse::sizeHint() const
{
    return QSize(600, 800);
}

QLabel *FormPtlParse::value(const char *name) const
{
    // findChild searches all descendants, and onShowInspva and onShowInspvax use the result
    // without a null check. So every name passed here must be one that buildUi created.
    return findChild<QLabel *>(name);
}

QStringList FormPtlParse::bestposTexts(const sol_t &sol)
{
    double lat = 0, lon = 0, hgt = 0;
    // Latitude and longitude get 8 decimals and height 8 as well. This differs from the INS tabs,
    // which show height to 3.
    geodetic(sol, &lat, &lon, &hgt);
    // The text decoder keeps BESTPOSA's standard deviations as sent (m).
    return { gpsTimeText(sol, "week %1 sow %2"),
             QString::fromLatin1(postypename(sol.status)),
             QString::fromUtf8("%1°").arg(fixed(lat, 8)),
             QString::fromUtf8("%1°").arg(fixed(lon, 8)),
             QString("%1m").arg(fixed(hgt, 8)),
             fixed(sol.pos_var[0], 3),
             fixed(sol.pos_var[1], 3),
             fixed(sol.pos_var[2], 3),
             fixed(sol.diff_age, 1),
             fixed(sol.sol_age, 4),
             QString::number(sol.num_sats) };
}

void FormPtlParse::onShowInspva(sol_t sol)
{
    double lat = 0, lon = 0, hgt = 0;
    geodetic(sol, &lat, &lon, &hgt);
    value("label_25")->setText(gpsTimeText(sol, "week %1, sow %2"));
    value("label_9")->setText(QString::fromLatin1(insstatname(sol.status)));
    value("label_4")->setText(QString::fromUtf8("%1°").arg(fixed(lat, 8)));
    value("label_6")->setText(QString::fromUtf8("%1°").arg(fixed(lon, 8)));
    value("label_8")->setText(QString("%1m").arg(fixed(hgt, 3)));
    // pos[3] to pos[5] hold the east, north and up velocities, in the order the rows above list
    // them.
    value("label_14")->setText(QString("%1m/s").arg(fixed(sol.pos[3], 3)));
    value("label_15")->setText(QString("%1m/s").arg(fixed(sol.pos[4], 3)));
    value("label_16")->setText(QString("%1m/s").arg(fixed(sol.pos[5], 3)));
    value("label_21")->setText(QString::fromUtf8("%1°").arg(fixed(sol.attitude[0], 3)));
    value("label_22")->setText(QString::fromUtf8("%1°").arg(fixed(sol.attitude[1], 3)));
    value("label_23")->setText(QString::fromUtf8("%1°").arg(fixed(sol.attitude[2], 3)));
}

void FormPtlParse::onShowInspvax(sol_t sol)
{
    double lat = 0, lon = 0, hgt = 0;
    geodetic(sol, &lat, &lon, &hgt);
    // Example: withStd("m", 12.3456, 3, 0.02) gives "12.346m  std:0.020", with two spaces before
    // "std".
    auto withStd = [](const char *unit, double v, int decimals, double sd) {
        return QString::fromUtf8("%1%2  std:%3")
            .arg(fixed(v, decimals), QString::fromUtf8(unit), fixed(sd, 3));
    };
    value("label_78")->setText(gpsTimeText(sol, "week %1, sow %2"));
    value("label_79")->setText(QString::fromLatin1(postypename(sol.status)));
    value("label_82")->setText(withStd("°", lat, 8, sol.pos_var[0]));
    value("label_86")->setText(withStd("°", lon, 8, sol.pos_var[1]));
    value("label_83")->setText(withStd("m", hgt, 3, sol.pos_var[2]));
    // Stored east, north, up; the deviations come north, east, up.
    value("label_89")->setText(withStd("m/s", sol.pos[3], 3, sol.vel_var[1]));
    value("label_91")->setText(withStd("m/s", sol.pos[4], 3, sol.vel_var[0]));
    value("label_88")->setText(withStd("m/s", sol.pos[5], 3, sol.vel_var[2]));
    // The attitude deviations are read from pos_var[3] to pos_var[5], after the three position
    // ones.
    value("label_98")->setText(withStd("°", sol.attitude[0], 3, sol.pos_var[3]));
    value("label_97")->setText(withStd("°", sol.attitude[1], 3, sol.pos_var[4]));
    value("label_95")->setText(withStd("°", sol.attitude[2], 3, sol.pos_var[5]));
}

void FormPtlParse::onOEMPtl(sol_t sol, int id)
{
    switch (id) {
    case 42: {
        const QStringList texts = bestposTexts(sol);
        // The loop stops at whichever is shorter, the texts or the rows, so a change to either
        // count cannot index past the table.
        for (int row = 0; row < texts.size() && row < m_table->rowCount(); ++row)
            m_table->item(row, 1)->setText(texts.at(row));
        break;
    }
    case 1465: onShowInspvax(sol); break;
    case 507: onShowInspva(sol); break;
    default: break;
    }
}

void FormPtlParse::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only hides the program itself causes, such as close() or hide(), reach uncheckMainAction.
    // Spontaneous hides from the window system, such as minimising, leave the main window's action
    // alone.
    if (!event->spontaneous()) uncheckMainAction(ActProtocolParse);
}
