#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "link/mailbox.h"
#include "live/bmsblock.h"
#include "live/snapshot.h"
#include "report/jsonconventions.h"
#include "report/jsonreport.h"
#include "report/tsvreport.h"
#include "service/bundlecollector.h"
#include "service/supportbundle.h"
#include "sessiontestsupport.h"
#include "sheet/zippackage.h"
#include "testshard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

// The support bundle against the simulated BMU: collected through a session,
// written as a zip, every member read back and compared with the simulator's
// model; the fault switches; a cancelled or failed bundle leaves no file.
class TestSupportBundle : public QObject
{
    Q_OBJECT

    // The members of a zip file, by name.
    static std::map<QString, QByteArray> readZip(const QString &path, QStringList *names)
    {
        std::map<QString, QByteArray> out;
        QFile file(path);
        ZipPackage zip(&file, SheetLimits{});
        if (!zip.open())
            return out;
        for (const QString &name : *names) {
            const ZipPackage::Part part = zip.read(name);
            if (part.found)
                out[name] = part.bytes;
        }
        return out;
    }

    // The select requests of BMS data the simulator saw, with its clock: the
    // block it hands out is the one of that moment.
    struct Selects
    {
        std::map<int, QVector<qint64>> times; // BMS number -> one per pass
        void watch(SimServer &server)
        {
            const QByteArray head = Mailbox::selectRequest(Mailbox::BmsData, 0).left(4);
            QObject::connect(&server, &SimServer::requestReceived, &server,
                             [this, &server, head](const QByteArray &r) {
                                 if (r.startsWith(head))
                                     times[quint8(r.at(8))].append(server.nowMs());
                             });
        }
    };

    // Collects a bundle and waits for its end; the finished() arguments.
    static QList<QVariant> collect(BundleCollector &collector, int waitMs = 120000)
    {
        QSignalSpy finished(&collector, &BundleCollector::finished);
        if (!collector.start())
            return {false, QStringLiteral("refused")};
        if (!finished.wait(waitMs) && finished.isEmpty())
            return {false, QStringLiteral("no end")};
        return finished.constFirst();
    }

    static QStringList memberNames(int bmsCount, bool png = false)
    {
        QStringList names{"system.json", "configuration.json"};
        for (int n = 1; n <= bmsCount; ++n)
            names << QStringLiteral("bms-%1.json").arg(n);
        names << "bmu-log.tsv";
        for (int n = 1; n <= bmsCount; ++n)
            names << QStringLiteral("bms-%1-log.tsv").arg(n);
        names << "health.json"
              << "traffic.tsv"
              << "about.txt";
        if (png)
            names << "window.png";
        return names;
    }

private slots:
    // A clean collection of the HV system (two RXA towers of five modules),
    // every member against the model.
    void bundleMatchesTheModel()
    {
        SessionTest::Connected sim;
        QVERIFY(sim.ok);
        SimServer &server = sim.server;
        Selects selects;
        selects.watch(server);
        int requests = 0;
        connect(&server, &SimServer::requestReceived, this, [&requests] { ++requests; });
        BundleCollector collector(&sim.session);
        QSignalSpy progress(&collector, &BundleCollector::progress);
        const QList<QVariant> end = collect(collector);
        QVERIFY2(end.at(0).toBool(), qPrintable(end.at(1).toString()));

        const SimProfile &profile = server.device().profile();
        const SupportBundle::Contents &c = collector.contents();
        QVERIFY(c.notes.isEmpty());
        QCOMPARE(c.bms.size(), profile.bmsCount);
        QCOMPARE(c.logs.size(), profile.bmsCount + 1);
        // Progress runs from 0 to every step done.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.constFirst().at(0).toInt(), 0);
        QCOMPARE(progress.constLast().at(0).toInt(), collector.stepCount());
        QCOMPARE(collector.stepCount(), 1 + 2 * profile.bmsCount + 1);

        QTemporaryDir dir;
        const QString path = dir.filePath("bundle.zip");
        QString error;
        QVERIFY2(SupportBundle::write(path, SupportBundle::members(c), &error), qPrintable(error));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"bundle.zip"});
        QStringList names = memberNames(profile.bmsCount);
        const std::map<QString, QByteArray> zip = readZip(path, &names);
        QCOMPARE(int(zip.size()), names.size());

        // system.json: the identity the model reports.
        const QJsonObject system = QJsonDocument::fromJson(zip.at("system.json")).object();
        QCOMPARE(system.value("serial").toString(), QString::fromLatin1(profile.serial));
        QCOMPARE(system.value("bmsCount").toInt(), profile.bmsCount);
        QCOMPARE(system.value("modules").toInt(), profile.modules);
        QCOMPARE(system.value("version").toInt(), Report::JsonVersion);
        // The current with the sign that says its direction.
        QCOMPARE(system.value("direction").toString(),
                 Report::currentDirection(qRound(system.value("currentA").toDouble() * 10)));

        // configuration.json: a snapshot of the model's registers.
        const Snapshot::ReadResult snapshot = Snapshot::fromJson(zip.at("configuration.json"));
        QVERIFY2(snapshot.ok, qPrintable(snapshot.reason));
        for (int i = 0; i < 3; ++i) {
            quint16 value = 0;
            QVERIFY(server.device().registerValue(quint16(0x0010 + i), server.nowMs(), &value));
            QCOMPARE(snapshot.snapshot.registers.at(i), value);
        }
        QCOMPARE(snapshot.snapshot.serial, QString::fromLatin1(profile.serial));

        // bms-N.json: every value, cell and temperature of the blocks the
        // model handed out at each select (both passes of the RXA tower).
        for (int n = 1; n <= profile.bmsCount; ++n) {
            const QVector<qint64> &times = selects.times[n];
            QCOMPARE(times.size(), 2);
            Report::BmsReading model;
            model.number = n;
            model.model = BatteryModel::RXA;
            for (int pass = 0; pass < 2; ++pass)
                model.passes << BmsBlock::decode(server.device().bmsBlock(n, pass, times.at(pass)));
            const QJsonObject got =
                QJsonDocument::fromJson(zip.at(QStringLiteral("bms-%1.json").arg(n))).object();
            // A top-level object of its own: the report's, with its version.
            const QJsonObject want = Report::versioned(Report::bmsJson(model));
            QCOMPARE(got.value("version").toInt(), Report::JsonVersion);
            QCOMPARE(got.value("serial").toString(), QString::fromLatin1(profile.bmsSerial(n)));
            QCOMPARE(got.value("cellsMv").toArray().size(), profile.cellsPerBms());
            QCOMPARE(got.value("raw").toObject().value("passes").toInt(), 2);
            QCOMPARE(got, want);
        }

        // The logs: the first five pages of each, as the model keeps them.
        for (int device = 0; device <= profile.bmsCount; ++device) {
            Report::HistoryReading model;
            model.device = device;
            model.pages = BundleCollector::DefaultHistoryPages;
            for (int page = 0; page < qMin(model.pages, server.device().historyPageCount(device)); ++page) {
                const QByteArray bytes = server.device().historyPage(device, page);
                // The page as the BMU sent it, for the health check's events.
                QCOMPARE(c.logs.at(device).raw.value(page), bytes);
                if (device == 0) {
                    model.history += decodeBmuHistoryPage(bytes, QString::fromLatin1(profile.serial));
                } else {
                    const BmsPageRows rows = decodeBmsHistoryPage(bytes);
                    model.history += rows.history;
                    model.events += rows.events;
                }
                ++model.pagesRead;
            }
            QVERIFY(!model.history.isEmpty());
            QVector<TableContent> tables{Report::historyTable(model)};
            if (device != 0)
                tables << Report::eventsTable(model);
            QCOMPARE(QString::fromUtf8(zip.at(SupportBundle::logName(device))), Report::tsvTables(tables));
        }

        // health.json: the collection judged; the healthy battery has no
        // warning and no fault, and every BMS answered.
        const QJsonObject health = QJsonDocument::fromJson(zip.at("health.json")).object();
        QCOMPARE(health.value("serial").toString(), QString::fromLatin1(profile.serial));
        QCOMPARE(health.value("summary").toObject().value("faults").toInt(-1), 0);
        QCOMPARE(health.value("summary").toObject().value("warnings").toInt(-1), 0);
        QCOMPARE(health.value("rules").toString(), QStringLiteral("shipped"));
        QVERIFY(c.health && c.health->input.bms.size() == profile.bmsCount);

        // traffic.tsv: one "out" line per request the model saw during the
        // collection, every command started and ended.
        const QStringList traffic = QString::fromUtf8(zip.at("traffic.tsv")).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(traffic.constFirst(), TrafficLog::header());
        QCOMPARE(traffic.filter(QRegularExpression("^\\d+\\tout\\t")).size(), requests);
        QCOMPARE(traffic.filter("\tstart ").size(), 1 + 2 * profile.bmsCount + 1);
        QCOMPARE(traffic.filter("\tend ").size(), traffic.filter("\tend ").filter(": ok").size());
        QVERIFY(traffic.filter("no answer to").isEmpty());

        const QString about = QString::fromUtf8(zip.at("about.txt"));
        QVERIFY(about.contains(QStringLiteral("Qt: ") + qVersion()));
        QVERIFY(about.contains(QString::fromLatin1(profile.serial)));
        QVERIFY(about.contains("Every read went as planned."));
    }

    // Replies lost or damaged now and then: reads are tried again, the
    // bundle still completes, and its traffic log and about.txt say what
    // went wrong. Every BMS is in the bundle or noted as given up.
    void completesUnderFaults_data()
    {
        QTest::addColumn<int>("dropEvery");
        QTest::addColumn<int>("corruptEvery");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("logged");
        QTest::newRow("every 7th reply dropped") << 7 << 0 << 2 << "\tno answer to ";
        QTest::newRow("every 9th reply damaged") << 0 << 9 << 1 << "\tCRC drop: ";
    }
    void completesUnderFaults()
    {
        QFETCH(int, dropEvery);
        QFETCH(int, corruptEvery);
        QFETCH(int, pages);
        QFETCH(QString, logged);
        SimOptions options;
        options.dropEvery = dropEvery;
        options.corruptEvery = corruptEvery;
        SessionTest::Connected sim(options);
        QVERIFY(sim.ok);
        BundleCollector collector(&sim.session);
        collector.setHistoryPages(pages);
        const QList<QVariant> end = collect(collector);
        QVERIFY2(end.at(0).toBool(), qPrintable(end.at(1).toString()));
        const SupportBundle::Contents &c = collector.contents();
        QVERIFY(c.traffic.contains(logged));
        QVERIFY(c.notes.filter("tried again").size() >= 1);
        const int bmsCount = sim.server.device().profile().bmsCount;
        QCOMPARE(c.bms.size() + c.notes.filter(QRegularExpression("^BMS \\d: given up")).size(), bmsCount);

        QTemporaryDir dir;
        QString error;
        QVERIFY2(SupportBundle::write(dir.filePath("b.zip"), SupportBundle::members(c), &error),
                 qPrintable(error));
        QStringList names{"traffic.tsv", "about.txt"};
        const std::map<QString, QByteArray> zip = readZip(dir.filePath("b.zip"), &names);
        QVERIFY(zip.at("traffic.tsv").contains(logged.toUtf8()));
        QVERIFY(zip.at("about.txt").contains("tried again"));
    }

    // One reply of the BMU's log lost in the middle of its second page: the
    // reading is tried again where the log stands, and the bundle holds each
    // page the BMU handed out once, none beyond those asked for; the page
    // lost on the way is noted.
    void logReadingTriedAgainHoldsEachPageOnce_data()
    {
        QTest::addColumn<QString>("lost");
        QTest::addColumn<int>("nth"); // of the requests of that kind on page 2
        QTest::newRow("a part of page 2") << "window" << 3;
        QTest::newRow("the ready poll of page 2") << "poll" << 1;
    }
    void logReadingTriedAgainHoldsEachPageOnce()
    {
        QFETCH(QString, lost);
        QFETCH(int, nth);
        constexpr int Pages = 3;
        SimOptions options;
        options.profile = QStringLiteral("lv");
        SessionTest::Connected sim(options);
        QVERIFY(sim.ok);
        SimServer &server = sim.server;
        const QByteArray select = Mailbox::selectRequest(Mailbox::HistoryPage, 0);
        const QByteArray watched = lost == QLatin1String("window")
                                       ? Mailbox::windowRequest(Mailbox::HistoryPage)
                                       : Mailbox::pollRequest(Mailbox::HistoryPage);
        int selects = 0;
        int seen = 0;
        bool dropped = false;
        connect(&server, &SimServer::requestReceived, this, [&](const QByteArray &request) {
            if (request == select)
                ++selects;
            else if (selects == 2 && request == watched && ++seen == nth && !dropped) {
                dropped = true;
                server.dropNextReply();
            }
        });
        BundleCollector collector(&sim.session);
        collector.setHistoryPages(Pages);
        // The BMU's log is all this looks at: the collection ends when the
        // next log is due.
        connect(&collector, &BundleCollector::progress, this, [&](int, int, const QString &text) {
            if (text.startsWith(QLatin1String("BMS 1 log")))
                collector.cancel();
        });
        const QList<QVariant> end = collect(collector);
        QCOMPARE(end.at(1).toString(), QStringLiteral("The support bundle was cancelled."));
        QVERIFY(dropped);
        const SupportBundle::Contents &c = collector.contents();
        // Page 2 never came; pages 1 and 3 are there, once each, and no
        // page 4.
        QCOMPARE(selects, Pages);
        const QString serial = QString::fromLatin1(server.device().profile().serial);
        TextRows want = decodeBmuHistoryPage(server.device().historyPage(0, 0), serial);
        want += decodeBmuHistoryPage(server.device().historyPage(0, 2), serial);
        QVERIFY(!c.logs.isEmpty());
        QCOMPARE(c.logs.constFirst().device, 0);
        QCOMPARE(c.logs.constFirst().pagesRead, Pages - 1);
        QCOMPARE(c.logs.constFirst().history, want);
        QVERIFY2(!c.notes.filter("BMU log: try 1 failed").isEmpty(), qPrintable(c.notes.join('\n')));
        QVERIFY2(!c.notes.filter("BMU log: 1 of the 3 pages asked for went missing").isEmpty(),
                 qPrintable(c.notes.join('\n')));
    }

    // Cancelled: finished() says so at once, and nothing was collected to
    // write. A collection cannot start twice or without a connection.
    void cancelEndsAtOnce()
    {
        SessionTest::Refreshed r;
        QVERIFY(r.ok);
        BundleCollector collector(&r.session);
        QSignalSpy finished(&collector, &BundleCollector::finished);
        connect(&collector, &BundleCollector::progress, &collector, [&collector](int done) {
            if (done == 1)
                collector.cancel(); // as BMS 1 starts
        });
        QVERIFY(collector.start());
        QString refusal;
        QVERIFY(!collector.start(&refusal));
        QVERIFY(refusal.contains("already"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.constFirst().at(0).toBool(), false);
        QVERIFY(finished.constFirst().at(1).toString().contains("cancelled"));
        QVERIFY(!collector.isRunning());
        QVERIFY(collector.contents().bms.isEmpty());
        // No late signal of the session restarts it.
        QTest::qWait(3000);
        QCOMPARE(finished.count(), 1);

        BmuSession idle;
        BundleCollector offline(&idle);
        QVERIFY(!offline.start(&refusal));
        QVERIFY(refusal.contains("Not connected"));
    }

    // A bundle that cannot be written leaves no file, not even a partial one.
    void failedWriteLeavesNoFile_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("folder missing") << "missing/bundle.zip";
        QTest::newRow("a folder of that name") << "taken";
    }
    void failedWriteLeavesNoFile()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        QString error;
        QVERIFY(!SupportBundle::write(dir.filePath(target), {{"a.txt", "a"}}, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"taken"});
        QVERIFY(QDir(dir.filePath("taken")).isEmpty());
    }
};

LW_TEST_GUILESS_MAIN_SHARDED(TestSupportBundle)
#include "tst_supportbundle.moc"
