// The archive's outside input fed any bytes: the location as typed or kept in
// the settings (PATH|URL) and the rows a merge takes from another archive
// file. A location that is taken shows as a text that reads back as the same
// place and never holds a password; a row that is taken is one the archive
// could have written.

#include "archive/archivelocation.h"
#include "archive/recordrun.h"
#include "archive/sourcerows.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t selector = in.byte();
    const QByteArray rest = in.rest();
    if (selector % 2 == 0) {
        const QString text = QString::fromUtf8(rest);
        const LocationParse p = parseArchiveLocation(text);
        if (!p.ok) {
            FUZZ_CHECK(!p.error.isEmpty());
            // A refused URL with a user's password is quoted with it masked.
            const QString refusal = locationRefusal(text, p.error);
            const int scheme = text.indexOf(QLatin1String("://"));
            const int colon = scheme >= 0 ? text.indexOf(QLatin1Char(':'), scheme + 3) : -1;
            if (colon >= 0 && colon + 5 <= 200 && colon < text.lastIndexOf(QLatin1Char('@')))
                FUZZ_CHECK(refusal.contains(QLatin1String(":***@")));
            return 0;
        }
        const QString shown = p.location.displayText();
        const LocationParse again = parseArchiveLocation(shown);
        FUZZ_CHECK(again.ok);
        FUZZ_CHECK(again.location.displayText() == shown);
        if (p.location.kind == ArchiveLocation::Kind::PostgreSQL) {
            FUZZ_CHECK(again.location.user == p.location.user);
            FUZZ_CHECK(again.location.database == p.location.database);
            FUZZ_CHECK(p.location.port >= 1 && p.location.port <= 65535);
            FUZZ_CHECK(!p.location.host.isEmpty());
        }
        return 0;
    }
    // A merge source's row: device, bytes, serial, family, uid, time.
    FuzzInput row(reinterpret_cast<const uint8_t *>(rest.constData()), size_t(rest.size()));
    const int device = int(int8_t(row.byte()));
    const QByteArray raw = row.take(30);
    const QString serial = QString::fromUtf8(row.take(row.byte() % 24));
    const QString family = QString::fromUtf8(row.take(row.byte() % 4));
    const QString uid = QString::fromUtf8(row.take(row.byte() % 70));
    const QString started = QString::fromUtf8(row.rest());
    if (SourceRows::recordError(device, raw).isEmpty()) {
        FUZZ_CHECK(device >= 0 && device <= SourceRows::LastDevice);
        FUZZ_CHECK(RecordRun::isRecord(raw));
        FUZZ_CHECK(RecordRun::recordTime(raw).size() >= 19);
    }
    if (SourceRows::batteryError(serial, family).isEmpty())
        FUZZ_CHECK(!serial.isEmpty() && serial.size() <= 19);
    QDateTime t;
    if (SourceRows::visitError(uid, started, &t).isEmpty()) {
        FUZZ_CHECK(t.isValid());
        FUZZ_CHECK(SourceRows::timeText(t) == started);
    }
    return 0;
}
