/*
 * Tests the test-sharding helpers. shardFunctions splits a list of function names by an
 * "index/count" text so that the shards together hold each name exactly once, and any text it
 * cannot use gives back the whole list. testFunctions reads the test slots of a meta-object in
 * declaration order, leaving out initTestCase and data functions. The empty slots give
 * findsTheTestFunctions known names to look for.
 */
#include "testshard.h"

#include <QtTest>

// The shards of a long test together run each of its functions exactly once.
class TestShardRule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() {}
    void first() {}
    void second_data() {}
    void second() {}
    void third() {}
    void cleanupTestCase() {}

    void everyFunctionOnce_data()
    {
        QTest::addColumn<int>("functions");
        QTest::addColumn<int>("shards");
        QTest::newRow("7 in 3") << 7 << 3;
        QTest::newRow("2 in 3") << 2 << 3;
        QTest::newRow("6 in 2") << 6 << 2;
        QTest::newRow("1 in 1") << 1 << 1;
    }
    void everyFunctionOnce()
    {
        QFETCH(int, functions);
        QFETCH(int, shards);
        QStringList all;
        for (int i = 0; i < functions; ++i)
            all << QStringLiteral("f%1").arg(i);
        QStringList seen;
        // Shard indexes run from 0 to count − 1; in the "2 in 3" case one shard is empty.
        for (int i = 0; i < shards; ++i)
            seen += TestShard::shardFunctions(all, QStringLiteral("%1/%2").arg(i).arg(shards));
        // The size check catches a name that falls in two shards, and the sorted comparison
        // catches one that falls in none.
        QCOMPARE(seen.size(), all.size());
        std::sort(seen.begin(), seen.end());
        QStringList sorted = all;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(seen, sorted);
    }

    // A shard text that makes no sense runs everything rather than nothing.
    void malformedRunsAll_data()
    {
        QTest::addColumn<QString>("shard");
        QTest::newRow("empty") << "";
        QTest::newRow("index past count") << "3/3";
        QTest::newRow("negative") << "-1/3";
        QTest::newRow("zero count") << "0/0";
        QTest::newRow("words") << "a/b";
        QTest::newRow("one number") << "2";
    }
    void malformedRunsAll()
    {
        QFETCH(QString, shard);
        const QStringList all{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // The whole list comes back in its original order.
        QCOMPARE(TestShard::shardFunctions(all, shard), all);
    }

    // The functions found are the test functions, in declaration order.
    void findsTheTestFunctions()
    {
        const QStringList found = TestShard::testFunctions(staticMetaObject);
        QCOMPARE(found.mid(0, 3),
                 (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
        QVERIFY(!found.contains(QStringLiteral("initTestCase")));
        QVERIFY(!found.contains(QStringLiteral("second_data")));
        QVERIFY(found.contains(QStringLiteral("findsTheTestFunctions")));
    }
};

QTEST_GUILESS_MAIN(TestShardRule)
#include "tst_testshard.moc"
