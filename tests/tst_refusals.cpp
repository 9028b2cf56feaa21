// Every exchange, at every step, against a simulated BMU that answers that
// one request with an exception reply: the exchange ends at once, refused
// with the code and a reason that names it; nothing is decoded from the
// refusal (no value after it, and none of what it would have carried), and
// nothing more is sent.

#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "live/bmsexchange.h"
#include "live/configexchange.h"
#include "live/refreshexchange.h"
#include "sim/simserver.h"
#include "testtiming.h"
#include "update/updatefiles.h"
#include "update/updateframes.h"
#include "update/updatetransfer.h"

#include <QtTest>

#include <functional>

namespace {

using TestTiming::Fast;
using TestTiming::span;

// Each exchange type has its own Timing; its defaults are scaled by Fast so the waits and pacing
// of a row stay short.
template <typename E> void fast(E &exchange)
{
    exchange.setTiming(typename E::Timing{}.scaled(Fast));
}

// A firmware image of three packets (128 + 128 + 44 bytes).
constexpr int ImageSize = 300;

// A fixed byte pattern, so every run sends the same packets; as 37 is odd, (i * 37 + 5) mod 256
// takes all 256 values before it repeats.
QByteArray image(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 37 + 5) & 0xFF));
    return bytes;
}

// A parameter table for the simulator's RXA battery, version 1.2.
QByteArray table()
{
    // The table is TableLength bytes of the same pattern, with two bytes overwritten so the
    // simulator's RXA battery takes it.
    QByteArray t = image(TableLength);
    t[1057] = 1;
    t[1059] = 2;
    return t;
}

} // namespace

// One row for each request an exchange can send; the shared simulator refuses only the request the
// row names and answers the rest normally.
class TstRefusals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusedAtEveryStep_data();
    void refusedAtEveryStep();

private:
    // One simulated BMU for every row (hv: RXA, two BMS of five modules);
    // each row sets its own exception switch.
    SimServer *m_server = nullptr;
    // Every request the simulator received, as raw bytes in arrival order; cleared at the start of
    // each row.
    QList<QByteArray> m_requests;
};

void TstRefusals::initTestCase()
{
    // Port 0 lets the system choose a free port; each row reads it back through serverPort.
    m_server = new SimServer(SimOptions{});
    QVERIFY(m_server->listen(0));
    connect(m_server, &SimServer::requestReceived, this, [this](const QByteArray &r) { m_requests << r; });
}

void TstRefusals::cleanupTestCase()
{
    delete m_server;
    m_server = nullptr;
}

void TstRefusals::refusedAtEveryStep_data()
{
    // A kind such as "03@0558#2" names function 03 on register 0x0558 and, with #N, only the Nth
    // such request.
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QString>("kind"); // the requests refused: [FUNCTION@]REGISTER[#N], as bmu-sim takes it
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("before"); // values the exchange gave before the refusal

    QTest::newRow("refresh, first read") << "refresh"
                                         << "03@0000" << 0x04 << "device failure" << 0;
    QTest::newRow("refresh, read of 0x0500") << "refresh"
                                             << "03@0500" << 0x04 << "device failure" << 0;
    // The system information is in; the configuration it would read is not.
    QTest::newRow("refresh, configuration read after it") << "refresh"
                                                          << "03@0010" << 0x02 << "illegal data address" << 1;
    QTest::newRow("configuration read") << "config read"
                                        << "03@0010" << 0x03 << "illegal data value" << 0;
    // 0x2A has no name of its own, so the reason must fall back to "unknown exception".
    QTest::newRow("configuration read, a code of no meaning")
        << "config read"
        << "03@0010" << 0x2A << "unknown exception" << 0;
    QTest::newRow("configuration write") << "config write"
                                         << "10@0010" << 0x03 << "illegal data value" << 0;

    QTest::newRow("BMS read, select write") << "bms"
                                            << "10@0550" << 0x04 << "device failure" << 0;
    QTest::newRow("BMS read, status poll") << "bms"
                                           << "03@0551" << 0x06 << "device busy" << 0;
    // #N counts across the whole exchange: the first pass makes four window reads, so #6 is the
    // second read of the second pass.
    QTest::newRow("BMS read, window read 1") << "bms"
                                             << "03@0558#1" << 0x04 << "device failure" << 0;
    QTest::newRow("BMS read, window read 2") << "bms"
                                             << "03@0558#2" << 0x05 << "acknowledge" << 0;
    QTest::newRow("BMS read, window read 3") << "bms"
                                             << "03@0558#3" << 0x04 << "device failure" << 0;
    QTest::newRow("BMS read, window read 4")
        << "bms"
        << "03@0558#4" << 0x0B << "gateway target failed to respond" << 0;
    // One block was read in the first pass before the second pass's mode write is refused, hence
    // one value before.
    QTest::newRow("BMS read, mode write of the RXA second pass")
        << "bms"
        << "10@0100" << 0x04 << "device failure" << 1;
    QTest::newRow("BMS read, second pass, window read 2")
        << "bms"
        << "03@0558#6" << 0x0A << "gateway path unavailable" << 1;

    QTest::newRow("history, page request") << "history"
                                           << "10@05A0" << 0x08 << "memory parity error" << 0;
    QTest::newRow("history, status poll") << "history"
                                          << "03@05A1" << 0x06 << "device busy" << 0;
    QTest::newRow("history, chunk read 3") << "history"
                                           << "03@05A8#3" << 0x0A << "gateway path unavailable" << 0;
    QTest::newRow("history, second page request")
        << "history"
        << "10@05A0#2" << 0x0B << "gateway target failed to respond" << 1;

    // The transfer's values are its progress: one per packet sent.
    QTest::newRow("firmware transfer, start") << "firmware"
                                              << "10@05F0" << 0x04 << "device failure" << 0;
    // Progress comes as each packet is sent, the refused one included: refusing packet 2 leaves
    // two values, and refusing the result read leaves one per packet.
    QTest::newRow("firmware transfer, packet 2") << "firmware"
                                                 << "10@05F7#2" << 0x03 << "illegal data value" << 2;
    QTest::newRow("firmware transfer, result read") << "firmware"
                                                    << "03@05F0" << 0x04 << "device failure" << 3;
    QTest::newRow("table transfer, start") << "table"
                                           << "10@0400" << 0x06 << "device busy" << 0;
    QTest::newRow("table transfer, packet 1") << "table"
                                              << "10@0407#1" << 0x02 << "illegal data address" << 1;
    QTest::newRow("table transfer, result read")
        << "table"
        << "03@0400" << 0x01 << "illegal function" << packetise(table()).size();
}

void TstRefusals::refusedAtEveryStep()
{
    QFETCH(QString, exchange);
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(int, before);

    SimException rule;
    // The rule is written out as kind, a colon and the code in two lowercase hex digits, such as
    // "03@0558#2:05", and parsed as bmu-sim would parse it; the next line checks the code came
    // through.
    QVERIFY(SimException::parse(kind + QStringLiteral(":%1").arg(code, 2, 16, QLatin1Char('0')), &rule));
    QCOMPARE(int(rule.code), code);
    // The simulator is shared, so each row replaces the whole exception list rather than adding to
    // it.
    m_server->setExceptions({rule});
    m_requests.clear();
    // The three registers from 0x0010 are read before the row, so a refused configuration write
    // can be shown to change none of them.
    QVector<quint16> configBefore(3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_server->device().registerValue(quint16(0x0010 + i), m_server->nowMs(), &configBefore[i]));

    BmuLink link;
    link.setEndpoint(QStringLiteral("127.0.0.1"), m_server->serverPort());
    QVERIFY(link.connectBlocking(3000));
    // All six exchanges share one link and only one is started; as each one's finished is counted,
    // an end from any other would break the count of one.
    RefreshExchange refresh(&link);
    ConfigReadExchange configRead(&link);
    ConfigWriteExchange configWrite(&link);
    BmsReadExchange bms(&link);
    HistoryReadExchange history(&link);
    UpdateTransfer transfer(&link);
    fast(refresh);
    fast(configRead);
    fast(configWrite);
    fast(bms);
    fast(history);
    fast(transfer);

    // What the exchanges report: every value signal, every end.
    int values = 0;
    QList<ExchangeResult> ends;
    QStringList lines;
    Exchange *running = nullptr;
    std::function<bool()> timing; // a timer of the exchange still runs
    for (Exchange *e :
         std::initializer_list<Exchange *>{&refresh, &configRead, &configWrite, &bms, &history, &transfer})
        connect(e, &Exchange::finished, this, [&ends](const ExchangeResult &r) { ends << r; });
    connect(&refresh, &RefreshExchange::systemInfoRead, this, [&values] { ++values; });
    connect(&refresh, &RefreshExchange::configurationRead, this, [&values] { ++values; });
    connect(&configRead, &ConfigReadExchange::configurationRead, this, [&values] { ++values; });
    connect(&bms, &BmsReadExchange::blockRead, this, [&values] { ++values; });
    connect(&history, &HistoryReadExchange::pageRead, this, [&values] { ++values; });
    connect(&transfer, &UpdateTransfer::progress, this, [&values] { ++values; });
    connect(&transfer, &UpdateTransfer::message, this,
            [&lines](const UpdateMessage &m) { applyToLines(lines, m); });

    if (exchange == QLatin1String("refresh")) {
        running = &refresh;
        refresh.start();
        timing = [&] { return refresh.isPacing() || refresh.isGuarding(); };
    } else if (exchange == QLatin1String("config read")) {
        running = &configRead;
        configRead.start(true);
        timing = [&] { return configRead.isWaiting(); };
    } else if (exchange == QLatin1String("config write")) {
        running = &configWrite;
        // The input is checked to be valid first, so the end seen can only come from the BMU's
        // refusal and not from a local check.
        const Config::WriteInput input{1, QStringLiteral("Sungrow HV"), QStringLiteral("4"), 1, 2, 0};
        QVERIFY(Config::writeInputError(input).isEmpty());
        configWrite.start(input);
        timing = [&] { return configWrite.isWaiting(); };
    } else if (exchange == QLatin1String("bms")) {
        running = &bms;
        bms.start(1, true, true);
        timing = [&] { return bms.isPacing() || bms.isGuarding() || bms.isWaiting(); };
    } else if (exchange == QLatin1String("history")) {
        running = &history;
        history.start(0, 2, QString::fromLatin1(m_server->device().profile().serial));
        timing = [&] { return history.isPacing() || history.isGuarding(); };
    } else {
        running = &transfer;
        if (exchange == QLatin1String("firmware")) {
            const QByteArray bytes = image(ImageSize);
            transfer.startFirmware(FirmwareTarget::Bmu,
                                   firmwareStartFrame(FirmwareTarget::Bmu, 3, 1, "B", bytes.size()).frame,
                                   packetise(bytes));
        } else {
            const QByteArray data = table();
            transfer.startTable(tableStartFrame(BatteryModel::RXA, data).frame, packetise(data));
        }
        timing = [&] { return transfer.isTiming(); };
    }

    // The wait is for the first end; the check after the quiet wait shows there is never a second.
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, TestTiming::limit(20000));
    const ExchangeResult result = ends.first();
    QCOMPARE(result.status, ExchangeResult::Status::Refused);
    QVERIFY(result.refusedByBmu());
    QCOMPARE(result.code, code);
    // The code appears as two uppercase hex digits: 0x04 gives "04", 0x2A gives "2A".
    const QString digits = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    // The reason only has to start with this, since some exchanges add more; a configuration write
    // ends with "Nothing was changed.".
    QVERIFY2(result.reason.startsWith(
                 QStringLiteral("The BMU refused the request (exception %1: %2)").arg(digits, name)),
             qPrintable(result.reason));
    QCOMPARE(values, before);

    // The refused request was the last one sent, and nothing follows it: no
    // timer is left to send anything, and nothing comes meanwhile.
    QVERIFY(!m_requests.isEmpty());
    // sameKind matches function and register; the refused request must be the last one the
    // simulator received.
    QVERIFY2(rule.sameKind(m_requests.last()), m_requests.last().toHex(' ').constData());
    int ofKind = 0;
    for (const QByteArray &r : qAsConst(m_requests))
        ofKind += rule.sameKind(r) ? 1 : 0;
    // With #N exactly N requests of that kind went out; without it, qMax makes the expected count
    // one when nth is below 1.
    QCOMPARE(ofKind, qMax(1, rule.nth));
    // No pacing, guard or wait timer may still run once the exchange has ended, or it could send
    // later.
    QVERIFY(!timing());
    QVERIFY(!running->isBusy());
    QVERIFY(!running->isRunning());
    const int sent = m_requests.size();
    // One scaled second of quiet must add no request, no end and no value.
    QTest::qWait(span(1000));
    QCOMPARE(m_requests.size(), sent);
    QCOMPARE(ends.size(), 1);
    QCOMPARE(values, before);

    // A refused write must leave the configuration registers as they were before the row.
    if (exchange == QLatin1String("config write")) {
        QVERIFY2(result.reason.endsWith(QLatin1String("Nothing was changed.")), qPrintable(result.reason));
        for (int i = 0; i < 3; ++i) {
            quint16 now = 0;
            QVERIFY(m_server->device().registerValue(quint16(0x0010 + i), m_server->nowMs(), &now));
            QCOMPARE(now, configBefore.at(i));
        }
    }
    // A refused transfer reports the BMU code as its detail and goes back to Idle.
    if (running == &transfer) {
        QCOMPARE(transfer.outcome(), UpdateTransfer::Outcome::Refused);
        QCOMPARE(transfer.detail(), code);
        QCOMPARE(transfer.state(), UpdateTransfer::State::Idle);
        // The user is told the update failed, and why; never that it took.
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.last(), result.reason);
        // The line before the reason differs by kind: a table transfer and a firmware transfer use
        // different failure wording.
        QCOMPARE(lines.at(lines.size() - 2), exchange == QLatin1String("table")
                                                 ? QStringLiteral("Updating failure, please try again!")
                                                 : QStringLiteral("Update failure, please try again."));
        // No line may claim success, wherever it came in the messages.
        for (const QString &line : qAsConst(lines))
            QVERIFY2(!line.contains(QLatin1String("Successful")), qPrintable(line));
    }
}

QTEST_MAIN(TstRefusals)
#include "tst_refusals.moc"
