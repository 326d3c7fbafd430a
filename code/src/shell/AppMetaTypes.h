/*
 * Library records that travel through queued Qt signals.
 */
#ifndef APPMETATYPES_H
#define APPMETATYPES_H

#include <QMetaType>

#include "vazovo/vazovo.h"

Q_DECLARE_METATYPE(sol_t)

#endif
