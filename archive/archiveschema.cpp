#include "archive/archiveschema.h"

namespace ArchiveSchema {

namespace {

QStringList inDialect(const QStringList &statements, Dialect dialect)
{
    QStringList out;
    for (QString s : statements) {
        if (dialect == Dialect::SQLite) {
            s.replace(QLatin1String("{ID}"), QLatin1String("INTEGER PRIMARY KEY"));
            s.replace(QLatin1String("{BYTES}"), QLatin1String("BLOB"));
        } else {
            s.replace(QLatin1String("{ID}"), QLatin1String("BIGSERIAL PRIMARY KEY"));
            s.replace(QLatin1String("{BYTES}"), QLatin1String("BYTEA"));
        }
        out << s;
    }
    return out;
}

} // namespace

QStringList versionOneStatements(Dialect dialect)
{
    return inDialect(
        {QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
         QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
         QStringLiteral("CREATE TABLE batteries (id {ID}, serial TEXT NOT NULL UNIQUE, "
                        "family TEXT NOT NULL DEFAULT '')"),
         QStringLiteral("CREATE TABLE visits (id {ID}, uid TEXT NOT NULL UNIQUE, "
                        "battery_id BIGINT NOT NULL REFERENCES batteries(id), started TEXT NOT NULL, "
                        "tool_version TEXT NOT NULL DEFAULT '', battery_type TEXT NOT NULL DEFAULT '', "
                        "bmu_firmware TEXT NOT NULL DEFAULT '', bms_firmware TEXT NOT NULL DEFAULT '', "
                        "table_version TEXT NOT NULL DEFAULT '', bms_count INTEGER, "
                        "module_count TEXT NOT NULL DEFAULT '', "
                        "reg_0010 INTEGER, reg_0011 INTEGER, reg_0012 INTEGER)"),
         QStringLiteral("CREATE INDEX visits_battery ON visits (battery_id, started)"),
         QStringLiteral("CREATE TABLE visit_devices (visit_id BIGINT NOT NULL REFERENCES visits(id), "
                        "device INTEGER NOT NULL, serial TEXT NOT NULL DEFAULT '', "
                        "firmware TEXT NOT NULL DEFAULT '', table_a TEXT NOT NULL DEFAULT '', "
                        "table_b TEXT NOT NULL DEFAULT '', PRIMARY KEY (visit_id, device))"),
         QStringLiteral(
             "CREATE TABLE segments (id {ID}, battery_id BIGINT NOT NULL REFERENCES batteries(id), "
             "device INTEGER NOT NULL)"),
         QStringLiteral("CREATE TABLE records (id {ID}, battery_id BIGINT NOT NULL REFERENCES batteries(id), "
                        "device INTEGER NOT NULL, segment_id BIGINT NOT NULL REFERENCES segments(id), "
                        "pos BIGINT NOT NULL, raw {BYTES} NOT NULL, digest BIGINT NOT NULL, "
                        "code INTEGER NOT NULL, at TEXT NOT NULL, "
                        "first_visit BIGINT NOT NULL REFERENCES visits(id), UNIQUE (segment_id, pos))"),
         QStringLiteral("CREATE INDEX records_digest ON records (battery_id, device, digest)"),
         QStringLiteral("CREATE INDEX records_time ON records (battery_id, device, at)"),
         QStringLiteral("CREATE TABLE readings (visit_id BIGINT NOT NULL REFERENCES visits(id), "
                        "device INTEGER NOT NULL, next_page INTEGER NOT NULL, "
                        "segment_id BIGINT NOT NULL, oldest_pos BIGINT NOT NULL, "
                        "PRIMARY KEY (visit_id, device))")},
        dialect);
}

QStringList migrationStatements(int from, Dialect dialect)
{
    switch (from) {
    case 1:
        // Health findings and what a visit made got tables of their own; the
        // records a visit read first are looked up by visit.
        return inDialect(
            {QStringLiteral("CREATE TABLE findings (id {ID}, visit_id BIGINT NOT NULL REFERENCES visits(id), "
                            "severity TEXT NOT NULL, code TEXT NOT NULL, place TEXT NOT NULL DEFAULT '', "
                            "value TEXT NOT NULL DEFAULT '', limit_value TEXT NOT NULL DEFAULT '', "
                            "unit TEXT NOT NULL DEFAULT '', text TEXT NOT NULL DEFAULT '')"),
             QStringLiteral("CREATE INDEX findings_visit ON findings (visit_id)"),
             QStringLiteral(
                 "CREATE TABLE artifacts (id {ID}, visit_id BIGINT NOT NULL REFERENCES visits(id), "
                 "kind TEXT NOT NULL, name TEXT NOT NULL, at TEXT NOT NULL, "
                 "detail TEXT NOT NULL DEFAULT '', UNIQUE (visit_id, kind, name))"),
             QStringLiteral("CREATE INDEX records_first_visit ON records (battery_id, first_visit)"),
             QStringLiteral("UPDATE schema_version SET version = 2")},
            dialect);
    case 2:
        // The merged event log is read a page at a time in its own order (by
        // device, newest stretch and record first): an index in that order
        // hands out a page without sorting the battery's whole log first.
        return inDialect({QStringLiteral("CREATE INDEX records_order ON records "
                                         "(battery_id, device, segment_id DESC, pos DESC)"),
                          QStringLiteral("UPDATE schema_version SET version = 3")},
                         dialect);
    default:
        return {};
    }
}

} // namespace ArchiveSchema
