/*
 * Stand-ins for library functions whose areas are not written yet but that
 * written areas already call. Each returns the "nothing done" value of its
 * final signature and is deleted when the real function lands.
 */
#include "vazovo/vazovo.h"
