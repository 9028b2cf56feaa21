#include "live/sessionfacts.h"

#include <QtTest>

Q_DECLARE_METATYPE(Config::Family)

// The facts every front end takes from the last things a BMU reported.
class TestSessionFacts : public QObject
{
    Q_OBJECT

private slots:
    void listFamilyKeepsTheLastKnown_data()
    {
        QTest::addColumn<Config::Family>("current");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<Config::Family>("expected");
        QTest::newRow("first HV") << Config::Family::Unknown << "T03A0001" << Config::Family::HV;
        QTest::newRow("first LV") << Config::Family::Unknown << "T02B0001" << Config::Family::LV;
        QTest::newRow("LV 011") << Config::Family::HV << "T011X0001" << Config::Family::LV;
        QTest::newRow("HV to LV") << Config::Family::HV << "T02B0001" << Config::Family::LV;
        // A serial of no family leaves the lists of the last one.
        QTest::newRow("unknown after HV") << Config::Family::HV << "T010A0001" << Config::Family::HV;
        QTest::newRow("unknown after LV") << Config::Family::LV << "" << Config::Family::LV;
        QTest::newRow("unknown first") << Config::Family::Unknown << "XYZ" << Config::Family::Unknown;
    }
    void listFamilyKeepsTheLastKnown()
    {
        QFETCH(Config::Family, current);
        QFETCH(QString, serial);
        QFETCH(Config::Family, expected);
        QCOMPARE(SessionFacts::listFamily(current, serial), expected);
    }

    void batteryTypeOfConfiguration_data()
    {
        QTest::addColumn<Config::Family>("family");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("HV 0") << Config::Family::HV << 0 << "RXC";
        QTest::newRow("HV 2") << Config::Family::HV << 2 << "RXA";
        QTest::newRow("LV 0") << Config::Family::LV << 0 << "RYB";
        QTest::newRow("LV 2") << Config::Family::LV << 2 << "RYA";
        // Past the end of the list, or no list: the box shows no item.
        QTest::newRow("HV past end") << Config::Family::HV << 3 << "";
        QTest::newRow("negative") << Config::Family::HV << -1 << "";
        QTest::newRow("no family") << Config::Family::Unknown << 0 << "";
    }
    void batteryTypeOfConfiguration()
    {
        QFETCH(Config::Family, family);
        QFETCH(int, index);
        QFETCH(QString, expected);
        Config::ReadDisplay read;
        read.valid = true;
        read.batteryIndex = index;
        QCOMPARE(SessionFacts::batteryTypeOf(read, family), expected);
        Config::WriteInput written;
        written.batteryIndex = index;
        QCOMPARE(SessionFacts::batteryTypeOf(written, family), expected);
    }

    void moduleCountOnlyFromHv()
    {
        SystemInfo hv;
        hv.identity.hv = true;
        hv.identity.moduleCount = QStringLiteral("5");
        SystemInfo lv;
        lv.identity.hv = false;
        lv.identity.moduleCount = QStringLiteral("9");
        QCOMPARE(SessionFacts::moduleCountAfter(QString(), hv), QStringLiteral("5"));
        QCOMPARE(SessionFacts::moduleCountAfter(QStringLiteral("4"), hv), QStringLiteral("5"));
        // An LV tower has no module count: the one kept before stays.
        QCOMPARE(SessionFacts::moduleCountAfter(QStringLiteral("4"), lv), QStringLiteral("4"));
        QCOMPARE(SessionFacts::moduleCountAfter(QString(), lv), QString());
    }

    void secondPass_data()
    {
        QTest::addColumn<QString>("batteryType");
        QTest::addColumn<QString>("modules");
        QTest::addColumn<bool>("expected");
        QTest::newRow("RXA 5") << "RXA"
                               << "5" << true;
        QTest::newRow("RXA 4") << "RXA"
                               << "4" << false;
        QTest::newRow("RXB 5") << "RXB"
                               << "5" << false;
        QTest::newRow("rxa lower case") << "rxa"
                                        << "5" << false;
        QTest::newRow("RXA none") << "RXA"
                                  << "" << false;
    }
    void secondPass()
    {
        QFETCH(QString, batteryType);
        QFETCH(QString, modules);
        QFETCH(bool, expected);
        QCOMPARE(SessionFacts::rxaSecondPass(batteryType, modules), expected);
    }

    // The index of a name is its register code.
    void gridAndPhaseCodes()
    {
        QCOMPARE(SessionFacts::gridModes().indexOf(QStringLiteral("Off Grid")), 0);
        QCOMPARE(SessionFacts::gridModes().indexOf(QStringLiteral("On Grid")), 1);
        QCOMPARE(SessionFacts::gridModes().indexOf(QStringLiteral("Backup")), 2);
        QCOMPARE(SessionFacts::gridModes().size(), 3);
        QCOMPARE(SessionFacts::phaseNames(),
                 (QStringList{QStringLiteral("Single"), QStringLiteral("Three")}));
    }
};

QTEST_GUILESS_MAIN(TestSessionFacts)
#include "tst_sessionfacts.moc"
