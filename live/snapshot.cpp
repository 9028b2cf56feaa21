/*
 * Saves and restores a BMU configuration as a JSON snapshot. take copies the identity, the
 * firmware versions and the three configuration registers. toJson writes these together with the
 * names the configuration box would show. fromJson checks a file field by field and refuses at the
 * first problem, giving a reason. The registers are what count: the names are recomputed from them
 * on both save and load, so a name edited by hand that no longer matches is refused. differences,
 * otherSystem and restoreRefusal compare a loaded snapshot with the live system, and writeInput
 * turns the registers back into a write for the setup box.
 */
#include "live/snapshot.h"

#include "live/sessionfacts.h"
#include "platform/platformrules.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Snapshot {

namespace {

// The index in this array is the index in the registers vector, and toJson, fromJson and
// registerName all rely on that order.
const char *const RegisterKeys[3] = {"0x0010", "0x0011", "0x0012"};

// The longest serial number the BMU's block holds.
constexpr int MaxSerialLength = 19;

// Only an exact, case-sensitive "HV" or "LV" is recognised. Anything else becomes Unknown, which
// fromJson refuses.
Config::Family familyFromName(const QString &name)
{
    if (name == QLatin1String("HV"))
        return Config::Family::HV;
    if (name == QLatin1String("LV"))
        return Config::Family::LV;
    return Config::Family::Unknown;
}

// The configuration box's names for the registers of a family.
struct Named
{
    QString inverter;
    QString units;
    QString batteryType;
    QString grid;
    QString phase;
};

Named namesOf(const QVector<quint16> &registers, Config::Family family)
{
    // Any family other than HV, including Unknown, is decoded the LV way. Grid and phase names
    // come through QStringList::value, so a code past the end of the list yields an empty name.
    const Config::ReadDisplay d = Config::decodeRegisters(registers, family == Config::Family::HV);
    Named n;
    n.inverter = d.inverterName;
    n.units = d.unitText;
    n.batteryType = batteryModelName(SessionFacts::batteryModelOf(d, family));
    n.grid = SessionFacts::gridModes().value(d.gridIndex);
    n.phase = SessionFacts::phaseNames().value(d.phaseIndex);
    return n;
}

QString registerName(int i)
{
    // i must be 0, 1 or 2.
    return QStringLiteral("Register ") + QLatin1String(RegisterKeys[i]);
}

QString registerHex(quint16 value)
{
    // 0x1a05 gives "0x1A05" and 5 gives "0x0005". Only the padded digits are uppercased, not the
    // "0x" prefix.
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

// Why a register set cannot be a configuration this tool writes back.
QString registersOutOfRange(const QVector<quint16> &r)
{
    // Layout: the high byte of 0x0010 is the inverter code. 0x0011 holds the battery type index in
    // its high byte and the grid mode in its low byte. 0x0012 holds the phase in its high byte,
    // and its low byte must be 0. For example, 0x0011 = 0x0201 means battery index 2 and grid 1,
    // which is "On Grid".
    if ((r.at(0) >> 8) >= Config::InverterCount)
        return QStringLiteral("the inverter code %1 is not one the BMU knows").arg(r.at(0) >> 8);
    if ((r.at(1) >> 8) >= Config::batteryTypes(Config::Family::HV).size())
        return QStringLiteral("the battery type index %1 is out of range").arg(r.at(1) >> 8);
    if ((r.at(1) & 0xFF) >= SessionFacts::gridModes().size())
        return QStringLiteral("the grid mode %1 is out of range").arg(r.at(1) & 0xFF);
    if ((r.at(2) >> 8) >= SessionFacts::phaseNames().size())
        return QStringLiteral("the phase %1 is out of range").arg(r.at(2) >> 8);
    if ((r.at(2) & 0xFF) != 0)
        return QStringLiteral("the low byte of register 0x0012 is not 0");
    // An empty string means every field is in range, and callers test for isEmpty.
    return {};
}

ReadResult refused(const QString &reason)
{
    // Only the reason is set here. ok is set true only on the success path of fromJson.
    ReadResult r;
    r.reason = reason;
    return r;
}

// A string field that must be there (it may be empty only when allowEmpty).
bool stringField(const QJsonObject &o, const char *key, QString *out, QString *reason,
                 bool allowEmpty = false)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key reads as undefined rather than a string, so a missing field and a field of the
    // wrong type get the same "has no text" reason. Callers rewrite the "The snapshot has" prefix
    // for nested objects.
    if (!v.isString()) {
        *reason = QStringLiteral("The snapshot has no text \"%1\".").arg(QLatin1String(key));
        return false;
    }
    *out = v.toString();
    // out is already written when an empty value is refused.
    if (!allowEmpty && out->isEmpty()) {
        *reason = QStringLiteral("The snapshot's \"%1\" is empty.").arg(QLatin1String(key));
        return false;
    }
    return true;
}

} // namespace

ConfigSnapshot take(const SystemInfo &system, const Config::ReadDisplay &configuration, Config::Family family,
                    BatteryModel model, const QDateTime &time)
{
    ConfigSnapshot s;
    // The time is kept in UTC so that the saved text and the loaded value compare alike whatever
    // the local zone.
    s.time = time.toUTC();
    s.serial = system.identity.serial;
    s.family = family;
    s.batteryType = batteryModelName(model);
    s.bmuVersion = system.identity.bmuVersion;
    s.bmsVersion = system.identity.bmsVersion;
    s.tableVersion = system.live.tableVersion;
    s.registers = Config::registersOf(configuration);
    return s;
}

QByteArray toJson(const ConfigSnapshot &s)
{
    QJsonObject registers;
    for (int i = 0; i < 3; ++i)
        registers.insert(QLatin1String(RegisterKeys[i]), int(s.registers.value(i)));
    // The names are computed from the stored registers and family, not taken from the
    // configuration passed to take. That way they are exactly what fromJson recomputes and
    // compares.
    const Named n = namesOf(s.registers, s.family);
    const QJsonObject configuration{
        {QStringLiteral("inverter"), n.inverter},
        {QStringLiteral("units"), n.units},
        {QStringLiteral("unitCaption"), Config::unitCaption(s.family)},
        {QStringLiteral("batteryType"), n.batteryType},
        {QStringLiteral("grid"), n.grid},
        {QStringLiteral("phase"), n.phase},
    };
    const QJsonObject o{
        {QStringLiteral("format"), formatName()},
        {QStringLiteral("version"), FormatVersion},
        {QStringLiteral("time"), s.time.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("serial"), s.serial},
        {QStringLiteral("family"), Config::familyName(s.family)},
        {QStringLiteral("batteryType"), s.batteryType},
        {QStringLiteral("firmware"), QJsonObject{{QStringLiteral("bmu"), s.bmuVersion},
                                                 {QStringLiteral("bms"), s.bmsVersion},
                                                 {QStringLiteral("table"), s.tableVersion}}},
        {QStringLiteral("registers"), registers},
        {QStringLiteral("configuration"), configuration},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

ReadResult fromJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // The offset is the byte position in the file where parsing stopped.
    if (error.error != QJsonParseError::NoError)
        return refused(QStringLiteral("The file is not JSON (%1 at offset %2).")
                           .arg(error.errorString())
                           .arg(error.offset));
    if (!doc.isObject())
        return refused(QStringLiteral("The file is not a configuration snapshot (no JSON object)."));
    const QJsonObject o = doc.object();
    // A missing "format" reads as an empty string and so fails the comparison.
    if (o.value(QStringLiteral("format")).toString() != formatName())
        return refused(QStringLiteral("The file is not a configuration snapshot (no \"format\": \"%1\").")
                           .arg(formatName()));
    const QJsonValue version = o.value(QStringLiteral("version"));
    // JSON numbers are doubles, and the version must equal FormatVersion exactly, so a file with
    // 1.5 is refused.
    if (!version.isDouble())
        return refused(QStringLiteral("The snapshot has no format version."));
    if (version.toDouble() != FormatVersion)
        return refused(
            QStringLiteral("The snapshot's format version %1 is not one this tool reads (it reads %2).")
                .arg(version.toDouble())
                .arg(FormatVersion));

    ConfigSnapshot s;
    QString reason;
    QString text;
    if (!stringField(o, "time", &text, &reason))
        return refused(reason);
    s.time = QDateTime::fromString(text, Qt::ISODate);
    if (!s.time.isValid())
        return refused(QStringLiteral("The snapshot's time \"%1\" is not a date and time.").arg(text));
    // An ISO time with an offset is accepted and converted to UTC.
    s.time = s.time.toUTC();

    if (!stringField(o, "serial", &s.serial, &reason))
        return refused(reason);
    // At most 19 characters, each printable ASCII from '!' to '~'. A space, a control character or
    // any non-ASCII letter is refused.
    if (s.serial.size() > MaxSerialLength)
        return refused(QStringLiteral("The snapshot's serial number is longer than %1 characters.")
                           .arg(MaxSerialLength));
    for (const QChar c : qAsConst(s.serial)) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return refused(
                QStringLiteral("The snapshot's serial number holds a character no serial number has."));
    }
    if (!stringField(o, "family", &text, &reason))
        return refused(reason);
    s.family = familyFromName(text);
    if (s.family == Config::Family::Unknown)
        return refused(QStringLiteral("The snapshot's family \"%1\" is neither HV nor LV.").arg(text));
    // The serial's family is checked only when it is recognised. An unrecognised serial is
    // accepted with either HV or LV.
    const Config::Family serialFamily = Config::familyOf(s.serial);
    if (serialFamily != Config::Family::Unknown && serialFamily != s.family)
        return refused(QStringLiteral("The snapshot's family %1 does not fit its serial number %2.")
                           .arg(Config::familyName(s.family), s.serial));
    if (!stringField(o, "batteryType", &s.batteryType, &reason, true))
        return refused(reason);

    const QJsonObject firmware = o.value(QStringLiteral("firmware")).toObject();
    // If "firmware" is missing or not an object, toObject gives an empty object, and the first
    // field is reported missing with the message reworded for firmware. Empty versions are
    // allowed.
    if (!stringField(firmware, "bmu", &s.bmuVersion, &reason, true) ||
        !stringField(firmware, "bms", &s.bmsVersion, &reason, true) ||
        !stringField(firmware, "table", &s.tableVersion, &reason, true))
        return refused(
            reason.replace(QLatin1String("The snapshot has"), QLatin1String("The snapshot's firmware has")));

    const QJsonValue registersValue = o.value(QStringLiteral("registers"));
    if (!registersValue.isObject())
        return refused(QStringLiteral("The snapshot has no registers."));
    const QJsonObject registers = registersValue.toObject();
    for (int i = 0; i < 3; ++i) {
        const QJsonValue v = registers.value(QLatin1String(RegisterKeys[i]));
        // The default -1 turns a non-number into a range failure. A value must be a whole number
        // from 0 to 65535, so 4096.5, -1 and the string "12" are all refused.
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > 0xFFFF || d != double(qint64(d)))
            return refused(
                QStringLiteral("The snapshot's register %1 is missing or not a number from 0 to 65535.")
                    .arg(QLatin1String(RegisterKeys[i])));
        s.registers[i] = quint16(d);
    }
    // The range check runs only after all three registers have been read, since it looks at all of
    // them.
    const QString range = registersOutOfRange(s.registers);
    if (!range.isEmpty())
        return refused(QStringLiteral("The snapshot's registers are out of range: %1.").arg(range));

    // The names are the box's for the registers; one that says otherwise
    // means the file was edited by hand and no one knows which is meant.
    const QJsonValue configurationValue = o.value(QStringLiteral("configuration"));
    if (!configurationValue.isObject())
        return refused(QStringLiteral("The snapshot has no configuration names."));
    const QJsonObject configuration = configurationValue.toObject();
    const Named n = namesOf(s.registers, s.family);
    const struct
    {
        const char *key;
        QString expected;
    } names[] = {{"inverter", n.inverter},
                 {"units", n.units},
                 {"batteryType", n.batteryType},
                 {"grid", n.grid},
                 {"phase", n.phase}};
    for (const auto &name : names) {
        QString given;
        // Each name must be present but may be empty, because a recomputed name can itself be
        // empty. A name of the wrong type or a missing name is refused with the message reworded
        // for the configuration.
        if (!stringField(configuration, name.key, &given, &reason, true))
            return refused(reason.replace(QLatin1String("The snapshot has"),
                                          QLatin1String("The snapshot's configuration has")));
        // The comparison is exact and case-sensitive against the name recomputed from the
        // registers.
        if (given != name.expected)
            return refused(QStringLiteral("The snapshot's %1 \"%2\" does not match its registers (\"%3\").")
                               .arg(QLatin1String(name.key), given, name.expected));
    }

    ReadResult r;
    r.ok = true;
    r.snapshot = s;
    return r;
}

QVector<Difference> differences(const ConfigSnapshot &snapshot, const ConfigSnapshot &system)
{
    // Each side is named by its own family: the same byte is another battery
    // type, and the unit count another digit, on the other family. The
    // settings are captioned as the system's box shows them.
    const Config::Family family = system.family != Config::Family::Unknown ? system.family : snapshot.family;
    const Named a =
        namesOf(snapshot.registers, snapshot.family != Config::Family::Unknown ? snapshot.family : family);
    const Named b = namesOf(system.registers, family);
    QVector<Difference> out;
    const auto compare = [&out](const QString &name, const QString &was, const QString &now) {
        if (was != now)
            out.append({name, was, now});
    };
    compare(QStringLiteral("Inverter"), a.inverter, b.inverter);
    const QString units = Config::unitCaption(family);
    // A family with no unit caption falls back to "Units".
    compare(units.isEmpty() ? QStringLiteral("Units") : units, a.units, b.units);
    compare(QStringLiteral("Battery Type"), a.batteryType, b.batteryType);
    compare(QStringLiteral("Grid"), a.grid, b.grid);
    compare(QStringLiteral("Phase"), a.phase, b.phase);
    // A register that differs where no name shows it.
    const bool named = !out.isEmpty();
    for (int i = 0; i < 3 && !named; ++i) {
        if (snapshot.registers.value(i) != system.registers.value(i))
            out.append({registerName(i), registerHex(snapshot.registers.value(i)),
                        registerHex(system.registers.value(i))});
    }
    return out;
}

QString otherSystem(const ConfigSnapshot &snapshot, const QString &serial, Config::Family family)
{
    // The family is checked before the serial, so a snapshot of the other family reports only
    // that. An empty result means the snapshot is of this system.
    if (snapshot.family != family)
        return QStringLiteral("The snapshot is of an %1 system; this system is %2.")
            .arg(Config::familyName(snapshot.family), family == Config::Family::Unknown
                                                          ? QStringLiteral("of no known family")
                                                          : Config::familyName(family));
    if (snapshot.serial != serial)
        return QStringLiteral("The snapshot was taken of BMU %1, not of this one (%2).")
            .arg(snapshot.serial, serial);
    return {};
}

QString restoreRefusal(const ConfigSnapshot &snapshot, const QString &serial, Config::Family family)
{
    const QString reason = otherSystem(snapshot, serial, family);
    // An empty reason stays empty, so callers can still test with isEmpty.
    return reason.isEmpty() ? reason : reason + QStringLiteral(" Nothing was written.");
}

Config::WriteInput writeInput(const ConfigSnapshot &snapshot)
{
    const bool hv = snapshot.family == Config::Family::HV;
    const Config::ReadDisplay d = Config::decodeRegisters(snapshot.registers, hv);
    Config::WriteInput in;
    in.inverterIndex = d.inverterIndex;
    in.inverterText = d.inverterName;
    // An HV BMU keeps the number of BMS it found in the high digit of the
    // unit byte and takes only the modules in series (the low digit) from a
    // write; an LV BMU takes the whole byte.
    in.unitText = QString::number(hv ? d.unitByte & 0x0F : d.unitByte);
    in.batteryIndex = d.batteryIndex;
    in.gridIndex = d.gridIndex;
    in.phaseIndex = d.phaseIndex;
    return in;
}

QString fileName(const QString &serial, const QDateTime &time)
{
    // An empty serial is named "unknown", and the time is written in local time as yyyyMMdd-HHmmss
    // after the serial.
    return safeFileName(QStringLiteral("%1-%2.json")
                            .arg(serial.isEmpty() ? QStringLiteral("unknown") : serial,
                                 time.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

} // namespace Snapshot
