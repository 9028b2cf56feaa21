// The MQTT bridge's rules over outside input: the broker address, topic
// prefix and client id as typed, a password file's contents, a message on
// Home Assistant's status topic, and the states and discovery configs made
// from a system information block or a BMS data block of any content.
//
// Input: one selector byte, then the text or block.
//   0 broker address   1 topic prefix   2 client id   3 password file
//   4 status message   5 system block (state and discovery)   6 BMS block

#include "fuzzcheck.h"
#include "live/bmsblock.h"
#include "live/systeminfo.h"
#include "mqtt/bridgepayload.h"
#include "mqtt/brokeraddress.h"
#include "mqtt/discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject parsed(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && doc.isObject());
    return doc.object();
}

void checkTexts(const QJsonArray &texts, int count)
{
    FUZZ_CHECK(texts.size() == count);
    for (const QJsonValue &t : texts)
        FUZZ_CHECK(t.isString() && !t.toString().endsWith(QLatin1Char(';')));
}

bool idChars(const QString &id)
{
    for (const QChar c : id) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
        if (c.unicode() > 0x7F)
            return false;
    }
    return !id.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int selector = in.byte() % 7;
    const QByteArray rest = in.rest();
    const QString text = QString::fromUtf8(rest);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1800000000000, Qt::UTC);

    switch (selector) {
    case 0: {
        QString error;
        const Mqtt::BrokerAddress a = Mqtt::parseBrokerAddress(text, &error);
        FUZZ_CHECK(a.isValid() == error.isEmpty());
        if (a.isValid()) {
            FUZZ_CHECK(a.port >= 1 && !a.host.contains(QLatin1Char('/')) &&
                       !a.host.contains(QLatin1Char('@')));
            const Mqtt::BrokerAddress again = Mqtt::parseBrokerAddress(a.text(), nullptr);
            FUZZ_CHECK(again.host == a.host && again.port == a.port && again.tls == a.tls);
        }
        break;
    }
    case 1:
        if (Mqtt::topicPrefixError(text).isEmpty()) {
            FUZZ_CHECK(!text.isEmpty() && !text.contains(QLatin1Char('+')) &&
                       !text.contains(QLatin1Char('#')));
            FUZZ_CHECK(!text.contains(QLatin1String("//")) && !text.startsWith(QLatin1Char('/')));
            // Every topic made under it has its levels where they belong.
            const QString topic = MqttPayload::bmsTopic(text, text, 3);
            FUZZ_CHECK(topic.startsWith(text + QLatin1Char('/')) && topic.endsWith(QLatin1String("/bms/3")));
        }
        break;
    case 2:
        if (Mqtt::clientIdError(text).isEmpty())
            FUZZ_CHECK(!text.isEmpty() && text.size() <= 64 && !text.contains(QLatin1Char(' ')));
        break;
    case 3: {
        QString error;
        const QByteArray password = Mqtt::passwordFromFile(rest, &error);
        FUZZ_CHECK(password.isEmpty() != error.isEmpty());
        FUZZ_CHECK(rest.startsWith(password));
        FUZZ_CHECK(!password.contains('\n') && !password.contains('\0') && !password.endsWith('\r'));
        break;
    }
    case 4:
        FUZZ_CHECK(Discovery::announcesOnline(rest) == (rest.trimmed() == "online"));
        break;
    case 5: {
        const SystemInfo info = SystemInfo::fromBlock(rest);
        const QJsonObject state = parsed(MqttPayload::text(MqttPayload::systemState(info, {}, when)));
        FUZZ_CHECK(state.value(QStringLiteral("version")).toInt() == MqttPayload::Version);
        checkTexts(state.value(QStringLiteral("warnings")).toArray(),
                   state.value(QStringLiteral("alarmCount")).toInt());
        FUZZ_CHECK(state.value(QStringLiteral("cellSpreadMv")).toInt() ==
                   state.value(QStringLiteral("cellMaxMv")).toInt() -
                       state.value(QStringLiteral("cellMinMv")).toInt());
        // The serial number goes into topics and ids: never a wildcard, a
        // separator or a character outside the id class.
        const QString level = MqttPayload::serialLevel(info.identity.serial);
        FUZZ_CHECK(!level.isEmpty() && !level.contains(QLatin1Char('/')) &&
                   !level.contains(QLatin1Char('+')) && !level.contains(QLatin1Char('#')));
        Discovery::System s;
        s.topicPrefix = QStringLiteral("linkwise");
        s.serial = info.identity.serial;
        s.hv = info.hv();
        s.bmsCount = qMin(info.bmsCount, 16);
        const QMap<QString, QByteArray> configs = Discovery::configs(s);
        for (auto it = configs.begin(); it != configs.end(); ++it) {
            const QJsonObject c = parsed(it.value());
            const QString id = c.value(QStringLiteral("unique_id")).toString();
            FUZZ_CHECK(idChars(id));
            FUZZ_CHECK(it.key() == QStringLiteral("homeassistant/sensor/%1/config").arg(id));
        }
        break;
    }
    case 6: {
        const BmsBlock::Data d = BmsBlock::decode(rest);
        for (const char *type : {"RXA", "RYB", "RXC"}) {
            const QJsonObject state = parsed(MqttPayload::text(
                MqttPayload::bmsState(1, batteryModelFromName(QLatin1String(type)), {d}, when)));
            checkTexts(state.value(QStringLiteral("alarms")).toArray(),
                       state.value(QStringLiteral("alarmCount")).toInt());
            const int cells = state.value(QStringLiteral("cellsMv")).toArray().size();
            FUZZ_CHECK(cells == (type[1] == 'Y' ? 16 : 128));
        }
        break;
    }
    }
    return 0;
}
