/*
 * Position-type and INS-status names of the receivers' ASCII and binary logs,
 * in both directions, and the solution quality that a position type stands
 * for in NMEA GGA terms (NMEA 0183 quality digits as the solution records use
 * them: 1 fix, 2 float, 4 DGPS, 5 single).
 */
#include "vazovo/vazovo.h"

#include <cstring>

namespace
{

struct CodeName {
    int code;
    const char *name;
};

const CodeName kPosTypes[] = {
    { 0, "NONE" },
    { 1, "FIXEDPOS" },
    { 2, "FIXEDHEIGHT" },
    { 4, "FLOATCONV" },
    { 5, "WIDELANE" },
    { 6, "NARROWLANE" },
    { 8, "DOPPLER_VELOCITY" },
    { 16, "SINGLE" },
    { 17, "PSRDIFF" },
    { 18, "WAAS" },
    { 19, "PROPAGATED" },
    { 32, "L1_FLOAT" },
    { 33, "IONOFREE_FLOAT" },
    { 34, "NARROW_FLOAT" },
    { 48, "L1_INT" },
    { 49, "WIDE_INT" },
    { 50, "NARROW_INT" },
    { 51, "RTK_DIRECT_INS" },
    { 52, "INS_SBAS" },
    { 53, "INS_PSRSP" },
    { 54, "INS_PSRDIFF" },
    { 55, "INS_RTKFLOAT" },
    { 56, "INS_RTKFIXED" },
};

/* Indexed by INS status code; codes 4 and 5 have no name. */
const char *const kInsStatus[] = {
    "INS_INACTIVE",
    "INS_ALIGNING",
    "INS_HIGH_VARIANCE",
    "INS_SOLUTION_GOOD",
    "",
    "",
    "INS_SOLUTION_FREE",
    "INS_ALIGNMENT_COMPLETE",
    "DETERMINING_ORIENTATION",
    "WAITING_INITIALPOS",
    "WAITING_AZIMUTH",
    "INITIALIZING_BIASES",
    "MOTION_DETECT",
};
const int kInsStatusCount = (int)(sizeof kInsStatus / sizeof kInsStatus[0]);
const int kInsStatusUnknown = 4; /* what an unknown name maps to */

} // namespace

const char *postypename(int code)
{
    for (const CodeName &e : kPosTypes) {
        if (e.code == code) return e.name;
    }
    return "";
}

int postypecode(const char *name)
{
    if (!name) return 0;
    for (const CodeName &e : kPosTypes) {
        if (std::strcmp(e.name, name) == 0) return e.code;
    }
    return 0;
}

const char *insstatname(int code)
{
    if (code < 0 || code >= kInsStatusCount) return "";
    return kInsStatus[code];
}

int insstatcode(const char *name)
{
    if (!name) return kInsStatusUnknown;
    for (int i = 0; i < kInsStatusCount; i++) {
        if (std::strcmp(kInsStatus[i], name) == 0) return i;
    }
    return kInsStatusUnknown;
}

int postype_quality(const char *name)
{
    static const struct {
        const char *name;
        int quality;
    } table[] = {
        { "NARROW_FLOAT", 2 }, { "L1_FLOAT", 2 },     { "INS_RTKFLOAT", 2 }, { "NARROW_INT", 1 },
        { "L1_INT", 1 },       { "INS_RTKFIXED", 1 }, { "SINGLE", 5 },       { "PROPAGATED", 5 },
        { "INS_PSRSP", 5 },    { "PSRDIFF", 4 },      { "INS_PSRDIFF", 4 },
    };
    if (!name) return 0;
    for (const auto &e : table) {
        if (std::strcmp(e.name, name) == 0) return e.quality;
    }
    return 0;
}
