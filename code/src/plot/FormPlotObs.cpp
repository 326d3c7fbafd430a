/*
 * Plot window, observation side and auxiliary files: RINEX observation and
 * navigation files (RINEX 2.11, 3.04) with their companion navigation
 * files, the predicted visibility from two-line elements, azimuths and
 * elevations from the broadcast ephemerides (IS-GPS-200, ICD GLONASS, SBAS
 * RTCA DO-229) or two-line elements, code-minus-carrier multipath, the
 * satellite and observation-type selectors; the map image with its ".tag"
 * file, shapefile layers, GPX 1.1 waypoints (read with a plain XML stream
 * reader, no entity expansion) and station position files (SINEX
 * SOLUTION/ESTIMATE or "lat lon height name" lines). The residual, DOP and
 * signal-strength plots still show their empty axes.
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <vector>

/* ---- observation and navigation input ------------------------------------ */

namespace
{

/* Records of one epoch lie within this many seconds of its first record. */
constexpr double kObsEpochSpan = 0.005;
/* Records handed to the satellite position routine at once. */
constexpr int kAzElBlock = 64;
/* An arc of code-minus-carrier values ends where a value leaves its running
 * mean by more than this (m). */
constexpr double kMpArcJump = 2.0;
/* Steps of a predicted visibility at most. */
constexpr int kMaxVisSteps = 16384;

/* Frequency numbers of a code's slot and of the slot it is combined with:
 * the partner is L2 for L1 and L1 for the others (BeiDou B2 and B3 count as
 * the second and third frequencies); Galileo and SBAS pair L1 with L5. */
void mpPartner(int sat, int code, int &F, int &G)
{
    obscodetext(code, &F);
    const int sys = satindexsys(sat, nullptr);
    if (sys == SYS_BDS) {
        if (F == 5)
            F = 2;
        else if (F == 4)
            F = 3;
        G = F == 1 ? 2 : 1;
    } else if (sys == SYS_GAL || sys == SYS_SBS) {
        G = F == 1 ? 3 : 1;
    } else {
        G = F == 1 ? 2 : 1;
    }
}

/* The same name with the letters of a range (from, to) upper- or
 * lower-cased. */
QString withCase(QString name, int from, int to, bool upper)
{
    const QString part = name.mid(from, to - from);
    return name.replace(from, to - from, upper ? part.toUpper() : part.toLower());
}

bool isUpperLetter(QChar c)
{
    return c.isLetter() && c.isUpper();
}

/* Hatanaka-compressed observations that the reader would take as they
 * stand: it runs crx2rnx only for a RINEX 2 name (".21d"), not for ".crx",
 * and the compact records read as plain ones give wrong values. */
bool compactNotExpanded(const QString &path)
{
    static const QRegularExpression gzip(R"(\.(gz|z|zip)$)",
                                         QRegularExpression::CaseInsensitiveOption);
    QString name = path;
    name.remove(gzip);
    const QString ext = name.mid(name.lastIndexOf('.'));
    if (ext.size() == 4 && (ext.at(3) == 'd' || ext.at(3) == 'D')) return false;
    bool compact = false;
    FormPlot::RinexFileType(path, &compact);
    return compact || ext.compare(".crx", Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList FormPlot::CompanionNavFiles(const QString &obsPath)
{
    QStringList out;
    const int dot = obsPath.lastIndexOf('.');
    const int sep = std::max(obsPath.lastIndexOf('/'), obsPath.lastIndexOf('\\'));
    if (dot < 0 || dot < sep) return out;
    const QString ext = obsPath.mid(dot);
    // The file's own case first, then the other case (names copied between
    // systems often change case).
    const auto firstExisting = [&out](const QStringList &names) {
        for (const QString &name : names) {
            if (QFileInfo(name).isFile()) {
                if (!out.contains(name)) out << name;
                return;
            }
        }
    };
    if (ext == ".obs" || ext == ".OBS") {
        const bool upper = ext == ".OBS";
        for (const char *nav : { ".nav", ".gnav", ".hnav", ".qnav", ".lnav" }) {
            const QString lower = obsPath.left(dot) + nav;
            const QString up = obsPath.left(dot) + QString(nav).toUpper();
            firstExisting(upper ? QStringList{ up, lower } : QStringList{ lower, up });
        }
        return out;
    }
    if (ext.size() != 4) return out;
    const QChar last = ext.at(3);
    if (last != 'o' && last != 'd' && last != 'O' && last != 'D') return out;
    const bool upper = isUpperLetter(last);
    for (const char *letter : { "N", "G", "H", "Q", "L", "P" }) {
        const QString up = obsPath.left(obsPath.size() - 1) + letter;
        const QString lower = obsPath.left(obsPath.size() - 1) + QString(letter).toLower();
        firstExisting(upper ? QStringList{ up, lower } : QStringList{ lower, up });
    }
    return out;
}

QString FormPlot::BroadcastNavFile(const QString &obsPath)
{
    const int dot = obsPath.lastIndexOf('.');
    const int sep = std::max(obsPath.lastIndexOf('/'), obsPath.lastIndexOf('\\'));
    const int base = sep + 1;
    if (dot < 0 || dot < base || obsPath.size() - base < 5) return QString();
    const QChar last = obsPath.at(obsPath.size() - 1);
    if (last != 'o' && last != 'd' && last != 'O' && last != 'D') return QString();
    QString name = obsPath;
    name.replace(base, 4, "BRDC");
    name[name.size() - 1] = 'N';
    // "BRDC" and "N" as the daily broadcast files are named, then every mix
    // of cases, the observation name's own case first.
    const int n = name.size();
    const bool upper = isUpperLetter(last);
    const QStringList names = {
        withCase(withCase(name, base, base + 4, upper), n - 1, n, upper),
        withCase(withCase(name, base, base + 4, !upper), n - 1, n, !upper),
        withCase(withCase(name, base, base + 4, true), n - 1, n, false),
        withCase(withCase(name, base, base + 4, false), n - 1, n, true),
    };
    for (const QString &candidate : names) {
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    return QString();
}

int FormPlot::ReadObsRnx(const QStringList &files, obs_t *obs, navdata_t *nav, station_t *sta)
{
    const QByteArray opts = RnxOpts.toLocal8Bit().left(kMaxNameBytes);
    dbgprint(3, "ReadObsRnx\n");
    std::setlocale(LC_NUMERIC, "C");
    epochtime_t ts, te;
    double tint;
    TimeSpan(&ts, &te, &tint);
    QList<QByteArray> names;
    if (!FileNames(files, names)) return 0;
    QString compactFile;
    for (int i = 0; i < names.size(); ++i) {
        if (compactNotExpanded(files[i])) {
            compactFile = files[i];
            continue;
        }
        ShowMessageText(tr("reading obs data... %1").arg(QDir::toNativeSeparators(files[i])));
        qApp->processEvents();
        // The reader empties the station record of every file it is given,
        // navigation files too: a navigation file dropped with its
        // observation file would leave no receiver position. Each file
        // reads into a record of its own, and an observation file's is kept.
        station_t fileSta = {};
        const int before = obs->count;
        const int read =
            readrnxt(names[i].constData(), 1, ts, te, tint, opts.constData(), obs, nav, &fileSta);
        if (read < 0) {
            ShowMessageText(tr("error: insufficient memory"));
            return -1;
        }
        if (sta && obs->count > before) *sta = fileSta;
    }
    ShowMessageText(tr("reading nav data..."));
    qApp->processEvents();
    for (int i = 0; i < names.size(); ++i) {
        const QString path = QDir::toNativeSeparators(files[i]);
        const int before = nav->n;
        for (const QString &companion : CompanionNavFiles(path)) {
            const QByteArray name = QFile::encodeName(companion);
            if (name.size() > kMaxNameBytes) continue;
            readrnxt(name.constData(), 1, ts, te, tint, opts.constData(), nullptr, nav, nullptr);
        }
        if (nav->n > before) continue;
        const QString brdc = BroadcastNavFile(path);
        const QByteArray name = QFile::encodeName(brdc);
        if (brdc.isEmpty() || name.size() > kMaxNameBytes) continue;
        readrnxt(name.constData(), 1, ts, te, tint, opts.constData(), nullptr, nav, nullptr);
    }
    if (obs->count > 0) {
        uniqnav(nav);
        return sortobs(obs);
    }
    if (!compactFile.isEmpty()) {
        ShowMessageText(tr("no observation data: %1 is Hatanaka-compressed; expand it with "
                           "crx2rnx first")
                            .arg(compactFile));
    } else {
        ShowMessageText(tr("no observation data: %1...").arg(files.value(0)));
    }
    qApp->processEvents();
    navrelease(nav, 0xFF);
    return 0;
}

void FormPlot::ReadObs(const QStringList &files)
{
    dbgprint(3, "ReadObs\n");
    std::setlocale(LC_NUMERIC, "C");
    if (files.isEmpty()) return;
    obs_t obs = {};
    navdata_t *nav = new navdata_t();
    station_t sta = {};
    BeginBusy();
    ShowLegend(QStringList());
    const int n = ReadObsRnx(files, &obs, nav, &sta);
    if (n <= 0) {
        obsrelease(&obs);
        navrelease(nav, 0xFF);
        delete nav;
        EndBusy();
        return;
    }
    ReleaseObsData();
    Obs = obs;
    std::memcpy(&Nav, nav, sizeof(Nav)); // the arrays change owner
    delete nav;
    Sta = sta;
    SimulatedObs = 0;
    UpdateObs(n);
    UpdateMp();
    ObsFiles = files;
    NavFiles.clear();
    ShowNewObs(files.size() > 1 ? files.first() + "..." : files.first());
}

void FormPlot::ShowNewObs(const QString &title)
{
    setWindowTitle(title);
    BtnSol1->setChecked(true);
    etimetogpsweek(Obs.records[0].time, &Week);
    ObsCursor = SolCursor[0] = SolCursor[1] = 0;
    if (PlotType < PlotObs || PlotType > PlotDop)
        UpdateType(PlotObs);
    else
        UpdatePlotType();
    FitTime();
    EndBusy();
    UpdateObsType();
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::ReadNav(const QStringList &files)
{
    const QByteArray opts = RnxOpts.toLocal8Bit().left(kMaxNameBytes);
    dbgprint(3, "ReadNav\n");
    if (files.isEmpty()) return;
    std::setlocale(LC_NUMERIC, "C");
    BeginBusy();
    ShowLegend(QStringList());
    epochtime_t ts, te;
    double tint;
    TimeSpan(&ts, &te, &tint);
    navrelease(&Nav, 0xFF);
    ShowMessageText(tr("reading nav data..."));
    qApp->processEvents();
    QList<QByteArray> names;
    if (FileNames(files, names)) {
        for (const QByteArray &name : names)
            readrnxt(name.constData(), 1, ts, te, tint, opts.constData(), nullptr, &Nav, nullptr);
    }
    uniqnav(&Nav);
    if (Nav.n <= 0 && Nav.ng <= 0 && Nav.ns <= 0) {
        ShowMessageText(tr("no nav message: %1...").arg(QDir::toNativeSeparators(files.first())));
        EndBusy();
        return;
    }
    NavFiles.clear();
    for (const QString &file : files) NavFiles << QDir::toNativeSeparators(file);
    UpdateObs(ObsEpochs);
    UpdateMp();
    EndBusy();
    UpdatePlot();
    UpdateEnable();
}

int FormPlot::ObsReceiverPos(double *rr) const
{
    rr[0] = rr[1] = rr[2] = 0.0;
    if (RcvPos == 1 || SimulatedObs) {
        // A predicted visibility is seen from the user position.
        geotoxyz(OOPos, rr);
    } else if (RcvPos == 2 || veclen(Sta.pos, 3) > 0.0) {
        for (int k = 0; k < 3; ++k) rr[k] = Sta.pos[k];
    } else {
        // Without a header position the first solution of slot 1 stands in.
        const sol_t *sol = getsol(const_cast<solbuffer_t *>(&SolSlots[0]), 0);
        if (sol && sol->sol_type == SOLTYPE_POS) {
            for (int k = 0; k < 3; ++k) rr[k] = sol->pos[k];
        }
    }
    return veclen(rr, 3) > 0.0 ? 1 : 0;
}

void FormPlot::UpdateObs(int nobs)
{
    dbgprint(3, "UpdateObs\n");
    delete[] EpochFirst;
    delete[] Az;
    delete[] El;
    EpochFirst = nullptr;
    Az = El = nullptr;
    ObsEpochs = 0;
    if (nobs < 1 || Obs.count <= 0 || !Obs.records) return;
    // The epochs are counted here again: the count handed in is a bound.
    int epochs = 0;
    for (int i = 0; i < Obs.count;) {
        int j = i + 1;
        while (j < Obs.count &&
               etimediff(Obs.records[j].time, Obs.records[i].time) <= kObsEpochSpan)
            ++j;
        ++epochs;
        i = j;
    }
    EpochFirst = new int[epochs + 1];
    Az = new double[Obs.count]();
    El = new double[Obs.count]();
    BeginBusy();
    ShowLegend(QStringList());

    double rr[3], pos[3] = { 0, 0, 0 };
    const bool haveRcv = ObsReceiverPos(rr);
    if (haveRcv) xyztogeo(rr, pos);
    const bool haveEph = Nav.n > 0 || Nav.ng > 0 || Nav.ns > 0;
    const bool haveTle = TLEData.n > 0;
    double rs[6 * kAzElBlock], dts[2 * kAzElBlock], var[kAzElBlock];
    int svh[kAzElBlock];
    int shown = -1;
    for (int i = 0; i < Obs.count;) {
        int j = i + 1;
        while (j < Obs.count &&
               etimediff(Obs.records[j].time, Obs.records[i].time) <= kObsEpochSpan)
            ++j;
        EpochFirst[ObsEpochs++] = i;
        const epochtime_t t = Obs.records[i].time;
        // Directions come from the broadcast ephemerides read with the
        // observations (or dropped after them), the two-line elements only
        // where those have none: from the elements alone, an observation
        // file with its navigation file would give every satellite azimuth
        // and elevation 0, and the sky, DOP and elevation plots nothing.
        // Every record of the epoch, however many, in blocks of the
        // position routine's size.
        for (int b = i; haveRcv && b < j; b += kAzElBlock) {
            const int n = std::min(kAzElBlock, j - b);
            if (haveEph) {
                satposs(t, Obs.records + b, n, &Nav, 0, rs, dts, var, svh, nullptr);
            } else {
                std::fill(std::begin(rs), std::end(rs), 0.0);
            }
            for (int k = 0; k < n; ++k) {
                const satobs_t &rec = Obs.records[b + k];
                double *r = rs + 6 * k;
                // Records without a pseudorange still have a direction.
                if (haveEph && veclen(r, 3) <= 0.0) {
                    satposopt(rec.time, t, rec.sat, 0, &Nav, r, dts, var, svh, nullptr);
                }
                if (veclen(r, 3) <= 0.0 && haveTle) {
                    char id[16] = { 0 };
                    satidformat(rec.sat, id);
                    if (!tlesatpos(t, id, "", "", &TLEData, nullptr, r)) r[0] = r[1] = r[2] = 0.0;
                }
                double e[3], azel[2] = { 0.0, 0.0 };
                if (veclen(r, 3) <= 0.0 || sagnacrange(r, rr, e) <= 0.0) continue;
                sightazel(pos, e, azel);
                if (azel[0] < 0.0) azel[0] += 2.0 * M_PI;
                Az[b + k] = azel[0];
                El[b + k] = azel[1];
            }
        }
        const int p = int((long long)j * 100 / Obs.count);
        if (p != shown) {
            shown = p;
            ShowMessageText(tr("updating azimuth/elevation... (%1%)").arg(p));
            qApp->processEvents();
        }
        i = j;
    }
    EpochFirst[ObsEpochs] = Obs.count;
    UpdateSatList();
    EndBusy();
}

void FormPlot::UpdateMp()
{
    dbgprint(3, "UpdateMp\n");
    for (double *&mp : Mp) {
        delete[] mp;
        mp = nullptr;
    }
    if (Obs.count <= 0 || !Obs.records) return;
    for (double *&mp : Mp) mp = new double[Obs.count]();
    BeginBusy();
    ShowLegend(QStringList());
    for (int k = 0; k < Obs.count; ++k) {
        const satobs_t &rec = Obs.records[k];
        for (int f = 0; f < NAV_NFREQ; ++f) {
            int F, G;
            mpPartner(rec.sat, rec.code[f], F, G);
            if (F < 1 || G < 1 || G > NAV_NFREQ) continue;
            const double lam1 = satwavelen(rec.sat, F - 1, -1, &Nav);
            const double lam2 = satwavelen(rec.sat, G - 1, -1, &Nav);
            const double P = rec.range[f], L1 = rec.phase[f], L2 = rec.phase[G - 1];
            if (lam1 == 0.0 || lam2 == 0.0 || P == 0.0 || L1 == 0.0 || L2 == 0.0) continue;
            if (lam1 == lam2) continue; // a combination of one frequency with itself
            Mp[f][k] = P - lam1 * L1 +
                       2.0 * lam1 * lam1 / (lam1 * lam1 - lam2 * lam2) * (lam1 * L1 - lam2 * L2);
        }
    }
    // Records of each satellite, in time order.
    std::vector<std::vector<int>> bySat(MAXSAT + 1);
    for (int k = 0; k < Obs.count; ++k) {
        const int sat = Obs.records[k].sat;
        if (sat >= 1 && sat <= MAXSAT) bySat[sat].push_back(k);
    }
    int shown = -1;
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        const std::vector<int> &recs = bySat[sat];
        for (int f = 0; f < NAV_NFREQ; ++f) {
            double *mp = Mp[f];
            size_t start = 0;
            int count = 0;
            double mean = 0.0;
            const auto closeArc = [&](size_t end) {
                if (count <= 0) return;
                for (size_t r = start; r < end; ++r) {
                    if (mp[recs[r]] != 0.0) mp[recs[r]] -= mean;
                }
            };
            for (size_t r = 0; r < recs.size(); ++r) {
                const satobs_t &rec = Obs.records[recs[r]];
                const double value = mp[recs[r]];
                // The partner's loss of lock is that of the frequency the
                // value was formed with (L5 for SBAS L1, as above).
                int F, G;
                mpPartner(sat, rec.code[f], F, G);
                const bool lost =
                    (rec.lli[f] & 1) || (G >= 1 && G <= NAV_NFREQ && (rec.lli[G - 1] & 1));
                if (value == 0.0) {
                    // No combination here: the arc ends and this record
                    // stays without a value.
                    closeArc(r);
                    count = 0;
                    mean = 0.0;
                    continue;
                }
                if (count > 0 && !lost && std::fabs(value - mean) <= kMpArcJump) {
                    ++count;
                    mean += (value - mean) / count;
                    continue;
                }
                closeArc(r);
                start = r;
                count = 1;
                mean = value;
            }
            closeArc(recs.size());
        }
        const int p = 100 * sat / MAXSAT;
        if (p != shown) {
            shown = p;
            ShowMessageText(tr("updating multipath... (%1%)").arg(p));
            qApp->processEvents();
        }
    }
    EndBusy();
}

void FormPlot::GenVisData()
{
    dbgprint(3, "GenVisData\n");
    ReleaseObsData();
    SimulatedObs = 1;
    const epochtime_t ts = WinStart, te = WinEnd;
    const double tint = WinInterval;
    double rr[3];
    geotoxyz(OOPos, rr);
    BeginBusy();
    ShowLegend(QStringList());
    ShowMessageText(tr("generating satellite visibility..."));
    qApp->processEvents();
    int steps = 0;
    bool failed = false;
    if (tint > 0.0) {
        for (epochtime_t t = ts; etimediff(t, te) <= 0.0 && steps < kMaxVisSteps && !failed;
             t = etimeadd(t, tint), ++steps) {
            for (int sat = 1; sat <= MAXSAT; ++sat) {
                char id[16] = { 0 };
                satidformat(sat, id);
                double rs[6], e[3], azel[2];
                if (!tlesatpos(t, id, "", "", &TLEData, nullptr, rs)) continue;
                if (sagnacrange(rs, rr, e) <= 0.0 || sightazel(OOPos, e, azel) <= 0.0) continue;
                satobs_t rec = {};
                rec.time = t;
                rec.sat = uint8(sat);
                rec.rcv = 1;
                rec.code[0] = 1; // "1C"
                if (addobsdata(&Obs, &rec) < 0) {
                    failed = true; // the records are gone with the failed growth
                    break;
                }
            }
        }
    }
    if (Obs.count <= 0) {
        EndBusy();
        ShowMessageText(tr("no satellite visibility"));
        return;
    }
    UpdateObs(steps);
    ShowNewObs(tr("Satellite Visibility (Predicted)"));
}

void FormPlot::UpdateSatList()
{
    dbgprint(3, "UpdateSatList\n");
    int present[MAXSAT + 1] = { 0 };
    int channel[MAXSAT + 1] = { 0 };
    for (const solstatbuffer_t &stat : StatSlots) {
        for (int i = 0; i < stat.count && stat.records; ++i) {
            const int sat = stat.records[i].sat;
            if (sat < 1 || sat > MAXSAT) continue;
            present[sat] = 1;
            channel[sat] = int8(stat.records[i].aux_b);
        }
    }
    for (int i = 0; i < Obs.count && Obs.records; ++i) {
        const int sat = Obs.records[i].sat;
        if (sat >= 1 && sat <= MAXSAT) present[sat] = 1;
    }
    const QString current = SatList->currentText();
    const QSignalBlocker block(SatList);
    SatList->clear();
    SatList->addItem("ALL");
    int lastSys = 0;
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        if (SatMask[sat - 1] || !present[sat]) continue;
        const int sys = satindexsys(sat, nullptr);
        if (sys == lastSys) continue;
        lastSys = sys;
        switch (sys) {
        case SYS_GPS: SatList->addItem("G"); break;
        case SYS_GLO: SatList->addItem("R"); break;
        case SYS_GAL: SatList->addItem("E"); break;
        case SYS_QZS: SatList->addItem("J"); break;
        case SYS_BDS: SatList->addItem("C"); break;
        case SYS_IRN: SatList->addItem("I"); break;
        case SYS_SBS: SatList->addItem("S"); break;
        default: break;
        }
    }
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        if (SatMask[sat - 1] || !present[sat]) continue;
        char id[16] = { 0 };
        satidformat(sat, id);
        QString text = QString::fromLatin1(id);
        if (text.startsWith('R')) text += QString::asprintf("(%2d)", channel[sat]);
        SatList->addItem(text);
    }
    const int index = SatList->findText(current);
    SatList->setCurrentIndex(index < 0 ? 0 : index);
    SatList->setMaxVisibleItems(SatList->count());
    ReadSatSelection();
}

void FormPlot::UpdateObsType()
{
    dbgprint(3, "UpdateObsType\n");
    bool used[MAXOBSCODE + 1] = { false };
    for (int i = 0; i < Obs.count && Obs.records; ++i) {
        for (int f = 0; f < NAV_NFREQ; ++f) {
            const int code = Obs.records[i].code[f];
            if (code >= 1 && code <= MAXOBSCODE) used[code] = true;
        }
    }
    bool freqs[8] = { false };
    QStringList codes;
    for (int code = 1; code <= MAXOBSCODE; ++code) {
        if (!used[code]) continue;
        int freq = 0;
        codes << QString::fromLatin1(obscodetext(code, &freq));
        if (freq >= 1 && freq <= 7) freqs[freq] = true;
    }
    const QSignalBlocker block1(ObsType), block2(ObsType2);
    ObsType->clear();
    ObsType2->clear();
    ObsType->addItem(tr("ALL"));
    static const char kFreqDigit[] = "125678";
    for (int f = 1; f <= 6; ++f) {
        if (!freqs[f]) continue;
        const QString item = QString("L%1").arg(kFreqDigit[f - 1]);
        ObsType->addItem(item);
        ObsType2->addItem(item);
    }
    for (const QString &code : codes) {
        ObsType->addItem("L" + code);
        ObsType2->addItem("L" + code);
    }
    ObsType->setCurrentIndex(0);
    ObsType2->setCurrentIndex(0);
}

void FormPlot::ReadMapData(const QString &file)
{
    dbgprint(3, "ReadMapData\n");
    ShowMessageText(tr("reading map image... %1").arg(file));
    QImage image;
    if (!image.load(file)) {
        ShowMessageText(tr("map file read error: %1").arg(file));
        ShowLegend(QStringList());
        return;
    }
    MapImage = image;
    MapImageFile = file;
    MapSize[0] = image.width();
    MapSize[1] = image.height();
    ReadMapTag(file);
    MenuShowImg->setChecked(true); // BtnShowImg carries it
    UpdatePlot();
    UpdateOrigin();
    UpdateEnable();
    ShowMessageText(QString());
}

void FormPlot::ReadMapTag(const QString &file)
{
    dbgprint(3, "ReadMapTag\n");
    QFile f(file + ".tag");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    MapScaleX = MapScaleY = 1.0;
    MapScaleEq = 0;
    MapLat = MapLon = 0.0;
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('%') || line.startsWith('#')) continue;
        const QStringList kv = line.split('=');
        if (kv.size() < 2) continue;
        const QString &key = kv[0];
        if (key == "scalex")
            MapScaleX = kv[1].toDouble();
        else if (key == "scaley")
            MapScaleY = kv[1].toDouble();
        else if (key == "scaleeq")
            MapScaleEq = kv[1].toInt();
        else if (key == "lat")
            MapLat = kv[1].toDouble();
        else if (key == "lon")
            MapLon = kv[1].toDouble();
    }
}

void FormPlot::LoadShapeLayers(const QStringList &files)
{
    dbgprint(3, "LoadShapeLayers\n");
    BeginBusy();
    gis_release(&Gis);
    QStringList failed;
    for (int i = 0; i < files.size() && i < kMapLayers; ++i) {
        ShowMessageText(tr("reading shapefile... %1").arg(files[i]));
        const QByteArray path = QFile::encodeName(files[i]);
        if (path.size() > kMaxNameBytes || !gis_read(path.constData(), &Gis, i)) {
            failed << files[i];
            continue;
        }
        const QByteArray base = QFileInfo(files[i]).completeBaseName().toLocal8Bit();
        qstrncpy(Gis.name[i], base.constData(), sizeof(Gis.name[i]));
    }
    EndBusy();
    ShowMessageText(QString());
    MenuShowMap->setChecked(true); // BtnShowMap carries it
    UpdateOrigin();
    UpdatePlot();
    UpdateEnable();
    // A file that cannot be read says so (after the status line is rebuilt):
    // the user would otherwise see no layer and not know why.
    if (!failed.isEmpty()) ShowMessageText(tr("shapefile read error: %1").arg(failed.join(", ")));
}

void FormPlot::LoadWaypointGpx(const QString &file)
{
    dbgprint(3, "LoadWaypointGpx\n");
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    BeginBusy();
    ShowMessageText(tr("reading waypoint... %1").arg(file));
    WayPointCount = 0;
    QXmlStreamReader xml(&f);
    double pos[3] = { 0, 0, 0 };
    QString name;
    while (!xml.atEnd() && !xml.hasError() && WayPointCount < kMaxWaypoints) {
        xml.readNext();
        // A document type may declare entities, which the reader would
        // expand: such a file is read no further.
        if (xml.isDTD()) break;
        const QString tag = xml.name().toString().toLower();
        if (xml.isStartElement()) {
            if (tag == "wpt") {
                pos[0] = xml.attributes().value("lat").toFloat();
                pos[1] = xml.attributes().value("lon").toFloat();
            } else if (tag == "ele" && (pos[0] != 0.0 || pos[1] != 0.0)) {
                pos[2] = xml.readElementText().toFloat();
            } else if (tag == "name" && (pos[0] != 0.0 || pos[1] != 0.0 || pos[2] != 0.0)) {
                name = xml.readElementText();
            }
        } else if (xml.isEndElement() && tag == "wpt") {
            for (int k = 0; k < 3; ++k) WayPointPos[WayPointCount][k] = pos[k];
            WayPointName[WayPointCount++] = name;
            pos[0] = pos[1] = pos[2] = 0.0;
            name.clear();
        }
    }
    EndBusy();
    ShowMessageText(QString());
    MenuShowMap->setChecked(true); // BtnShowMap carries it
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::WriteWaypointGpx(const QString &file)
{
    dbgprint(3, "WriteWaypointGpx\n");
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QXmlStreamWriter xml(&f);
    xml.setAutoFormatting(true);
    xml.writeStartDocument("1.0");
    xml.writeStartElement("gpx");
    xml.writeAttribute("version", "1.1");
    xml.writeAttribute("creator", "Marlite");
    xml.writeDefaultNamespace("http://www.topografix.com/GPX/1/1");
    for (int i = 0; i < WayPointCount; ++i) {
        xml.writeStartElement("wpt");
        xml.writeAttribute("lat", QString::number(WayPointPos[i][0], 'f', 9));
        xml.writeAttribute("lon", QString::number(WayPointPos[i][1], 'f', 9));
        if (WayPointPos[i][2] != 0.0)
            xml.writeTextElement("ele", QString::number(WayPointPos[i][2], 'f', 4));
        xml.writeTextElement("name", WayPointName[i]);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
}

int FormPlot::LookupStationPos(const QString &file, const QString &name, double *pos)
{
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    bool sinex = false;
    double xyz[3] = { 0, 0, 0 };
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).remove('\n').remove('\r');
        if (line.startsWith("%=SNX")) sinex = true;
        if (line.startsWith('%') || (line.size() > 1 && line.at(1) == '#')) continue;
        if (sinex) {
            // SINEX SOLUTION/ESTIMATE: parameter at 8..11, site at 15..18,
            // estimate at 48..68 (columns from 1).
            if (line.size() < 68 || line.mid(14, 4) != name) continue;
            const QString type = line.mid(7, 4);
            const int k = type == "STAX" ? 0 : type == "STAY" ? 1 : type == "STAZ" ? 2 : -1;
            if (k < 0) continue;
            xyz[k] = line.mid(47, 21).trimmed().toDouble();
            if (k == 2) {
                for (int i = 0; i < 3; ++i) pos[i] = xyz[i];
                return 1;
            }
            continue;
        }
        const QStringList fields = line.split(' ');
        if (fields.size() < 4) continue;
        if (fields.mid(3).join(' ').simplified() != name) continue;
        const double geo[3] = { fields[0].toDouble() * M_PI / 180.0,
                                fields[1].toDouble() * M_PI / 180.0, fields[2].toDouble() };
        geotoxyz(geo, pos);
        return 1;
    }
    return 0;
}
