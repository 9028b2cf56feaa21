/*
 * Builds the Home Assistant MQTT discovery configs for one battery and works out which of them to
 * send. configs() makes one payload per sensor, keyed by its config topic. The system sensors,
 * plus a temperature on HV, read the system state topic under one BMU device. Each BMS from 1 to
 * bmsCount gets its own set on its BMS topic, under a BMS device linked to the BMU through
 * via_device. changes() compares that map with what was last published and returns the messages to
 * send, with an empty payload for each config no longer wanted.
 */
#include "mqtt/discovery.h"

#include "mqtt/bridgepayload.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Discovery {

namespace {

// One sensor: its id (the last part of its unique id), its name in Home
// Assistant, the key of its value in the state, and how Home Assistant is to
// take the value.
struct Sensor
{
    // Joined to the device id to form the unique id, and through it the config topic, so it must
    // be unique within its own set of sensors.
    const char *id;
    const char *name;
    // Must be a key of the state object on the sensor's topic, because the value template reads
    // value_json.KEY.
    const char *key;
    const char *deviceClass; // nullptr: none
    const char *unit;        // nullptr: none
};

// The same ids appear among the BMS sensors without clashing, because BMS unique ids carry
// "_bmsN".
const Sensor SystemSensors[] = {
    {"soc", "State of charge", "socPercent", "battery", "%"},
    {"voltage", "Voltage", "voltageV", "voltage", "V"},
    {"current", "Current", "currentA", "current", "A"},
    {"power", "Power", "powerW", "power", "W"},
    {"cell_max", "Highest cell voltage", "cellMaxMv", "voltage", "mV"},
    {"cell_min", "Lowest cell voltage", "cellMinMv", "voltage", "mV"},
    {"cell_spread", "Cell voltage spread", "cellSpreadMv", "voltage", "mV"},
    {"cell_temp_max", "Highest cell temperature", "cellTempMaxC", "temperature", "°C"},
    {"cell_temp_min", "Lowest cell temperature", "cellTempMinC", "temperature", "°C"},
    {"alarm_count", "Alarms", "alarmCount", nullptr, nullptr},
};
// Register 0x0508 is a temperature on HV systems only.
const Sensor HvTemperature = {"temperature", "Temperature", "temperatureC", "temperature", "°C"};

const Sensor BmsSensors[] = {
    {"soc", "State of charge", "socPercent", "battery", "%"},
    {"cell_max", "Highest cell voltage", "cellMaxMv", "voltage", "mV"},
    {"cell_min", "Lowest cell voltage", "cellMinMv", "voltage", "mV"},
    {"cell_spread", "Cell voltage spread", "cellSpreadMv", "voltage", "mV"},
    {"temp_max", "Highest temperature", "tempMaxC", "temperature", "°C"},
    {"temp_min", "Lowest temperature", "tempMinC", "temperature", "°C"},
    {"alarm_count", "Alarms", "alarmCount", nullptr, nullptr},
};

QString deviceId(const System &s)
{
    // idPart() limits the id to letters, digits, "_" and "-". Serial "T03/1" gives
    // "linkwise_T03_1".
    return QStringLiteral("linkwise_") + idPart(s.serial);
}

QJsonObject bmuDevice(const System &s)
{
    // The device name keeps the raw serial; only the identifier uses the cleaned one. Model and
    // firmware are left out when empty.
    QJsonObject d{{QStringLiteral("identifiers"), QJsonArray{deviceId(s)}},
                  {QStringLiteral("name"), QStringLiteral("Battery %1").arg(s.serial)}};
    if (!s.model.isEmpty())
        d.insert(QStringLiteral("model"), s.model);
    if (!s.firmware.isEmpty())
        d.insert(QStringLiteral("sw_version"), s.firmware);
    return d;
}

QJsonObject bmsDevice(const System &s, int bms)
{
    // via_device names the BMU's identifier, so each BMS is shown under its battery.
    return QJsonObject{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("%1_bms%2").arg(deviceId(s)).arg(bms)}},
        {QStringLiteral("name"), QStringLiteral("Battery %1 BMS %2").arg(s.serial).arg(bms)},
        {QStringLiteral("model"), QStringLiteral("BMS")},
        {QStringLiteral("via_device"), deviceId(s)}};
}

void add(QMap<QString, QByteArray> *out, const System &s, const Sensor &sensor, const QString &uniqueId,
         const QString &stateTopic, const QJsonObject &device)
{
    QJsonObject c;
    c.insert(QStringLiteral("name"), QString::fromUtf8(sensor.name));
    c.insert(QStringLiteral("unique_id"), uniqueId);
    c.insert(QStringLiteral("state_topic"), stateTopic);
    // For example, the voltage sensor gets "{{ value_json.voltageV }}".
    c.insert(QStringLiteral("value_template"),
             QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(sensor.key)));
    if (sensor.deviceClass)
        c.insert(QStringLiteral("device_class"), QLatin1String(sensor.deviceClass));
    if (sensor.unit)
        c.insert(QStringLiteral("unit_of_measurement"), QString::fromUtf8(sensor.unit));
    // Every sensor is a measurement, the alarm count included.
    c.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    c.insert(QStringLiteral("availability_topic"), MqttPayload::availabilityTopic(s.topicPrefix, s.serial));
    c.insert(QStringLiteral("payload_available"), QLatin1String(MqttPayload::Online));
    c.insert(QStringLiteral("payload_not_available"), QLatin1String(MqttPayload::Offline));
    c.insert(QStringLiteral("device"), device);
    // The config topic is PREFIX/sensor/UNIQUE_ID/config. The unique id holds only letters,
    // digits, "_" and "-", so it fits in one level.
    out->insert(QStringLiteral("%1/sensor/%2/config").arg(QLatin1String(Prefix), uniqueId),
                MqttPayload::text(c));
}

} // namespace

bool announcesOnline(const QByteArray &payload)
{
    // Surrounding whitespace is ignored, so "online\n" counts. Any other text, "offline" included,
    // gives false.
    return payload.trimmed() == MqttPayload::Online;
}

QString idPart(const QString &serial)
{
    if (serial.isEmpty())
        return QStringLiteral("unknown");
    QString id = serial;
    // Stricter than serialLevel(): only letters, digits, "_" and "-" survive. So "A.B" becomes
    // "A_B" here but stays "A.B" in the topic.
    for (QChar &c : id) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
                        c == QLatin1Char('-');
        if (!ok)
            c = QLatin1Char('_');
    }
    return id;
}

QMap<QString, QByteArray> configs(const System &s)
{
    QMap<QString, QByteArray> out;
    const QString systemTopic = MqttPayload::systemTopic(s.topicPrefix, s.serial);
    const QJsonObject device = bmuDevice(s);
    for (const Sensor &sensor : SystemSensors)
        add(&out, s, sensor, QStringLiteral("%1_%2").arg(deviceId(s), QLatin1String(sensor.id)), systemTopic,
            device);
    // Only an HV system gets this sensor. If the family changes to LV, changes() removes its
    // config.
    if (s.hv)
        add(&out, s, HvTemperature, QStringLiteral("%1_%2").arg(deviceId(s), QLatin1String(HvTemperature.id)),
            systemTopic, device);
    // BMS numbers run from 1, and a bmsCount of 0 gives no BMS sensors.
    for (int bms = 1; bms <= s.bmsCount; ++bms) {
        const QString topic = MqttPayload::bmsTopic(s.topicPrefix, s.serial, bms);
        const QJsonObject bmsDev = bmsDevice(s, bms);
        for (const Sensor &sensor : BmsSensors)
            add(&out, s, sensor,
                QStringLiteral("%1_bms%2_%3").arg(deviceId(s)).arg(bms).arg(QLatin1String(sensor.id)), topic,
                bmsDev);
    }
    return out;
}

QVector<Message> changes(const QMap<QString, QByteArray> &published, const QMap<QString, QByteArray> &wanted,
                         bool all)
{
    QVector<Message> out;
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        // With all set, every wanted config is sent even if unchanged; otherwise only new or
        // changed ones are. value() gives an empty array for a topic never published, so any
        // non-empty payload for it counts as changed.
        if (all || published.value(it.key()) != it.value())
            out.append({it.key(), it.value()});
    }
    for (auto it = published.begin(); it != published.end(); ++it) {
        // Topics published before but no longer wanted get an empty payload, listed after the
        // wanted ones. If bmsCount falls from 3 to 2, BMS 3's seven configs are cleared this way.
        if (!wanted.contains(it.key()))
            out.append({it.key(), QByteArray()});
    }
    return out;
}

} // namespace Discovery
