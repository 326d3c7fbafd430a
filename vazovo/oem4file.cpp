/*
 * The maker's own OEM-style logs (configuration file 4000, file summary 4003,
 * log 10086) and the receiver's name tables that the binary-to-ASCII
 * re-render prints: port names, time-status names, position-type and
 * solution-status names of the OEM4-family binary log headers and bodies.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

namespace
{

struct CodeName {
    int code;
    const char *name;
};

const char *lookup(const CodeName *table, int n, long code, const char *other)
{
    for (int i = 0; i < n; i++) {
        if (table[i].code == code) return table[i].name;
    }
    return other;
}

const CodeName kPorts[] = {
    { 0, "NO_PORTS" },   { 32, "COM1" },   { 64, "COM2" },   { 96, "COM3" },   { 160, "SPECIAL" },
    { 192, "THISPORT" }, { 199, "CCOM1" }, { 200, "CCOM2" }, { 201, "CCOM3" }, { 202, "CCOM4" },
    { 210, "MCOM1" },    { 211, "MCOM2" }, { 212, "MCOM3" }, { 213, "MCOM4" }, { 224, "FPGACOM" },
};

const CodeName kTimeStatus[] = {
    { 20, "UNKNOWN" },        { 60, "APPROXIMATE" },     { 80, "COARSEADJUSTING" },
    { 100, "COARSE" },        { 120, "COARSESTEERING" }, { 130, "FREEWHEELING" },
    { 140, "FINEADJUSTING" }, { 160, "FINE" },           { 170, "FINEBACKUPSTEERING" },
    { 180, "FINESTEERING" },  { 200, "SATTIME" },
};

/* The binary logs' own, shorter position-type table. */
const CodeName kPosTypes[] = {
    { 0, "NONE" },       { 1, "FIXEDPOS" },     { 2, "FIXEDHEIGHT" },   { 16, "SINGLE" },
    { 17, "PSRDIFF" },   { 19, "PROPAGATED" },  { 32, "L1_FLOAT" },     { 34, "NARROW_FLOAT" },
    { 48, "L1_INT" },    { 49, "WIDE_INT" },    { 50, "NARROW_INT" },   { 52, "INS_SBAS" },
    { 53, "INS_PSRSP" }, { 54, "INS_PSRDIFF" }, { 55, "INS_RTKFLOAT" }, { 56, "INS_RTKFIXED" },
};

const CodeName kSolStatus[] = {
    { 0, "SOL_COMPUTED" }, { 1, "INSUFFICIENT_OBS" },   { 2, "NO_CONVERGENCE" },
    { 3, "SINGULARITY" },  { 4, "COV_TRACE" },          { 5, "TEST_DIST" },
    { 6, "COLD_START" },   { 7, "V_H_LIMIT" },          { 8, "VARIANCE" },
    { 9, "RESIDUALS" },    { 13, "INTEGRITY_WARNING" }, { 18, "PENDING" },
    { 19, "INVALID_FIX" }, { 20, "UNAUTHORIZED" },      { 22, "INVALID_RATE" },
};

template <int N> const char *find(const CodeName (&table)[N], long code, const char *other)
{
    return lookup(table, N, code, other);
}

} // namespace

const char *oem_port_name(int code)
{
    return find(kPorts, code, "");
}
const char *oem_timestatus_name(int code)
{
    return find(kTimeStatus, code, "");
}
const char *postype_name(uint32 code)
{
    return find(kPosTypes, (long)code, "");
}
const char *solstat_name(uint32 code)
{
    return find(kSolStatus, (long)code, "Reserved");
}

/* The configuration file itself is read by the application from the frame,
 * which stays in the channel's frame buffer until the next byte. */
int decode_zkfilecfg(rawdecoder_t *raw)
{
    raw->last_log_id = 4000;
    return 4000;
}

int decode_zkfilesumINFO(rawdecoder_t *raw)
{
    raw->last_log_id = 4003;
    return 4003;
}

int decode_log10086(rawdecoder_t *)
{
    return 10086;
}
