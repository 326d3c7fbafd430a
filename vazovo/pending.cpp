/*
 * Stand-ins for library functions whose areas are not written yet but that
 * written areas already call. Each returns the "nothing done" value of its
 * final signature and is deleted when the real function lands. Groups follow
 * the order of the areas in vazovo.h.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/rtcm3_internal.h"
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
