/*
 * Data-driven QtTest cases check pure functions that need no connection: location parsing and
 * refusal text, RecordRun's page splitting, placement search and digests, and SourceRows' row
 * checks. Each _data slot builds a table of named rows, and QFETCH hands these one at a time to
 * the slot of the same name. The placements slot works out the expected placement list itself by
 * trying every offset, so its table holds only the best offset. The locations slot also reparses
 * every displayed text, which checks that display and parsing round-trip.
 */
#include "archive/archivelocation.h"
#include "archive/recordrun.h"
#include "archive/sourcerows.h"

#include <QtTest>

// Declares QVector<qint64> as a metatype so placements_data can use it as a column type for
// stretch and run.
Q_DECLARE_METATYPE(QVector<qint64>)

// The archive's pure rules: where an archive lives, which bytes are records,
// where a run of records lies against a stored stretch (against every place
// tried one by one), and the checks of a merge source's rows.
class TstArchiveRules : public QObject
{
    Q_OBJECT

private slots:
    void locations_data()
    {
        QTest::addColumn<QString>("text");
        // The locations slot compares this column with int(p.location.kind), so 1 and 2 must match
        // the numbering of the kind enum.
        QTest::addColumn<int>("kind"); // 0 refused, 1 SQLite, 2 PostgreSQL
        QTest::addColumn<QString>("shown");
        // errorPart only has to be a substring of the error; the empty value in accepted rows is
        // never checked because those rows return before the error is read.
        QTest::addColumn<QString>("errorPart");

        QTest::newRow("plain path") << "/home/tech/archive.sqlite" << 1 << "/home/tech/archive.sqlite"
                                    << "";
        QTest::newRow("relative path") << "team.sqlite" << 1 << "team.sqlite"
                                       << "";
        QTest::newRow("Windows path") << "C:\\Users\\t\\archive.sqlite" << 1 << "C:\\Users\\t\\archive.sqlite"
                                      << "";
        QTest::newRow("full URL") << "postgresql://tech@db.example:6543/fleet" << 2
                                  << "postgresql://tech@db.example:6543/fleet"
                                  << "";
        QTest::newRow("default port")
            << "postgres://tech@127.0.0.1/fleet" << 2 << "postgresql://tech@127.0.0.1:5432/fleet"
            << "";
        QTest::newRow("IPv6") << "postgresql://tech@[::1]:5433/fleet" << 2
                              << "postgresql://tech@[::1]:5433/fleet"
                              << "";
        // The escaped user stays escaped in the display text, and the round-trip check compares
        // the user fields of both parses.
        QTest::newRow("escaped user") << "postgresql://a%40b@h/d" << 2 << "postgresql://a%40b@h:5432/d"
                                      << "";
        // An escape that reads like a place marker ("%3B") stays the user's.
        QTest::newRow("user with ;") << "postgresql://x;y@h:6543/d%31" << 2 << "postgresql://x%3By@h:6543/d1"
                                     << "";
        // A password in the URL is refused outright rather than stored, and the refusal must not
        // repeat it.
        QTest::newRow("password in URL") << "postgresql://tech:hunter2@h/d" << 0 << ""
                                         << "password";
        QTest::newRow("no user") << "postgresql://h:5432/d" << 0 << ""
                                 << "no user";
        QTest::newRow("no database") << "postgresql://u@h:5432" << 0 << ""
                                     << "no database";
        // A trailing slash with nothing after it is refused like a missing database.
        QTest::newRow("empty database") << "postgresql://u@h:5432/" << 0 << ""
                                        << "database";
        // Port 0 and port 65536 sit just outside the accepted range, and both must fail with an
        // error that names the port.
        QTest::newRow("port 0") << "postgresql://u@h:0/d" << 0 << ""
                                << "port";
        QTest::newRow("port too big") << "postgresql://u@h:65536/d" << 0 << ""
                                      << "port";
        QTest::newRow("port letters") << "postgresql://u@h:54x/d" << 0 << ""
                                      << "port";
        QTest::newRow("parameters") << "postgresql://u@h/d?sslmode=disable" << 0 << ""
                                    << "parameters";
        QTest::newRow("other scheme") << "mysql://u@h/d" << 0 << ""
                                      << "scheme";
        QTest::newRow("bad IPv6") << "postgresql://u@[zz]/d" << 0 << ""
                                  << "IPv6";
        QTest::newRow("host with blank") << "postgresql://u@a b/d" << 0 << ""
                                         << "host";
        // "%4" followed by '@' is not a complete escape, so the user part is refused.
        QTest::newRow("bad escape") << "postgresql://u%4@h/d" << 0 << ""
                                    << "user";
        QTest::newRow("empty") << "" << 0 << ""
                               << "empty";
        // A tab is refused even in a plain file path, so text without a scheme is not accepted
        // automatically.
        QTest::newRow("control character") << "a\tb.sqlite" << 0 << ""
                                           << "control";
    }
    // Refused rows check only the error text. Accepted rows check the kind and the display text,
    // then parse the display text again and expect the same display and user.
    void locations()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QFETCH(QString, errorPart);
        const LocationParse p = parseArchiveLocation(text);
        QCOMPARE(p.ok, kind != 0);
        if (kind == 0) {
            // QVERIFY2 prints the actual error when the expected substring is missing.
            QVERIFY2(p.error.contains(errorPart), qPrintable(p.error));
            // A refusal never repeats a password.
            QVERIFY(!p.error.contains(QLatin1String("hunter2")));
            return;
        }
        QCOMPARE(int(p.location.kind), kind);
        QCOMPARE(p.location.displayText(), shown);
        // What is shown reads back as the same place.
        const LocationParse again = parseArchiveLocation(shown);
        QVERIFY(again.ok);
        QCOMPARE(again.location.displayText(), shown);
        QCOMPARE(again.location.user, p.location.user);
    }

    // The refusal quotes what was given, masked where a password may stand.
    void locationRefusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("password") << "postgresql://tech:hunter2@h/d"
                                  << "postgresql://tech:***@h/d";
        // The password here contains '/' and '@', and the mask still covers everything up to the
        // '@' before the host, so no fragment of it shows.
        QTest::newRow("password with / and @") << "postgresql://tech:hu/n@ter2@h:5432/d"
                                               << "postgresql://tech:***@h:5432/d";
        QTest::newRow("user only") << "mysql://u@h/d"
                                   << "mysql://u@h/d";
        // Without a user there is no password to mask, so ':5432' after the host is quoted
        // unchanged.
        QTest::newRow("port, no user") << "postgresql://h:5432/d"
                                       << "postgresql://h:5432/d";
        // A Windows path holding ':' and '@' is not read as user:password, so it is quoted
        // unmasked.
        QTest::newRow("path with @") << "C:\\a:b@c.sqlite"
                                     << "C:\\a:b@c.sqlite";
    }
    void locationRefusals()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        // locationRefusal combines the raw text with the parse error; only the message prefix,
        // which holds the quoted form, is compared.
        const QString refusal = locationRefusal(text, parseArchiveLocation(text).error);
        QVERIFY2(refusal.startsWith(QStringLiteral("The archive location \"%1\" is not valid: ").arg(quoted)),
                 qPrintable(refusal));
        QVERIFY(!refusal.contains(QLatin1String("hunter2")));
        // Looking for the password's tail catches a mask that stops at the first '@' inside the
        // password.
        QVERIFY(!refusal.contains(QLatin1String("ter2")));
    }

    // Pages are made of 30-byte records. pageRecords keeps the leading records up to the first
    // record that is all 0xFF or all zero, and drops a trailing partial record.
    void records_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("records");
        QByteArray r(30, '\x11');
        QTest::newRow("full page") << r.repeated(20) << 20;
        QTest::newRow("erased after 3") << r.repeated(3) + QByteArray(30 * 17, char(0xFF)) << 3;
        QTest::newRow("blank after 5") << r.repeated(5) + QByteArray(30 * 15, '\0') << 5;
        // Counting stops at the first erased record, so the 18 records after it are not returned
        // and only 1 of 20 comes back.
        QTest::newRow("record after an erased one is beyond the end")
            << r + QByteArray(30, char(0xFF)) + r.repeated(18) << 1;
        QByteArray mostlyErased(30, char(0xFF));
        // A single byte that is not 0xFF is enough for a record to count, so all 20 are returned.
        mostlyErased[0] = 2;
        QTest::newRow("a record that is not all erased counts") << mostlyErased.repeated(20) << 20;
        // The 10 trailing bytes are shorter than a record and are ignored: 70 bytes give 2
        // records.
        QTest::newRow("short page") << r.repeated(2) + QByteArray(10, 'x') << 2;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void records()
    {
        QFETCH(QByteArray, page);
        QFETCH(int, records);
        const QVector<QByteArray> got = RecordRun::pageRecords(page);
        QCOMPARE(got.size(), records);
        // Each returned record must equal the page bytes at i*30, so records come back in page
        // order.
        for (int i = 0; i < got.size(); ++i)
            QCOMPARE(got.at(i), page.mid(i * 30, 30));
    }

    // Offset o puts run[i] against stretch[o+i], so a negative offset means the run begins before
    // the stretch's first entry.
    void placements_data()
    {
        QTest::addColumn<QVector<qint64>>("stretch");
        QTest::addColumn<QVector<qint64>>("run");
        QTest::addColumn<qint64>("bestOffset"); // -1000: none

        // Run {3,4,5,6} lines up with stretch index 2. The values 3 and 4 overlap and 5 and 6 fall
        // past the end, so the offset is 2.
        QTest::newRow("run goes on past the newest")
            << QVector<qint64>{1, 2, 3, 4} << QVector<qint64>{3, 4, 5, 6} << qint64(2);
        // Only run[2]=3 lands on stretch[0]=3, which gives offset -2 with one shared entry.
        QTest::newRow("run reaches below the oldest")
            << QVector<qint64>{3, 4, 5} << QVector<qint64>{1, 2, 3} << qint64(-2);
        QTest::newRow("run inside") << QVector<qint64>{1, 2, 3, 4, 5} << QVector<qint64>{2, 3, 4}
                                    << qint64(1);
        // Run[2]=3 sits on stretch[0], so the offset is -2 and both stretch entries are shared.
        QTest::newRow("run covers the stretch")
            << QVector<qint64>{3, 4} << QVector<qint64>{1, 2, 3, 4, 5, 6} << qint64(-2);
        // Only the 3 meets stretch[2], while 9 and 8 fall outside; an overlap of one still counts.
        QTest::newRow("one shared at the edge")
            << QVector<qint64>{1, 2, 3} << QVector<qint64>{3, 9, 8} << qint64(2);
        QTest::newRow("nothing shared") << QVector<qint64>{1, 2, 3} << QVector<qint64>{7, 8} << qint64(-1000);
        // At offset 1 the two 3s line up, but 5 sits on 2. Every overlapping pair must agree, so
        // no offset qualifies.
        QTest::newRow("disagreeing neighbour")
            << QVector<qint64>{1, 2, 3} << QVector<qint64>{5, 3, 4} << qint64(-1000);
        // Every offset from -2 to 3 agrees. Offsets 0 and 1 both share 3, and the expected best is
        // 1, the larger offset among the largest overlaps.
        QTest::newRow("repeats: most shared, then newest")
            << QVector<qint64>{7, 7, 7, 7} << QVector<qint64>{7, 7, 7} << qint64(1);
        // Offsets 1 and 2 agree, with overlaps of 2 and 1. The larger overlap beats the newer
        // offset, so the best is 1.
        QTest::newRow("twins at the edge")
            << QVector<qint64>{1, 2, 2} << QVector<qint64>{2, 2, 2, 3} << qint64(1);
        // Offsets 2 and 4 agree, sharing 4 and 2 entries; offset 0 fails only on the 9. The best
        // is therefore 2.
        QTest::newRow("periodic log")
            << QVector<qint64>{1, 2, 1, 2, 1, 2} << QVector<qint64>{1, 2, 1, 2, 9} << qint64(2);
    }
    void placements()
    {
        QFETCH(QVector<qint64>, stretch);
        QFETCH(QVector<qint64>, run);
        QFETCH(qint64, bestOffset);
        // Every place, tried one by one.
        QVector<RecordRun::Placement> expected;
        // From -(run.size()-1), only the run's last entry meets stretch[0]. Up to
        // stretch.size()-1, only its first entry meets the last entry. Outside that range nothing
        // overlaps.
        for (qint64 o = -(run.size() - 1); o < stretch.size(); ++o) {
            int shared = 0;
            bool agree = true;
            for (int i = 0; i < run.size(); ++i) {
                const qint64 j = o + i;
                // Entries outside the stretch are skipped rather than counted as disagreement, so
                // a run may hang past either end.
                if (j < 0 || j >= stretch.size())
                    continue;
                ++shared;
                agree = agree && stretch.at(int(j)) == run.at(i);
            }
            // A placement needs at least one shared entry and every shared pair equal. The list is
            // built in rising offset order, which RecordRun::placements must reproduce.
            if (agree && shared > 0)
                expected.append({o, shared});
        }
        const QVector<RecordRun::Placement> got = RecordRun::placements(stretch, run);
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got.at(i).offset, expected.at(i).offset);
            QCOMPARE(got.at(i).overlap, expected.at(i).overlap);
        }
        const RecordRun::Placement best = RecordRun::bestPlacement(stretch, run);
        // The -1000 rows are exactly those where found() must be false; otherwise only the offset
        // is compared.
        QCOMPARE(best.found(), bestOffset != -1000);
        if (best.found())
            QCOMPARE(best.offset, bestOffset);
    }

    // "what" selects the check: for battery, a is the serial and b the family; for visit, a is the
    // uid and b a UTC time text ending in Z.
    void sourceRows_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("ok");
        QTest::newRow("battery") << "battery"
                                 << "T03RXA2405150017"
                                 << "HV" << true;
        // An empty family is accepted, and so is a serial as short as three characters.
        QTest::newRow("battery without family") << "battery"
                                                << "T0X"
                                                << "" << true;
        QTest::newRow("serial with blank") << "battery"
                                           << "T03 RXA"
                                           << "HV" << false;
        // A 20-character serial is refused, while the 16-character serial in the first row passes.
        QTest::newRow("serial too long") << "battery"
                                         << "T03RXA24051500170000"
                                         << "HV" << false;
        QTest::newRow("unknown family") << "battery"
                                        << "T03RXA"
                                        << "MV" << false;
        QTest::newRow("visit") << "visit"
                               << "6f1c1f64-0d7e-4c55-9a0b-0c2f3e4d5a61"
                               << "2023-05-01T08:00:00Z" << true;
        QTest::newRow("visit uid with quote") << "visit"
                                              << "6f1c'"
                                              << "2023-05-01T08:00:00Z" << false;
        // Without the trailing Z the time is refused as local.
        QTest::newRow("visit local time") << "visit"
                                          << "abc"
                                          << "2023-05-01T08:00:00" << false;
        QTest::newRow("visit no date") << "visit"
                                       << "abc"
                                       << "2023-13-01T08:00:00Z" << false;
        // 29 February is accepted only in a leap year, so this row passes and the next one fails.
        QTest::newRow("visit leap day") << "visit"
                                        << "abc"
                                        << "2024-02-29T23:59:59Z" << true;
        QTest::newRow("visit no leap day") << "visit"
                                           << "abc"
                                           << "2023-02-29T08:00:00Z" << false;
        QTest::newRow("visit hour 24") << "visit"
                                       << "abc"
                                       << "2023-05-01T24:00:00Z" << false;
        // A '+' sign inside a numeric field is refused.
        QTest::newRow("visit signed field") << "visit"
                                            << "abc"
                                            << "2023-05-+1T08:00:00Z" << false;
        QTest::newRow("visit blank in time") << "visit"
                                             << "abc"
                                             << "2023-05-01T08: 0:00Z" << false;
        // Year zero is refused even though the text is otherwise well formed.
        QTest::newRow("visit year zero") << "visit"
                                         << "abc"
                                         << "0000-05-01T08:00:00Z" << false;
    }
    void sourceRows()
    {
        QFETCH(QString, what);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, ok);
        // Only visitError fills t; the battery branch leaves it invalid and never reads it.
        QDateTime t;
        const QString error = what == QLatin1String("battery") ? SourceRows::batteryError(a, b)
                                                               : SourceRows::visitError(a, b, &t);
        QCOMPARE(error.isEmpty(), ok);
        // For accepted visits, timeText applied to the parsed time must give back the exact input,
        // so parsing and formatting round-trip.
        if (ok && what == QLatin1String("visit"))
            QCOMPARE(SourceRows::timeText(t), b);
    }

    // recordError accepts the numbers 0 and 64 but refuses -1 and 65. It also refuses a 29-byte
    // record and an all-zero one. towerError refuses 0 and accepts 64.
    void recordRows()
    {
        QByteArray r(30, '\x05');
        QVERIFY(SourceRows::recordError(0, r).isEmpty());
        QVERIFY(SourceRows::recordError(64, r).isEmpty());
        QVERIFY(!SourceRows::recordError(65, r).isEmpty());
        QVERIFY(!SourceRows::recordError(-1, r).isEmpty());
        QVERIFY(!SourceRows::recordError(0, r.left(29)).isEmpty());
        QVERIFY(!SourceRows::recordError(0, QByteArray(30, '\0')).isEmpty());
        QVERIFY(!SourceRows::towerError(0).isEmpty());
        QVERIFY(SourceRows::towerError(64).isEmpty());
        // Two records differing in one byte have different digests; equal bytes the same.
        QByteArray other = r;
        // The two records differ only in the last byte.
        other[29] = 6;
        QVERIFY(RecordRun::digest(r) != RecordRun::digest(other));
        // The digest depends only on the content: a separately built array with equal bytes gives
        // the same digest.
        QCOMPARE(RecordRun::digest(r), RecordRun::digest(QByteArray(30, '\x05')));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, which is enough because nothing here
// shows a widget.
QTEST_GUILESS_MAIN(TstArchiveRules)
#include "tst_archiverules.moc"
