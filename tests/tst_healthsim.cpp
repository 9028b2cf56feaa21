// The health check against the simulated battery: the healthy profiles give
// no warning and no fault, at any moment of their swing and over every page
// of their logs; the unhealthy one, read through the exchanges as a
// collection reads it, gives every finding at the right BMS, module, cell
// and sensor.

#include "health/healthcheck.h"
#include "health/healthoutput.h"
#include "history/historyexchange.h"
#include "link/request.h"
#include "live/bmsexchange.h"
#include "live/infoblock.h"
#include "sessiontestsupport.h"
#include "sim/simdevice.h"
#include "sim/simupdatefiles.h"

#include <QTest>

using namespace Health;

namespace {

// The update files made for a profile, as the Data folder would hold them.
RefreshEvaluation updatesFor(const SimProfile &profile, const SystemInfo &system)
{
    QStringList names;
    QMap<QString, QByteArray> bytes;
    for (const SimUpdateFile &f : simUpdateFiles(profile)) {
        names << f.name;
        bytes.insert(f.name, f.bytes);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return evaluateAfterRefresh(
        names, [bytes](const QString &name) { return bytes.value(name); }, system);
}

// Everything the model holds at a moment, as a collection would read it:
// the refresh, the configuration, both passes of every BMS and every page of
// every log.
Input modelInput(SimDevice &device, qint64 nowMs)
{
    Input in;
    const QByteArray first = device.handle(Modbus::readRequest(0x0000, 0x66), nowMs);
    const QByteArray second = device.handle(Modbus::readRequest(0x0500, 0x19), nowMs);
    in.system = SystemInfo::fromBlock(first.left(InfoBlock::FirstPartSize) + InfoBlock::secondPart(second));
    QVector<quint16> registers;
    for (quint16 r = Config::FirstRegister; r < Config::FirstRegister + Config::RegisterCount; ++r) {
        quint16 value = 0;
        device.registerValue(r, nowMs, &value);
        registers << value;
    }
    in.configuration = Config::decodeRegisters(registers, in.system.hv());
    const SimProfile &p = device.profile();
    const bool twoPasses = in.system.identity.batteryType == QLatin1String("RXA") && p.modules == 5;
    for (int n = 1; n <= p.bmsCount; ++n) {
        BmsReading r;
        r.number = n;
        for (int pass = 0; pass < (twoPasses ? 2 : 1); ++pass)
            r.passes << BmsBlock::decode(device.bmsBlock(n, pass, nowMs));
        in.bms << r;
    }
    for (int d = 0; d <= p.bmsCount; ++d) {
        for (int page = 0; page < device.historyPageCount(d); ++page)
            in.logs.append({d, page, device.historyPage(d, page)});
    }
    in.updates = updatesFor(p, in.system);
    return in;
}

QString describe(const Finding &f)
{
    return QStringLiteral("%1 %2 %3").arg(severityName(f.severity), f.code, placeText(f.place));
}

} // namespace

class TestHealthSim : public QObject
{
    Q_OBJECT

private slots:
    void healthyProfiles_data();
    void healthyProfiles();
    void unhealthyProfileThroughTheExchanges();
};

void TestHealthSim::healthyProfiles_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("seconds");
    // The battery swings through charge and discharge over 2400 s.
    for (const char *profile : {"hv", "lv", "hv-rxb"}) {
        for (int s : {0, 600, 1200, 1800})
            QTest::addRow("%s at %d s", profile, s) << QString::fromLatin1(profile) << s;
    }
}

void TestHealthSim::healthyProfiles()
{
    QFETCH(QString, profile);
    QFETCH(int, seconds);

    SimDevice device(profile);
    const Input in = modelInput(device, seconds * 1000LL);
    QVERIFY(in.logs.size() > 10); // every page of every log was looked at
    const QVector<Finding> found = check(in, shippedRules());
    for (const Finding &f : found)
        QVERIFY2(f.severity == Severity::Info, qPrintable(describe(f) + QStringLiteral(": ") + f.text));
    // The update files made for the simulated battery are each newer than it runs.
    QCOMPARE(found.size(), 3);
}

void TestHealthSim::unhealthyProfileThroughTheExchanges()
{
    SimOptions options;
    options.profile = QStringLiteral("hv-unhealthy");
    SessionTest::Refreshed bmu(options);
    QVERIFY(bmu.ok);
    BmuSession &session = bmu.session;
    QVERIFY(session.hasConfiguration());

    Input in;
    in.system = session.system();
    in.configuration = session.configuration();
    in.batteryType = batteryModelName(session.batteryModel());
    QCOMPARE(in.system.bmsCount, 3);

    BmsReading current;
    connect(session.bmsExchange(), &BmsReadExchange::blockRead, this,
            [&current](const BmsBlock::Data &data, int) { current.passes << data; });
    for (int n = 1; n <= in.system.bmsCount; ++n) {
        current = BmsReading();
        current.number = n;
        const ExchangeResult result = SessionTest::commandResult(session, [&] { return session.readBms(n); });
        // BMS 3 is counted by the BMU and never answers.
        QCOMPARE(result.ok(), n != 3);
        QCOMPARE(current.passes.size(), n != 3 ? 2 : 0);
        in.bms << current;
    }
    connect(session.historyExchange(), &HistoryReadExchange::pageRead, this,
            [&in](const HistoryPageRows &rows) {
                in.logs.append({rows.device, rows.pageIndex, rows.raw});
            });
    QVERIFY(SessionTest::commandResult(session, [&] { return session.readHistory(1, 2); }).ok());
    QCOMPARE(in.logs.size(), 2);
    in.updates = updatesFor(bmu.server.device().profile(), in.system);

    const QVector<Finding> found = check(in, shippedRules());
    QStringList got;
    for (const Finding &f : found)
        got << describe(f);
    const QStringList expected{
        "fault alarm-active BMS 2", // cells imbalance at level 3
        "fault alarm-active BMS 2", // fault code 1 bit 1
        "fault bms-missing BMS 3",  //
        "fault cell-spread BMS 2 module 5 cell 141",
        "fault temperature-high BMS 1 module 2 sensor 20",
        "warning alarm-active system",         // cell under voltage
        "warning alarm-active BMS 2",          // cell under voltage at level 2
        "warning bms-firmware-mismatch BMS 2", // firmware
        "warning bms-firmware-mismatch BMS 2", // tables
        "warning cell-outlier BMS 2 module 5 cell 141",
        "warning event-repeated BMS 1",
        "warning sensor-implausible BMS 2 module 1 sensor 7",
        "warning sensor-implausible BMS 2 module 4 sensor 40",
        "warning soc-spread system",
        "warning temperature-low BMS 1 module 5 sensor 55",
        "warning temperature-spread BMS 1",
        "info update-available system",
        "info update-available system",
        "info update-available system",
    };
    QCOMPARE(got, expected);

    // The texts name what the profile made wrong.
    const auto textOf = [&](int i) { return found.at(i).text; };
    QCOMPARE(textOf(0),
             QStringLiteral("BMS 2 reports \"Cells ImBalance\" at warning level 3 (a protection)"));
    QCOMPARE(textOf(1), QStringLiteral("BMS 2 fault code 1 has bit 1 set (00000010)"));
    QCOMPARE(textOf(2), QStringLiteral("BMS 3 gave no data: the system counts 3 BMS and 2 answered"));
    QVERIFY2(textOf(3).contains(QStringLiteral("lowest module 5 cell 141 at ")), qPrintable(textOf(3)));
    QVERIFY2(textOf(4).startsWith(QStringLiteral("BMS 1 module 2 sensor 20 at 63 °C (fault at 60 °C)")),
             qPrintable(textOf(4)));
    QCOMPARE(
        textOf(5),
        QStringLiteral("The system reports \"Cell Under Voltage\" (bit 3 of its warning register 0x050D)"));
    QCOMPARE(textOf(7), QStringLiteral("BMS 2 runs firmware V3.4 while BMS 1 runs firmware V3.5"));
    QVERIFY2(textOf(10).startsWith(QStringLiteral("BMS 1 log: protection \"Cells UnderVoltage\" 4 times")),
             qPrintable(textOf(10)));
    QVERIFY2(textOf(11).contains(QStringLiteral("reads 0x00")), qPrintable(textOf(11)));
    QVERIFY2(textOf(12).contains(QStringLiteral("reads 127 °C (raw 0x7f)")), qPrintable(textOf(12)));
    QVERIFY2(textOf(14).startsWith(QStringLiteral("BMS 1 module 5 sensor 55 at -3 °C")),
             qPrintable(textOf(14)));
    const double spread = found.at(3).value.value_or(0);
    QVERIFY2(spread >= 200 && spread < 300, qPrintable(textOf(3)));
    QCOMPARE(found.at(10).value.value_or(0), 4.0);
}

QTEST_MAIN(TestHealthSim)
#include "tst_healthsim.moc"
