/*
 * Vocabulary lists and the resource bundles.
 */
#include "shell/AppVocabulary.h"

#include <QtGlobal>

const QStringList kBaudRates = { "921600", "460800", "230400", "115200",
                                 "57600",  "38400",  "19200",  "9600" };

const QStringList kConnectionTypes = { "Uart", "TCP Client", "TCP Server", "UDP Client",
                                       "UDP Server" };

const QString kPlotTypes[kPlotTypeCount] = {
    "Gnd Trk", "Position", "Velocity",  "Accel",     "NSat",       "Residuals", "Sat Vis",
    "Skyplot", "DOP/NSat", "SNR/MP/EL", "SNR/MP-EL", "MP-Skyplot", "",
};

static void registerBundles()
{
    // Resources compiled into a static library are only linked in when
    // something refers to them: these calls are that reference.
    Q_INIT_RESOURCE(marlite);
    Q_INIT_RESOURCE(marlite_qm);
}

void initAppResources()
{
    static const bool done = (registerBundles(), true);
    Q_UNUSED(done);
}
