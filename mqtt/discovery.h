#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// Home Assistant's MQTT discovery for the bridge's states: one retained JSON
// config per sensor under
//
//   homeassistant/sensor/<unique_id>/config
//
// Each config names its state topic and the key of the value in it
// (value_template), the device_class, unit_of_measurement and state_class,
// the availability topic with its two payloads, and the device it belongs
// to: one device per BMU (identifiers from its serial number), each BMS a
// device of its own that names the BMU's through via_device. An empty
// retained payload on a config topic removes that sensor. Home Assistant
// announces itself with "online" on homeassistant/status; the configs are
// published again then, since a Home Assistant that lost the retained
// messages (a new broker, a cleaned store) would not see them otherwise.
namespace Discovery {

const char *const Prefix = "homeassistant";
const char *const StatusTopic = "homeassistant/status";

// True when a message on the status topic says Home Assistant is online.
bool announcesOnline(const QByteArray &payload);

// What the configs are made from: the system as the last refresh reported it.
struct System
{
    QString topicPrefix; // the bridge's --topic-prefix
    QString serial;      // the BMU's serial number
    bool hv = false;     // HV systems report a temperature of their own
    QString model;       // e.g. "RXA (HV)"
    QString firmware;    // the BMU's running firmware, e.g. "V3.10-A"
    int bmsCount = 0;
};

// The serial number as it may stand in an id: [a-zA-Z0-9_-], anything else "_".
QString idPart(const QString &serial);

// Every config the system asks for, by topic: the system's sensors and each
// BMS's (1 to bmsCount).
QMap<QString, QByteArray> configs(const System &system);

struct Message
{
    QString topic;
    QByteArray payload; // empty: removes the sensor
    bool operator==(const Message &o) const { return topic == o.topic && payload == o.payload; }
};
// What to publish to go from the configs published before to the ones wanted:
// every config that is new or changed, and an empty payload for each one no
// longer wanted (a BMS gone, an HV system's temperature on an LV system).
// all: every wanted config, changed or not (after a reconnection, or when
// Home Assistant comes online).
QVector<Message> changes(const QMap<QString, QByteArray> &published, const QMap<QString, QByteArray> &wanted,
                         bool all);

} // namespace Discovery
