/*
 * Shared by the raw navigation store and the QZSS page-pattern tracker
 * (nav/ephslip.cpp, nav/qzsstpt.cpp): the one lock over both and the store
 * image, whose 130 bytes at RAWEPH_HEADER_OFF are the tracker's pattern
 * header.
 */
#ifndef VAZOVO_NAV_EPHSLIP_INTERNAL_H
#define VAZOVO_NAV_EPHSLIP_INTERNAL_H

#include "vazovo/nav/ephslip.h"

#include <mutex>

#define RAWEPH_HEADER_OFF 279112 /* pattern header within the store */

/* The lock over the store and the tracker (recursive: the store asks the
 * tracker while it holds it). */
std::recursive_mutex &ephslip_lock(void);
/* The store image, RAWEPH_SIZE bytes. */
uint8 *ephslip_store(void);

#endif /* VAZOVO_NAV_EPHSLIP_INTERNAL_H */
