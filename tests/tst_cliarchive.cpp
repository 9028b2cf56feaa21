/*
 * Drives the built command-line program as a child process against one archive that initTestCase
 * writes through the Archive library, then checks what each archive subcommand prints, writes or
 * refuses. cli() is the only route to the program: it points HOME and the XDG folders into m_home,
 * waits for the child, and hands back exit status, standard output and standard error in a Run.
 * Every slot after initTestCase reads m_archive, so initTestCase must run first. Slots run in
 * declaration order in the same m_home, so files one slot writes there, such as password files,
 * the workbook or the default archive, stay for the slots after it.
 */
#include "archive/archive.h"
#include "archivetestlog.h"
#include "pgtestserver.h"
#include "sheet/workbookreader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>

// linkwise-cli archive list|show|export|merge against archives the library
// wrote: what it prints (JSON and TSV), the workbook it exports, a merge into
// a PostgreSQL server with the password from a file, and every refusal with
// its exit status. The program's home is a temporary folder, so its default
// archive is one of the test's.
class TstCliArchive : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Started once in initTestCase. mergeIntoTeamServer calls reset() before merging, and its
    // expected added count of 50 assumes a server holding none of the archive's records yet.
    std::unique_ptr<PgTestServer> m_pg;
    // Path of the SQLite archive that initTestCase fills. Most slots pass it with --archive, while
    // defaultArchiveAndMerge uses it only as the merge source.
    QString m_archive;

    // One finished run of the program. exitCode stays -1 when the child did not finish within the
    // timeout or did not exit normally, so no expected status can match it then.
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
        // Parses standard output as one JSON object. Output that is not a JSON object gives an
        // empty object, so later lookups yield undefined values and the comparisons fail instead
        // of crashing.
        QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    };

    // Runs the program synchronously with the given arguments, under an environment confined to
    // the test's temporary folder.
    Run cli(const QStringList &arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME and both XDG folders point into m_home, so the program's default archive and
        // settings are the test's. With XDG_DATA_HOME at m_home/data, the default archive lands at
        // data/LinkwisePlus/archive.sqlite, as defaultArchiveAndMerge checks.
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        // No keyring is asked: there is no session bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LINKWISE_CLI_PATH), arguments);
        Run r;
        // A run that takes longer than 60 seconds comes back with exit code -1 and no output.
        if (!p.waitForFinished(60000))
            return r;
        // A crash counts as -1, so it can never equal an expected exit status.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // Builds the facts recorded for one battery. A serial starting with T03 gets family HV and any
    // other gets LV, so T03RXA0001 is HV and T02RYB0009 is LV. Every battery starts with firmware
    // V3.10-A, so a later visit that records different firmware shows up as a change.
    static SystemFacts facts(const QString &serial)
    {
        SystemFacts f;
        f.serial = serial;
        f.family = serial.startsWith(QLatin1String("T03")) ? QStringLiteral("HV") : QStringLiteral("LV");
        f.bmuFirmware = QStringLiteral("V3.10-A");
        return f;
    }

    // Writes the test server's password with a trailing line feed into m_home, then sets the given
    // permissions. Each caller thereby chooses a file only the owner may read, or one that others
    // may read as well.
    QString passwordFile(const QString &name, QFileDevice::Permissions permissions)
    {
        const QString path = m_home.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(PgTestServer::password().toUtf8() + "\n");
        f.close();
        QFile::setPermissions(path, permissions);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_pg = std::make_unique<PgTestServer>();
        QVERIFY2(m_pg->isRunning(), qPrintable(m_pg->error()));
        // An archive of two batteries: the HV one visited twice, with a BMS log.
        m_archive = m_home.filePath(QStringLiteral("laptop.sqlite"));
        Archive a;
        // parseArchiveLocation turns the plain path into the location Archive::open takes. The
        // show slot reopens the archive through the same call.
        QVERIFY(a.open(parseArchiveLocation(m_archive).location).ok);
        TestLog bmu(1000, 1);
        TestLog bms(1000, 2);
        bmu.add(30);
        bms.add(25);
        const ArchiveVisit spring =
            ArchiveVisit::begin(QStringLiteral("1.4.0"), QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
        QVERIFY(a.recordSystem(spring, facts(QStringLiteral("T03RXA0001"))).ok);
        // The first number matches the device numbers that show filters on: 0 for the BMU log, and
        // 2 for the BMS log with its pages 0 and 1.
        QVERIFY(a.recordHistoryPage(spring, 0, 0, bmu.page(0)).ok);
        QVERIFY(a.recordHistoryPage(spring, 2, 0, bms.page(0)).ok);
        QVERIFY(a.recordHistoryPage(spring, 2, 1, bms.page(1)).ok);
        // Five more BMU records are added, and page 0 is then recorded again in the second visit,
        // so the archive receives a page it has partly seen before.
        bmu.add(5);
        const ArchiveVisit autumn =
            ArchiveVisit::begin(QStringLiteral("1.4.0"), QDateTime(QDate(2024, 9, 1), QTime(9, 0), Qt::UTC));
        SystemFacts later = facts(QStringLiteral("T03RXA0001"));
        // Only the BMU firmware differs between the two visits of the HV battery. This is the
        // single change that show expects on the second visit.
        later.bmuFirmware = QStringLiteral("V3.11-A");
        QVERIFY(a.recordSystem(autumn, later).ok);
        QVERIFY(a.recordHistoryPage(autumn, 0, 0, bmu.page(0)).ok);
        // A third visit, starting at the autumn time, records only the LV battery. As a result
        // list sees two batteries, and the HV battery keeps its two visits.
        QVERIFY(a.recordSystem(spring.begin(QStringLiteral("1.4.0"), autumn.started),
                               facts(QStringLiteral("T02RYB0009")))
                    .ok);
    }

    void list()
    {
        const Run r =
            cli({QStringLiteral("--archive"), m_archive, QStringLiteral("archive"), QStringLiteral("list")});
        QCOMPARE(r.exitCode, 0);
        // The HV battery is expected second in the list, at index 1.
        const QJsonArray batteries = r.json().value(QStringLiteral("batteries")).toArray();
        QCOMPARE(batteries.size(), 2);
        const QJsonObject hv = batteries.at(1).toObject();
        QCOMPARE(hv.value(QStringLiteral("serial")).toString(), QStringLiteral("T03RXA0001"));
        QCOMPARE(hv.value(QStringLiteral("visits")).toInt(), 2);
        // The same total of 50 appears again as the TSV row's last column, the export's rows after
        // the header, and the merge's added count.
        QCOMPARE(hv.value(QStringLiteral("records")).toInt(), 20 + 5 + 25);
        // The last visit is the autumn visit's start, given in UTC ISO form.
        QCOMPARE(hv.value(QStringLiteral("lastVisit")).toString(), QStringLiteral("2024-09-01T09:00:00Z"));

        const Run tsv = cli({QStringLiteral("--archive"), m_archive, QStringLiteral("--format"),
                             QStringLiteral("tsv"), QStringLiteral("archive"), QStringLiteral("list")});
        QCOMPARE(tsv.exitCode, 0);
        // TSV has a header line and one line per battery: three lines for two batteries, with the
        // HV battery last.
        const QList<QByteArray> lines = tsv.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        // The compared columns are serial, family, last visit, visit count and record count.
        QCOMPARE(lines.at(2), QByteArray("T03RXA0001\tHV\t2024-09-01T09:00:00Z\t2\t50"));
    }

    // Three event filters. device -1 means no device filter and an empty since means no start
    // date; these are the values the direct Archive query in show receives.
    void show_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("since");
        QTest::newRow("all events") << QStringList{QStringLiteral("--events")} << -1 << QString();
        QTest::newRow("BMS 2") << QStringList{QStringLiteral("--events"), QStringLiteral("--device"),
                                              QStringLiteral("bms"), QStringLiteral("2")}
                               << 2 << QString();
        QTest::newRow("BMU since a day")
            << QStringList{QStringLiteral("--events"), QStringLiteral("--device"), QStringLiteral("bmu"),
                           QStringLiteral("--since"), QStringLiteral("2024-01-01")}
            << 0 << QStringLiteral("2024-01-01");
    }
    // Compares the program's events with what the Archive library returns for the same filter on
    // the same file. The program must therefore neither add, drop nor reorder events, and each
    // field is checked pairwise by index.
    void show()
    {
        QFETCH(QStringList, options);
        QFETCH(int, device);
        QFETCH(QString, since);
        const Run r = cli(QStringList{QStringLiteral("--archive"), m_archive, QStringLiteral("archive"),
                                      QStringLiteral("show"), QStringLiteral("T03RXA0001")} +
                          options);
        QCOMPARE(r.exitCode, 0);
        const QJsonObject o = r.json();
        const QJsonArray visits = o.value(QStringLiteral("visits")).toArray();
        QCOMPARE(visits.size(), 2);
        // The second visit must carry exactly one change: the BMU firmware, now V3.11-A.
        const QJsonArray changes = visits.at(1).toObject().value(QStringLiteral("changes")).toArray();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().toObject().value(QStringLiteral("what")).toString(),
                 QStringLiteral("BMU firmware"));
        QCOMPARE(changes.first().toObject().value(QStringLiteral("after")).toString(),
                 QStringLiteral("V3.11-A"));

        Archive a;
        QVERIFY(a.open(parseArchiveLocation(m_archive).location).ok);
        EventFilter filter;
        filter.device = device;
        filter.from = since;
        const QVector<EventRow> expected = a.events(QStringLiteral("T03RXA0001"), filter);
        const QJsonArray events = o.value(QStringLiteral("events")).toArray();
        // The expected list must not be empty, so the loop below always compares at least one
        // event.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(events.size(), expected.size());
        for (int i = 0; i < events.size(); ++i) {
            const QJsonObject e = events.at(i).toObject();
            QCOMPARE(e.value(QStringLiteral("time")).toString(), expected.at(i).time);
            QCOMPARE(e.value(QStringLiteral("description")).toString(), expected.at(i).description);
            QCOMPARE(e.value(QStringLiteral("data")).toString(), expected.at(i).data);
            QCOMPARE(e.value(QStringLiteral("new")).toBool(), expected.at(i).isNew);
        }
    }

    void exportWorkbook()
    {
        // The workbook goes into m_home and stays there for the rest of the run.
        const QString file = m_home.filePath(QStringLiteral("events.xlsx"));
        const Run r =
            cli({QStringLiteral("--archive"), m_archive, QStringLiteral("archive"), QStringLiteral("export"),
                 QStringLiteral("T03RXA0001"), QStringLiteral("--output"), file});
        QCOMPARE(r.exitCode, 0);
        const SheetRead sheet = readFirstSheet(file);
        QVERIFY(sheet.ok());
        // One header row plus one row per archived record (50), with Date&Time as the second
        // header cell and the BMU's name in the first data row.
        QCOMPARE(sheet.rows.size(), 1 + 50);
        QCOMPARE(sheet.rows.first().value(1), QStringLiteral("Date&Time"));
        QCOMPARE(sheet.rows.at(1).value(0), QStringLiteral("BMU"));
    }

    void mergeIntoTeamServer()
    {
        // Empties the server so the counts of the first merge start from zero.
        QVERIFY(m_pg->reset());
        const QString secret =
            passwordFile(QStringLiteral("pw"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The password reaches the program only through the owner-only file; the URL from m_pg
        // carries none.
        const QStringList arguments{QStringLiteral("--archive-password-file"),
                                    secret,
                                    QStringLiteral("archive"),
                                    QStringLiteral("merge"),
                                    QStringLiteral("--from"),
                                    m_archive,
                                    QStringLiteral("--to"),
                                    m_pg->url()};
        const Run first = cli(arguments);
        // If the merge fails, its standard error becomes the failure message.
        QVERIFY2(first.exitCode == 0, first.err.constData());
        QCOMPARE(first.json().value(QStringLiteral("added")).toInt(), 50);
        QCOMPARE(first.json().value(QStringLiteral("batteries")).toInt(), 2);
        // A second merge of the same source adds nothing and reports all 50 records as known, so
        // repeating a merge makes no duplicates.
        const Run again = cli(arguments);
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.json().value(QStringLiteral("added")).toInt(), 0);
        QCOMPARE(again.json().value(QStringLiteral("known")).toInt(), 50);
        // The merge's output must not echo the password from the file.
        QVERIFY(!first.out.contains(PgTestServer::password().toUtf8()));

        // The team's archive reads as the laptop's did.
        const Run list = cli({QStringLiteral("--archive-password-file"), secret, QStringLiteral("--archive"),
                              m_pg->url(), QStringLiteral("archive"), QStringLiteral("list")});
        // Listing through the server URL must show the same two batteries as the laptop archive.
        QCOMPARE(list.exitCode, 0);
        QCOMPARE(list.json().value(QStringLiteral("batteries")).toArray().size(), 2);

        // A password file others may read is refused, and the password is never shown.
        const QString open =
            passwordFile(QStringLiteral("pw-open"),
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        const Run refused = cli({QStringLiteral("--archive-password-file"), open, QStringLiteral("--archive"),
                                 m_pg->url(), QStringLiteral("archive"), QStringLiteral("list")});
        // Status 1, with a message naming chmod 600, when others may read the password file.
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.err.contains("chmod 600"));
        // A private file holding a password the server does not accept. The program must fail with
        // status 1 and must not echo that password on standard error.
        const QString wrong = m_home.filePath(QStringLiteral("pw-wrong"));
        QFile w(wrong);
        QVERIFY(w.open(QIODevice::WriteOnly));
        w.write("Wrong-Pa55\n");
        w.close();
        QFile::setPermissions(wrong, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const Run denied = cli({QStringLiteral("--archive-password-file"), wrong, QStringLiteral("--archive"),
                                m_pg->url(), QStringLiteral("archive"), QStringLiteral("list")});
        QCOMPARE(denied.exitCode, 1);
        QVERIFY(!denied.err.contains("Wrong-Pa55"));
    }

    void defaultArchiveAndMerge()
    {
        // Without --archive: the file below the user's data folder, made by the merge.
        const Run merged =
            cli({QStringLiteral("archive"), QStringLiteral("merge"), QStringLiteral("--from"), m_archive});
        // The merge needs no target: with no --archive it creates the default archive under the
        // data folder cli() set, and the list that follows, also without --archive, reads it.
        QCOMPARE(merged.exitCode, 0);
        QVERIFY(QFileInfo::exists(m_home.filePath(QStringLiteral("data/LinkwisePlus/archive.sqlite"))));
        const Run list = cli({QStringLiteral("archive"), QStringLiteral("list")});
        QCOMPARE(list.json().value(QStringLiteral("batteries")).toArray().size(), 2);
    }

    // The reading commands only look: another program's file at the
    // archive's path is refused and left as it was, not set aside.
    void readingLeavesAForeignFileAlone()
    {
        const QString path = m_home.filePath(QStringLiteral("notes.sqlite"));
        // Plain text at a .sqlite path, which is not an archive.
        const QByteArray notes("Site visit notes, not a database.\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(notes);
        file.close();
        const Run r =
            cli({QStringLiteral("--archive"), path, QStringLiteral("archive"), QStringLiteral("list")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("no Linkwise Plus archive"), r.err.constData());
        // The bytes stay unchanged, and no other file starting with notes.sqlite appears beside
        // it, such as a copy moved aside or a SQLite side file.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), notes);
        QCOMPARE(QDir(m_home.path()).entryList({QStringLiteral("notes.sqlite*")}, QDir::Files),
                 QStringList{QStringLiteral("notes.sqlite")});
    }

    // Each row gives arguments, an expected exit status and a text that standard error must
    // contain. Status 2 rows are usage errors found from the arguments alone; status 1 rows pass
    // that stage and then fail on the archive, the battery or the source file.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString a = QStringLiteral("archive");
        QTest::newRow("unknown battery") << QStringList{a, QStringLiteral("show"), QStringLiteral("T03NONE")}
                                         << 1 << QStringLiteral("not in the archive");
        QTest::newRow("show without serial")
            << QStringList{a, QStringLiteral("show")} << 2 << QStringLiteral("one serial number");
        QTest::newRow("bad date") << QStringList{a,
                                                 QStringLiteral("show"),
                                                 QStringLiteral("T03RXA0001"),
                                                 QStringLiteral("--events"),
                                                 QStringLiteral("--since"),
                                                 QStringLiteral("2024-13-01")}
                                  << 2 << QStringLiteral("yyyy-MM-dd");
        QTest::newRow("since without events")
            << QStringList{a, QStringLiteral("show"), QStringLiteral("T03RXA0001"), QStringLiteral("--since"),
                           QStringLiteral("2024-01-01")}
            << 2 << QStringLiteral("--events");
        QTest::newRow("bms without number") << QStringList{a,
                                                           QStringLiteral("show"),
                                                           QStringLiteral("T03RXA0001"),
                                                           QStringLiteral("--events"),
                                                           QStringLiteral("--device"),
                                                           QStringLiteral("bms")}
                                            << 2 << QStringLiteral("bmu or bms N");
        QTest::newRow("export without output")
            << QStringList{a, QStringLiteral("export"), QStringLiteral("T03RXA0001")} << 2
            << QStringLiteral("--output");
        QTest::newRow("merge without source")
            << QStringList{a, QStringLiteral("merge")} << 2 << QStringLiteral("--from");
        QTest::newRow("merge from a URL") << QStringList{a, QStringLiteral("merge"), QStringLiteral("--from"),
                                                         QStringLiteral("postgresql://u@h/d")}
                                          << 2 << QStringLiteral("SQLite");
        QTest::newRow("merge from nothing")
            << QStringList{a, QStringLiteral("merge"), QStringLiteral("--from"),
                           QStringLiteral("/nonexistent.sqlite")}
            << 1 << QStringLiteral("no file");
        QTest::newRow("no-archive with archive")
            << QStringList{QStringLiteral("--no-archive"), a, QStringLiteral("list")} << 2
            << QStringLiteral("--no-archive");
        // The URL holds a password, which must be refused; refusals also checks that hunter2 never
        // appears on standard error.
        QTest::newRow("password in URL")
            << QStringList{QStringLiteral("--archive"), QStringLiteral("postgresql://u:hunter2@h/d"), a,
                           QStringLiteral("list")}
            << 2 << QStringLiteral("password");
        QTest::newRow("unknown subcommand")
            << QStringList{a, QStringLiteral("drop")} << 2 << QStringLiteral("unknown");
        QTest::newRow("events on list") << QStringList{a, QStringLiteral("list"), QStringLiteral("--events")}
                                        << 2 << QStringLiteral("--events");
    }
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Rows with neither --archive nor --no-archive get --archive m_archive in front, so they
        // read the test's archive instead of the default one. The rows "no-archive with archive"
        // and "password in URL" keep their own.
        if (!arguments.contains(QStringLiteral("--archive")) &&
            !arguments.contains(QStringLiteral("--no-archive")))
            arguments = QStringList{QStringLiteral("--archive"), m_archive} + arguments;
        const Run r = cli(arguments);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(!r.err.contains("hunter2"));
        // A refusal writes nothing on standard output, so scripts reading it get no partial
        // result.
        QVERIFY(r.out.isEmpty());
    }
};

// Runs without a GUI; the slots run in declaration order, initTestCase first.
QTEST_GUILESS_MAIN(TstCliArchive)
#include "tst_cliarchive.moc"
