/*
 * The program's fixed choices: baud rates, connection kinds (the index is
 * the kind stored in the settings) and plot types.
 */
#ifndef APPVOCABULARY_H
#define APPVOCABULARY_H

#include <QString>
#include <QStringList>

extern const QStringList kBaudRates;
extern const QStringList kConnectionTypes;
constexpr int kPlotTypeCount = 13;
extern const QString kPlotTypes[kPlotTypeCount];

/* Registers the bundled pictures and the translation catalogue; the
 * application and the tests call it once before they use a resource. */
void initAppResources();

#endif
