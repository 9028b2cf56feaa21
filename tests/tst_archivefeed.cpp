/*
 * Tests that the archive is fed from three front ends and then checks what was stored. The front
 * ends are a BmuSession with an ArchiveRecorder against the simulated battery, WindowArchive
 * configured through an INI file, and the linkwise-cli binary run as a child process. Every test
 * writes into the one temporary directory, with file names made per test or per data row so the
 * rows stay apart. The archive is then reopened with Archive and checked for its batteries,
 * visits, record counts, artifacts and findings. storedRecords uses its own named SQLite
 * connection, so it can count rows while the CLI is still writing.
 */
#include "app/windowarchive.h"
#include "archive/archive.h"
#include "service/archiverecorder.h"
#include "sessiontestsupport.h"

#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

// The archive fed by the front ends: a session's reads through the recorder
// (two visits to the simulated battery: what is new, what changed), the
// window's part, and linkwise-cli recording what it reads, killed in the
// middle of a log, with a damaged file at the archive's path, and told not
// to record.
class TstArchiveFeed : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Outcome of one CLI run; exitCode stays -1 when the process times out or does not exit
    // normally.
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // HOME and the XDG directories point into the temporary directory, so a default archive or
    // settings file lands there, where the --no-archive row looks for it; the D-Bus address names
    // a socket path that does not exist.
    QProcessEnvironment cliEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        env.insert(QStringLiteral("LINKWISE_TIMING_SCALE"), QStringLiteral("0.1"));
        return env;
    }

    // Waits up to 60 s; on a timeout the Run comes back with exitCode -1 and empty output, so the
    // caller's QCOMPARE(exitCode, 0) fails instead of hanging.
    Run cli(const QStringList &arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(cliEnvironment());
        p.start(QStringLiteral(LINKWISE_CLI_PATH), arguments);
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        // A crashed process counts as -1 even when exitCode() happens to read 0.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // The records an SQLite archive holds, read beside whoever writes it.
    static int storedRecords(const QString &file, QString *integrity = nullptr)
    {
        // Stays -1 when the file cannot be opened or has no records table yet, for example while
        // the CLI has only just created it.
        int count = -1;
        {
            // A named connection leaves the default connection alone; the inner block destroys
            // this handle before removeDatabase, which Qt expects while no handle still refers to
            // the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(file);
            // Waits up to 2 s for the writer's lock instead of failing at once on a busy database.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT COUNT(*) FROM records")) && q.next())
                    count = q.value(0).toInt();
                // SQLite's integrity_check gives a first row of "ok" when it finds nothing wrong;
                // it only runs when the caller asks for the result.
                if (integrity && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                    *integrity = q.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return count;
    }

    // True only when the command gives an ok result within 20 s.
    static bool commandEnded(BmuSession &session, const std::function<bool()> &start)
    {
        return SessionTest::commandResult(session, start, 20000).ok();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The first visit reads one page of the BMU's log with another
    // configuration; the second reads two pages: the first page's records
    // are known again, the second's are new, and the configuration is a
    // change between the visits.
    void twoVisitsShowWhatIsNewAndWhatChanged()
    {
        // Both visits write into this one Archive, so the second visit can recognise the records
        // of the first.
        const QString file = m_dir.filePath(QStringLiteral("visits.sqlite"));
        Archive archive;
        QVERIFY(archive.open(parseArchiveLocation(file).location).ok);
        QString serial;
        {
            SessionTest::Refreshed before;
            QVERIFY(before.ok);
            const Config::WriteInput input{3, QStringLiteral("Sungrow HV"), QStringLiteral("4"), 1, 1, 1};
            // The configuration is written through a separate session before the recorded visit
            // starts.
            QVERIFY(commandEnded(before.session, [&] { return before.session.writeConfiguration(input); }));
            // The visit proper, on the same battery.
            BmuSession session;
            QVERIFY(SessionTest::connectTo(session, before.server));
            ArchiveRecorder recorder(&session, &archive, QStringLiteral("test"));
            QSignalSpy warnings(&recorder, &ArchiveRecorder::warning);
            QVERIFY(SessionTest::refreshed(session));
            serial = session.system().identity.serial;
            QVERIFY(commandEnded(session, [&] { return session.readBms(1); }));
            QVERIFY(commandEnded(session, [&] { return session.readHistory(0, 1); }));
            // One page, readHistory(0, 1), gives 20 added records, so a page holds 20.
            QCOMPARE(recorder.recordsAdded(), 20);
            QCOMPARE(warnings.count(), 0);
        }
        {
            SessionTest::Connected second;
            QVERIFY(second.ok);
            ArchiveRecorder recorder(&second.session, &archive, QStringLiteral("test"));
            QVERIFY(SessionTest::refreshed(second.session));
            // Two pages are 40 records: the 20 of page one are already archived and count as
            // known, and the other 20 are added.
            QVERIFY(commandEnded(second.session, [&] { return second.session.readHistory(0, 2); }));
            QCOMPARE(recorder.recordsKnown(), 20);
            QCOMPARE(recorder.recordsAdded(), 20);
            QVERIFY(recorder.visit().uid != QString());
        }
        const QVector<VisitSummary> visits = archive.visits(serial);
        QCOMPARE(visits.size(), 2);
        QCOMPARE(visits.at(0).newRecords, 20);
        QCOMPARE(visits.at(1).newRecords, 20);
        QCOMPARE(visits.at(0).bms.size(), 1);
        QVERIFY(!visits.at(0).bms.at(0).serial.isEmpty());
        QStringList changed;
        // The change names are collected so a failure prints every change that was found.
        for (const Change &c : visitChanges(serial, visits.at(0), visits.at(1)))
            changed << c.what;
        QVERIFY2(changed.contains(QStringLiteral("Inverter")), qPrintable(changed.join(", ")));
        EventFilter onlyNew;
        onlyNew.newOnly = true;
        QCOMPARE(archive.eventCount(serial, onlyNew), 20);
        // Two visits read 20 + 40 = 60 records, but only 40 events are stored: page one's records
        // are not stored twice.
        QCOMPARE(archive.eventCount(serial, EventFilter{}), 40);
    }

    // The window opens the archive its settings name at the first
    // connection, not before, and records the refresh; with archive/enabled
    // false it opens none.
    void windowRecordsFromTheFirstConnection_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("turned off") << false;
    }
    void windowRecordsFromTheFirstConnection()
    {
        QFETCH(bool, enabled);
        // One archive and one INI per row, so the enabled and turned-off rows never share a file.
        const QString file = m_dir.filePath(QStringLiteral("window-%1.sqlite").arg(enabled));
        const QString ini = m_dir.filePath(QStringLiteral("window-%1.ini").arg(enabled));
        {
            // The block destroys QSettings, which writes the INI before the window reads it.
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("archive/location"), file);
            s.setValue(QStringLiteral("archive/enabled"), enabled);
        }
        SimServer server(SimOptions{});
        QVERIFY(server.listen(0));
        BmuSession session;
        WindowArchive window(&session);
        // The window reads its settings through this factory, so it sees the test's INI and not
        // the user's.
        window.setOpenSettings([ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
        // Nothing may exist before the connection: the archive must not be opened when the window
        // is made.
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(SessionTest::connectTo(session, server));
        QVERIFY(SessionTest::refreshed(session));
        QCOMPARE(window.isRecording(), enabled);
        QCOMPARE(QFileInfo::exists(file), enabled);
        if (enabled) {
            Archive archive;
            QVERIFY(archive.open(parseArchiveLocation(file).location).ok);
            const QVector<BatterySummary> batteries = archive.batteries();
            QCOMPARE(batteries.size(), 1);
            QCOMPARE(batteries.at(0).serial, session.system().identity.serial);
        }
    }

    // What linkwise-cli reads goes into the archive of --archive; with
    // --no-archive nothing is made, not even the default archive.
    void cliRecordsWhatItReads_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<int>("records");
        QTest::newRow("info") << QStringList{QStringLiteral("info")} << true << 0;
        QTest::newRow("history") << QStringList{QStringLiteral("history"), QStringLiteral("bmu"),
                                                QStringLiteral("--count"), QStringLiteral("40")}
                                 << true << 40;
        QTest::newRow("--no-archive")
            << QStringList{QStringLiteral("--no-archive"), QStringLiteral("history"), QStringLiteral("bmu"),
                           QStringLiteral("--count"), QStringLiteral("20")}
            << false << 0;
    }
    void cliRecordsWhatItReads()
    {
        QFETCH(QStringList, command);
        QFETCH(bool, recorded);
        QFETCH(int, records);
        // One archive per data tag; the --no-archive row replaces this path with the default
        // location.
        QString file = m_dir.filePath(QStringLiteral("cli-%1.sqlite").arg(QTest::currentDataTag()));
        QStringList arguments{QStringLiteral("--demo")};
        if (recorded)
            arguments << QStringLiteral("--archive") << file;
        else
            file = m_dir.filePath(QStringLiteral("data/LinkwisePlus/archive.sqlite"));
        const Run r = cli(arguments + command);
        QCOMPARE(r.exitCode, 0);
        // Any output on stderr, a warning included, fails the row.
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(QFileInfo::exists(file), recorded);
        if (!recorded)
            return;
        Archive archive;
        QVERIFY(archive.open(parseArchiveLocation(file).location).ok);
        const QVector<BatterySummary> batteries = archive.batteries();
        QCOMPARE(batteries.size(), 1);
        QCOMPARE(batteries.at(0).visits, 1);
        // "info" reads no log, so 0 records; "history --count 40" stores all 40.
        QCOMPARE(batteries.at(0).records, records);
        const QVector<VisitSummary> visits = archive.visits(batteries.at(0).serial);
        QVERIFY(visits.at(0).visit.toolVersion.startsWith(QLatin1String("linkwise-cli ")));
        QCOMPARE(visits.at(0).registers.size(), 3);
    }

    // What a command made stands with its visit: the snapshot and the
    // transfer of an update, a bundle, the findings of a check.
    void cliRecordsWhatItMade_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QStringList>("artifacts"); // kinds, in the order of the visit's list
        QTest::addColumn<bool>("findings");
        QTest::newRow("update table")
            << QStringList{QStringLiteral("update"), QStringLiteral("table"), QStringLiteral("--yes")}
            << QStringList{QStringLiteral("snapshot"), QStringLiteral("transfer")} << false;
        QTest::newRow("bundle") << QStringList{QStringLiteral("bundle"), QStringLiteral("--output"),
                                               m_dir.filePath(QStringLiteral("made.zip")),
                                               QStringLiteral("--history-pages"), QStringLiteral("1")}
                                << QStringList{QStringLiteral("bundle")} << false;
        QTest::newRow("check") << QStringList{QStringLiteral("--profile"), QStringLiteral("hv-unhealthy"),
                                              QStringLiteral("check"), QStringLiteral("--history-pages"),
                                              QStringLiteral("1")}
                               << QStringList() << true;
    }
    void cliRecordsWhatItMade()
    {
        QFETCH(QStringList, command);
        QFETCH(QStringList, artifacts);
        QFETCH(bool, findings);
        const QString file = m_dir.filePath(QStringLiteral("made-%1.sqlite").arg(QTest::currentDataTag()));
        QProcess p;
        p.setProcessEnvironment(cliEnvironment());
        // Any relative path the command writes to resolves inside the temporary directory.
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral(LINKWISE_CLI_PATH),
                QStringList{QStringLiteral("--demo"), QStringLiteral("--archive"), file} + command);
        // Twice cli()'s timeout, since update, bundle and check do more work than a read.
        QVERIFY(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        // Exit code 3 is accepted only for the check row, which runs the hv-unhealthy profile.
        QVERIFY2(p.exitCode() == 0 || (findings && p.exitCode() == 3), err.constData());
        // Archive trouble reported on stderr fails the row even when the command itself succeeded.
        QVERIFY2(!err.contains("archive"), err.constData());
        Archive archive;
        QVERIFY(archive.open(parseArchiveLocation(file).location).ok);
        const QVector<BatterySummary> batteries = archive.batteries();
        QCOMPARE(batteries.size(), 1);
        const QVector<VisitSummary> visits = archive.visits(batteries.at(0).serial);
        QCOMPARE(visits.size(), 1);
        QStringList kinds;
        // The kinds must match the expected list in order, and every artifact needs a name.
        for (const Artifact &a : visits.at(0).artifacts) {
            kinds << a.kind;
            QVERIFY(!a.name.isEmpty());
        }
        QCOMPARE(kinds, artifacts);
        QCOMPARE(!visits.at(0).findings.isEmpty(), findings);
    }

    // Killed in the middle of a log: the archive opens, passes SQLite's
    // integrity check and holds every page recorded before the kill.
    void cliKilledMidReadingLosesNothing()
    {
        const QString file = m_dir.filePath(QStringLiteral("killed.sqlite"));
        QProcess p;
        p.setProcessEnvironment(cliEnvironment());
        // --all keeps reading well past the three pages awaited below, so the kill lands mid-log.
        p.start(QStringLiteral(LINKWISE_CLI_PATH),
                {QStringLiteral("--demo"), QStringLiteral("--archive"), file, QStringLiteral("history"),
                 QStringLiteral("bmu"), QStringLiteral("--all")});
        QVERIFY(p.waitForStarted());
        int seen = 0;
        QElapsedTimer waited;
        waited.start();
        // Polls every 20 ms until 60 records (three pages of 20) are stored, 30 s pass or the
        // process ends; qMax keeps -1 from a not-yet-readable file from lowering seen.
        while (seen < 60 && waited.elapsed() < 30000 && p.state() == QProcess::Running) {
            QTest::qWait(20);
            if (QFileInfo::exists(file))
                seen = qMax(seen, storedRecords(file));
        }
        QVERIFY2(seen >= 60, "three pages were not recorded in time");
        // The process must still be running, or the kill would not interrupt anything.
        QCOMPARE(p.state(), QProcess::Running);
        // On Unix QProcess::kill sends SIGKILL, so the CLI gets no chance to close the archive.
        p.kill();
        QVERIFY(p.waitForFinished(5000));
        QString integrity;
        // No record committed before the kill may be missing afterwards.
        QVERIFY(storedRecords(file, &integrity) >= seen);
        QCOMPARE(integrity, QStringLiteral("ok"));
        Archive archive;
        QVERIFY(archive.open(parseArchiveLocation(file).location).ok);
        QCOMPARE(archive.batteries().size(), 1);
    }

    // A file that is no archive is set aside with a note and a new archive
    // takes the command's reads; the command itself succeeds.
    void cliSetsADamagedFileAside()
    {
        const QString file = m_dir.filePath(QStringLiteral("damaged.sqlite"));
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' carry no SQLite header, so the file is not a usable archive.
        damaged.write(QByteArray(4096, 'x'));
        damaged.close();
        const Run r =
            cli({QStringLiteral("--demo"), QStringLiteral("--archive"), file, QStringLiteral("info")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("set aside"), r.err.constData());
        const QStringList aside =
            QDir(m_dir.path()).entryList({QStringLiteral("damaged.sqlite.*")}, QDir::Files);
        QVERIFY2(!aside.isEmpty(), qPrintable(QDir(m_dir.path()).entryList().join(", ")));
        QFile kept(m_dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The damaged content must be kept byte for byte.
        QCOMPARE(kept.readAll(), QByteArray(4096, 'x'));
        Archive archive;
        // A new archive now sits at the original path and holds the battery that "info" read.
        QVERIFY(archive.open(parseArchiveLocation(file).location).ok);
        QCOMPARE(archive.batteries().size(), 1);
    }
};

// Runs with a QCoreApplication, so no GUI or display is needed.
QTEST_GUILESS_MAIN(TstArchiveFeed)
#include "tst_archivefeed.moc"
