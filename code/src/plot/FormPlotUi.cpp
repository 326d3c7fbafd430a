/*
 * The plot window's widget tree and texts.
 */
#include "plot/FormPlotUi.h"

#include "plot/PlotMessageLabel.h"
#include <QCoreApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace
{

// Qt resource prefix from which every icon path in this file is built; appending a file name
// gives, for example, ":/image/images/data1.bmp".
const char *const kImages = ":/image/images/";
/* Width of the three panel switches: the panel is at most 30 pixels wide. */
constexpr int kPanelSwitchWidth = 30;

// Joins the resource prefix and the bare file name into a QIcon, so callers name only the file, as
// in icon("del.bmp").
QIcon icon(const char *file)
{
    return QIcon(QString(kImages) + file);
}

// Zero spacing and zero margins let rows of icon buttons sit edge to edge. A caller that wants a
// gap sets its own margins afterwards, as setupUi does for the tool-bar row (3 pixels below) and
// the status line (3 pixels above).
QHBoxLayout *hbox(QWidget *parent, const char *name)
{
    auto *layout = new QHBoxLayout(parent);
    layout->setObjectName(name);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The object name matters beyond display: connectSlotsByName at the end of setupUi matches slots
// named on_<objectName>_<signal>, so renaming a widget here silently cuts its slot off. The parent
// takes ownership, so the widget is deleted with the window.
QWidget *panel(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

// A null icon file leaves the button without an icon. BtnConnect uses that because it gets a
// two-state icon later, built by hand.
QToolButton *toolButton(QWidget *parent, const char *name, const char *iconFile)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    if (iconFile) b->setIcon(icon(iconFile));
    return b;
}

// The vertical policy is always Fixed, so a combo box never makes its row taller. Only the
// horizontal policy varies per caller: Minimum, Preferred or MinimumExpanding.
QComboBox *combo(QWidget *parent, const char *name, QSizePolicy::Policy horizontal)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->setSizePolicy(horizontal, QSizePolicy::Fixed);
    return c;
}

// A Fixed horizontal policy keeps each read-out label at its size-hint width. Spare width on the
// status line therefore goes to the spacer and the message label rather than spreading these
// labels apart.
QLabel *statusLabel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return l;
}


// Bit flags combined with "|" in kActions. For example, MenuShowSkyplot carries Checkable |
// Checked = 3, so it is created checkable and already checked, while MenuGE carries 4 and starts
// disabled.
enum ActionFlag { Checkable = 1, Checked = 2, Disabled = 4 };

// One row per action created in setupUi. The pointer-to-member lets a single loop store each new
// QAction into its own named field of Ui::FormPlot instead of writing one assignment per action.
struct ActionRow {
    QAction *Ui::FormPlot::*member;
    const char *name;
    const char *icon;
    int flags;
};

// In the order of creation.
const ActionRow kActions[] = {
    { &Ui::FormPlot::MenuOpenSol1, "MenuOpenSol1", "data1.bmp", 0 },
    { &Ui::FormPlot::MenuOpenSol2, "MenuOpenSol2", "data2.bmp", 0 },
    { &Ui::FormPlot::MenuOpenMapImage, "MenuOpenMapImage", nullptr, 0 },
    { &Ui::FormPlot::MenuOpenShape, "MenuOpenShape", nullptr, 0 },
    { &Ui::FormPlot::MenuOpenSkyImage, "MenuOpenSkyImage", nullptr, 0 },
    { &Ui::FormPlot::MenuFileSel, "MenuFileSel", nullptr, 0 },
    { &Ui::FormPlot::MenuOpenObs, "MenuOpenObs", nullptr, 0 },
    { &Ui::FormPlot::MenuOpenNav, "MenuOpenNav", nullptr, 0 },
    { &Ui::FormPlot::MenuOpenElevMask, "MenuOpenElevMask", nullptr, 0 },
    { &Ui::FormPlot::MenuVisAna, "MenuVisAna", nullptr, 0 },
    { &Ui::FormPlot::MenuSaveImage, "MenuSaveImage", nullptr, 0 },
    { &Ui::FormPlot::MenuSaveDop, "MenuSaveDop", nullptr, 0 },
    { &Ui::FormPlot::MenuSaveSnrMp, "MenuSaveSnrMp", nullptr, 0 },
    { &Ui::FormPlot::MenuSaveElMask, "MenuSaveElMask", nullptr, 0 },
    { &Ui::FormPlot::MenuConnect, "MenuConnect", "connect1.bmp", 0 },
    { &Ui::FormPlot::MenuDisconnect, "MenuDisconnect", "connect2.bmp", 0 },
    { &Ui::FormPlot::MenuPort, "MenuPort", nullptr, 0 },
    { &Ui::FormPlot::MenuReload, "MenuReload", "reload.bmp", 0 },
    { &Ui::FormPlot::MenuClear, "MenuClear", "del.bmp", 0 },
    { &Ui::FormPlot::MenuQuit, "MenuQuit", nullptr, 0 },
    { &Ui::FormPlot::MenuTime, "MenuTime", nullptr, 0 },
    { &Ui::FormPlot::MenuMapImg, "MenuMapImg", "map.bmp", 0 },
    { &Ui::FormPlot::MenuSkyImg, "MenuSkyImg", nullptr, 0 },
    { &Ui::FormPlot::MenuWaypnt, "MenuWaypnt", nullptr, 0 },
    { &Ui::FormPlot::MenuSrcSol, "MenuSrcSol", nullptr, 0 },
    { &Ui::FormPlot::MenuSrcObs, "MenuSrcObs", nullptr, 0 },
    { &Ui::FormPlot::MenuQcObs, "MenuQcObs", nullptr, 0 },
    { &Ui::FormPlot::MenyCopy, "MenyCopy", nullptr, 0 },
    { &Ui::FormPlot::MenuOptions, "MenuOptions", "tool.bmp", 0 },
    { &Ui::FormPlot::MenuToolBar, "MenuToolBar", nullptr, Checkable },
    { &Ui::FormPlot::MenuStatusBar, "MenuStatusBar", nullptr, Checkable },
    { &Ui::FormPlot::MenuGE, "MenuGE", "ge.bmp", Disabled },
    { &Ui::FormPlot::MenuGM, "MenuGM", "gm.bmp", Disabled },
    { &Ui::FormPlot::MenuMonitor1, "MenuMonitor1", nullptr, 0 },
    { &Ui::FormPlot::MenuMonitor2, "MenuMonitor2", nullptr, 0 },
    { &Ui::FormPlot::MenuCenterOri, "MenuCenterOri", "ori.bmp", 0 },
    { &Ui::FormPlot::MenuFitHoriz, "MenuFitHoriz", "fith.bmp", 0 },
    { &Ui::FormPlot::MenuFitVert, "MenuFitVert", "fitv.bmp", 0 },
    { &Ui::FormPlot::MenuShowTrack, "MenuShowTrack", "point.bmp", Checkable },
    { &Ui::FormPlot::MenuFixCent, "MenuFixCent", "trackc.bmp", Checkable },
    { &Ui::FormPlot::MenuFixHoriz, "MenuFixHoriz", "trackh.bmp", Checkable },
    { &Ui::FormPlot::MenuFixVert, "MenuFixVert", "trackv.bmp", Checkable },
    { &Ui::FormPlot::MenuShowSkyplot, "MenuShowSkyplot", "graph.bmp", Checkable | Checked },
    { &Ui::FormPlot::MenuShowImg, "MenuShowImg", "map.bmp", Checkable },
    { &Ui::FormPlot::MenuShowMap, "MenuShowMap", "showp.bmp", Checkable },
    { &Ui::FormPlot::MenuAnimStart, "MenuAnimStart", nullptr, 0 },
    { &Ui::FormPlot::MenuAnimStop, "MenuAnimStop", nullptr, 0 },
    { &Ui::FormPlot::MenuOverlap, "MenuOverlap", nullptr, 0 },
    { &Ui::FormPlot::MenuMax, "MenuMax", nullptr, 0 },
    { &Ui::FormPlot::MenuPlotGE, "MenuPlotGE", nullptr, Disabled },
    { &Ui::FormPlot::MenuPlotGM, "MenuPlotGM", nullptr, Disabled },
    { &Ui::FormPlot::MenuPlotGEGM, "MenuPlotGEGM", nullptr, Disabled },
    { &Ui::FormPlot::MenuAbout, "MenuAbout", nullptr, 0 },
    { &Ui::FormPlot::MenuOpenWaypoint, "MenuOpenWaypoint", nullptr, 0 },
    { &Ui::FormPlot::MenuSaveWaypoint, "MenuSaveWaypoint", nullptr, 0 },
    { &Ui::FormPlot::MenuMapLayer, "MenuMapLayer", nullptr, 0 },
};

// Texts are kept apart from the creation table so that retranslateUi can reapply them on a
// language change without rebuilding the actions. QT_TRANSLATE_NOOP only marks each string for
// extraction under the "FormPlot" context; the actual translation happens at run time through tr.
struct ActionText {
    QAction *Ui::FormPlot::*member;
    const char *text;
    const char *tip; // null: no tool tip of its own
};

// Lists the same 56 actions as kActions, in the same order. retranslateUi dereferences each
// member, so every action named here must also have a row in kActions. A "&" in a text marks the
// mnemonic letter, which the tool-tip strings leave out.
const ActionText kActionTexts[] = {
    { &Ui::FormPlot::MenuOpenSol1, QT_TRANSLATE_NOOP("FormPlot", "Open Solution-&1..."),
      QT_TRANSLATE_NOOP("FormPlot", "Open Solution-1") },
    { &Ui::FormPlot::MenuOpenSol2, QT_TRANSLATE_NOOP("FormPlot", "Open Solution-&2..."),
      QT_TRANSLATE_NOOP("FormPlot", "Open Solution-2") },
    { &Ui::FormPlot::MenuOpenMapImage, QT_TRANSLATE_NOOP("FormPlot", "Open &Map Image..."),
      QT_TRANSLATE_NOOP("FormPlot", "Open Map Image") },
    { &Ui::FormPlot::MenuOpenShape, QT_TRANSLATE_NOOP("FormPlot", "Open &Shapefile"),
      QT_TRANSLATE_NOOP("FormPlot", "Open Shapefile") },
    { &Ui::FormPlot::MenuOpenSkyImage, QT_TRANSLATE_NOOP("FormPlot", "Open S&ky Image..."),
      QT_TRANSLATE_NOOP("FormPlot", "Open Sky Image") },
    { &Ui::FormPlot::MenuFileSel, QT_TRANSLATE_NOOP("FormPlot", "&Browse Solutions..."),
      QT_TRANSLATE_NOOP("FormPlot", "Browse Solutions") },
    { &Ui::FormPlot::MenuOpenObs, QT_TRANSLATE_NOOP("FormPlot", "Open &Obs Data..."),
      QT_TRANSLATE_NOOP("FormPlot", "Open Obs Data") },
    { &Ui::FormPlot::MenuOpenNav, QT_TRANSLATE_NOOP("FormPlot", "Open &Nav Data..."),
      QT_TRANSLATE_NOOP("FormPlot", "Open Nav Data") },
    { &Ui::FormPlot::MenuOpenElevMask, QT_TRANSLATE_NOOP("FormPlot", "O&pen Elev Mask..."),
      QT_TRANSLATE_NOOP("FormPlot", "Open Elev Mask") },
    { &Ui::FormPlot::MenuVisAna, QT_TRANSLATE_NOOP("FormPlot", "&Visibility Analysis..."),
      QT_TRANSLATE_NOOP("FormPlot", "Visibility Analysis") },
    { &Ui::FormPlot::MenuSaveImage, QT_TRANSLATE_NOOP("FormPlot", "Save &Image..."),
      QT_TRANSLATE_NOOP("FormPlot", "Save Image") },
    { &Ui::FormPlot::MenuSaveDop, QT_TRANSLATE_NOOP("FormPlot", "Save # o&f Sats/DOP..."),
      QT_TRANSLATE_NOOP("FormPlot", "Save # of Sats/DOP") },
    { &Ui::FormPlot::MenuSaveSnrMp, QT_TRANSLATE_NOOP("FormPlot", "Save A&Z/EL/SNR/MP..."),
      QT_TRANSLATE_NOOP("FormPlot", "Save AZ/EL/SNR/MP") },
    { &Ui::FormPlot::MenuSaveElMask, QT_TRANSLATE_NOOP("FormPlot", "S&ave Elev Mask..."),
      QT_TRANSLATE_NOOP("FormPlot", "Save Elev Mask") },
    { &Ui::FormPlot::MenuConnect, QT_TRANSLATE_NOOP("FormPlot", "&Connect"), nullptr },
    { &Ui::FormPlot::MenuDisconnect, QT_TRANSLATE_NOOP("FormPlot", "&Disconnect"),
      QT_TRANSLATE_NOOP("FormPlot", "Disconnect") },
    { &Ui::FormPlot::MenuPort, QT_TRANSLATE_NOOP("FormPlot", "Connection Settin&gs..."),
      QT_TRANSLATE_NOOP("FormPlot", "Connection Settings") },
    { &Ui::FormPlot::MenuReload, QT_TRANSLATE_NOOP("FormPlot", "&Reload"),
      QT_TRANSLATE_NOOP("FormPlot", "Reload") },
    { &Ui::FormPlot::MenuClear, QT_TRANSLATE_NOOP("FormPlot", "C&lear"),
      QT_TRANSLATE_NOOP("FormPlot", "Clear") },
    { &Ui::FormPlot::MenuQuit, QT_TRANSLATE_NOOP("FormPlot", "&Exit"),
      QT_TRANSLATE_NOOP("FormPlot", "Exit") },
    { &Ui::FormPlot::MenuTime, QT_TRANSLATE_NOOP("FormPlot", "&Time Span/Interval..."),
      QT_TRANSLATE_NOOP("FormPlot", "Time Span/Interval") },
    { &Ui::FormPlot::MenuMapImg, QT_TRANSLATE_NOOP("FormPlot", "&Map Image..."),
      QT_TRANSLATE_NOOP("FormPlot", "Map Image") },
    { &Ui::FormPlot::MenuSkyImg, QT_TRANSLATE_NOOP("FormPlot", "&Sky Image..."),
      QT_TRANSLATE_NOOP("FormPlot", "Sky Image") },
    { &Ui::FormPlot::MenuWaypnt, QT_TRANSLATE_NOOP("FormPlot", "&Waypoint..."),
      QT_TRANSLATE_NOOP("FormPlot", "Waypoint") },
    { &Ui::FormPlot::MenuSrcSol, QT_TRANSLATE_NOOP("FormPlot", "So&lution Source..."),
      QT_TRANSLATE_NOOP("FormPlot", "Solution Source") },
    { &Ui::FormPlot::MenuSrcObs, QT_TRANSLATE_NOOP("FormPlot", "Obs &Data Source..."),
      QT_TRANSLATE_NOOP("FormPlot", "Obs Data Source") },
    { &Ui::FormPlot::MenuQcObs, QT_TRANSLATE_NOOP("FormPlot", "Obs Data &QC..."),
      QT_TRANSLATE_NOOP("FormPlot", "Obs Data QC") },
    { &Ui::FormPlot::MenyCopy, QT_TRANSLATE_NOOP("FormPlot", "&Copy To Clipboard"),
      QT_TRANSLATE_NOOP("FormPlot", "Copy To Clipboard") },
    { &Ui::FormPlot::MenuOptions, QT_TRANSLATE_NOOP("FormPlot", "&Options..."),
      QT_TRANSLATE_NOOP("FormPlot", "Options") },
    { &Ui::FormPlot::MenuToolBar, QT_TRANSLATE_NOOP("FormPlot", "Show &Tool Bar"),
      QT_TRANSLATE_NOOP("FormPlot", "Show Tool Bar") },
    { &Ui::FormPlot::MenuStatusBar, QT_TRANSLATE_NOOP("FormPlot", "Show &Status Bar"),
      QT_TRANSLATE_NOOP("FormPlot", "Show Status Bar") },
    { &Ui::FormPlot::MenuGE, QT_TRANSLATE_NOOP("FormPlot", "&Google Earth View..."),
      QT_TRANSLATE_NOOP("FormPlot", "Google Earth View") },
    { &Ui::FormPlot::MenuGM, QT_TRANSLATE_NOOP("FormPlot", "Google &Map View..."),
      QT_TRANSLATE_NOOP("FormPlot", "Google Map View") },
    { &Ui::FormPlot::MenuMonitor1, QT_TRANSLATE_NOOP("FormPlot", "Input Monitor &1..."),
      QT_TRANSLATE_NOOP("FormPlot", "Input Monitor 1") },
    { &Ui::FormPlot::MenuMonitor2, QT_TRANSLATE_NOOP("FormPlot", "Input Monitor &2..."),
      QT_TRANSLATE_NOOP("FormPlot", "Input Monitor 2") },
    { &Ui::FormPlot::MenuCenterOri, QT_TRANSLATE_NOOP("FormPlot", "&Center Origin"),
      QT_TRANSLATE_NOOP("FormPlot", "Center Origin") },
    { &Ui::FormPlot::MenuFitHoriz, QT_TRANSLATE_NOOP("FormPlot", "Fit &Horizontal"),
      QT_TRANSLATE_NOOP("FormPlot", "Fit Horizontal") },
    { &Ui::FormPlot::MenuFitVert, QT_TRANSLATE_NOOP("FormPlot", "Fit &Vertical"),
      QT_TRANSLATE_NOOP("FormPlot", "Fit Vertical") },
    { &Ui::FormPlot::MenuShowTrack, QT_TRANSLATE_NOOP("FormPlot", "Show Track &Point"),
      QT_TRANSLATE_NOOP("FormPlot", "Show Track Point") },
    { &Ui::FormPlot::MenuFixCent, QT_TRANSLATE_NOOP("FormPlot", "&Fix Track Center"),
      QT_TRANSLATE_NOOP("FormPlot", "Fix Track Center") },
    { &Ui::FormPlot::MenuFixHoriz, QT_TRANSLATE_NOOP("FormPlot", "Fi&x Track Horizontal"),
      QT_TRANSLATE_NOOP("FormPlot", "Fix Track Horizontal") },
    { &Ui::FormPlot::MenuFixVert, QT_TRANSLATE_NOOP("FormPlot", "Fix T&rack Vertical"),
      QT_TRANSLATE_NOOP("FormPlot", "Fix Track Vertical") },
    { &Ui::FormPlot::MenuShowSkyplot, QT_TRANSLATE_NOOP("FormPlot", "Sh&ow Skyplot"),
      QT_TRANSLATE_NOOP("FormPlot", "Show Skyplot") },
    { &Ui::FormPlot::MenuShowImg, QT_TRANSLATE_NOOP("FormPlot", "Show &Image"),
      QT_TRANSLATE_NOOP("FormPlot", "Show Image") },
    { &Ui::FormPlot::MenuShowMap, QT_TRANSLATE_NOOP("FormPlot", "Show Map/&Waypoint"),
      QT_TRANSLATE_NOOP("FormPlot", "Show Map/Waypoint") },
    { &Ui::FormPlot::MenuAnimStart, QT_TRANSLATE_NOOP("FormPlot", "&Animation Start"),
      QT_TRANSLATE_NOOP("FormPlot", "Animation Start") },
    { &Ui::FormPlot::MenuAnimStop, QT_TRANSLATE_NOOP("FormPlot", "A&nimation Stop"),
      QT_TRANSLATE_NOOP("FormPlot", "Animation Stop") },
    { &Ui::FormPlot::MenuOverlap, QT_TRANSLATE_NOOP("FormPlot", "&Overlapped"),
      QT_TRANSLATE_NOOP("FormPlot", "Overlapped") },
    { &Ui::FormPlot::MenuMax, QT_TRANSLATE_NOOP("FormPlot", "&Maximized"),
      QT_TRANSLATE_NOOP("FormPlot", "Maximized") },
    { &Ui::FormPlot::MenuPlotGE, QT_TRANSLATE_NOOP("FormPlot", "Plot - &GE View Horizontal"),
      QT_TRANSLATE_NOOP("FormPlot", "Plot - GE View Horizontal") },
    { &Ui::FormPlot::MenuPlotGM, QT_TRANSLATE_NOOP("FormPlot", "Plot - GM &View Horizontal"),
      QT_TRANSLATE_NOOP("FormPlot", "Plot - GM View Horizontal") },
    { &Ui::FormPlot::MenuPlotGEGM, QT_TRANSLATE_NOOP("FormPlot", "Plot - GE/GM Views &Horizontal"),
      QT_TRANSLATE_NOOP("FormPlot", "Plot - GE/GM Views Horizontal") },
    { &Ui::FormPlot::MenuAbout, QT_TRANSLATE_NOOP("FormPlot", "&About..."),
      QT_TRANSLATE_NOOP("FormPlot", "About") },
    { &Ui::FormPlot::MenuOpenWaypoint, QT_TRANSLATE_NOOP("FormPlot", "Open &Waypoint..."),
      QT_TRANSLATE_NOOP("FormPlot", "Open Waypoint") },
    { &Ui::FormPlot::MenuSaveWaypoint, QT_TRANSLATE_NOOP("FormPlot", "Save Wa&ypoint..."),
      QT_TRANSLATE_NOOP("FormPlot", "Save Waypoint") },
    { &Ui::FormPlot::MenuMapLayer, QT_TRANSLATE_NOOP("FormPlot", "Ma&p Layer..."),
      QT_TRANSLATE_NOOP("FormPlot", "Map Layer") },
};

// Uses the same "FormPlot" context as the QT_TRANSLATE_NOOP marks, so the table strings are found
// in the catalogue. A string with no translation comes back as its source text unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("FormPlot", text);
}

} // namespace

namespace Ui
{

// The order of steps matters. Actions are created first, then the widget tree, then the texts, and
// slots are connected last. retranslateUi dereferences every action and widget pointer, so it must
// follow their creation, and connectSlotsByName can only match children that already exist with
// their names set.
void FormPlot::setupUi(QWidget *window)
{
    // An object name the caller already set is kept; only an unnamed window is called "FormPlot".
    if (window->objectName().isEmpty()) window->setObjectName("FormPlot");
    // Starts at 1113 by 300 and may shrink to no less than 700 by 300.
    window->resize(1113, 300);
    window->setMinimumSize(700, 300);
    window->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    window->setStyleSheet(QString());

    // Each table row becomes one QAction owned by the window. As an example, the row for MenuGE
    // yields an action with the ge.bmp icon, not checkable, and disabled because its flags equal
    // Disabled. setChecked has no effect on an action that is not checkable, so the Checked bit
    // only counts together with Checkable.
    for (const ActionRow &row : kActions) {
        auto *act = new QAction(window);
        act->setObjectName(row.name);
        if (row.icon) act->setIcon(icon(row.icon));
        act->setCheckable(row.flags & Checkable);
        act->setChecked(row.flags & Checked);
        act->setEnabled(!(row.flags & Disabled));
        this->*(row.member) = act;
    }

    verticalLayout = new QVBoxLayout(window);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setSpacing(0);
    // Only the right edge gets a margin (9 pixels); the other three sides sit flush with the
    // window.
    verticalLayout->setContentsMargins(0, 0, 9, 0);

    widget = panel(window, "widget");
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verticalLayout_2 = new QVBoxLayout(widget);
    verticalLayout_2->setObjectName("verticalLayout_2");
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    // Tool-bar row.
    Panel1 = panel(widget, "Panel1");
    // A Fixed vertical policy keeps the tool-bar row at its own height, so extra window height
    // goes to the picture and the range list below.
    Panel1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    horizontalLayout = hbox(Panel1, "horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 3);

    Panel10 = panel(Panel1, "Panel10");
    horizontalLayout_2 = hbox(Panel10, "horizontalLayout_2");
    BtnConnect = toolButton(Panel10, "BtnConnect", nullptr);
    // Two icon states: connect1.bmp while the button is unchecked (Off) and connect2.bmp while it
    // is checked (On). The button starts checked, so connect2.bmp shows first.
    QIcon connectIcon;
    connectIcon.addFile(QString(kImages) + "connect1.bmp", QSize(), QIcon::Normal, QIcon::Off);
    connectIcon.addFile(QString(kImages) + "connect2.bmp", QSize(), QIcon::Normal, QIcon::On);
    BtnConnect->setIcon(connectIcon);
    BtnConnect->setCheckable(true);
    BtnConnect->setChecked(true);
    // Checkable but starting unchecked, unlike BtnConnect and the three panel switches.
    BtnSol1 = toolButton(Panel10, "BtnSol1", "data1.bmp");
    BtnSol1->setCheckable(true);
    BtnSol1->setChecked(false);
    // The window shows slot 1 only: the buttons of slot 2 and of the
    // difference take no check, so neither ever counts as checked.
    BtnSol2 = toolButton(Panel10, "BtnSol2", "data2.bmp");
    BtnSol12 = toolButton(Panel10, "BtnSol12", "data12.bmp");
    horizontalLayout_2->addWidget(BtnConnect);
    horizontalLayout_2->addWidget(BtnSol1);
    horizontalLayout_2->addWidget(BtnSol2);
    horizontalLayout_2->addWidget(BtnSol12);

    Panel101 = panel(Panel10, "Panel101");
    horizontalLayout_3 = hbox(Panel101, "horizontalLayout_3");
    // Built directly rather than through combo(), so it does not get that helper's Fixed vertical
    // policy.
    PlotTypeS = new QComboBox(Panel101);
    PlotTypeS->setObjectName("PlotTypeS");
    // The list is refilled as files load: size to the longest entry, not the first list.
    PlotTypeS->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    horizontalLayout_3->addWidget(PlotTypeS);
    horizontalLayout_2->addWidget(Panel101);

    Panel102 = panel(Panel10, "Panel102");
    // Capped at 30 by 30: three switches of 10 pixels each fill the height exactly (3 × 10 = 30).
    Panel102->setMaximumSize(30, 30);
    Panel102->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    verticalLayout_3 = new QVBoxLayout(Panel102);
    verticalLayout_3->setObjectName("verticalLayout_3");
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    // Pointers to the member pointers let the loop write each new button into BtnOn1, BtnOn2 or
    // BtnOn3. The two arrays pair up by index, so they must stay in the same order.
    QPushButton **panelButtons[] = { &BtnOn1, &BtnOn2, &BtnOn3 };
    const char *panelNames[] = { "BtnOn1", "BtnOn2", "BtnOn3" };
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(Panel102);
        b->setObjectName(panelNames[i]);
        b->setCheckable(true);
        // All three switches start checked, so every panel is shown at first and each bar is drawn
        // filled with the highlight colour.
        b->setChecked(true);
        // Three stacked switches share the panel's 30 pixels.
        b->setFixedSize(kPanelSwitchWidth, 10);
        verticalLayout_3->addWidget(b);
        *panelButtons[i] = b;
    }
    // Without text or icon, three plain stacked buttons pass for an empty
    // list box: each reads as a bar that is filled while its panel shows.
    Panel102->setStyleSheet("QPushButton { border: 1px solid palette(dark); border-radius: 1px;"
                            " background: palette(base); margin: 1px 3px; }"
                            "QPushButton:checked { background: palette(highlight); }"
                            "QPushButton:disabled { border-color: palette(mid); }"
                            "QPushButton:checked:disabled { background: palette(mid); }");
    horizontalLayout_2->addWidget(Panel102);

    Panel103 = panel(Panel10, "Panel103");
    horizontalLayout_4 = hbox(Panel103, "horizontalLayout_4");
    // ObsType2 takes Preferred width, and the other four take Minimum.
    QFlag = combo(Panel103, "QFlag", QSizePolicy::Minimum);
    ObsType2 = combo(Panel103, "ObsType2", QSizePolicy::Preferred);
    ObsType = combo(Panel103, "ObsType", QSizePolicy::Minimum);
    FrqType = combo(Panel103, "FrqType", QSizePolicy::Minimum);
    DopType = combo(Panel103, "DopType", QSizePolicy::Minimum);
    for (QComboBox *c : { QFlag, ObsType2, ObsType, FrqType, DopType })
        horizontalLayout_4->addWidget(c);
    // A single empty placeholder gives index 0 for retranslateUi to fill with "ALL" or "L1".
    // ObsType gets no placeholder and so starts with no entries.
    QFlag->addItem(QString());
    ObsType2->addItem(QString());
    FrqType->addItem(QString());
    DopType->addItem(QString());
    horizontalLayout_2->addWidget(Panel103);

    Panel104 = panel(Panel10, "Panel104");
    horizontalLayout_5 = hbox(Panel104, "horizontalLayout_5");
    BtnCenterOri = toolButton(Panel104, "BtnCenterOri", "trackc.bmp");
    BtnRangeList = toolButton(Panel104, "BtnRangeList", "down.bmp");
    // MinimumExpanding lets the satellite list take the spare width of its small row.
    SatList = combo(Panel104, "SatList", QSizePolicy::MinimumExpanding);
    SatList->addItem(QString());
    horizontalLayout_5->addWidget(BtnCenterOri);
    horizontalLayout_5->addWidget(BtnRangeList);
    horizontalLayout_5->addWidget(SatList);
    horizontalLayout_2->addWidget(Panel104);

    BtnFitHoriz = toolButton(Panel10, "BtnFitHoriz", "fith.bmp");
    BtnFitVert = toolButton(Panel10, "BtnFitVert", "fitv.bmp");
    BtnShowTrack = toolButton(Panel10, "BtnShowTrack", "point.bmp");
    BtnShowSkyplot = toolButton(Panel10, "BtnShowSkyplot", "trackc.bmp");
    BtnShowImg = toolButton(Panel10, "BtnShowImg", "map.bmp");
    BtnFixCent = toolButton(Panel10, "BtnFixCent", "trackc.bmp");
    BtnFixHoriz = toolButton(Panel10, "BtnFixHoriz", "trackh.bmp");
    BtnFixVert = toolButton(Panel10, "BtnFixVert", "trackv.bmp");
    BtnShowMap = toolButton(Panel10, "BtnShowMap", "showp.bmp");
    BtnGE = toolButton(Panel10, "BtnGE", "ge.bmp");
    BtnGM = toolButton(Panel10, "BtnGM", "gm.bmp");
    for (QToolButton *b : { BtnFitHoriz, BtnFitVert, BtnShowTrack, BtnShowSkyplot, BtnShowImg,
                            BtnFixCent, BtnFixHoriz, BtnFixVert, BtnShowMap, BtnGE, BtnGM })
        horizontalLayout_2->addWidget(b);
    // The expanding spacer pushes all the tool buttons to the left edge of Panel10; 40 by 20 is
    // only its size hint.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_2->addItem(horizontalSpacer);
    horizontalLayout->addWidget(Panel10);

    Panel12 = panel(Panel1, "Panel12");
    horizontalLayout_8 = hbox(Panel12, "horizontalLayout_8");
    BtnAnimate = toolButton(Panel12, "BtnAnimate", "anim1.bmp");
    // The horizontal scroll bar takes the spare width of its row (MinimumExpanding) and keeps its
    // own height (Fixed).
    TimeScroll = new QScrollBar(Qt::Horizontal, Panel12);
    TimeScroll->setObjectName("TimeScroll");
    TimeScroll->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    Panel11 = panel(Panel12, "Panel11");
    Panel11->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    horizontalLayout_6 = hbox(Panel11, "horizontalLayout_6");
    ConnectMsg = new QLabel(Panel11);
    ConnectMsg->setObjectName("ConnectMsg");
    BtnClear = toolButton(Panel11, "BtnClear", "del.bmp");
    BtnReload = toolButton(Panel11, "BtnReload", "reload.bmp");
    StrStatus1 = new QLabel(Panel11);
    StrStatus1->setObjectName("StrStatus1");
    StrStatus2 = new QLabel(Panel11);
    StrStatus2->setObjectName("StrStatus2");
    // Both indicator labels are capped at 25 by 25 pixels and drawn as a sunken box.
    for (QLabel *l : { StrStatus1, StrStatus2 }) {
        l->setMaximumSize(25, 25);
        l->setFrameShape(QFrame::Box);
        l->setFrameShadow(QFrame::Sunken);
    }
    BtnOptions = toolButton(Panel11, "BtnOptions", "tool.bmp");
    horizontalLayout_6->addWidget(ConnectMsg);
    horizontalLayout_6->addWidget(BtnClear);
    horizontalLayout_6->addWidget(BtnReload);
    horizontalLayout_6->addWidget(StrStatus1);
    horizontalLayout_6->addWidget(StrStatus2);
    horizontalLayout_6->addWidget(BtnOptions);
    horizontalLayout_8->addWidget(BtnAnimate);
    horizontalLayout_8->addWidget(TimeScroll);
    horizontalLayout_8->addWidget(Panel11);
    horizontalLayout->addWidget(Panel12);

    comboBox_ptl = new QComboBox(Panel1);
    comboBox_ptl->setObjectName("comboBox_ptl");
    // Three empty entries that retranslateUi fills at indexes 0, 1 and 2. The number of entries
    // here and the number of texts set there must match.
    comboBox_ptl->addItems({ QString(), QString(), QString() });
    horizontalLayout->addWidget(comboBox_ptl);
    verticalLayout_2->addWidget(Panel1);

    // The picture.
    Disp = new QLabel(widget);
    Disp->setObjectName("Disp");
    verticalLayout_2->addWidget(Disp);

    RangeList = new QListWidget(widget);
    RangeList->setObjectName("RangeList");
    // With Panel1 and Panel21 fixed in height, extra height is shared between Disp and this list.
    RangeList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Seventeen empty rows, one for each entry of the ranges array in retranslateUi.
    // QListWidget::item returns null past the last row, so the two counts must stay equal.
    for (int i = 0; i < 17; ++i) RangeList->addItem(QString());
    verticalLayout_2->addWidget(RangeList);

    // Status line.
    Panel21 = panel(widget, "Panel21");
    // The line may be narrower than its texts (the message line gives way):
    // a growing-only policy would make a long message widen the window.
    Panel21->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    horizontalLayout_7 = hbox(Panel21, "horizontalLayout_7");
    // Leaves 3 pixels between the picture and the status line.
    horizontalLayout_7->setContentsMargins(0, 3, 0, 0);
    // A file's path can make a message wider than the window: the middle of
    // the text gives way (the beginning says what happened, the end names the
    // file); the position at the time cursor never does.
    Message1 = new PlotMessageLabel(Panel21);
    Message1->setObjectName("Message1");
    // Gives way before the legend and the read-out when the line is full.
    Message1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Seven read-out labels follow the message in this order, each kept at its hint width by
    // statusLabel.
    QL1 = statusLabel(Panel21, "QL1");
    QL2 = statusLabel(Panel21, "QL2");
    QL3 = statusLabel(Panel21, "QL3");
    QL4 = statusLabel(Panel21, "QL4");
    QL5 = statusLabel(Panel21, "QL5");
    QL6 = statusLabel(Panel21, "QL6");
    QL7 = statusLabel(Panel21, "QL7");
    for (QLabel *l :
         std::initializer_list<QLabel *>{ Message1, QL1, QL2, QL3, QL4, QL5, QL6, QL7 })
        horizontalLayout_7->addWidget(l);
    // The spacer pushes Message2 and its button to the right end of the status line, whatever
    // width the labels before them take.
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_7->addItem(horizontalSpacer_2);
    Message2 = statusLabel(Panel21, "Message2");
    horizontalLayout_7->addWidget(Message2);
    BtnMessage2 = toolButton(Panel21, "BtnMessage2", "showp.bmp");
    horizontalLayout_7->addWidget(BtnMessage2);
    verticalLayout_2->addWidget(Panel21);

    verticalLayout->addWidget(widget);

    // Fills in every text once the whole tree exists.
    retranslateUi(window);
    // Connects window slots named on_<objectName>_<signal> to the matching children, which is why
    // every object name above has to stay exactly as written.
    QMetaObject::connectSlotsByName(window);
}

// Sets only texts, tool tips, the shortcut and item texts; checked, enabled and icon states are
// left alone. Calling it again, for example after a language change, also blanks the connection
// message, both status labels and all message labels, and rewrites item 0 of the combo boxes.
void FormPlot::retranslateUi(QWidget *window)
{
    window->setWindowTitle(tr("Form"));
    for (const ActionText &row : kActionTexts) {
        QAction *act = this->*(row.member);
        act->setText(tr(row.text));
        // A null tip leaves the action's tool tip as it is. For MenuConnect that means Qt's
        // default tool tip, which is taken from the action text.
        if (row.tip) act->setToolTip(tr(row.tip));
    }
    // The key sequence goes through tr so that a translation can change it. MenuOpenSol1 is the
    // only action given a shortcut here.
    MenuOpenSol1->setShortcut(QKeySequence(tr("Ctrl+S")));

    // Every tool button gets an empty text, so the icon alone identifies it.
    for (QToolButton *b :
         { BtnConnect,  BtnSol1,    BtnSol2,      BtnSol12,       BtnCenterOri, BtnRangeList,
           BtnFitHoriz, BtnFitVert, BtnShowTrack, BtnShowSkyplot, BtnShowImg,   BtnFixCent,
           BtnFixHoriz, BtnFixVert, BtnShowMap,   BtnGE,          BtnGM,        BtnAnimate,
           BtnClear,    BtnReload,  BtnOptions,   BtnMessage2 })
        b->setText(QString());
    for (QPushButton *b : { BtnOn1, BtnOn2, BtnOn3 }) b->setText(QString());
    // The three switches carry no text: a tool tip says which panel each shows.
    BtnOn1->setToolTip(tr("Show the first panel"));
    BtnOn2->setToolTip(tr("Show the second panel"));
    BtnOn3->setToolTip(tr("Show the third panel"));
    // The solution buttons have neither text nor a tool tip from an action, so these tips are what
    // name them.
    BtnSol1->setToolTip(tr("Solution 1"));
    BtnSol2->setToolTip(tr("Solution 2"));
    BtnSol12->setToolTip(tr("Solution 1-2"));
    BtnRangeList->setToolTip(tr("Range of the track and position plots"));
    BtnMessage2->setToolTip(tr("Cursor read-out: position, east/north, range/direction"));
    for (QLabel *l : std::initializer_list<QLabel *>{ ConnectMsg, StrStatus1, StrStatus2, Message1,
                                                      QL1, QL2, QL3, QL4, QL5, QL6, QL7,
                                                      Message2 })
        l->setText(QString());

    // Each call fills the placeholder that setupUi put at index 0. ObsType has no such entry and
    // is not touched.
    QFlag->setItemText(0, tr("ALL"));
    ObsType2->setItemText(0, tr("L1"));
    FrqType->setItemText(0, tr("L1"));
    DopType->setItemText(0, tr("ALL"));
    SatList->setItemText(0, tr("ALL"));
    comboBox_ptl->setItemText(0, tr("BESTPOSB"));
    comboBox_ptl->setItemText(1, tr("BESTGNSSPOSB"));
    comboBox_ptl->setItemText(2, tr("INSPVASB"));
    // These values go through neither tr nor a translation mark, so they read the same in every
    // language. Row 0 shows "0.05" and row 16 shows "10000".
    const char *const ranges[] = { "0.05", "0.1",  "0.2",  "0.5",  "1",    "2",
                                   "5",    "10",   "20",   "50",   "100",  "200",
                                   "500",  "1000", "2000", "5000", "10000" };
    // The loop bound of 17 matches both the array length and the rows that setupUi added; item(i)
    // is dereferenced without a check.
    for (int i = 0; i < 17; ++i) RangeList->item(i)->setText(ranges[i]);
    // Only the protocol combo box gets a tool tip as a whole; its three entries are set just
    // above.
    comboBox_ptl->setToolTip(tr("Position log of the board that the plot follows"));
}

} // namespace Ui
