/*
 * Reads, checks and writes the health rules file. One table, Fields, maps every section.key to a
 * member of Rules along with its allowed range. parseRules(), Rules::operator== and rulesJson()
 * all walk that table in its order, and Orders names pairs of its rows that must not cross.
 * parseRules() checks the version first, then rejects unknown keys, then reads each field and
 * stops at the first fault, leaving the reason in *reason. loadRules() reads the file with a size
 * limit and puts the path in front of any reason.
 */
#include "health/healthrules.h"

#include "platform/boundedread.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QStringList>

#include <cmath>

namespace Health {

namespace {

// One number of the rules file: where it lives, where it goes, and the
// range a level of its kind can sensibly take.
struct Field
{
    // Rows of one section must stay next to each other: rulesJson() starts a new section line
    // whenever the section changes, so a section split across the table would be written twice.
    const char *section;
    const char *key;
    // The Rules member this row fills; parseRules() assigns through it, and operator== and
    // rulesJson() read through it.
    int Rules::*member;
    // Inclusive bounds, checked against the 64-bit parsed value before it is narrowed to int; e.g.
    // temperature-high.warningCelsius 128 is refused as outside -40..127.
    int min;
    int max;
};

// A byte of a temperature sensor holds -128..127 C; cell levels stay below
// what any lithium cell could show.
constexpr Field Fields[] = {
    {"cell-spread", "warningMilliVolts", &Rules::cellSpreadWarningMv, 1, 5000},
    {"cell-spread", "faultMilliVolts", &Rules::cellSpreadFaultMv, 1, 5000},
    {"cell-outlier", "warningMilliVolts", &Rules::cellOutlierMv, 1, 5000},
    {"temperature-high", "warningCelsius", &Rules::temperatureHighWarning, -40, 127},
    {"temperature-high", "faultCelsius", &Rules::temperatureHighFault, -40, 127},
    {"temperature-low", "warningCelsius", &Rules::temperatureLowWarning, -40, 127},
    {"temperature-spread", "warningCelsius", &Rules::temperatureSpreadWarning, 0, 255},
    {"sensor-implausible", "lowestCelsius", &Rules::sensorLowest, -128, 127},
    {"sensor-implausible", "highestCelsius", &Rules::sensorHighest, -128, 127},
    {"soc-spread", "warningPercent", &Rules::socSpreadWarning, 0, 100},
    {"event-repeated", "warningCount", &Rules::eventRepeatedWarning, 2, 100000},
};

// Pairs that must keep their order: first <= second.
struct Order
{
    // Positions in Fields, so reordering Fields means renumbering these; e.g. 0 and 1 are the
    // cell-spread warning and fault levels.
    int first; // index into Fields
    int second;
    const char *what;
};
// Checked only after every field has been read and range-checked, so each compared value already
// lies within its bounds.
constexpr Order Orders[] = {
    {0, 1, "a warning level above its fault level"},
    {3, 4, "a warning level above its fault level"},
    {7, 8, "the lowest plausible reading above the highest"},
};

QString fieldName(const Field &f)
{
    return QStringLiteral("%1.%2").arg(QLatin1String(f.section), QLatin1String(f.key));
}

QString versionKey()
{
    return QStringLiteral("version");
}

// Accepts only a finite JSON number with no fraction and a magnitude of at most 1e15, so the cast
// to qint64 is exact. 3.0 passes as 3, while 3.5, a string or 1e20 is refused. The caller's range
// check then works on the 64-bit value, so a large whole number is reported as outside the range
// instead of wrapping.
bool wholeNumber(const QJsonValue &v, qint64 *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15)
        return false;
    *out = qint64(d);
    return true;
}

// Returns false so callers can write return refuse(...); with a null reason, only the result tells
// of the failure.
bool refuse(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

// Checks in this order: missing, not a whole number, newer than Rules::Version, below 1. E.g.
// version 2 against Rules::Version 1 is refused as newer, and 0 is refused as not a version.
bool readVersion(const QJsonObject &top, QString *reason)
{
    if (!top.contains(versionKey()))
        return refuse(reason, QStringLiteral("\"version\" is missing"));
    qint64 version = 0;
    if (!wholeNumber(top.value(versionKey()), &version))
        return refuse(reason, QStringLiteral("\"version\" is not a whole number"));
    if (version > Rules::Version)
        return refuse(reason, QStringLiteral("version %1 is newer than this program reads (%2)")
                                  .arg(version)
                                  .arg(Rules::Version));
    if (version < 1)
        return refuse(reason, QStringLiteral("version %1 is not a version (1 or more)").arg(version));
    return true;
}

// Allowed top-level keys are "version" and every section named in Fields; inside a section, only
// the keys Fields pairs with that section. A section whose value is not an object is skipped here
// and refused later by parseRules(). The first unknown key found, in the sorted order of keys(),
// is the one reported.
bool unknownKeys(const QJsonObject &top, QString *reason)
{
    QSet<QString> sections{versionKey()};
    for (const Field &f : Fields)
        sections.insert(QLatin1String(f.section));
    for (const QString &key : top.keys()) {
        if (!sections.contains(key))
            return refuse(reason, QStringLiteral("unknown key \"%1\"").arg(key));
        if (key == versionKey() || !top.value(key).isObject())
            continue;
        const QJsonObject section = top.value(key).toObject();
        for (const QString &inner : section.keys()) {
            bool known = false;
            for (const Field &f : Fields)
                known = known || (key == QLatin1String(f.section) && inner == QLatin1String(f.key));
            if (!known)
                return refuse(reason, QStringLiteral("unknown key \"%1.%2\"").arg(key, inner));
        }
    }
    return true;
}

} // namespace

// Compares the members listed in Fields, in table order, and stops at the first difference.
bool Rules::operator==(const Rules &o) const
{
    for (const Field &f : Fields) {
        if (this->*f.member != o.*f.member)
            return false;
    }
    return true;
}

std::optional<Rules> parseRules(const QByteArray &json, QString *reason)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // On a parse error nothing else is checked; the offset is Qt's position in json where parsing
    // failed.
    if (error.error != QJsonParseError::NoError) {
        refuse(reason,
               QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        refuse(reason, QStringLiteral("the rules are not a JSON object"));
        return std::nullopt;
    }
    const QJsonObject top = doc.object();
    // The version first: a later version may have keys this one does not know.
    if (!readVersion(top, reason) || !unknownKeys(top, reason))
        return std::nullopt;

    // Starts from the built-in defaults, but every listed member is overwritten before a result is
    // returned, because any missing field refuses the whole file.
    Rules rules;
    // The section checks repeat for each field of a section; a missing section is reported by its
    // first field under the section's name, not under section.key.
    for (const Field &f : Fields) {
        const QString section = QLatin1String(f.section);
        if (!top.contains(section)) {
            refuse(reason, QStringLiteral("\"%1\" is missing").arg(section));
            return std::nullopt;
        }
        if (!top.value(section).isObject()) {
            refuse(reason, QStringLiteral("\"%1\" is not an object").arg(section));
            return std::nullopt;
        }
        const QJsonObject levels = top.value(section).toObject();
        const QString key = QLatin1String(f.key);
        if (!levels.contains(key)) {
            refuse(reason, QStringLiteral("\"%1\" is missing").arg(fieldName(f)));
            return std::nullopt;
        }
        qint64 value = 0;
        if (!wholeNumber(levels.value(key), &value)) {
            refuse(reason, QStringLiteral("\"%1\" is not a whole number").arg(fieldName(f)));
            return std::nullopt;
        }
        if (value < f.min || value > f.max) {
            refuse(reason, QStringLiteral("\"%1\" is %2, outside %3..%4")
                               .arg(fieldName(f))
                               .arg(value)
                               .arg(f.min)
                               .arg(f.max));
            return std::nullopt;
        }
        // Narrowed to int only after the range check, so the value lies within the field's bounds.
        rules.*f.member = int(value);
    }
    for (const Order &o : Orders) {
        const Field &a = Fields[o.first];
        const Field &b = Fields[o.second];
        // Equal levels pass: cell-spread warning 200 with fault 200 is accepted, while warning 201
        // with fault 200 is refused.
        if (rules.*a.member > rules.*b.member) {
            refuse(reason, QStringLiteral("\"%1\" (%2) is above \"%3\" (%4): %5")
                               .arg(fieldName(a))
                               .arg(rules.*a.member)
                               .arg(fieldName(b))
                               .arg(rules.*b.member)
                               .arg(QLatin1String(o.what)));
            return std::nullopt;
        }
    }
    // On success a caller's reason is emptied, so no message from an earlier call remains.
    if (reason)
        reason->clear();
    return rules;
}

std::optional<Rules> loadRules(const QString &path, QString *reason)
{
    // A rules file is a few kilobytes of JSON; a device or a huge file is
    // refused without being read to its end.
    const BoundedRead file = readBounded(path, MaxRulesFileBytes);
    if (!file.ok()) {
        refuse(reason, QStringLiteral("%1: %2").arg(path, file.error));
        return std::nullopt;
    }
    // The parse reason goes to a local first so that the path can be put in front of it.
    QString why;
    std::optional<Rules> rules = parseRules(file.bytes, &why);
    // On success *reason is left as the caller had it, unlike parseRules(), which clears it.
    if (!rules)
        refuse(reason, QStringLiteral("%1: %2").arg(path, why));
    return rules;
}

} // namespace Health

// Resources of a static library are registered by hand, outside any namespace.
static void initHealthResources()
{
    Q_INIT_RESOURCE(health);
}

namespace Health {

QByteArray shippedRulesJson()
{
    // The resource is registered and opened again on every call; if it cannot be opened, the
    // result is an empty array.
    initHealthResources();
    QFile file(QStringLiteral(":/health/rules.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The reason is not kept, so a refused shipped file falls back to Rules() without any message.
Rules shippedRules()
{
    // The shipped file is checked by the tests; should it ever be refused,
    // the built-in defaults (the same numbers) stand in.
    return parseRules(shippedRulesJson(), nullptr).value_or(Rules());
}

QByteArray rulesJson(const Rules &rules)
{
    // Opens the object with the version line; each section is written only when the next one
    // starts or the loop ends, after a comma is added to the line before it.
    QStringList lines{QStringLiteral("{"), QStringLiteral("    \"version\": %1").arg(Rules::Version)};
    QString section;
    QStringList levels;
    // Each section on a line of its own, the line before it closed by a comma.
    const auto flush = [&] {
        // Before the first row there is no section to write, so the version line gets its comma
        // only when a section follows.
        if (section.isEmpty())
            return;
        lines.last() += QLatin1Char(',');
        lines << QStringLiteral("    \"%1\": {%2}").arg(section, levels.join(QStringLiteral(", ")));
    };
    for (const Field &f : Fields) {
        if (section != QLatin1String(f.section)) {
            flush();
            section = QLatin1String(f.section);
            levels.clear();
        }
        // Keys keep their table order within a section, e.g. "cell-spread": {"warningMilliVolts":
        // 120, "faultMilliVolts": 200}.
        levels << QStringLiteral("\"%1\": %2").arg(QLatin1String(f.key)).arg(rules.*f.member);
    }
    // The last section is written after the loop and so gets no trailing comma; a closing brace
    // and a final newline end the text, encoded as UTF-8.
    flush();
    lines << QStringLiteral("}");
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

} // namespace Health
