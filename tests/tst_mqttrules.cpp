// The bridge's pure rules: the broker address, topic prefix, client id and
// password file as given; the system and BMS states as JSON; Home
// Assistant's discovery configs and what changes between two sets of them.

#include "live/bmsblock.h"
#include "live/infoblock.h"
#include "live/overviewtext.h"
#include "live/systeminfo.h"
#include "mqtt/bridgepayload.h"
#include "mqtt/brokeraddress.h"
#include "mqtt/discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Writes value big-endian at pos and pos + 1, high byte first: 0xFF9C puts 0xFF at pos and 0x9C
// after it. The caller must keep pos + 1 inside the block.
void putWord(QByteArray &block, int pos, quint16 value)
{
    block[pos] = char(value >> 8);
    block[pos + 1] = char(value & 0xFF);
}

// A system information block: serial, unit byte and the live registers a
// case sets; everything else 0.
QByteArray systemBlock(const QByteArray &serial, quint8 unitByte, const QList<QPair<int, quint16>> &words)
{
    // Zero-filled to the full block size, so every register a case does not set reads as 0.
    QByteArray block(InfoBlock::BlockSize, '\0');
    block[0] = 0x01;
    block[1] = 0x03;
    block[2] = char(0xCC);
    // Replacing exactly serial.size() bytes overwrites the serial in place and keeps the block
    // length. A serial shorter than its field leaves the rest of the field at zero.
    block.replace(InfoBlock::SerialNumber, serial.size(), serial);
    block[InfoBlock::UnitCountByte] = char(unitByte);
    // Each pair is (byte offset, 16-bit value). If two pairs name the same offset, the later one
    // wins.
    for (const auto &w : words)
        putWord(block, w.first, w.second);
    return block;
}

// A BMS data block with the given bytes at their offsets.
QByteArray bmsBlock(const QList<QPair<int, QByteArray>> &fields)
{
    // Zero-filled like the system block, so any field a case leaves out decodes from zero bytes.
    QByteArray block(BmsBlock::Size, '\0');
    // Each field's bytes overwrite the block at its offset with the same length. The block keeps
    // BmsBlock::Size only while every field fits inside it.
    for (const auto &f : fields)
        block.replace(f.first, f.second.size(), f.second);
    return block;
}

// Two big-endian bytes: 3351 is 0x0D17, giving 0x0D then 0x17.
QByteArray word(quint16 v)
{
    return QByteArray(1, char(v >> 8)) + char(v & 0xFF);
}

// Consecutive big-endian words firstMv, firstMv + 1, and so on. cells(128, 3200) is 256 bytes
// holding 3200 through 3327, which lets the tests check cell order by value.
QByteArray cells(int count, int firstMv)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += word(quint16(firstMv + i));
    return out;
}

// Gives an empty object on any parse error or a non-object top level, so callers can test
// isEmpty() and read missing keys as defaults.
QJsonObject parse(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

// A fixed UTC read time with milliseconds, so the payload's "time" field can be compared with
// exact ISO text ending in Z.
const QDateTime ReadAt = QDateTime(QDate(2026, 12, 13), QTime(21, 16, 34, 123), Qt::UTC);

} // namespace

// Data-driven QtTest: each *_data slot declares columns and rows, and the slot of the same name
// runs once per row, taking the row's values with QFETCH.
class TestMqttRules : public QObject
{
    Q_OBJECT
private slots:
    // A row with an empty host marks text that must be rejected; for those rows only validity and
    // a non-empty error are checked. Accepted rows show the default ports, 1883 for mqtt and 8883
    // for mqtts, and a bracketed IPv6 host returned without its brackets.
    void brokerAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::newRow("mqtt://127.0.0.1") << "mqtt://127.0.0.1"
                                          << "127.0.0.1" << 1883 << false;
        QTest::newRow("mqtts://broker.lan") << "mqtts://broker.lan"
                                            << "broker.lan" << 8883 << true;
        QTest::newRow("mqtt://localhost:1884") << "mqtt://localhost:1884"
                                               << "localhost" << 1884 << false;
        QTest::newRow("mqtts://[::1]:8884") << "mqtts://[::1]:8884"
                                            << "::1" << 8884 << true;
        QTest::newRow("mqtt://[::1]") << "mqtt://[::1]"
                                      << "::1" << 1883 << false;
        QTest::newRow("mqtt://h:65535") << "mqtt://h:65535"
                                        << "h" << 65535 << false;
        // The scheme must be exactly "mqtt" or "mqtts" in lower case; a missing scheme or another
        // one fails.
        QTest::newRow("tcp://h") << "tcp://h" << QString() << 0 << false;
        QTest::newRow("MQTT://h") << "MQTT://h" << QString() << 0 << false;
        QTest::newRow("h:1883") << "h:1883" << QString() << 0 << false;
        QTest::newRow("mqtt://") << "mqtt://" << QString() << 0 << false;
        QTest::newRow("mqtt://h:") << "mqtt://h:" << QString() << 0 << false;
        // Ports are accepted only from 1 to 65535: 0, 65536 and -1 fail, 65535 passes.
        QTest::newRow("mqtt://h:0") << "mqtt://h:0" << QString() << 0 << false;
        QTest::newRow("mqtt://h:65536") << "mqtt://h:65536" << QString() << 0 << false;
        QTest::newRow("mqtt://h:-1") << "mqtt://h:-1" << QString() << 0 << false;
        QTest::newRow("mqtt://h:1883/") << "mqtt://h:1883/" << QString() << 0 << false;
        // Anything beyond host and port fails: credentials, a path (even a lone slash), a query or
        // a blank.
        QTest::newRow("mqtt://user:pw@h") << "mqtt://user:pw@h" << QString() << 0 << false;
        QTest::newRow("mqtt://h?x=1") << "mqtt://h?x=1" << QString() << 0 << false;
        // An IPv6 host needs brackets. The bracketed text must be an address, not a name, and the
        // port must follow the closing bracket after a colon.
        QTest::newRow("mqtt://::1") << "mqtt://::1" << QString() << 0 << false;
        QTest::newRow("mqtt://[::1") << "mqtt://[::1" << QString() << 0 << false;
        QTest::newRow("mqtt://[host]:1") << "mqtt://[host]:1" << QString() << 0 << false;
        QTest::newRow("mqtt://[::1]1883") << "mqtt://[::1]1883" << QString() << 0 << false;
        QTest::newRow("mqtt://h st") << "mqtt://h st" << QString() << 0 << false;
    }

    void brokerAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, tls);
        // Pre-filled with non-empty text, so the test notices whether the parser clears the error
        // on success.
        QString error = QStringLiteral("not cleared");
        const Mqtt::BrokerAddress a = Mqtt::parseBrokerAddress(text, &error);
        // Validity must match whether the row expects a host, so an accepted address always has a
        // host.
        QCOMPARE(a.isValid(), !host.isEmpty());
        if (host.isEmpty()) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY(error.isEmpty());
        QCOMPARE(a.host, host);
        QCOMPARE(int(a.port), port);
        QCOMPARE(a.tls, tls);
        // The text names the same broker again.
        const Mqtt::BrokerAddress again = Mqtt::parseBrokerAddress(a.text(), nullptr);
        QCOMPARE(again.host, a.host);
        QCOMPARE(again.port, a.port);
        QCOMPARE(again.tls, a.tls);
    }

    // Rows show the accepted shape: non-empty, no leading, trailing or doubled slash, no + or #
    // wildcard, no leading $, and no tab.
    void topicPrefix_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("ok");
        QTest::newRow("linkwise") << "linkwise" << true;
        QTest::newRow("site/garage") << "site/garage" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("/linkwise") << "/linkwise" << false;
        QTest::newRow("linkwise/") << "linkwise/" << false;
        QTest::newRow("a//b") << "a//b" << false;
        QTest::newRow("a/+/b") << "a/+/b" << false;
        QTest::newRow("#") << "#" << false;
        QTest::newRow("$SYS") << "$SYS" << false;
        QTest::newRow("tab") << "a\tb" << false;
    }

    void topicPrefix()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, ok);
        // An empty error text means the prefix is accepted.
        QCOMPARE(Mqtt::topicPrefixError(prefix).isEmpty(), ok);
    }

    // Rows bound the client id: non-empty, at most 64 characters, no blank and no non-ASCII
    // letter.
    void clientId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("ok");
        QTest::newRow("linkwise-pi-42") << "linkwise-pi-42" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "a b" << false;
        // fromUtf8 turns the two-byte sequence into a single character.
        QTest::newRow("umlaut") << QString::fromUtf8("gar\xc3\xa4ge") << false;
        QTest::newRow("65 characters") << QString(65, QLatin1Char('x')) << false;
        QTest::newRow("64 characters") << QString(64, QLatin1Char('x')) << true;
    }

    void clientId()
    {
        QFETCH(QString, id);
        QFETCH(bool, ok);
        QCOMPARE(Mqtt::clientIdError(id).isEmpty(), ok);
    }

    // Only the first line is the password: the LF or CR LF ending is stripped, and blanks inside
    // it are kept.
    void passwordFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("line with LF") << QByteArray("s3cret\n") << QByteArray("s3cret");
        QTest::newRow("line with CR LF") << QByteArray("s3cret\r\n") << QByteArray("s3cret");
        QTest::newRow("no line end") << QByteArray("s3cret") << QByteArray("s3cret");
        QTest::newRow("blanks belong to it") << QByteArray(" a b \nsecond line") << QByteArray(" a b ");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        QTest::newRow("empty first line") << QByteArray("\nsecret") << QByteArray();
        // The explicit length 8 keeps the embedded NUL, since the plain C-string constructor would
        // stop at it.
        QTest::newRow("NUL byte") << QByteArray("se\0cret\n", 8) << QByteArray();
    }

    void passwordFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, password);
        QString error;
        QCOMPARE(Mqtt::passwordFromFile(contents, &error), password);
        // An error is set exactly when the result is empty. An empty file, an empty first line or
        // a NUL byte is therefore reported, never used as a password.
        QCOMPARE(error.isEmpty(), !password.isEmpty());
    }

    // Topics are prefix, serial level, then "system", "bms/<n>" or "availability".
    void topics()
    {
        QCOMPARE(MqttPayload::systemTopic(QStringLiteral("linkwise"), QStringLiteral("T03RXA2405150017")),
                 QStringLiteral("linkwise/T03RXA2405150017/system"));
        QCOMPARE(MqttPayload::bmsTopic(QStringLiteral("site/a"), QStringLiteral("T02RYB1"), 3),
                 QStringLiteral("site/a/T02RYB1/bms/3"));
        // A blank, slash, plus and hash in the serial each become one underscore, so "T03 X/+#" is
        // a single topic level with no wildcard.
        QCOMPARE(MqttPayload::availabilityTopic(QStringLiteral("p"), QStringLiteral("T03 X/+#")),
                 QStringLiteral("p/T03_X___/availability"));
        // An empty serial still yields a level, "unknown".
        QCOMPARE(MqttPayload::serialLevel(QString()), QStringLiteral("unknown"));
    }

    // The system state against the overview's own texts of the same block.
    void systemState_data()
    {
        // currentA and direction are the expected signed current and its word; hv says whether
        // temperatureC and modules must be present.
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<double>("currentA");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<bool>("hv");
        using namespace InfoBlock;
        // 0xFF9C as a signed 16-bit value is -100, expected as -10.0 A. The current register
        // counts tenths of an amp, and a negative current reads as charging.
        QTest::newRow("charging 0xFF9C at 51.20 V")
            << systemBlock(
                   "T03RXA2405150017", 0x25,
                   {{Current, 0xFF9C}, {OutputVoltage, 5120}, {BatteryVoltage, 5130}, {StateOfCharge, 87}})
            << -10.0 << "charging" << QStringList() << true;
        // 0x0064 is +100, so 10.0 A discharging; the sign alone picks the direction.
        QTest::newRow("discharging 0x0064")
            << systemBlock("T03RXA2405150017", 0x25, {{Current, 0x0064}, {OutputVoltage, 5120}}) << 10.0
            << "discharging" << QStringList() << true;
        QTest::newRow("idle") << systemBlock("T02RYB2311080042", 3, {{OutputVoltage, 5120}}) << 0.0 << "idle"
                              << QStringList() << false;
        // 0x8001 sets the top and bottom bits. Two warning texts are expected in the listed order,
        // and current 5 gives 0.5 A.
        QTest::newRow("warnings 0x8001")
            << systemBlock("T02RYB2311080042", 3,
                           {{Warnings, 0x8001}, {Current, 0x0005}, {OutputVoltage, 4999}})
            << 0.5 << "discharging" << QStringList{"Battery Over Voltage", "Current Sensor Failure"} << false;
        // 0xFFFB, 0xFFF6 and 0xFFFF are -5, -10 and -1 as signed words, so -1 gives -0.1 A
        // charging. 33333 is above 32767; its expectation comes from the overview's own output
        // text.
        QTest::newRow("cold HV 0xFFFB") << systemBlock("T03RXB2406030021", 0x18,
                                                       {{MaxCellTemp, 0xFFFB},
                                                        {MinCellTemp, 0xFFF6},
                                                        {Temperature, 0xFFFB},
                                                        {Current, 0xFFFF},
                                                        {OutputVoltage, 33333}})
                                        << -0.1 << "charging" << QStringList() << true;
    }

    void systemState()
    {
        QFETCH(QByteArray, block);
        QFETCH(double, currentA);
        QFETCH(QString, direction);
        QFETCH(QStringList, warnings);
        QFETCH(bool, hv);
        // Expectations below come from the same SystemInfo's display texts, so the payload must
        // agree with what the overview shows.
        const SystemInfo info = SystemInfo::fromBlock(block);
        // Serialised with text() and parsed back, so the checks cover the JSON bytes, not just the
        // in-memory object.
        const QJsonObject o = parse(MqttPayload::text(MqttPayload::systemState(info, {}, ReadAt)));
        QCOMPARE(o.value("version").toInt(), MqttPayload::Version);
        QCOMPARE(o.value("time").toString(), QStringLiteral("2026-12-13T21:16:34.123Z"));
        QCOMPARE(o.value("serial").toString(), info.identity.serial);
        QCOMPARE(o.value("currentA").toDouble(), currentA);
        QCOMPARE(o.value("direction").toString(), direction);
        // The window's power, signed like the current.
        QString power = info.live.powerText;
        // The label and the W unit are removed so the text reads as a number. powerW must be that
        // number negated while the current is negative.
        power.remove(QStringLiteral("Power:")).remove(QLatin1Char('W'));
        QCOMPARE(o.value("powerW").toDouble(), currentA < 0 ? -power.toDouble() : power.toDouble());
        // mid(4) and mid(7) skip the texts' labels and chopped(1) drops the unit. These cuts hold
        // only while the overview texts keep that layout.
        QCOMPARE(o.value("voltageV").toDouble(), info.live.batteryText.mid(4).chopped(1).toDouble());
        QCOMPARE(o.value("outputVoltageV").toDouble(), info.live.outputText.mid(7).chopped(1).toDouble());
        QStringList got;
        for (const QJsonValue &w : o.value("warnings").toArray())
            got << w.toString();
        QCOMPARE(got, warnings);
        // alarmCount must equal the number of warning texts.
        QCOMPARE(o.value("alarmCount").toInt(), warnings.size());
        // Texts carry no trailing separator.
        for (const QString &w : got)
            QVERIFY(!w.endsWith(QLatin1Char(';')));
        // On LV both fields are JSON null; on HV they hold numbers.
        QCOMPARE(o.value("temperatureC").isNull(), !hv);
        QCOMPARE(o.value("modules").isNull(), !hv);
        if (hv) {
            QCOMPARE(o.value("temperatureC").toInt(), info.live.tempText.chopped(1).toInt());
            // moduleCount is hex text, so it is parsed in base 16 for comparison.
            QCOMPARE(o.value("modules").toInt(), info.identity.moduleCount.toInt(nullptr, 16));
        }
        QCOMPARE(o.value("cellTempMaxC").toInt(), info.live.maxTempText.chopped(1).toInt());
        QCOMPARE(o.value("cellTempMinC").toInt(), info.live.minTempText.chopped(1).toInt());
        QCOMPARE(o.value("bmuFirmware").toString(), info.identity.bmuVersion);
        QCOMPARE(o.value("tableVersion").toString(), info.live.tableVersion);
        // No BMS read yet: no positions.
        QVERIFY(o.value("cellMaxBms").isNull());
        QVERIFY(o.value("cellMinNumber").isNull());
    }

    void cellExtremes()
    {
        using namespace InfoBlock;
        // Only the cell voltage registers are set. Each is expected times 10 in mV: 335 gives
        // 3350, 329 gives 3290, and the spread is 3350 - 3290 = 60.
        const SystemInfo info = SystemInfo::fromBlock(
            systemBlock("T03RXA2405150017", 0x25, {{MaxCellVoltage, 335}, {MinCellVoltage, 329}}));
        const QJsonObject o = MqttPayload::systemState(info, {}, ReadAt);
        QCOMPARE(o.value("cellMaxMv").toInt(), 3350);
        QCOMPARE(o.value("cellMinMv").toInt(), 3290);
        QCOMPARE(o.value("cellSpreadMv").toInt(), 60);
    }

    // Positions come from the last read of each BMS: the highest and lowest
    // cell among them, the lower BMS number on a tie.
    void cellPositions_data()
    {
        QTest::addColumn<QVector<int>>("maxima"); // per BMS 1..n: max mV, max cell, min mV, min cell
        QTest::addColumn<int>("highBms");
        QTest::addColumn<int>("highCell");
        QTest::addColumn<int>("lowBms");
        QTest::addColumn<int>("lowCell");
        // 3351 beats 3340 and 3290 is below 3300, so BMS 2 holds both the highest (cell 7) and the
        // lowest (cell 12).
        QTest::newRow("BMS 2 holds both")
            << QVector<int>{3340, 4, 3300, 9, 3351, 7, 3290, 12} << 2 << 7 << 2 << 12;
        // 3360 in BMS 1 beats 3351, and 3300 in BMS 1 is below 3310, so both positions fall to BMS
        // 1.
        QTest::newRow("split") << QVector<int>{3360, 1, 3300, 2, 3351, 7, 3310, 12} << 1 << 1 << 1 << 2;
        // Both maxima are 3350 and both minima 3300; on equal values the lower BMS number wins.
        QTest::newRow("tie goes to BMS 1")
            << QVector<int>{3350, 3, 3300, 5, 3350, 8, 3300, 6} << 1 << 3 << 1 << 5;
        // With no reads every position is 0.
        QTest::newRow("none read") << QVector<int>{} << 0 << 0 << 0 << 0;
    }

    void cellPositions()
    {
        QFETCH(QVector<int>, maxima);
        QFETCH(int, highBms);
        QFETCH(int, highCell);
        QFETCH(int, lowBms);
        QFETCH(int, lowCell);
        QMap<int, BmsBlock::Data> reads;
        // Four values make one BMS. The condition i + 3 < size drops an incomplete trailing group,
        // and an empty vector gives no reads.
        for (int i = 0; i + 3 < maxima.size(); i += 4) {
            BmsBlock::Data d;
            d.maxCellMilliVolts = maxima.at(i);
            d.maxCellNumber = maxima.at(i + 1);
            d.minCellMilliVolts = maxima.at(i + 2);
            d.minCellNumber = maxima.at(i + 3);
            // BMS numbers start at 1 in the order the groups appear.
            reads.insert(i / 4 + 1, d);
        }
        const MqttPayload::CellPositions p = MqttPayload::cellPositions(reads);
        QCOMPARE(p.highest.bms, highBms);
        QCOMPARE(p.highest.cell, highCell);
        QCOMPARE(p.lowest.bms, lowBms);
        QCOMPARE(p.lowest.cell, lowCell);
        // The positions go into systemState unchanged, so the state shows the same BMS and cell
        // numbers.
        const QJsonObject o =
            MqttPayload::systemState(SystemInfo::fromBlock(systemBlock("T03X", 0x25, {})), p, ReadAt);
        QCOMPARE(o.value("cellMaxBms").toInt(), highBms);
        QCOMPARE(o.value("cellMinNumber").toInt(), lowCell);
        // Position fields are null exactly when no BMS was read, as a BMS number of 0.
        QCOMPARE(o.value("cellMaxBms").isNull(), highBms == 0);
    }

    // Every cell the cells table shows, in its order; values from the first pass.
    void bmsState_data()
    {
        // passes is how many BMS reads are given. Only the RXA row reads twice, because its 160
        // cells exceed the 128 one block holds.
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("cellCount");
        QTest::addColumn<int>("temperatureCount");
        QTest::newRow("RYB: 16 cells, 8 sensors") << "RYB" << 1 << 16 << 8;
        QTest::newRow("RXB: 128 cells, 64 sensors") << "RXB" << 1 << 128 << 64;
        QTest::newRow("RXA, 5 modules: 160 cells, 60 sensors") << "RXA" << 2 << 160 << 60;
    }

    void bmsState()
    {
        QFETCH(QString, type);
        QFETCH(int, passes);
        QFETCH(int, cellCount);
        QFETCH(int, temperatureCount);
        QVector<BmsBlock::Data> reads;
        // Fields below are the first read. The assertions pair them with values: 5325 gives 532.5
        // V, 0x0357 (855) gives 85.5 %, and 0xFFF6 and 0xFFEC give -10 and -20. Also 0xFF9C gives
        // -10.0 A, the spread is 3351 - 3290 = 61, and the cells run from 3200. The 64 temperature
        // bytes are each 21.
        reads << BmsBlock::decode(bmsBlock({{0, word(3351)},
                                            {2, word(3290)},
                                            {4, QByteArray("\x07\x0c", 2)},
                                            {6, word(0xFFF6)},
                                            {8, word(0xFFEC)},
                                            {10, QByteArray("\x03\x05", 2)},
                                            {40, word(5325)},
                                            {48, word(0x0357)},
                                            {52, word(0xFF9C)},
                                            {58, word(0x0005)},
                                            {66, QByteArray("B03A2405150101")},
                                            {96, cells(128, 3200)},
                                            {354, QByteArray(64, char(21))}}));
        if (passes == 2)
            reads << BmsBlock::decode(bmsBlock({{96, cells(128, 4000)}}));
        const QJsonObject o =
            parse(MqttPayload::text(MqttPayload::bmsState(2, batteryModelFromName(type), reads, ReadAt)));
        QCOMPARE(o.value("version").toInt(), MqttPayload::Version);
        QCOMPARE(o.value("bms").toInt(), 2);
        QCOMPARE(o.value("serial").toString(), QStringLiteral("B03A2405150101"));
        QCOMPARE(o.value("socPercent").toDouble(), 85.5);
        QCOMPARE(o.value("voltageV").toDouble(), 532.5);
        QCOMPARE(o.value("currentA").toDouble(), -10.0);
        QCOMPARE(o.value("direction").toString(), QStringLiteral("charging"));
        QCOMPARE(o.value("cellMaxMv").toInt(), 3351);
        QCOMPARE(o.value("cellMaxNumber").toInt(), 7);
        QCOMPARE(o.value("cellMinNumber").toInt(), 12);
        QCOMPARE(o.value("cellSpreadMv").toInt(), 61);
        QCOMPARE(o.value("tempMaxC").toInt(), -10);
        QCOMPARE(o.value("tempMinC").toInt(), -20);
        QCOMPARE(o.value("alarms").toArray(), (QJsonArray{"Battery Over Voltage", "Cell Over Voltage"}));
        QCOMPARE(o.value("alarmCount").toInt(), 2);
        const QJsonArray c = o.value("cellsMv").toArray();
        QCOMPARE(c.size(), cellCount);
        QCOMPARE(c.first().toInt(), 3200);
        // 3200 + 15 confirms the cells keep block order.
        QCOMPARE(c.at(15).toInt(), 3215);
        if (passes == 2) {
            // Module 5 (cells 129..160) is the second pass's first 32 cells.
            QCOMPARE(c.at(127).toInt(), 3327);
            QCOMPARE(c.at(128).toInt(), 4000);
            QCOMPARE(c.last().toInt(), 4031);
        }
        // Only the model's sensor count is emitted, even though the block always carries 64
        // temperature bytes.
        QCOMPARE(o.value("temperaturesC").toArray().size(), temperatureCount);
        QCOMPARE(o.value("temperaturesC").toArray().first().toInt(), 21);
    }

    void direction_data()
    {
        // Only the sign matters: any negative value, down to the most negative 16-bit -32768, is
        // charging and 0 is idle.
        QTest::addColumn<int>("deciAmps");
        QTest::addColumn<QString>("words");
        QTest::newRow("-1") << -1 << "charging";
        QTest::newRow("0") << 0 << "idle";
        QTest::newRow("1") << 1 << "discharging";
        QTest::newRow("-32768") << -32768 << "charging";
    }

    void direction()
    {
        QFETCH(int, deciAmps);
        QFETCH(QString, words);
        QCOMPARE(MqttPayload::direction(deciAmps), words);
    }

    // What Home Assistant requires of each config, and that each config's
    // value is a key the state it reads actually holds.
    void discoveryConfigs_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<quint8>("unitByte");
        QTest::addColumn<int>("expected");
        // 10 system sensors (+1 temperature on HV), 7 per BMS.
        QTest::newRow("HV, 2 BMS") << QByteArray("T03RXA2405150017") << quint8(0x25) << 11 + 2 * 7;
        QTest::newRow("LV, 3 BMS") << QByteArray("T02RYB2311080042") << quint8(3) << 10 + 3 * 7;
        QTest::newRow("LV, no BMS") << QByteArray("T02RYB2311080042") << quint8(0) << 10;
    }

    void discoveryConfigs()
    {
        QFETCH(QByteArray, serial);
        QFETCH(quint8, unitByte);
        QFETCH(int, expected);
        // bmsCount and hv come from decoding the block; model and firmware are set directly.
        const SystemInfo info = SystemInfo::fromBlock(systemBlock(serial, unitByte, {}));
        Discovery::System s;
        s.topicPrefix = QStringLiteral("site/a");
        s.serial = info.identity.serial;
        s.hv = info.hv();
        s.model = QStringLiteral("RXA (HV)");
        s.firmware = QStringLiteral("V3.10-A");
        s.bmsCount = info.bmsCount;
        const QMap<QString, QByteArray> configs = Discovery::configs(s);
        QCOMPARE(configs.size(), expected);

        const QJsonObject systemState = MqttPayload::systemState(info, {}, ReadAt);
        // Both states are built from zero blocks only to supply their key sets; every config's
        // template key must exist in one of them.
        const QJsonObject bmsState = MqttPayload::bmsState(
            1, info.batteryModel, {BmsBlock::decode(QByteArray(BmsBlock::Size, '\0'))}, ReadAt);
        // System sensors use this as their device identifier, and each BMS device appends _bms<n>
        // to it.
        const QString bmuId = QStringLiteral("linkwise_%1").arg(QString::fromLatin1(serial));
        // The value_template must be exactly "{{ value_json.<key> }}" with a key made of letters,
        // which is captured for the lookup.
        const QRegularExpression valueKey(QStringLiteral("^\\{\\{ value_json\\.([A-Za-z]+) \\}\\}$"));
        QSet<QString> uniqueIds;
        for (auto it = configs.begin(); it != configs.end(); ++it) {
            const QJsonObject c = parse(it.value());
            QVERIFY2(!c.isEmpty(), qPrintable(it.key()));
            // Every config must carry all of these keys, whatever the sensor.
            for (const char *key :
                 {"name", "unique_id", "state_topic", "value_template", "availability_topic",
                  "payload_available", "payload_not_available", "state_class", "device"})
                QVERIFY2(c.contains(QLatin1String(key)),
                         qPrintable(it.key() + QLatin1Char(' ') + QLatin1String(key)));
            const QString id = c.value("unique_id").toString();
            // unique_id must not repeat across all configs of one system.
            QVERIFY(!uniqueIds.contains(id));
            uniqueIds.insert(id);
            // Each config's topic is derived from its unique_id.
            QCOMPARE(it.key(), QStringLiteral("homeassistant/sensor/%1/config").arg(id));
            // The id may contain only letters, digits, underscore and dash.
            QVERIFY(QRegularExpression(QStringLiteral("^[a-zA-Z0-9_-]+$")).match(id).hasMatch());
            QCOMPARE(c.value("availability_topic").toString(),
                     QStringLiteral("site/a/%1/availability").arg(QString::fromLatin1(serial)));
            QCOMPARE(c.value("payload_available").toString(), QStringLiteral("online"));
            QCOMPARE(c.value("payload_not_available").toString(), QStringLiteral("offline"));
            const QJsonObject device = c.value("device").toObject();
            QVERIFY(!device.value("identifiers").toArray().isEmpty());
            QVERIFY(!device.value("name").toString().isEmpty());
            const QString stateTopic = c.value("state_topic").toString();
            const QRegularExpressionMatch m = valueKey.match(c.value("value_template").toString());
            QVERIFY2(m.hasMatch(), qPrintable(c.value("value_template").toString()));
            if (stateTopic.endsWith(QLatin1String("/system"))) {
                QCOMPARE(device.value("identifiers").toArray().first().toString(), bmuId);
                QVERIFY(!device.contains("via_device"));
                QVERIFY2(systemState.contains(m.captured(1)), qPrintable(m.captured(1)));
            } else {
                // The state topic's last level is the BMS number. A non-numeric level converts to
                // 0 and fails the range check.
                const int bms = stateTopic.section(QLatin1Char('/'), -1).toInt();
                QVERIFY(bms >= 1 && bms <= info.bmsCount);
                QCOMPARE(stateTopic,
                         QStringLiteral("site/a/%1/bms/%2").arg(QString::fromLatin1(serial)).arg(bms));
                // Each BMS is a device of its own, under the BMU's.
                QCOMPARE(device.value("via_device").toString(), bmuId);
                QCOMPARE(device.value("identifiers").toArray().first().toString(),
                         QStringLiteral("%1_bms%2").arg(bmuId).arg(bms));
                QVERIFY2(bmsState.contains(m.captured(1)), qPrintable(m.captured(1)));
            }
        }
    }

    void discoveryClasses_data()
    {
        // sensor is the unique_id suffix after the serial. Rows without a class expect neither
        // device_class nor unit.
        QTest::addColumn<QString>("sensor");
        QTest::addColumn<QString>("deviceClass");
        QTest::addColumn<QString>("unit");
        QTest::newRow("soc") << "soc"
                             << "battery"
                             << "%";
        QTest::newRow("voltage") << "voltage"
                                 << "voltage"
                                 << "V";
        QTest::newRow("current") << "current"
                                 << "current"
                                 << "A";
        QTest::newRow("power") << "power"
                               << "power"
                               << "W";
        // The literal is split so that "C" is not read as another hex digit of the \xb0 escape.
        QTest::newRow("temperature") << "temperature"
                                     << "temperature"
                                     << QString::fromUtf8("\xc2\xb0"
                                                          "C");
        QTest::newRow("cell_spread") << "cell_spread"
                                     << "voltage"
                                     << "mV";
        QTest::newRow("alarm_count") << "alarm_count" << QString() << QString();
        QTest::newRow("bms1_cell_max") << "bms1_cell_max"
                                       << "voltage"
                                       << "mV";
        QTest::newRow("bms1_temp_min") << "bms1_temp_min"
                                       << "temperature"
                                       << QString::fromUtf8("\xc2\xb0"
                                                            "C");
        QTest::newRow("bms1_soc") << "bms1_soc"
                                  << "battery"
                                  << "%";
    }

    void discoveryClasses()
    {
        QFETCH(QString, sensor);
        QFETCH(QString, deviceClass);
        QFETCH(QString, unit);
        Discovery::System s;
        s.topicPrefix = QStringLiteral("linkwise");
        s.serial = QStringLiteral("T03RXA2405150017");
        s.hv = true;
        s.bmsCount = 1;
        // A missing topic makes value() return an empty payload, which parses to an empty object
        // and fails the next check.
        const QByteArray payload = Discovery::configs(s).value(
            QStringLiteral("homeassistant/sensor/linkwise_T03RXA2405150017_%1/config").arg(sensor));
        const QJsonObject c = parse(payload);
        QVERIFY(!c.isEmpty());
        QCOMPARE(c.value("device_class").toString(), deviceClass);
        QCOMPARE(c.value("unit_of_measurement").toString(), unit);
        // A sensor without a class must leave the key out entirely, not send it empty.
        QCOMPARE(c.contains("device_class"), !deviceClass.isEmpty());
        QCOMPARE(c.value("state_class").toString(), QStringLiteral("measurement"));
    }

    // From one set of configs to the next: new and changed ones published,
    // gone ones emptied; all of them again when asked.
    void discoveryChanges()
    {
        Discovery::System s;
        s.topicPrefix = QStringLiteral("linkwise");
        s.serial = QStringLiteral("T03RXA2405150017");
        s.hv = true;
        s.bmsCount = 3;
        const QMap<QString, QByteArray> three = Discovery::configs(s);
        s.bmsCount = 2;
        const QMap<QString, QByteArray> two = Discovery::configs(s);

        // Identical sets produce no messages unless forced; forced, every config is sent again.
        QVERIFY(Discovery::changes(three, three, false).isEmpty());
        QCOMPARE(Discovery::changes(three, three, true).size(), three.size());
        // From an empty set every config is new.
        QCOMPARE(Discovery::changes({}, two, false).size(), two.size());

        // BMS 3 disappears: its seven configs are emptied, nothing else goes out.
        const QVector<Discovery::Message> gone = Discovery::changes(three, two, false);
        QCOMPARE(gone.size(), 7);
        for (const Discovery::Message &m : gone) {
            QVERIFY(m.payload.isEmpty());
            // Each emptied topic must belong to BMS 3, identified by _bms3_ in it.
            QVERIFY2(m.topic.contains(QLatin1String("_bms3_")), qPrintable(m.topic));
        }
        // A new firmware changes every config of the BMU's device.
        s.bmsCount = 2;
        s.firmware = QStringLiteral("V3.11-A");
        const QVector<Discovery::Message> firmware = Discovery::changes(two, Discovery::configs(s), false);
        // 11 is the HV system sensor count, so the BMS configs stay unchanged when the firmware
        // changes.
        QCOMPARE(firmware.size(), 11);
        // An LV system has no temperature of its own: that config goes.
        s.hv = false;
        // The lambda makes an HV copy of s, so old and new differ only in hv and both carry the
        // new firmware.
        const QVector<Discovery::Message> lv = Discovery::changes(Discovery::configs([&] {
                                                                      Discovery::System h = s;
                                                                      h.hv = true;
                                                                      return h;
                                                                  }()),
                                                                  Discovery::configs(s), false);
        // Dropping HV removes one config, sent with an empty payload.
        QCOMPARE(lv.size(), 1);
        QVERIFY(lv.first().topic.endsWith(QLatin1String("_temperature/config")));
        QVERIFY(lv.first().payload.isEmpty());
    }

    void idPart_data()
    {
        // Rows show blank and slash becoming underscores, dash and underscore kept, and an empty
        // serial giving "unknown".
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("id");
        QTest::newRow("T03RXA2405150017") << "T03RXA2405150017"
                                          << "T03RXA2405150017";
        QTest::newRow("blank and slash") << "T03 RX/A"
                                         << "T03_RX_A";
        QTest::newRow("dash and underscore stay") << "a-b_c"
                                                  << "a-b_c";
        QTest::newRow("empty") << ""
                               << "unknown";
    }

    void idPart()
    {
        QFETCH(QString, serial);
        QFETCH(QString, id);
        QCOMPARE(Discovery::idPart(serial), id);
    }

    void statusOnline_data()
    {
        // Only lower-case "online" counts, with a trailing line end tolerated; "ONLINE", "offline"
        // and empty do not.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("online");
        QTest::newRow("online") << QByteArray("online") << true;
        QTest::newRow("online with line end") << QByteArray("online\n") << true;
        QTest::newRow("offline") << QByteArray("offline") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("ONLINE") << QByteArray("ONLINE") << false;
    }

    void statusOnline()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, online);
        QCOMPARE(Discovery::announcesOnline(payload), online);
    }
};

// Runs the tests without a GUI application; the .moc include is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestMqttRules)
#include "tst_mqttrules.moc"
