/*
 * The plot window's widget tree: the tool-bar rows, the display label, the
 * range list, the status line and the 56 commands, built by setupUi and
 * given their texts by retranslateUi (translation context "FormPlot").
 */
#ifndef FORMPLOTUI_H
#define FORMPLOTUI_H

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "plot/PlotMessageLabel.h"

namespace Ui
{

// Holds only pointers and declares no constructor or initializers, so every member stays
// indeterminate until setupUi has run; the window's code must call setupUi before it touches any
// of them.
class FormPlot
{
public:
    /* Builds the tree on the window (object name "FormPlot" when it has
     * none), gives the texts and connects the window's slots named after a
     * widget and one of its signals. */
    void setupUi(QWidget *window);
    // Works on the widgets and commands that setupUi created, so it needs setupUi to have run
    // first on the same window; calling it again sets every text anew through the translator in
    // use at that moment.
    void retranslateUi(QWidget *window);

    QVBoxLayout *verticalLayout;
    QWidget *widget;
    QVBoxLayout *verticalLayout_2;
    QWidget *Panel1;
    QHBoxLayout *horizontalLayout;
    QWidget *Panel10;
    QHBoxLayout *horizontalLayout_2;
    QToolButton *BtnConnect;
    QToolButton *BtnSol1;
    QToolButton *BtnSol2;
    QToolButton *BtnSol12;
    QWidget *Panel101;
    QHBoxLayout *horizontalLayout_3;
    QComboBox *PlotTypeS;
    QWidget *Panel102;
    QVBoxLayout *verticalLayout_3;
    QPushButton *BtnOn1;
    QPushButton *BtnOn2;
    QPushButton *BtnOn3;
    QWidget *Panel103;
    QHBoxLayout *horizontalLayout_4;
    QComboBox *QFlag;
    QComboBox *ObsType2;
    QComboBox *ObsType;
    QComboBox *FrqType;
    QComboBox *DopType;
    QWidget *Panel104;
    QHBoxLayout *horizontalLayout_5;
    QToolButton *BtnCenterOri;
    QToolButton *BtnRangeList;
    QComboBox *SatList;
    QToolButton *BtnFitHoriz;
    QToolButton *BtnFitVert;
    QToolButton *BtnShowTrack;
    QToolButton *BtnShowSkyplot;
    QToolButton *BtnShowImg;
    QToolButton *BtnFixCent;
    QToolButton *BtnFixHoriz;
    QToolButton *BtnFixVert;
    QToolButton *BtnShowMap;
    QToolButton *BtnGE;
    QToolButton *BtnGM;
    // A QSpacerItem is a layout item, not a QObject or widget, so unlike the fields around it, it
    // cannot be shown, hidden, connected or found by object name.
    QSpacerItem *horizontalSpacer;
    QWidget *Panel12;
    QHBoxLayout *horizontalLayout_8;
    QToolButton *BtnAnimate;
    QScrollBar *TimeScroll;
    QWidget *Panel11;
    QHBoxLayout *horizontalLayout_6;
    QLabel *ConnectMsg;
    QToolButton *BtnClear;
    QToolButton *BtnReload;
    QLabel *StrStatus1;
    QLabel *StrStatus2;
    QToolButton *BtnOptions;
    QComboBox *comboBox_ptl;
    QLabel *Disp;
    QListWidget *RangeList;
    QWidget *Panel21;
    QHBoxLayout *horizontalLayout_7;
    // Message1 alone has the type PlotMessageLabel; the labels QL1 to QL7 and Message2 are plain
    // QLabels, so only Message1 offers that class's own members.
    PlotMessageLabel *Message1;
    QLabel *QL1;
    QLabel *QL2;
    QLabel *QL3;
    QLabel *QL4;
    QLabel *QL5;
    QLabel *QL6;
    QLabel *QL7;
    QSpacerItem *horizontalSpacer_2;
    QLabel *Message2;
    QToolButton *BtnMessage2;

    // The commands start here and run through MenuMapLayer, as 56 QAction pointers. Several share
    // a name stem with a tool button above, such as MenuFitHoriz and BtnFitHoriz or MenuGE and
    // BtnGE, but each field of such a pair is a separate object.
    QAction *MenuOpenSol1;
    QAction *MenuOpenSol2;
    QAction *MenuOpenMapImage;
    QAction *MenuOpenShape;
    QAction *MenuOpenSkyImage;
    QAction *MenuFileSel;
    QAction *MenuOpenObs;
    QAction *MenuOpenNav;
    QAction *MenuOpenElevMask;
    QAction *MenuVisAna;
    QAction *MenuSaveImage;
    QAction *MenuSaveDop;
    QAction *MenuSaveSnrMp;
    QAction *MenuSaveElMask;
    QAction *MenuConnect;
    QAction *MenuDisconnect;
    QAction *MenuPort;
    QAction *MenuReload;
    QAction *MenuClear;
    QAction *MenuQuit;
    QAction *MenuTime;
    QAction *MenuMapImg;
    QAction *MenuSkyImg;
    QAction *MenuWaypnt;
    QAction *MenuSrcSol;
    QAction *MenuSrcObs;
    QAction *MenuQcObs;
    QAction *MenyCopy;
    QAction *MenuOptions;
    QAction *MenuToolBar;
    QAction *MenuStatusBar;
    QAction *MenuGE;
    QAction *MenuGM;
    QAction *MenuMonitor1;
    QAction *MenuMonitor2;
    QAction *MenuCenterOri;
    QAction *MenuFitHoriz;
    QAction *MenuFitVert;
    QAction *MenuShowTrack;
    QAction *MenuFixCent;
    QAction *MenuFixHoriz;
    QAction *MenuFixVert;
    QAction *MenuShowSkyplot;
    QAction *MenuShowImg;
    QAction *MenuShowMap;
    QAction *MenuAnimStart;
    QAction *MenuAnimStop;
    QAction *MenuOverlap;
    QAction *MenuMax;
    QAction *MenuPlotGE;
    QAction *MenuPlotGM;
    QAction *MenuPlotGEGM;
    QAction *MenuAbout;
    QAction *MenuOpenWaypoint;
    QAction *MenuSaveWaypoint;
    QAction *MenuMapLayer;
};

} // namespace Ui

#endif
