/*
 * Two-line element sets (NORAD format, CelesTrak "Two-Line Element Set
 * Format") and the SGP4 near-Earth propagation of Spacetrack Report No. 3
 * (Hoots and Roehrich, 1980), with its WGS-72 constants. Every element set
 * is propagated with the near-Earth model, whatever its period.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

/* Spacetrack Report No. 3 constants (earth radii, minutes). */
constexpr double kXke = 0.0743669161;
// SGP4 gravity and drag constants in earth radii. kCk2 and kCk4 scale the J2 and J4 zonal terms.
// kQoms2t and kS are the drag density parameters, which tlepropagate replaces when perigee is low.
constexpr double kCk2 = 5.413080e-4;
constexpr double kCk4 = 0.62098875e-6;
constexpr double kA3ovk2 = 0.253881e-5 / kCk2; // -J3 / CK2
constexpr double kQoms2t = 1.88027916e-9;
constexpr double kS = 1.01222928;
constexpr double kXkmper = 6378.135; // km
constexpr double kAe = 1.0;
constexpr double kTothrd = 0.66666667;
constexpr double kTwoPi = 6.2831853;
constexpr double kDe2ra = 0.0174532925;
// Equals 2pi/1440, which turns rev/day into rad/min. tlepropagate works in minutes.
constexpr double kRevPerDayToRadPerMin = 3.0300855034722226e-6 * 1440.0;
constexpr double kMinPerDay = 1440.0;
constexpr double kSecPerDay = 86400.0;
constexpr double kE6a = 1e-6;
// Used by tlesatpos to remove the frame rotation from the velocity.
constexpr double kOmegaEarth = 7.2921151467e-5; // rad/s

constexpr int kLineBytes = 256;
// A TLE line has 69 columns, and the last one is the checksum digit.
constexpr int kTleLineChars = 69;

// Reduces an angle to [0, 2pi). fmod keeps the sign of x, so a negative remainder is shifted up
// once.
double fmod2p(double x)
{
    x = fmod(x, kTwoPi);
    if (x < 0.0) x += kTwoPi;
    return x;
}

/* Text of columns from..to (1-based), trailing blanks trimmed. */
void column(const char *line, int from, int to, char *out, size_t size)
{
    size_t n = 0;
    const size_t len = strlen(line);
    // Stops at the line end or when out is full. For example, columns 3..7 of "1 12345U" give
    // "12345".
    for (int c = from; c <= to && (size_t)(c - 1) < len && n + 1 < size; c++)
        out[n++] = line[c - 1];
    out[n] = '\0';
    tletrimright(out);
}

/* An integer column; 0 when it holds no number of the int range (a column
 * of a few characters can still spell "9e99"). */
int intfield(const char *line, int pos, int width)
{
    // Unlike column, pos here is a 0-based offset followed by width characters, as expfield's use
    // of offset 0 shows.
    const double v = fieldtonum(line, pos, width);
    // Values outside the int range become 0 before the cast, which would otherwise be undefined.
    return fabs(v) < 1e9 ? (int)v : 0;
}

/* Mantissa with an assumed leading decimal point and a signed exponent
 * ("-11606-4" is -0.11606e-4), columns from..to. */
double expfield(const char *line, int from, int to)
{
    char text[16];
    column(line, from, to, text, sizeof(text));
    const int len = (int)strlen(text);
    // At least one mantissa character plus the two-character exponent are needed. Shorter or blank
    // text counts as 0.
    if (len < 3) return 0.0;
    // The first len - 2 characters form the mantissa and the last two the exponent. For "-11606-4"
    // these are -11606 * 1e-5 and -4.
    const double mantissa = fieldtonum(text, 0, len - 2) * 1e-5;
    const double exponent = fieldtonum(text, len - 2, 2);
    return mantissa * pow(10.0, exponent);
}

/* Copies at most size - 1 characters and terminates. */
void copyText(char *dst, size_t size, const char *src)
{
    size_t n = strlen(src);
    // Truncates without notice. size must be at least 1.
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void cutComment(char *line)
{
    // Both input files may carry '#' comments. Everything from the first '#' is dropped.
    char *p = strchr(line, '#');
    if (p) *p = '\0';
}

/* R1(a), R2(a), R3(a) applied to v (rotations of the coordinate frame). */
void rot1(double a, double *v)
{
    // These rotate the frame, not the vector, so a positive angle turns the components by -a.
    const double c = cos(a), s = sin(a), y = v[1], z = v[2];
    v[1] = c * y + s * z;
    v[2] = -s * y + c * z;
}

void rot2(double a, double *v)
{
    const double c = cos(a), s = sin(a), x = v[0], z = v[2];
    v[0] = c * x - s * z;
    v[2] = s * x + c * z;
}

void rot3(double a, double *v)
{
    const double c = cos(a), s = sin(a), x = v[0], y = v[1];
    v[0] = c * x + s * y;
    v[1] = -s * x + c * y;
}

} // namespace

void tletrimright(char *text)
{
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = '\0';
}

int tlelinechecksum(const char *line)
{
    // Shorter lines fail. Over the first 68 columns, digits add their value, '-' adds 1 and any
    // other character adds 0. The 69th column must equal the sum mod 10, so a sum of 127 needs
    // '7'.
    if (strlen(line) < (size_t)kTleLineChars) return 0;
    int sum = 0;
    for (int i = 0; i < kTleLineChars - 1; i++) {
        if ('0' <= line[i] && line[i] <= '9')
            sum += line[i] - '0';
        else if (line[i] == '-')
            sum += 1;
    }
    const char c = line[kTleLineChars - 1];
    return '0' <= c && c <= '9' && sum % 10 == c - '0';
}

int tleline1(const char *line, tleelem_t *elem)
{
    column(line, 3, 7, elem->satno, sizeof(elem->satno));
    // Column 8 holds the classification, or a blank when the line is too short.
    elem->satclass = strlen(line) >= 8 ? line[7] : ' ';
    column(line, 10, 17, elem->desig, sizeof(elem->desig));
    const int yy = intfield(line, 18, 2);
    const double day = fieldtonum(line, 20, 12);
    // Two-digit years below 57 are read as 20yy, and the rest as 19yy.
    const double ep[6] = { (double)(yy < 57 ? 2000 + yy : 1900 + yy), 1, 1, 0, 0, 0 };
    // The day of year is 1-based with a fraction: day 1.5 is 43200 s after the start of the year.
    elem->epoch = etimeadd(caltoetime(ep), (day - 1.0) * kSecPerDay);
    elem->ndot = fieldtonum(line, 33, 10);
    elem->nddot = expfield(line, 45, 52);
    elem->bstar = expfield(line, 54, 61);
    elem->etype = intfield(line, 62, 1);
    elem->eleno = intfield(line, 64, 4);
    elem->inc = elem->raan = elem->ecc = elem->argp = elem->m = elem->n = 0.0;
    elem->revno = 0;
    // Always succeeds; malformed numbers are not detected here.
    return 1;
}

int tleline2(const char *line, tleelem_t *elem)
{
    char satno[16];
    column(line, 3, 7, satno, sizeof(satno));
    if (strcmp(satno, elem->satno) != 0) {
        dbgprint(2, "tle satno mismatch: %s %s", elem->satno, satno);
        return 0;
    }
    elem->inc = fieldtonum(line, 8, 8);
    elem->raan = fieldtonum(line, 17, 8);
    // The eccentricity has an assumed leading decimal point: "0006703" is 0.0006703.
    elem->ecc = fieldtonum(line, 26, 7) * 1e-7;
    elem->argp = fieldtonum(line, 34, 8);
    elem->m = fieldtonum(line, 43, 8);
    elem->n = fieldtonum(line, 52, 11);
    elem->revno = intfield(line, 63, 5);
    // tlepropagate divides by the mean motion and takes a square root of 1 - e^2, so these values
    // are rejected.
    if (elem->n <= 0.0 || elem->ecc < 0.0) {
        dbgprint(2, "tle data error: %s", elem->satno);
        return 0;
    }
    return 1;
}

int tleappend(tledata_t *tle, const tleelem_t *elem)
{
    if (tle->n >= tle->nmax) {
        // Capacity starts at 1024 entries and doubles on each growth.
        const int nmax = tle->nmax <= 0 ? 1024 : tle->nmax * 2;
        tleelem_t *data = nmax > tle->nmax
                              ? (tleelem_t *)realloc(tle->data, sizeof(tleelem_t) * (size_t)nmax)
                              : NULL;
        // On failure the whole array, including earlier entries, is freed and both counts are
        // zeroed.
        if (!data) {
            dbgprint(1, "tle malloc error");
            free(tle->data);
            tle->data = NULL;
            tle->n = tle->nmax = 0;
            return 0;
        }
        tle->data = data;
        tle->nmax = nmax;
    }
    tle->data[tle->n++] = *elem;
    return 1;
}

int tlenamecmp(const void *a, const void *b)
{
    // Orders entries by name with strcmp. The loaders sort with it and tlesatpos searches with it,
    // so both sides share this order.
    return strcmp(((const tleelem_t *)a)->name, ((const tleelem_t *)b)->name);
}

void tlefree(tledata_t *tle)
{
    // Accepts null, and the struct can be reused afterwards.
    if (!tle) return;
    free(tle->data);
    tle->data = NULL;
    tle->n = tle->nmax = 0;
}

int tleloadfile(const char *file, tledata_t *tle)
{
    FILE *fp = fopen(file, "r");
    if (!fp) {
        dbgprint(2, "tle file open error: %s", file);
        return 0;
    }
    tleelem_t elem;
    memset(&elem, 0, sizeof(elem));
    char line[kLineBytes];
    int line1 = 0;
    while (fgets(line, sizeof(line), fp)) {
        cutComment(line);
        tletrimright(line);
        if (line[0] == '1' && tlelinechecksum(line)) {
            line1 = tleline1(line, &elem);
        } else if (line1 && line[0] == '2' && tlelinechecksum(line)) {
            if (tleline2(line, &elem)) {
                if (!tleappend(tle, &elem)) {
                    fclose(fp);
                    return 0;
                }
                // The name is cleared so that a following set without a name line gets an empty
                // name rather than this one.
                elem.name[0] = elem.alias[0] = '\0';
            }
        } else if (line[0]) {
            // In name lines, text from the first '(' is dropped, then trailing blanks are trimmed.
            char *paren = strchr(line, '(');
            if (paren) *paren = '\0';
            tletrimright(line);
            copyText(elem.name, sizeof(elem.name), line);
            line1 = 0;
        }
    }
    fclose(fp);
    // Sorting lets tlesatpos use bsearch by name. qsort is not stable, so entries with equal names
    // end in an unspecified order.
    if (tle->n > 0) qsort(tle->data, (size_t)tle->n, sizeof(tleelem_t), tlenamecmp);
    return 1;
}

int tleloadnames(const char *file, tledata_t *tle)
{
    FILE *fp = fopen(file, "r");
    if (!fp) {
        dbgprint(2, "tle satellite name file open error: %s", file);
        return 0;
    }
    char line[kLineBytes];
    while (fgets(line, sizeof(line), fp)) {
        cutComment(line);
        char name[kLineBytes] = "", satno[kLineBytes] = "", desig[kLineBytes] = "";
        // Lines with fewer than two words are skipped, and a missing designator stays empty.
        if (sscanf(line, "%255s %255s %255s", name, satno, desig) < 2) continue;
        satno[5] = '\0';
        int found = 0;
        for (int i = 0; i < tle->n; i++) {
            // An entry matches when either its catalogue number or its designator equals the
            // line's. Only the first match is renamed.
            if (strcmp(tle->data[i].satno, satno) && strcmp(tle->data[i].desig, desig)) continue;
            copyText(tle->data[i].name, sizeof(tle->data[i].name), name);
            found = 1;
            break;
        }
        if (!found) dbgprint(3, "no tle data: satno=%s desig=%s", satno, desig);
    }
    fclose(fp);
    // Names have changed, so the array is sorted again.
    if (tle->n > 0) qsort(tle->data, (size_t)tle->n, sizeof(tleelem_t), tlenamecmp);
    return 1;
}

// Works in earth radii and minutes internally, and converts to m and m/s only at the end. tsince
// may be negative.
void tlepropagate(double tsince, const tleelem_t *elem, double *rv)
{
    const double xmo = elem->m * kDe2ra, xnodeo = elem->raan * kDe2ra;
    const double omegao = elem->argp * kDe2ra, xincl = elem->inc * kDe2ra;
    const double eo = elem->ecc, bstar = elem->bstar;
    const double xno = elem->n * kRevPerDayToRadPerMin;

    // Recover the original mean motion and semi-major axis from the
    // elements.
    const double a1 = pow(kXke / xno, kTothrd);
    const double cosio = cos(xincl), theta2 = cosio * cosio, x3thm1 = 3.0 * theta2 - 1.0;
    const double eosq = eo * eo, betao2 = 1.0 - eosq, betao = sqrt(betao2);
    const double del1 = 1.5 * kCk2 * x3thm1 / (a1 * a1 * betao * betao2);
    const double ao = a1 * (1.0 - del1 * (0.5 * kTothrd + del1 * (1.0 + 134.0 / 81.0 * del1)));
    const double delo = 1.5 * kCk2 * x3thm1 / (ao * ao * betao * betao2);
    const double xnodp = xno / (1.0 + delo), aodp = ao / (1.0 - delo);

    // Perigee below 220 km: the simplified equations.
    const int isimp = (aodp * (1.0 - eo) / kAe) < (220.0 / kXkmper + kAe);
    double s4 = kS, qoms24 = kQoms2t;
    const double perige = (aodp * (1.0 - eo) - kAe) * kXkmper;
    // Below a 156 km perigee, s4 is lowered. At 120 km, s4 = 42 km and qoms24 = ((120 -
    // 42)/6378.135)^4. At 98 km or less, s4 is fixed at 20 km.
    if (perige < 156.0) {
        s4 = perige > 98.0 ? perige - 78.0 : 20.0;
        qoms24 = pow((120.0 - s4) * kAe / kXkmper, 4.0);
        s4 = s4 / kXkmper + kAe;
    }
    const double pinvsq = 1.0 / (aodp * aodp * betao2 * betao2);
    const double tsi = 1.0 / (aodp - s4), eta = aodp * eo * tsi, etasq = eta * eta;
    const double eeta = eo * eta, psisq = fabs(1.0 - etasq);
    const double coef = qoms24 * pow(tsi, 4.0), coef1 = coef / pow(psisq, 3.5);
    const double c2 = coef1 * xnodp *
                      (aodp * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                       0.75 * kCk2 * tsi / psisq * x3thm1 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    const double c1 = bstar * c2, sinio = sin(xincl);
    // c3, and xmcof below, divide by eo and eeta, so a circular orbit takes 0 instead.
    const double c3 = eo != 0.0 ? coef * tsi * kA3ovk2 * xnodp * kAe * sinio / eo : 0.0;
    const double x1mth2 = 1.0 - theta2;
    const double c4 =
        2.0 * xnodp * coef1 * aodp * betao2 *
        (eta * (2.0 + 0.5 * etasq) + eo * (0.5 + 2.0 * etasq) -
         2.0 * kCk2 * tsi / (aodp * psisq) *
             (-3.0 * x3thm1 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
              0.75 * x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * cos(2.0 * omegao)));
    const double c5 = 2.0 * coef1 * aodp * betao2 * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double theta4 = theta2 * theta2;
    const double temp1 = 3.0 * kCk2 * pinvsq * xnodp, temp2 = temp1 * kCk2 * pinvsq;
    const double temp3 = 1.25 * kCk4 * pinvsq * pinvsq * xnodp;
    const double xmdot = xnodp + 0.5 * temp1 * betao * x3thm1 +
                         0.0625 * temp2 * betao * (13.0 - 78.0 * theta2 + 137.0 * theta4);
    const double x1m5th = 1.0 - 5.0 * theta2;
    const double omgdot = -0.5 * temp1 * x1m5th +
                          0.0625 * temp2 * (7.0 - 114.0 * theta2 + 395.0 * theta4) +
                          temp3 * (3.0 - 36.0 * theta2 + 49.0 * theta4);
    const double xhdot1 = -temp1 * cosio;
    const double xnodot =
        xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * theta2) + 2.0 * temp3 * (3.0 - 7.0 * theta2)) * cosio;
    const double omgcof = bstar * c3 * cos(omegao);
    const double xmcof = eeta != 0.0 ? -kTothrd * coef * bstar * kAe / eeta : 0.0;
    const double xnodcf = 3.5 * betao2 * xhdot1 * c1, t2cof = 1.5 * c1;
    const double xlcof = 0.125 * kA3ovk2 * sinio * (3.0 + 5.0 * cosio) / (1.0 + cosio);
    const double aycof = 0.25 * kA3ovk2 * sinio;
    const double delmo = pow(1.0 + eta * cos(xmo), 3.0), sinmo = sin(xmo);
    const double x7thm1 = 7.0 * theta2 - 1.0;
    double d2 = 0, d3 = 0, d4 = 0, t3cof = 0, t4cof = 0, t5cof = 0;
    // The higher-order drag coefficients are only computed for the full model. They stay zero
    // otherwise, so their later terms vanish.
    if (!isimp) {
        const double c1sq = c1 * c1;
        d2 = 4.0 * aodp * tsi * c1sq;
        const double temp = d2 * tsi * c1 / 3.0;
        d3 = (17.0 * aodp + s4) * temp;
        d4 = 0.5 * temp * aodp * tsi * (221.0 * aodp + 31.0 * s4) * c1;
        t3cof = d2 + 2.0 * c1sq;
        t4cof = 0.25 * (3.0 * d3 + c1 * (12.0 * d2 + 10.0 * c1sq));
        t5cof = 0.2 * (3.0 * d4 + 12.0 * c1 * d3 + 6.0 * d2 * d2 + 15.0 * c1sq * (2.0 * d2 + c1sq));
    }

    // Secular gravity and atmospheric drag.
    const double xmdf = xmo + xmdot * tsince, omgadf = omegao + omgdot * tsince;
    const double xnoddf = xnodeo + xnodot * tsince;
    double omega = omgadf, xmp = xmdf;
    // The node drift from drag grows with tsince squared.
    const double tsq = tsince * tsince, xnode = xnoddf + xnodcf * tsq;
    double tempa = 1.0 - c1 * tsince, tempe = bstar * c4 * tsince, templ = t2cof * tsq;
    if (!isimp) {
        const double delomg = omgcof * tsince;
        const double delm = xmcof * (pow(1.0 + eta * cos(xmdf), 3.0) - delmo);
        const double temp = delomg + delm;
        xmp = xmdf + temp;
        omega = omgadf - temp;
        const double tcube = tsq * tsince, tfour = tsince * tcube;
        tempa = tempa - d2 * tsq - d3 * tcube - d4 * tfour;
        tempe = tempe + bstar * c5 * (sin(xmp) - sinmo);
        templ = templ + t3cof * tcube + tfour * (t4cof + tsince * t5cof);
    }
    // Drag shrinks a through tempa^2 and lowers e through tempe.
    const double a = aodp * tempa * tempa, e = eo - tempe;
    const double xl = xmp + omega + xnode + xnodp * templ;
    // xn is the mean motion at the decayed a and is used in the short-period rates.
    const double beta = sqrt(1.0 - e * e), xn = kXke / pow(a, 1.5);

    // Long-period periodics.
    const double axn = e * cos(omega);
    double temp = 1.0 / (a * beta * beta);
    const double xll = temp * xlcof * axn, aynl = temp * aycof;
    const double xlt = xl + xll, ayn = e * sin(omega) + aynl;

    // Kepler's equation.
    const double capu = fmod2p(xlt - xnode);
    double temp2k = capu, sinepw = 0, cosepw = 0, temp3k = 0, temp4k = 0, temp5k = 0, temp6k = 0;
    // Newton iteration for E + omega starting at capu. It runs at most 10 steps and stops when a
    // step is within 1e-6 rad. temp3k..temp6k from the last pass are reused below.
    for (int i = 0; i < 10; i++) {
        sinepw = sin(temp2k);
        cosepw = cos(temp2k);
        temp3k = axn * sinepw;
        temp4k = ayn * cosepw;
        temp5k = axn * cosepw;
        temp6k = ayn * sinepw;
        const double epw = (capu - temp4k + temp3k - temp2k) / (1.0 - temp5k - temp6k) + temp2k;
        if (fabs(epw - temp2k) <= kE6a) break;
        temp2k = epw;
    }

    // Short-period preliminary quantities.
    const double ecose = temp5k + temp6k, esine = temp3k - temp4k;
    const double elsq = axn * axn + ayn * ayn;
    temp = 1.0 - elsq;
    const double pl = a * temp, r = a * (1.0 - ecose);
    double t1 = 1.0 / r;
    // Radial rate and r times the angular rate, in earth radii per minute.
    const double rdot = kXke * sqrt(a) * esine * t1, rfdot = kXke * sqrt(pl) * t1;
    double t2 = a * t1;
    const double betal = sqrt(temp), t3 = 1.0 / (1.0 + betal);
    const double cosu = t2 * (cosepw - axn + ayn * esine * t3);
    const double sinu = t2 * (sinepw - ayn - axn * esine * t3);
    const double u = atan2(sinu, cosu);
    // The double-angle terms are built from sinu and cosu without calling sin or cos again.
    const double sin2u = 2.0 * sinu * cosu, cos2u = 2.0 * cosu * cosu - 1.0;
    temp = 1.0 / pl;
    t1 = kCk2 * temp;
    t2 = t1 * temp;

    // Short periodics.
    const double rk = r * (1.0 - 1.5 * t2 * betal * x3thm1) + 0.5 * t1 * x1mth2 * cos2u;
    const double uk = u - 0.25 * t2 * x7thm1 * sin2u;
    const double xnodek = xnode + 1.5 * t2 * cosio * sin2u;
    const double xinck = xincl + 1.5 * t2 * cosio * sinio * cos2u;
    const double rdotk = rdot - xn * t1 * x1mth2 * sin2u;
    const double rfdotk = rfdot + xn * t1 * (x1mth2 * cos2u + 1.5 * x3thm1);

    // Orientation vectors.
    const double sinuk = sin(uk), cosuk = cos(uk), sinik = sin(xinck), cosik = cos(xinck);
    const double sinnok = sin(xnodek), cosnok = cos(xnodek);
    // u is the unit position vector and v the unit along-track vector in TEME. Position is rk u
    // and velocity is rdotk u + rfdotk v.
    const double xmx = -sinnok * cosik, xmy = cosnok * cosik;
    const double ux = xmx * sinuk + cosnok * cosuk, uy = xmy * sinuk + sinnok * cosuk;
    const double uz = sinik * sinuk;
    const double vx = xmx * cosuk - cosnok * sinuk, vy = xmy * cosuk - sinnok * sinuk;
    const double vz = sinik * cosuk;

    const double pscale = kXkmper * 1000.0;                           // earth radii to m
    // Scales are 6378135 m per earth radius, and 6378135/60 = 106302.25 m/s per earth radius per
    // minute.
    const double vscale = kXkmper * kMinPerDay / kSecPerDay * 1000.0; // er/min to m/s
    rv[0] = rk * ux * pscale;
    rv[1] = rk * uy * pscale;
    rv[2] = rk * uz * pscale;
    rv[3] = (rdotk * ux + rfdotk * vx) * vscale;
    rv[4] = (rdotk * uy + rfdotk * vy) * vscale;
    rv[5] = (rdotk * uz + rfdotk * vz) * vscale;
}

// The name lookup relies on tle being sorted by name, which both loaders ensure. The fallback scan
// takes the first entry matching satno or desig.
int tlesatpos(epochtime_t time, const char *name, const char *satno, const char *desig,
              const tledata_t *tle, const earthrot_t *erp, double *rs)
{
    name = name ? name : "";
    satno = satno ? satno : "";
    desig = desig ? desig : "";
    const tleelem_t *elem = NULL;
    // bsearch compares only names, so a zeroed key with just the name set is enough.
    if (tle && tle->n > 0 && *name) {
        tleelem_t key;
        memset(&key, 0, sizeof(key));
        copyText(key.name, sizeof(key.name), name);
        elem = (const tleelem_t *)bsearch(&key, tle->data, (size_t)tle->n, sizeof(tleelem_t),
                                          tlenamecmp);
    }
    if (!elem && tle && (*satno || *desig)) {
        for (int i = 0; i < tle->n; i++) {
            if ((*satno && !strcmp(tle->data[i].satno, satno)) ||
                (*desig && !strcmp(tle->data[i].desig, desig))) {
                elem = tle->data + i;
                break;
            }
        }
    }
    if (!elem) {
        dbgprint(3, "no tle data: name=%s satno=%s desig=%s", name, satno, desig);
        return 0;
    }
    // Element epochs are UTC, so the GPS time is converted before the minutes since epoch are
    // taken.
    const epochtime_t tutc = etimegps2utc(time);
    const double tsince = etimediff(tutc, elem->epoch) / 60.0;
    double rv[6];
    tlepropagate(tsince, elem, rv);

    double erpv[4] = { 0, 0, 0, 0 };
    if (erp) geterp(erp, tutc, erpv);
    // Without erp, UT1-UTC and the pole offsets stay zero.
    const double gmst = utcgmst(tutc, erpv[2]);
    double r[3] = { rv[0], rv[1], rv[2] }, v[3] = { rv[3], rv[4], rv[5] };
    // R3(gmst) turns TEME into the rotating frame. The velocity then loses omega x r, giving (vx +
    // w y, vy - w x) from the rotated r.
    rot3(gmst, r);
    rot3(gmst, v);
    v[0] += kOmegaEarth * r[1];
    v[1] -= kOmegaEarth * r[0];
    // Polar motion: R1(-yp) R2(-xp).
    rot2(-erpv[0], r);
    rot1(-erpv[1], r);
    // The velocity gets the same polar-motion rotation, so it stays in the same frame as the
    // position.
    rot2(-erpv[0], v);
    rot1(-erpv[1], v);
    for (int k = 0; k < 3; k++) {
        rs[k] = r[k];
        rs[3 + k] = v[k];
    }
    return 1;
}
