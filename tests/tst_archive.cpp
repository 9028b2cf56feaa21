/*
 * Tests the Archive class against a SQLite file in a temporary directory and against a PostgreSQL
 * server started once for the run, with most data-driven cases run once per backend through
 * bothBackends. A test takes an empty location from freshLocation, records a visit with
 * recordSystem before any history page, feeds pages built by TestLog, and compares what events,
 * visits, batteries and merge report with rows decoded straight from the same TestLog. sqliteRun
 * and PgTestServer::run reach past the archive to damage or inspect its tables. dump renders
 * everything a reader sees, so a refused operation can be shown to have changed nothing.
 */
#include "archive/archive.h"
#include "archive/archiveschema.h"
#include "archive/recordrun.h"
#include "archivetestlog.h"
#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "pgtestserver.h"
#include "testshard.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <memory>

// The archive against a real SQLite file and a real PostgreSQL 15 server:
// every record stored once however often and however it is read, genuine
// twins kept, visits and their changes, the merged event log, merging,
// migration from the first layout, and what happens to a damaged file, a
// killed writer, two writers at once and a server that goes away.
class TstArchive : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgTestServer> m_pg;
    // Holds every SQLite file of the run; QTemporaryDir removes it and its contents when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // Appended to each SQLite file name so no two tests or data rows share a file; it is
    // incremented before use, so the first file is number 1.
    int m_files = 0;

    // The battery every test records by default. rowOf decodes BMU pages with this serial, so
    // expected and stored rows only agree when both sides use it.
    static QString serial() { return QStringLiteral("T03RXA2405150017"); }

    // A "sqlite" backend gets a new numbered file path. Any other backend resets the PostgreSQL
    // test server and gets the location parsed from its URL, so each call starts from a fresh
    // archive on either backend.
    ArchiveLocation freshLocation(const QString &backend)
    {
        if (backend == QLatin1String("sqlite")) {
            ArchiveLocation l;
            l.kind = ArchiveLocation::Kind::SQLite;
            l.path = QDir(m_dir.path()).filePath(QStringLiteral("archive-%1.sqlite").arg(++m_files));
            return l;
        }
        m_pg->reset();
        return parseArchiveLocation(m_pg->url()).location;
    }

    // Only PostgreSQL locations take a password; SQLite opens are given an empty string.
    static QString password(const ArchiveLocation &l)
    {
        return l.kind == ArchiveLocation::Kind::PostgreSQL ? PgTestServer::password() : QString();
    }

    // The facts recordSystem stores for a visit. Tests change only the serial to create a second
    // battery, or change one field afterwards to produce a change between visits, as
    // visitsAndChanges does with the BMU firmware.
    static SystemFacts facts(const QString &serialNumber = serial())
    {
        SystemFacts f;
        f.serial = serialNumber;
        f.family = QStringLiteral("HV");
        f.batteryType = QStringLiteral("RXA");
        f.bmuFirmware = QStringLiteral("V3.10-A");
        f.bmsFirmware = QStringLiteral("V3.8-A");
        f.tableVersion = QStringLiteral("V5.0");
        f.bmsCount = 2;
        f.moduleCount = QStringLiteral("5");
        return f;
    }

    // Every visit starts at 09:00 UTC on day `day` of one fixed month, so a higher day number is
    // always a later visit. ArchiveVisit::begin also gives each visit the uid that tests compare
    // later.
    static ArchiveVisit visitAt(int day)
    {
        return ArchiveVisit::begin(QStringLiteral("1.4.0"),
                                   QDateTime(QDate(2024, 3, day), QTime(9, 0), Qt::UTC));
    }

    // Records every page of a reading, one call each.
    static void recordReading(Archive &a, const ArchiveVisit &v, const TestLog &log, int pages, int skip = 0,
                              char fill = char(0xFF), int device = 0)
    {
        // Pages are recorded from 0 upward, as a live reading hands them over. log.page builds
        // each page from the newest records, starts skip records lower, and fills the space beyond
        // the end of the log with fill.
        for (int p = 0; p < pages; ++p) {
            const ArchiveResult r = a.recordHistoryPage(v, device, p, log.page(p, skip, fill));
            QVERIFY2(r.ok, qPrintable(r.warning));
        }
    }

    // The window's row of a record.
    static QStringList rowOf(const QByteArray &raw, int device)
    {
        // Device 0 is the BMU, whose pages decode with the battery serial; any other device number
        // decodes as a BMS page. Either way only the first decoded row is kept, so raw should
        // start with the record wanted.
        return device == 0 ? decodeBmuHistoryPage(raw, serial()).value(0)
                           : decodeBmsHistoryPage(raw).history.value(0);
    }
    // The same four columns taken from a stored EventRow, so stored and expected rows compare as
    // plain string lists.
    static QStringList rowOf(const EventRow &e) { return {e.time, e.code, e.description, e.data}; }

    // Everything a reader of the archive sees, as text, to compare two states.
    static QString dump(Archive &a)
    {
        QString text;
        QString error;
        // Errors from the battery query go into error, which is appended at the end, so a failed
        // read also makes two dumps differ.
        for (const BatterySummary &b : a.batteries(&error)) {
            text += QStringLiteral("battery %1 %2 %3 %4 %5\n")
                        .arg(b.serial, b.family, b.lastVisit.toString(Qt::ISODate))
                        .arg(b.visits)
                        .arg(b.records);
            for (const VisitSummary &v : a.visits(b.serial)) {
                text += QStringLiteral("visit %1 %2 %3 %4 %5 new %6\n")
                            .arg(v.visit.uid, v.visit.started.toString(Qt::ISODate), v.bmuFirmware,
                                 v.tableVersion)
                            .arg(v.registers.size())
                            .arg(v.newRecords);
                for (const BmsFacts &f : v.bms)
                    text += QStringLiteral("  bms %1 %2 %3\n").arg(f.number).arg(f.serial, f.firmware);
                for (const Finding &f : v.findings)
                    text += QStringLiteral("  finding %1 %2 %3\n").arg(f.severity, f.code, f.text);
                for (const Artifact &x : v.artifacts)
                    text += QStringLiteral("  made %1 %2\n").arg(x.kind, x.name);
            }
            // Each event is printed with its device and isNew flag, so a merge that only changes
            // which records count as new still shows up as a difference.
            for (const EventRow &e : a.events(b.serial, EventFilter()))
                text += QStringLiteral("  %1 %2 %3\n")
                            .arg(e.device)
                            .arg(rowOf(e).join(QLatin1Char('|')))
                            .arg(e.isNew);
        }
        return text + error;
    }

    // Adds one row per backend, named "backend: name", with the backend text in the first column;
    // values appends the remaining columns. Any _data function that uses this must therefore
    // declare "backend" as its first column.
    template <typename F> static void bothBackends(const QString &name, F values)
    {
        for (const char *backend : {"sqlite", "postgresql"})
            values(QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(backend), name)))
                   << QString::fromLatin1(backend));
    }

    // A raw connection to an archive's SQLite file, for what no reader of
    // the archive would do.
    static bool sqliteRun(const QString &path, const QStringList &statements, QString *answer = nullptr)
    {
        // The inner braces destroy db and q before removeDatabase runs, because Qt warns and keeps
        // the connection while a QSqlDatabase handle still refers to it.
        bool ok = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(path);
            ok = db.open();
            QSqlQuery q(db);
            for (const QString &s : statements) {
                // The && short-circuits, so after the first failing statement no later one runs
                // and false is returned.
                ok = ok && q.exec(s);
                // Each statement that yields a row overwrites answer with its first column, so the
                // caller sees the value from the last such statement.
                if (ok && answer && q.next())
                    *answer = q.value(0).toString();
            }
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        return ok;
    }

private slots:
    // Starts the PostgreSQL server once for the whole run. Every PostgreSQL case depends on it, so
    // a server that fails to start stops the run here and reports its error text.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pg = std::make_unique<PgTestServer>();
        QVERIFY2(m_pg->isRunning(), qPrintable(m_pg->error()));
    }

    // Each x_data slot supplies the rows for x. TestShard::testFunctions leaves out the _data
    // slots and initTestCase, so shards take the remaining slots in the order declared here.
    void logAlignment_data();
    void logAlignment();
    void eventsQuery_data();
    void eventsQuery();
    void visitsAndChanges_data();
    void visitsAndChanges();
    void merge_data();
    void merge();
    void mergeRefusesDamagedRows_data();
    void mergeRefusesDamagedRows();
    void migrationFromVersionOne_data();
    void migrationFromVersionOne();
    void recordingWithoutRefreshIsWarning_data();
    void recordingWithoutRefreshIsWarning();
    void damagedFileSetAside_data();
    void damagedFileSetAside();
    // These have no data function: newerLayoutLeftAlone covers both backends itself, and each of
    // the others uses only one backend.
    void newerLayoutLeftAlone();
    void twoWritersAtOnce();
    void killedWriterLosesNothing();
    void serverGoneMidReading();
    void wrongPasswordNotRepeated();
};

// Each script is what happens to the device's log and how it is read:
//   cap N      the ring keeps N records      add N   N new events
//   twin K     a new event with the same bytes as event K
//   read P     a reading of P pages from the newest record
//   skip S     (after read) the reading starts S records below the newest
//   blank      (after read) the BMU hands out 0x00 records beyond the end
//   visit      the next readings belong to a new visit
// The archive must then hold each record read, once, in stretches that only
// join where readings overlapped, newest first.
void TstArchive::logAlignment_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("script");
    const QVector<QPair<QString, QString>> scripts = {
        {QStringLiteral("same log read twice, erased end"), QStringLiteral("add 60; read 5; read 5")},
        {QStringLiteral("blank end of log"), QStringLiteral("add 45; read 3 blank")},
        {QStringLiteral("new events since the last visit"),
         QStringLiteral("add 60; read 2; visit; add 15; read 2")},
        {QStringLiteral("one record shared at the edge"),
         QStringLiteral("add 60; read 1; visit; add 19; read 1")},
        {QStringLiteral("ring moved past a reading: two stretches"),
         QStringLiteral("add 60; read 1; visit; add 30; read 1")},
        {QStringLiteral("a deeper reading joins two stretches"),
         QStringLiteral("add 60; read 1; visit; add 30; read 1; visit; read 3")},
        {QStringLiteral("overwritten records stay"),
         QStringLiteral("cap 40; add 40; read 2; visit; add 30; read 2")},
        {QStringLiteral("reading below the newest, then from the top"),
         QStringLiteral("add 80; read 1 skip 40; read 3")},
        {QStringLiteral("genuine twins inside a page"),
         QStringLiteral("add 10; twin 9; twin 9; twin 9; add 6; read 1; read 1")},
        {QStringLiteral("twins across the page edge"),
         QStringLiteral("add 19; twin 18; twin 18; add 19; read 2; visit; add 3; read 2")},
        {QStringLiteral("twins at the newest edge, read again later"),
         QStringLiteral("add 18; twin 17; read 1; visit; twin 17; twin 17; read 1")},
        {QStringLiteral("a repeating log"),
         QStringLiteral(
             "add 3; twin 0; twin 1; twin 2; twin 0; twin 1; twin 2; read 1; visit; twin 0; twin 1; "
             "read 1")},
    };
    // Each script becomes two rows, one per backend, with the script text as the second column.
    for (const auto &s : scripts)
        bothBackends(s.first, [&](QTestData &row) { row << s.second; });
}

void TstArchive::logAlignment()
{
    QFETCH(QString, backend);
    QFETCH(QString, script);
    const ArchiveLocation location = freshLocation(backend);
    Archive archive;
    const ArchiveResult opened = archive.open(location, password(location));
    QVERIFY2(opened.ok, qPrintable(opened.warning));

    // A first pass over the script only looks for cap, because the TestLog ring size must be fixed
    // before any event is added. Without cap the ring holds 1000 records, more than any script
    // adds.
    int capacity = 1000;
    for (const QString &step : script.split(QLatin1Char(';'))) {
        const QStringList w = step.simplified().split(QLatin1Char(' '));
        if (w.value(0) == QLatin1String("cap"))
            capacity = w.value(1).toInt();
    }
    TestLog log(capacity);
    // Each entry is a reading's lowest and highest log index; covered lists indexes newest first,
    // so last() is the low end.
    QVector<QPair<int, int>> intervals; // history indexes read: [low, high]
    ArchiveVisit visit = visitAt(1);
    // A visit is recorded before any page, because pages recorded without a visit are refused (see
    // recordingWithoutRefreshIsWarning).
    QVERIFY(archive.recordSystem(visit, facts()).ok);
    int day = 1;
    int added = 0;
    for (const QString &step : script.split(QLatin1Char(';'))) {
        const QStringList w = step.simplified().split(QLatin1Char(' '));
        const QString verb = w.value(0);
        if (verb == QLatin1String("add")) {
            log.add(w.value(1).toInt());
        } else if (verb == QLatin1String("twin")) {
            // A twin is a new event whose bytes equal those of event K, so the archive must keep
            // it as a separate record even though its bytes are not new.
            log.addCopyOf(w.value(1).toInt());
        } else if (verb == QLatin1String("visit")) {
            // Each visit falls on a later day, so a visit's start time orders it after every
            // earlier one.
            visit = visitAt(++day);
            QVERIFY(archive.recordSystem(visit, facts()).ok);
        } else if (verb == QLatin1String("read")) {
            const int pages = w.value(1).toInt();
            // The number after "skip" gives the offset below the newest record; a step without
            // "skip" reads from the top.
            const int skip =
                w.contains(QLatin1String("skip")) ? w.value(w.indexOf(QLatin1String("skip")) + 1).toInt() : 0;
            // With blank, space past the end of the log holds 0x00 records; otherwise it holds
            // 0xFF.
            const char fill = w.contains(QLatin1String("blank")) ? '\0' : char(0xFF);
            for (int p = 0; p < pages; ++p) {
                const ArchiveResult r = archive.recordHistoryPage(visit, 0, p, log.page(p, skip, fill));
                QVERIFY2(r.ok, qPrintable(r.warning));
                // The sum of r.added over every page of every reading must equal the number of
                // distinct records read, so a record read twice may be added only once.
                added += r.added;
            }
            // A reading that reached no record adds no interval.
            const QVector<int> covered = log.covered(pages, skip);
            if (!covered.isEmpty())
                intervals.append({covered.last(), covered.first()});
        }
    }

    // What was read, joined where readings overlapped.
    std::sort(intervals.begin(), intervals.end());
    QVector<QPair<int, int>> stretches;
    // Readings join only when they share at least one record. For example, 60 events read from the
    // top cover [40,59]; after 19 more, the next page covers [59,78], and the two join into
    // [40,78]. [40,59] and [70,89] stay two stretches.
    for (const auto &i : intervals) {
        if (!stretches.isEmpty() && i.first <= stretches.last().second)
            stretches.last().second = qMax(stretches.last().second, i.second);
        else
            stretches.append(i);
    }
    QVector<QStringList> expected;
    // The expected rows run from the highest stretch down, each from its high index to its low
    // one, matching the newest-first order in which events returns rows.
    for (auto it = stretches.crbegin(); it != stretches.crend(); ++it) {
        for (int index = it->second; index >= it->first; --index)
            expected.append(rowOf(log.record(index), 0));
    }
    QString error;
    QVector<QStringList> stored;
    for (const EventRow &e : archive.events(serial(), EventFilter(), &error))
        stored.append(rowOf(e));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Comparing sizes first gives a short failure message before the full list comparison.
    QCOMPARE(stored.size(), expected.size());
    QCOMPARE(stored, expected);
    // Checks that the per-page added counts agree with what the archive finally holds.
    QCOMPARE(added, expected.size());
}

void TstArchive::eventsQuery_data()
{
    QTest::addColumn<QString>("backend");
    bothBackends(QStringLiteral("filters"), [](QTestData &) {});
}

void TstArchive::eventsQuery()
{
    QFETCH(QString, backend);
    const ArchiveLocation location = freshLocation(backend);
    Archive archive;
    QVERIFY(archive.open(location, password(location)).ok);
    // Different second arguments give the BMU and BMS logs different records, so one device's rows
    // cannot pass for the other's.
    TestLog bmu(1000, 3);
    TestLog bms(1000, 4);
    bmu.add(40);
    bms.add(30);
    const ArchiveVisit first = visitAt(1);
    QVERIFY(archive.recordSystem(first, facts()).ok);
    recordReading(archive, first, bmu, 2);
    // Records the BMS log as device 2. It has only 30 events, so the second page is mostly 0xFF
    // filler that must not be stored.
    recordReading(archive, first, bms, 2, 0, char(0xFF), 2);
    bmu.add(10);
    const ArchiveVisit second = visitAt(2);
    QVERIFY(archive.recordSystem(second, facts()).ok);
    // This page covers BMU records 30..49. Only 40..49 were not read in the first visit, which is
    // the isNew rule used below.
    recordReading(archive, second, bmu, 1);

    struct Stored
    {
        int device;
        QByteArray raw;
        bool isNew;
    };
    QVector<Stored> all;
    // The order events is expected to return with no filter: device 0's records newest first, then
    // device 2's. Filters keep this order and only remove rows.
    for (int i = bmu.size() - 1; i >= 0; --i)
        all.append({0, bmu.record(i), i >= 40});
    for (int i = bms.size() - 1; i >= 0; --i)
        all.append({2, bms.record(i), false});

    // The date part (first ten characters) of one record's time, used below both as a lower bound
    // and as an upper bound.
    const QString day = rowOf(bmu.record(20), 0).value(0).left(10);
    // Fields in order are device, code, from, to and newOnly; -1 or an empty text leaves that
    // criterion out. The code filter uses the first byte of BMU record 5.
    const QVector<EventFilter> filters = {
        EventFilter(),
        {0, -1, QString(), QString(), false},
        {2, -1, QString(), QString(), false},
        {-1, int(quint8(bmu.record(5).at(0))), QString(), QString(), false},
        {-1, -1, day, QString(), false},
        {-1, -1, QString(), day, false},
        {0, -1, day, day + QStringLiteral(" 12:00:00"), false},
        {-1, -1, QString(), QString(), true},
    };
    for (const EventFilter &f : filters) {
        QVector<QStringList> expected;
        QVector<bool> expectedNew;
        for (const Stored &s : all) {
            const QString time = rowOf(s.raw, s.device).value(0);
            // A to of ten characters (a date alone) covers that whole day up to 23:59:59; a longer
            // to is used as given. Times compare as text, so the decoded time format must sort in
            // time order.
            const QString to = f.to.size() == 10 ? f.to + QStringLiteral(" 23:59:59") : f.to;
            if ((f.device >= 0 && s.device != f.device) || (f.code >= 0 && quint8(s.raw.at(0)) != f.code) ||
                (!f.from.isEmpty() && time < f.from) || (!to.isEmpty() && time > to) ||
                (f.newOnly && !s.isNew))
                continue;
            expected.append(rowOf(s.raw, s.device));
            expectedNew.append(s.isNew);
        }
        QVector<QStringList> got;
        QVector<bool> gotNew;
        for (const EventRow &e : archive.events(serial(), f)) {
            got.append(rowOf(e));
            gotNew.append(e.isNew);
            QVERIFY(e.firstSeen.isValid());
        }
        // Every filter must match at least one row, so an empty result cannot pass by matching an
        // empty expectation.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(got, expected);
        QCOMPARE(gotNew, expectedNew);

        // The same rows a page at a time, as the window's model asks for them.
        QCOMPARE(archive.eventCount(serial(), f), expected.size());
        EventFilter paged = f;
        paged.limit = 7;
        QVector<QStringList> pages;
        // Pages of 7 rows. The loop runs one page past the end: with all 80 rows, offsets go 0, 7,
        // … 84, and the query at 84 must return nothing.
        for (paged.offset = 0; paged.offset < expected.size() + paged.limit; paged.offset += paged.limit) {
            const QVector<EventRow> page = archive.events(serial(), paged);
            QVERIFY(page.size() <= paged.limit);
            for (const EventRow &e : page)
                pages.append(rowOf(e));
        }
        QCOMPARE(pages, expected);
    }
    // An unknown serial gives zero rows and no failure.
    QCOMPARE(archive.eventCount(QStringLiteral("T03NOTKNOWN"), EventFilter()), 0);
    QVERIFY(archive.events(QStringLiteral("T03NOTKNOWN"), EventFilter()).isEmpty());
}

void TstArchive::visitsAndChanges_data()
{
    QTest::addColumn<QString>("backend");
    bothBackends(QStringLiteral("two visits"), [](QTestData &) {});
}

void TstArchive::visitsAndChanges()
{
    QFETCH(QString, backend);
    const ArchiveLocation location = freshLocation(backend);
    Archive archive;
    QVERIFY(archive.open(location, password(location)).ok);

    const ArchiveVisit spring = visitAt(1);
    QVERIFY(archive.recordSystem(spring, facts()).ok);
    // Three configuration registers for the first visit; visits later returns them unchanged for
    // that visit.
    QVERIFY(archive.recordConfiguration(spring, {0x0025, 0x0201, 0x0100}).ok);
    QVERIFY(archive
                .recordBms(spring, {1, QStringLiteral("B1-0001"), QStringLiteral("V3.8-A"),
                                    QStringLiteral("V1.2"), QStringLiteral("V1.2")})
                .ok);
    QVERIFY(archive
                .recordBms(spring, {2, QStringLiteral("B1-0002"), QStringLiteral("V3.8-A"),
                                    QStringLiteral("V1.2"), QStringLiteral("V1.2")})
                .ok);
    const Finding hot{QStringLiteral("warning"),
                      QStringLiteral("cell-temperature"),
                      QStringLiteral("BMS 2"),
                      QStringLiteral("48"),
                      QStringLiteral("45"),
                      QStringLiteral("C"),
                      QStringLiteral("Cell temperature high")};
    QVERIFY(archive.recordFindings(spring, {hot}).ok);
    const ArchiveResult made = archive.recordArtifact(
        spring, {QStringLiteral("snapshot"), QStringLiteral("T03-20240301.json"), spring.started, QString()});
    QVERIFY2(made.ok, qPrintable(made.warning));

    const ArchiveVisit autumn = visitAt(20);
    SystemFacts later = facts();
    // Only the BMU firmware changes in the facts, so it is the only system-level line in the
    // expected changes.
    later.bmuFirmware = QStringLiteral("V3.11-A");
    QVERIFY(archive.recordSystem(autumn, later).ok);
    // Kaco HV (code 0x0A) instead of Fronius HV; the rest as it was.
    QVERIFY(archive.recordConfiguration(autumn, {0x0A25, 0x0201, 0x0100}).ok);
    // BMS 1 is recorded unchanged and only BMS 2 gets a new serial, so only BMS 2 appears among
    // the changes.
    QVERIFY(archive
                .recordBms(autumn, {1, QStringLiteral("B1-0001"), QStringLiteral("V3.8-A"),
                                    QStringLiteral("V1.2"), QStringLiteral("V1.2")})
                .ok);
    QVERIFY(archive
                .recordBms(autumn, {2, QStringLiteral("B1-0777"), QStringLiteral("V3.8-A"),
                                    QStringLiteral("V1.2"), QStringLiteral("V1.2")})
                .ok);

    // The second visit is the same battery's, so there is one battery with two visits, and
    // lastVisit is the later visit's start.
    const QVector<BatterySummary> batteries = archive.batteries();
    QCOMPARE(batteries.size(), 1);
    QCOMPARE(batteries.first().serial, serial());
    QCOMPARE(batteries.first().family, QStringLiteral("HV"));
    QCOMPARE(batteries.first().visits, 2);
    QCOMPARE(batteries.first().lastVisit, autumn.started);

    // Visits are listed oldest first; index 0 is the first visit with its registers, both BMS, its
    // finding and its artifact.
    const QVector<VisitSummary> visits = archive.visits(serial());
    QCOMPARE(visits.size(), 2);
    QCOMPARE(visits.at(0).visit.uid, spring.uid);
    QCOMPARE(visits.at(0).visit.started, spring.started);
    QCOMPARE(visits.at(0).registers, (QVector<quint16>{0x0025, 0x0201, 0x0100}));
    QCOMPARE(visits.at(0).bms.size(), 2);
    QCOMPARE(visits.at(0).findings.size(), 1);
    QVERIFY(visits.at(0).findings.first() == hot);
    QCOMPARE(visits.at(0).artifacts.size(), 1);
    QCOMPARE(visits.at(0).artifacts.first().name, QStringLiteral("T03-20240301.json"));
    QCOMPARE(visits.at(1).bmuFirmware, QStringLiteral("V3.11-A"));

    QVector<QStringList> changes;
    // The expected list fixes the order of the changes as well as their content: firmware, then
    // inverter, then BMS serial.
    for (const Change &c : visitChanges(serial(), visits.at(0), visits.at(1)))
        changes.append({c.what, c.before, c.after});
    const QVector<QStringList> expected = {
        {QStringLiteral("BMU firmware"), QStringLiteral("V3.10-A"), QStringLiteral("V3.11-A")},
        {QStringLiteral("Inverter"), QStringLiteral("Fronius HV"), QStringLiteral("Kaco HV")},
        {QStringLiteral("BMS 2 serial"), QStringLiteral("B1-0002"), QStringLiteral("B1-0777")},
    };
    QCOMPARE(changes, expected);
    // Comparing a visit with itself yields no change at all.
    QVERIFY(visitChanges(serial(), visits.at(1), visits.at(1)).isEmpty());
}

void TstArchive::merge_data()
{
    QTest::addColumn<QString>("backend");
    bothBackends(QStringLiteral("laptop into team"), [](QTestData &) {});
}

void TstArchive::merge()
{
    QFETCH(QString, backend);
    // The laptop: a spring visit that read the older part of the log.
    TestLog log(1000, 9);
    // 50 events. The laptop reads two pages, indexes 10..49, which are the 40 records mentioned
    // below.
    log.add(50);
    ArchiveLocation laptopPlace;
    laptopPlace.kind = ArchiveLocation::Kind::SQLite;
    laptopPlace.path = QDir(m_dir.path()).filePath(QStringLiteral("laptop-%1.sqlite").arg(++m_files));
    const ArchiveVisit spring = visitAt(1);
    {
        Archive laptop;
        QVERIFY(laptop.open(laptopPlace).ok);
        QVERIFY(laptop.recordSystem(spring, facts()).ok);
        QVERIFY(laptop.recordBms(spring, {1, QStringLiteral("B1"), QString(), QString(), QString()}).ok);
        QVERIFY(laptop
                    .recordArtifact(spring, {QStringLiteral("bundle"), QStringLiteral("support.zip"),
                                             spring.started, QString()})
                    .ok);
        recordReading(laptop, spring, log, 2);
        // A second battery with a visit but no readings. It is the one new battery the merge
        // reports, and its visit is the second new visit next to spring's.
        QVERIFY(laptop.recordSystem(visitAt(2), facts(QStringLiteral("T02RYB0001"))).ok);
    }
    // The team's archive: a later visit by a colleague that read the newer part.
    log.add(30);
    const ArchiveLocation location = freshLocation(backend);
    Archive team;
    QVERIFY(team.open(location, password(location)).ok);
    const ArchiveVisit autumn = visitAt(20);
    QVERIFY(team.recordSystem(autumn, facts()).ok);
    recordReading(team, autumn, log, 3);

    const Archive::MergeResult merged = team.merge(laptopPlace.path);
    QVERIFY2(merged.ok, qPrintable(merged.error));
    QCOMPARE(merged.batteries, 1);
    QCOMPARE(merged.visits, 2);
    // The laptop's 40 records: 30 the team held (read again in autumn), 10 older ones.
    QCOMPARE(merged.known, 30);
    QCOMPARE(merged.added, 10);

    QVector<QStringList> expected;
    // After the merge the archive holds indexes 10..79: the team's 20..79 plus the laptop's older
    // 10..19, newest first.
    for (int i = log.size() - 1; i >= 10; --i)
        expected.append(rowOf(log.record(i), 0));
    QVector<QStringList> got;
    QVector<int> springFirst;
    for (const EventRow &e : team.events(serial(), EventFilter())) {
        got.append(rowOf(e));
        // Records first seen in spring include the 30 the team had first seen in autumn, so the
        // merge keeps the earlier first sighting.
        if (e.firstSeen == spring.started)
            springFirst.append(got.size() - 1);
    }
    QCOMPARE(got, expected);
    // Records the laptop read in spring were first read then.
    QCOMPARE(springFirst.size(), 40);
    const QVector<VisitSummary> visits = team.visits(serial());
    QCOMPARE(visits.size(), 2);
    // The merged spring visit sorts before autumn and brings the laptop's artifact and BMS with
    // it.
    QCOMPARE(visits.first().visit.uid, spring.uid);
    QCOMPARE(visits.first().artifacts.size(), 1);
    QCOMPARE(visits.first().bms.size(), 1);

    const QString before = dump(team);
    // Merging the same file again must add no battery, visit or record and leave everything a
    // reader sees identical.
    const Archive::MergeResult again = team.merge(laptopPlace.path);
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.batteries, 0);
    QCOMPARE(again.visits, 0);
    QCOMPARE(again.added, 0);
    QCOMPARE(dump(team), before);
}

void TstArchive::mergeRefusesDamagedRows_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    // Each row has a name, one SQL statement that damages the laptop file, and a text the merge
    // error must contain. Record row ids start at 1, so id 3 is an existing record.
    const QVector<QStringList> rows = {
        {QStringLiteral("short record"), QStringLiteral("UPDATE records SET raw = X'0102' WHERE id = 3"),
         QStringLiteral("holds 2 bytes")},
        {QStringLiteral("erased record"),
         QStringLiteral("UPDATE records SET raw = X'%1' WHERE id = 3").arg(QStringLiteral("FF").repeated(30)),
         QStringLiteral("erased or blank")},
        {QStringLiteral("device out of range"), QStringLiteral("UPDATE segments SET device = 99"),
         QStringLiteral("device 99")},
        {QStringLiteral("bad serial"), QStringLiteral("UPDATE batteries SET serial = 'T03 bad'"),
         QStringLiteral("serial number")},
        {QStringLiteral("bad visit time"), QStringLiteral("UPDATE visits SET started = 'yesterday'"),
         QStringLiteral("start time")},
        {QStringLiteral("not an archive"), QStringLiteral("DROP TABLE schema_version"),
         QStringLiteral("no Linkwise Plus archive")},
    };
    for (const QStringList &r : rows)
        bothBackends(r.at(0), [&](QTestData &row) { row << r.at(1) << r.at(2); });
}

void TstArchive::mergeRefusesDamagedRows()
{
    QFETCH(QString, backend);
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    const QString source = QDir(m_dir.path()).filePath(QStringLiteral("damaged-%1.sqlite").arg(++m_files));
    {
        Archive laptop;
        // parseArchiveLocation turns a plain file path into a SQLite location.
        QVERIFY(laptop.open(parseArchiveLocation(source).location).ok);
        TestLog log;
        log.add(20);
        const ArchiveVisit v = visitAt(1);
        QVERIFY(laptop.recordSystem(v, facts()).ok);
        recordReading(laptop, v, log, 1);
    }
    // The damage is applied only after the laptop Archive has closed at the end of the scope
    // above.
    QVERIFY(sqliteRun(source, {damage}));

    const ArchiveLocation location = freshLocation(backend);
    Archive team;
    QVERIFY(team.open(location, password(location)).ok);
    // The team archive holds its own battery and records, so the comparison of dumps has content
    // that a partial merge could disturb.
    TestLog other(1000, 5);
    other.add(20);
    const ArchiveVisit v = visitAt(3);
    QVERIFY(team.recordSystem(v, facts(QStringLiteral("T02RYB0002"))).ok);
    recordReading(team, v, other, 1);
    const QString before = dump(team);
    const Archive::MergeResult r = team.merge(source);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    // A refused merge leaves the team archive exactly as it was, with no rows taken from the
    // undamaged part of the source.
    QCOMPARE(dump(team), before);
}

void TstArchive::migrationFromVersionOne_data()
{
    QTest::addColumn<QString>("backend");
    bothBackends(QStringLiteral("fixture of layout 1"), [](QTestData &) {});
}

void TstArchive::migrationFromVersionOne()
{
    QFETCH(QString, backend);
    // The fixture uses placeholders filled per backend: {ID} for the id column type, {BYTES} for
    // the binary type, and {HEX h} for a binary literal in each dialect's syntax.
    QFile fixture(QFINDTESTDATA("data/archive-v1.sql"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const bool sqlite = backend == QLatin1String("sqlite");
    QString text = QString::fromUtf8(fixture.readAll());
    text.replace(QLatin1String("{ID}"),
                 sqlite ? QLatin1String("INTEGER PRIMARY KEY") : QLatin1String("BIGSERIAL PRIMARY KEY"));
    text.replace(QLatin1String("{BYTES}"), sqlite ? QLatin1String("BLOB") : QLatin1String("BYTEA"));
    static const QRegularExpression hex(QStringLiteral("\\{HEX ([0-9a-f]+)\\}"));
    text.replace(hex, sqlite ? QStringLiteral("X'\\1'") : QStringLiteral("decode('\\1', 'hex')"));
    QStringList lines;
    // Whole-line SQL comments are dropped before the text is split on every semicolon. This means
    // the fixture must have no semicolon inside a literal.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines << line;
    }
    QStringList statements;
    for (const QString &s : lines.join(QLatin1Char('\n')).split(QLatin1Char(';'))) {
        if (!s.trimmed().isEmpty())
            statements << s;
    }
    // Rows inserted with explicit ids leave a BIGSERIAL sequence at its start. setval moves each
    // table's sequence to its largest id, so the upgraded archive's next insert does not reuse an
    // existing id.
    if (!sqlite) {
        // A server's own ids went through its sequences.
        for (const char *table : {"batteries", "visits", "segments", "records"})
            statements << QStringLiteral(
                              "SELECT setval(pg_get_serial_sequence('%1', 'id'), (SELECT MAX(id) FROM %1))")
                              .arg(QLatin1String(table));
    }
    const ArchiveLocation location = freshLocation(backend);
    QString error;
    // sqliteRun reports no text, so error stays empty on SQLite and only the PostgreSQL path fills
    // it.
    QVERIFY2(sqlite ? sqliteRun(location.path, statements) : m_pg->run(statements, &error),
             qPrintable(error));

    Archive archive;
    const ArchiveResult opened = archive.open(location, password(location));
    QVERIFY2(opened.ok, qPrintable(opened.warning));
    // A successful upgrade gives no note, unlike a file that had to be set aside.
    QVERIFY(opened.note.isEmpty());
    QCOMPARE(archive.schemaVersion(), ArchiveSchema::CurrentVersion);

    const QVector<VisitSummary> visits = archive.visits(QStringLiteral("T03RXA2301010001"));
    QCOMPARE(visits.size(), 1);
    QCOMPARE(visits.first().bmuFirmware, QStringLiteral("V3.9-A"));
    QCOMPARE(visits.first().registers, (QVector<quint16>{0x0025, 0x0201, 0x0100}));
    QCOMPARE(visits.first().bms.size(), 1);
    const QVector<EventRow> old = archive.events(QStringLiteral("T03RXA2301010001"), EventFilter());
    QCOMPARE(old.size(), 3);

    // The records of the first layout are known again by a new reading: a
    // page holding them under two new ones adds the two only.
    QByteArray page;
    TestLog fresh(1000, 11);
    fresh.add(2);
    // The page starts with two new records, newest first, followed by the three old records
    // rebuilt below.
    page += fresh.record(1) + fresh.record(0);
    for (const EventRow &e : old) {
        // Rebuilds each old record's 30 bytes from its EventRow. Byte 0 is the code. mid(2) drops
        // the first two digits of the year, and splitting on '-', ' ' and ':' leaves year, month,
        // day, hour, minute and second as six numbers, one byte each. The data hex fills bytes 7
        // onward.
        QByteArray raw(30, '\0');
        raw[0] = char(e.code.toInt());
        const QStringList d = e.time.mid(2).split(QRegularExpression(QStringLiteral("[- :]")));
        for (int i = 0; i < 6; ++i)
            raw[1 + i] = char(d.value(i).toInt());
        const QByteArray data = QByteArray::fromHex(e.data.toLatin1());
        raw.replace(7, 23, data);
        page += raw;
    }
    // Pads to 600 bytes (20 records of 30) with 0xFF: five real records, then fifteen filler
    // records that must not be stored.
    page += QByteArray(600 - page.size(), char(0xFF));
    ArchiveVisit v = visitAt(5);
    SystemFacts f = facts(QStringLiteral("T03RXA2301010001"));
    QVERIFY(archive.recordSystem(v, f).ok);
    const ArchiveResult r = archive.recordHistoryPage(v, 0, 0, page);
    QVERIFY2(r.ok, qPrintable(r.warning));
    QCOMPARE(r.added, 2);
    QCOMPARE(r.known, 3);
    // The tables the second layout added take what they are for.
    QVERIFY(archive
                .recordFindings(v, {{QStringLiteral("info"), QStringLiteral("x"), QString(), QString(),
                                     QString(), QString(), QStringLiteral("t")}})
                .ok);
    QCOMPARE(archive.visits(QStringLiteral("T03RXA2301010001")).last().findings.size(), 1);
}

void TstArchive::recordingWithoutRefreshIsWarning_data()
{
    QTest::addColumn<QString>("backend");
    bothBackends(QStringLiteral("page before refresh"), [](QTestData &) {});
}

void TstArchive::recordingWithoutRefreshIsWarning()
{
    QFETCH(QString, backend);
    const ArchiveLocation location = freshLocation(backend);
    Archive archive;
    QVERIFY(archive.open(location, password(location)).ok);
    TestLog log;
    log.add(20);
    // A page for a visit that recordSystem never saw is refused with a warning that mentions "no
    // refresh".
    const ArchiveResult r = archive.recordHistoryPage(visitAt(1), 0, 0, log.page(0));
    QVERIFY(!r.ok);
    QVERIFY(r.warning.contains(QLatin1String("no refresh")));
    // The archive goes on working.
    const ArchiveVisit v = visitAt(2);
    QVERIFY(archive.recordSystem(v, facts()).ok);
    const ArchiveResult again = archive.recordHistoryPage(v, 0, 0, log.page(0));
    QVERIFY2(again.ok, qPrintable(again.warning));
    // All 20 events fit on page 0, and none of them was kept by the refused attempt.
    QCOMPARE(again.added, 20);
}

void TstArchive::damagedFileSetAside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("random bytes") << QStringLiteral("random");
    QTest::newRow("another program's database") << QStringLiteral("foreign");
    QTest::newRow("truncated archive") << QStringLiteral("truncated");
}

void TstArchive::damagedFileSetAside()
{
    QFETCH(QString, kind);
    const QString path =
        QDir(m_dir.path()).filePath(QStringLiteral("damaged-%1/archive.sqlite").arg(++m_files));
    QDir().mkpath(QFileInfo(path).path());
    if (kind == QLatin1String("random")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A fixed pattern of bytes, the same on every run, that does not begin like a SQLite
        // database.
        QByteArray bytes(8192, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) % 251);
        f.write(bytes);
    } else if (kind == QLatin1String("foreign")) {
        // A valid SQLite file whose schema is not an archive's.
        QVERIFY(sqliteRun(path, {QStringLiteral("CREATE TABLE contacts (name TEXT)"),
                                 QStringLiteral("INSERT INTO contacts VALUES ('x')")}));
    } else {
        {
            Archive a;
            QVERIFY(a.open(parseArchiveLocation(path).location).ok);
            TestLog log;
            log.add(400);
            const ArchiveVisit v = visitAt(1);
            QVERIFY(a.recordSystem(v, facts()).ok);
            // A real archive of 400 records over 20 pages, so cutting the file loses data.
            recordReading(a, v, log, 20);
        }
        // The checkpoint moves the write-ahead log into the main file and truncates the log, so
        // halving the file cuts archive pages rather than leaving the data in the -wal file.
        QVERIFY(sqliteRun(path, {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}));
        QFile f(path);
        QVERIFY(f.resize(f.size() / 2));
    }
    // The original bytes are kept so the set-aside copy can be shown to be identical.
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();

    Archive archive;
    const ArchiveResult opened = archive.open(parseArchiveLocation(path).location);
    // Opening still succeeds: the damaged file is set aside, a new archive takes its place, and
    // the note says where the old file went.
    QVERIFY2(opened.ok, qPrintable(opened.warning));
    QVERIFY2(opened.note.contains(QLatin1String("set aside")), qPrintable(opened.note));
    const QStringList aside =
        QDir(QFileInfo(path).path()).entryList({QStringLiteral("archive.sqlite.unreadable-*")}, QDir::Files);
    QVERIFY(!aside.isEmpty());
    QFile kept(QDir(QFileInfo(path).path())
                   .filePath(aside.filter(QRegularExpression(QStringLiteral("\\d$"))).value(0)));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);
    // The note gives the path with native separators.
    QVERIFY2(opened.note.contains(QDir::toNativeSeparators(kept.fileName())), qPrintable(opened.note));

    // The read that was running is recorded into the new archive.
    TestLog log;
    log.add(20);
    const ArchiveVisit v = visitAt(2);
    QVERIFY(archive.recordSystem(v, facts()).ok);
    const ArchiveResult r = archive.recordHistoryPage(v, 0, 0, log.page(0));
    QVERIFY2(r.ok, qPrintable(r.warning));
    QCOMPARE(r.added, 20);
}

void TstArchive::newerLayoutLeftAlone()
{
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("newer-%1.sqlite").arg(++m_files));
    {
        Archive a;
        QVERIFY(a.open(parseArchiveLocation(path).location).ok);
    }
    // A schema version above the current one marks a layout written by a later build.
    QVERIFY(sqliteRun(path, {QStringLiteral("UPDATE schema_version SET version = 99")}));
    Archive archive;
    const ArchiveResult opened = archive.open(parseArchiveLocation(path).location);
    QVERIFY(!opened.ok);
    QVERIFY2(opened.warning.contains(QLatin1String("newer")), qPrintable(opened.warning));
    // A newer archive is refused and left in place: no file is set aside and its version stays 99.
    QVERIFY(QDir(QFileInfo(path).path()).entryList({QStringLiteral("*unreadable*")}).isEmpty());
    QString version;
    QVERIFY(sqliteRun(path, {QStringLiteral("SELECT version FROM schema_version")}, &version));
    QCOMPARE(version, QStringLiteral("99"));

    QVERIFY(m_pg->reset());
    const ArchiveLocation pg = parseArchiveLocation(m_pg->url()).location;
    {
        Archive a;
        QVERIFY(a.open(pg, PgTestServer::password()).ok);
    }
    QVERIFY(m_pg->run({QStringLiteral("UPDATE schema_version SET version = 99")}));
    Archive team;
    const ArchiveResult teamOpened = team.open(pg, PgTestServer::password());
    QVERIFY(!teamOpened.ok);
    QVERIFY2(teamOpened.warning.contains(QLatin1String("newer")), qPrintable(teamOpened.warning));
    // A team database of another program is never touched either.
    QVERIFY(m_pg->reset());
    QVERIFY(m_pg->run({QStringLiteral("CREATE TABLE contacts (name TEXT)")}));
    // A PostgreSQL database holding another program's table is refused rather than converted.
    const ArchiveResult foreign = team.open(pg, PgTestServer::password());
    QVERIFY(!foreign.ok);
    // This query only succeeds if the contacts table is still there after the refused open.
    QVERIFY(m_pg->run({QStringLiteral("SELECT name FROM contacts")}));
}

void TstArchive::twoWritersAtOnce()
{
    // Three writer processes start together. Their arguments are file, serial, page count and a
    // log seed; 30 pages of 20 give 600 records each.
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("shared-%1.sqlite").arg(++m_files));
    // Two writers of the same battery's log and one of another, all at once.
    const QVector<QStringList> runs = {
        {path, serial(), QStringLiteral("30"), QStringLiteral("1")},
        {path, serial(), QStringLiteral("30"), QStringLiteral("1")},
        {path, QStringLiteral("T02RYB0003"), QStringLiteral("30"), QStringLiteral("2")},
    };
    QVector<QProcess *> writers;
    for (const QStringList &arguments : runs) {
        // Each process is parented to the test object and deleted once its exit has been checked.
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(ARCHIVE_WRITER_PATH), arguments);
        writers.append(p);
    }
    for (QProcess *p : writers) {
        // Each writer gets up to 120 s to finish, to allow for lock waits between the three.
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        delete p;
    }
    Archive archive;
    QVERIFY(archive.open(parseArchiveLocation(path).location).ok);
    // Each pair's seed matches the writer's fourth argument, so the TestLog regenerates exactly
    // the records written. The two writers of the same battery must leave each of its 600 records
    // stored once.
    for (const auto &b : {qMakePair(serial(), 1u), qMakePair(QStringLiteral("T02RYB0003"), 2u)}) {
        TestLog log(1000, b.second);
        log.add(600);
        QVector<QStringList> expected;
        for (int i = 599; i >= 0; --i)
            expected.append(decodeBmuHistoryPage(log.record(i), b.first).value(0));
        QVector<QStringList> got;
        for (const EventRow &e : archive.events(b.first, EventFilter()))
            got.append(rowOf(e));
        QCOMPARE(got, expected);
    }
}

void TstArchive::killedWriterLosesNothing()
{
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("killed-%1.sqlite").arg(++m_files));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The writer reports "page N" on stdout as it commits pages; 5000 pages is far more than it
    // will finish before it is killed.
    writer.start(QStringLiteral(ARCHIVE_WRITER_PATH),
                 {path, serial(), QStringLiteral("5000"), QStringLiteral("6")});
    int committed = -1;
    // Reads lines until page 25 is reported. Each wait allows 30 s, and the loop ends early if the
    // writer falls silent.
    while (committed < 25 && writer.waitForReadyRead(30000)) {
        while (writer.canReadLine()) {
            const QByteArray line = writer.readLine().trimmed();
            if (line.startsWith("page "))
                committed = line.mid(5).toInt();
        }
    }
    QVERIFY(committed >= 25);
    ::kill(pid_t(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    QString check;
    // sqliteRun returns the single "ok" row of the integrity check when the file is sound.
    QVERIFY(sqliteRun(path, {QStringLiteral("PRAGMA integrity_check")}, &check));
    QCOMPARE(check, QStringLiteral("ok"));
    Archive archive;
    const ArchiveResult opened = archive.open(parseArchiveLocation(path).location);
    QVERIFY2(opened.ok, qPrintable(opened.warning));
    // An empty note means the file was opened as it was, not set aside.
    QVERIFY(opened.note.isEmpty());
    // The same seed and 5000 × 20 events rebuild the writer's log.
    TestLog log(100000, 6);
    log.add(5000 * 20);
    QVector<QStringList> got;
    for (const EventRow &e : archive.events(serial(), EventFilter()))
        got.append(rowOf(e));
    // Every page the writer reported committed, and whole pages only.
    QVERIFY(got.size() >= (committed + 1) * 20);
    QCOMPARE(got.size() % 20, 0);
    // Pages go from the newest record down, so the i-th stored row must be the i-th newest record.
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got.at(i), rowOf(log.record(log.size() - 1 - i), 0));
}

void TstArchive::serverGoneMidReading()
{
    QVERIFY(m_pg->reset());
    const ArchiveLocation location = parseArchiveLocation(m_pg->url()).location;
    Archive archive;
    QVERIFY(archive.open(location, PgTestServer::password()).ok);
    TestLog log(1000, 13);
    log.add(100);
    const ArchiveVisit v = visitAt(1);
    QVERIFY(archive.recordSystem(v, facts()).ok);
    recordReading(archive, v, log, 2);

    // SIGQUIT makes the PostgreSQL server shut down immediately, so the archive's connection is
    // gone when page 2 is recorded.
    m_pg->stop(SIGQUIT);
    const ArchiveResult lost = archive.recordHistoryPage(v, 0, 2, log.page(2));
    QVERIFY(!lost.ok);
    QVERIFY(!lost.warning.isEmpty());
    // The failure warning must not contain the server password.
    QVERIFY(!lost.warning.contains(PgTestServer::password()));

    // A whole merge under way when the server goes: all of it or nothing.
    const QString source = QDir(m_dir.path()).filePath(QStringLiteral("big-%1.sqlite").arg(++m_files));
    {
        Archive laptop;
        QVERIFY(laptop.open(parseArchiveLocation(source).location).ok);
        TestLog big(100000, 21);
        // 4000 records in 200 pages for another battery, enough that the merge is likely still
        // running when the server is killed.
        big.add(4000);
        const ArchiveVisit b = visitAt(2);
        QVERIFY(laptop.recordSystem(b, facts(QStringLiteral("T03BIG0001"))).ok);
        for (int p = 0; p < 200; ++p)
            QVERIFY(laptop.recordHistoryPage(b, 0, p, big.page(p)).ok);
    }
    QVERIFY2(m_pg->start(), qPrintable(m_pg->error()));
    // The next recording finds the server again.
    const ArchiveResult back = archive.recordHistoryPage(v, 0, 3, log.page(3));
    QVERIFY2(back.ok, qPrintable(back.warning));

    // The server's pid is signalled from another thread while the merge runs.
    const pid_t server = pid_t(m_pg->pid());
    // The kill comes 150 ms into the merge, so the merge may finish before it or fail partway.
    // Either way the battery must then hold all 4000 records or none, and merged.ok must say
    // which.
    std::unique_ptr<QThread> killer(QThread::create([server] {
        QThread::msleep(150);
        ::kill(server, SIGQUIT);
    }));
    killer->start();
    const Archive::MergeResult merged = archive.merge(source);
    killer->wait();
    // Stopping and restarting again brings the server back in a known state whether or not the
    // kill landed during the merge.
    m_pg->stop(SIGQUIT);
    QVERIFY2(m_pg->start(), qPrintable(m_pg->error()));

    Archive check;
    QVERIFY(check.open(location, PgTestServer::password()).ok);
    const int bigRecords = check.events(QStringLiteral("T03BIG0001"), EventFilter()).size();
    QVERIFY2(bigRecords == 0 || bigRecords == 4000, qPrintable(QString::number(bigRecords)));
    QCOMPARE(merged.ok, bigRecords == 4000);
    // Pages 0, 1 and 3: page 2 was lost with the server, and nothing of it stayed.
    QVector<QStringList> expected;
    // Pages 0 and 1 hold records 99..60, and page 3 below holds 39..20.
    for (int k = 0; k < 40; ++k)
        expected.append(rowOf(log.record(99 - k), 0));
    QVector<QStringList> got;
    for (const EventRow &e : check.events(serial(), EventFilter()))
        got.append(rowOf(e));
    for (int k = 60; k < 80; ++k)
        expected.append(rowOf(log.record(99 - k), 0));
    // Page 3 is a stretch of its own (newer segment first), pages 0-1 the other.
    QCOMPARE(got.size(), 60);
    // Both lists are sorted so the check is about which rows are stored, regardless of how the two
    // stretches are ordered.
    QVector<QStringList> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(sorted, expected);
    QString orphans;
    // Counts segments that have no records into a table; the DO block then raises an exception if
    // any exist, which makes run fail.
    QVERIFY(
        m_pg->run({QStringLiteral("CREATE TABLE orphan_check AS SELECT COUNT(*) AS n FROM segments s WHERE "
                                  "NOT EXISTS (SELECT 1 FROM records r WHERE r.segment_id = s.id)")}));
    QVERIFY(m_pg->run({QStringLiteral("DO $$ BEGIN IF (SELECT n FROM orphan_check) <> 0 THEN "
                                      "RAISE EXCEPTION 'orphan segments'; END IF; END $$")},
                      &orphans));
}

void TstArchive::wrongPasswordNotRepeated()
{
    // Uses the server as the previous test left it; only the password is wrong here.
    const ArchiveLocation location = parseArchiveLocation(m_pg->url()).location;
    Archive archive;
    const QString wrong = QStringLiteral("not-the-Pa55-word");
    const ArchiveResult r = archive.open(location, wrong);
    QVERIFY(!r.ok);
    QVERIFY(!r.warning.isEmpty());
    QVERIFY(!r.warning.contains(wrong));
    QVERIFY(!r.warning.contains(PgTestServer::password()));
    // The warning names the location, so the user can tell which archive failed without the
    // password being shown.
    QVERIFY(r.warning.contains(location.displayText()));
}

// Builds main with a QCoreApplication and runs only this shard's test functions when LW_TEST_SHARD
// is set.
LW_TEST_GUILESS_MAIN_SHARDED(TstArchive)
#include "tst_archive.moc"
