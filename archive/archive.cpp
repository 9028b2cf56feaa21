/*
 * Keeps batteries, their visits, the facts read on each visit and the history logs of their
 * devices in one SQLite file or PostgreSQL database through Qt SQL. Archive::open connects, checks
 * the file, and makes or brings up to date the layout; each record call then runs as one
 * transaction through Impl::write, and each reader runs through Impl::read. A history page becomes
 * a run of records that placeRun fits, by digest, into the stored stretches (segments) of that
 * device's log, joining the stretches the run links. merge copies another archive file into this
 * one in a single transaction, using the same placing. All calls share the Impl's connection, its
 * cache of prepared statements and its reopen flag, which a failure sets so that the next call
 * connects again.
 */
#include "archive/archive.h"

#include "archive/archiveschema.h"
#include "archive/recordrun.h"
#include "archive/sourcerows.h"
#include "history/bmsrecords.h"
#include "history/bmurecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <atomic>

using ArchiveSchema::Dialect;

namespace {

// A failure inside a transaction: the transaction is rolled back and the
// text becomes the caller's warning.
struct Failure
{
    QString text;
};

using Row = QVector<QVariant>;

// The rows an executed query holds, each with all its columns.
QVector<Row> takeRows(QSqlQuery &q)
{
    QVector<Row> out;
    // The column count is read once, before the first next(); every row gets that many values, and
    // an empty result gives an empty vector.
    const int columns = q.record().count();
    while (q.next()) {
        Row r(columns);
        for (int c = 0; c < columns; ++c)
            r[c] = q.value(c);
        out.append(r);
    }
    return out;
}

// Digests asked for in one statement.
constexpr int DigestsPerQuery = 400;
// Records inserted by one statement.
constexpr int RecordsPerInsert = 100;

// Each connection in Qt's registry needs a name of its own; the atomic counter gives lw-archive-1,
// lw-archive-2 and so on without repeating, for the archive's connection as well as for each merge
// source.
QString connectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("lw-archive-%1").arg(++counter);
}

// n question marks joined by commas, for an IN list or a VALUES group: placeholders(3) gives
// "?,?,?", and an n of zero gives an empty text.
QString placeholders(int n)
{
    QString s;
    s.reserve(n * 2);
    for (int i = 0; i < n; ++i)
        s += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return s;
}

// A number a source row holds, or NULL.
QVariant number(const QVariant &v)
{
    // A NULL stays a typed NULL, so the bound value is NULL and not zero; anything else is read as
    // a 64-bit integer.
    return v.isNull() ? QVariant(QVariant::Int) : QVariant(v.toLongLong());
}

// The stamp of a set-aside file's name.
QString setAsideName(const QString &path)
{
    // The path keeps its whole name and gains a suffix with the local time to the second, so the
    // set-aside file stays in the archive's folder.
    return path + QStringLiteral(".unreadable-") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace

// The state behind one Archive: the location and password it was opened with, the live connection,
// and the flags that tell the write and read paths whether to connect again or to answer empty.
struct Archive::Impl
{
    ArchiveLocation location;
    // Kept for a reconnect, which logs in again, and for scrub, which masks it in error texts.
    QString password;
    // The Qt connection name of db; connect takes a new one each time.
    QString name;
    QSqlDatabase db;
    // Set by connect from the location's kind; hasTable, tableCount, begin, batteryId and the
    // other statements choose their SQL by it.
    Dialect dialect = Dialect::SQLite;
    // True only after a successful connect; closeConnection clears it.
    bool open = false;
    bool reopen = false; // the connection failed: open it again before the next call
    bool look = false;   // opened to look only: nothing is made
    bool blank = false;  // looked at, a database without tables: an empty archive
    // The layout version prepareLayout read and brought up to date; closeConnection leaves it as
    // it is.
    int version = 0;
    // Prepared statements keyed by their SQL text, all on db; cleared when the connection closes
    // and after prepareLayout changes the layout.
    QHash<QString, QSqlQuery> prepared;

    // Closing here also takes the named connection out of Qt's registry.
    ~Impl() { closeConnection(); }

    // ---- the connection ----

    void closeConnection()
    {
        // The cached queries use the connection, so they are dropped before it is closed and
        // removed.
        prepared.clear();
        if (db.isValid()) {
            db.close();
            // This handle is let go before removeDatabase, so no copy of the connection is held by
            // the Impl when Qt removes it.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
        open = false;
    }

    // Every occurrence of the password is masked, so a driver message that repeats it shows stars
    // instead; surrounding blanks are trimmed.
    QString scrub(QString text) const
    {
        if (!password.isEmpty())
            text.replace(password, QStringLiteral("***"));
        return text.trimmed();
    }

    // Takes the database's own text, else Qt's combined text, else the driver's text, and scrubs
    // whichever it takes.
    QString errorOf(const QSqlError &e) const
    {
        QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        if (text.isEmpty())
            text = e.driverText();
        return scrub(text);
    }

    // Makes a new named connection for location and opens it. On either failure the connection is
    // closed and removed again and error holds the reason, so a false return leaves no half-made
    // connection behind.
    bool connect(QString *error)
    {
        name = connectionName();
        if (location.kind == ArchiveLocation::Kind::SQLite) {
            dialect = Dialect::SQLite;
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(location.path);
            // Another writer holds the file: wait for it rather than fail.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        } else {
            dialect = Dialect::PostgreSQL;
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(location.host);
            db.setPort(location.port);
            db.setUserName(location.user);
            db.setPassword(password);
            db.setDatabaseName(location.database);
            // A server that does not answer makes the open fail after five seconds instead of
            // waiting on.
            db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        }
        // addDatabase gives an invalid handle when Qt has no plugin for the driver.
        if (!db.isValid()) {
            *error = QStringLiteral("the %1 driver of Qt is not installed")
                         .arg(dialect == Dialect::SQLite ? QStringLiteral("SQLite")
                                                         : QStringLiteral("PostgreSQL"));
            closeConnection();
            return false;
        }
        if (!db.open()) {
            *error = errorOf(db.lastError());
            closeConnection();
            return false;
        }
        open = true;
        return true;
    }

    // ---- statements ----

    QSqlQuery &statement(const QString &sql)
    {
        // Prepares sql once per connection and hands back the cached query, forward-only since
        // every result is read once from start to end; a prepare error becomes a Failure.
        auto it = prepared.find(sql);
        if (it == prepared.end()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                throw Failure{errorOf(q.lastError())};
            it = prepared.insert(sql, q);
        }
        return it.value();
    }

    // Runs a statement and returns its rows (none for a statement without).
    QVector<Row> rows(const QString &sql, const QVariantList &binds = {})
    {
        // Every bind is set by position, in the order of the statement's question marks.
        QSqlQuery &q = statement(sql);
        for (int i = 0; i < binds.size(); ++i) {
            // A text never read is stored as an empty text, not as NULL.
            const QVariant &v = binds.at(i);
            q.bindValue(
                i, v.type() == QVariant::String && v.toString().isNull() ? QVariant(QStringLiteral("")) : v);
        }
        // The message is taken before finish; the query is finished on both paths, so the cached
        // statement gives up its result before it is used again.
        if (!q.exec()) {
            const QString text = errorOf(q.lastError());
            q.finish();
            throw Failure{text};
        }
        // A statement without a result set, such as an UPDATE, gives no rows.
        const QVector<Row> out = q.isSelect() ? takeRows(q) : QVector<Row>();
        q.finish();
        return out;
    }

    // Any rows are thrown away; a failure still throws.
    void exec(const QString &sql, const QVariantList &binds = {}) { rows(sql, binds); }

    // The first column of the first row, or an invalid QVariant when there is no row, so callers
    // can test isValid for a missing row. MAX over no rows gives NULL instead, which toInt reads
    // as 0.
    QVariant one(const QString &sql, const QVariantList &binds = {})
    {
        const QVector<Row> r = rows(sql, binds);
        return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
    }

    // Statements that are run once (DDL, transactions) are not kept.
    void direct(const QString &sql)
    {
        // Not prepared and not cached; a failure throws, so begin and COMMIT inside write and
        // prepareLayout fall through to their rollback.
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw Failure{errorOf(q.lastError())};
    }

    void begin()
    {
        // SQLite: take the write lock at once, so that two writers queue up
        // behind the busy timeout instead of one failing when it upgrades.
        direct(dialect == Dialect::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    }

    // Its error is ignored: it runs on the failure path, where the transaction may already be gone
    // with the connection, and the Failure that led here is the one reported.
    void rollback()
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
    }

    // Runs fn in one transaction; a failure rolls everything of it back.
    template <typename F> ArchiveResult write(const QString &what, F fn)
    {
        // Connects again first when an earlier failure marked the connection for reopening.
        ArchiveResult result;
        if (!ensureOpen(&result.warning)) {
            result.ok = false;
            result.warning = QStringLiteral("The archive was not written (%1): %2").arg(what, result.warning);
            return result;
        }
        try {
            begin();
            // fn throws Failure for refused input or a database error, and may set added and known
            // in result.
            fn(result);
            direct(QStringLiteral("COMMIT"));
        } catch (const Failure &f) {
            rollback();
            // The connection may be gone (a server that went away): open it
            // again before the next call.
            reopen = true;
            // Counts fn may already have set are dropped with the rollback, so a failed write
            // reports none added and none known.
            result = ArchiveResult();
            result.ok = false;
            result.warning = QStringLiteral("The archive was not written (%1): %2").arg(what, f.text);
        }
        return result;
    }

    bool ensureOpen(QString *error)
    {
        if (!open && !reopen) {
            *error = QStringLiteral("no archive is open");
            return false;
        }
        if (reopen) {
            closeConnection();
            if (!connect(error))
                return false;
            reopen = false;
            try {
                if (dialect == Dialect::SQLite)
                    pragmas();
            } catch (const Failure &f) {
                *error = f.text;
                closeConnection();
                reopen = true;
                return false;
            }
        }
        return true;
    }

    // ---- layout ----

    void pragmas()
    {
        // WAL lets readers go on while a writer commits; the mode is kept in the file, so later
        // connections find it too.
        direct(QStringLiteral("PRAGMA journal_mode=WAL"));
        // In WAL mode, a commit survives the program's end at any moment; only
        // a power cut may cost the last commits, never the file.
        direct(QStringLiteral("PRAGMA synchronous=NORMAL"));
        direct(QStringLiteral("PRAGMA foreign_keys=ON"));
    }

    // Looks in sqlite_master on SQLite and, on PostgreSQL, only in the current schema, so a table
    // of that name in another schema does not count.
    bool hasTable(const QString &table)
    {
        if (dialect == Dialect::SQLite)
            return one(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?"),
                       {table})
                       .toInt() > 0;
        return one(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                  "WHERE table_schema = current_schema() AND table_name = ?"),
                   {table})
                   .toInt() > 0;
    }

    // Counts tables the same way; prepareLayout uses it to tell an empty database from one of
    // another program.
    int tableCount()
    {
        if (dialect == Dialect::SQLite)
            return one(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table'")).toInt();
        return one(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                  "WHERE table_schema = current_schema()"))
            .toInt();
    }

    // Makes or brings up to date the layout; the version it finds is in
    // `version`. Throws for a layout that is no archive's or a newer one.
    enum class Layout
    {
        Ready,
        Foreign,
        Newer
    };
    // Runs in one transaction. A database without schema_version and without tables gets the
    // version-one statements, then each migration step from the version found up to
    // CurrentVersion: if CurrentVersion were 3, a version-1 archive would run the steps of 1 and
    // then 2. Foreign and Newer come back after a rollback, with why set; database errors roll
    // back and rethrow.
    Layout prepareLayout(QString *why)
    {
        begin();
        try {
            if (dialect == Dialect::PostgreSQL)
                // Two tools opening a new database at once make it once.
                direct(QStringLiteral("SELECT pg_advisory_xact_lock(7294501)"));
            // The advisory lock lasts until COMMIT or ROLLBACK, so a second opener waits at it and
            // then finds schema_version made by the first.
            if (!hasTable(QStringLiteral("schema_version"))) {
                // Tables without schema_version belong to another program; nothing is written into
                // them.
                if (tableCount() > 0) {
                    rollback();
                    *why = QStringLiteral("it holds tables of another program");
                    return Layout::Foreign;
                }
                if (look) {
                    // An archive no read was recorded into yet: one who looks
                    // sees it empty and leaves it without tables.
                    rollback();
                    blank = true;
                    return Layout::Ready;
                }
                for (const QString &s : ArchiveSchema::versionOneStatements(dialect))
                    direct(s);
            }
            // MAX over an empty schema_version is NULL, read as 0, and so counts as a missing
            // version below.
            version = one(QStringLiteral("SELECT MAX(version) FROM schema_version")).toInt();
            if (version < 1) {
                rollback();
                *why = QStringLiteral("its layout version is missing");
                return Layout::Foreign;
            }
            if (version > ArchiveSchema::CurrentVersion) {
                rollback();
                *why =
                    QStringLiteral("it was written by a newer Linkwise Plus (layout %1; this one knows %2)")
                        .arg(version)
                        .arg(ArchiveSchema::CurrentVersion);
                return Layout::Newer;
            }
            // Each pass brings the layout one version up; all passes run in the same transaction,
            // so a failing step rolls back to the layout that was found.
            while (version < ArchiveSchema::CurrentVersion) {
                for (const QString &s : ArchiveSchema::migrationStatements(version, dialect))
                    direct(s);
                ++version;
            }
            direct(QStringLiteral("COMMIT"));
        } catch (const Failure &) {
            rollback();
            throw;
        }
        // Statements prepared before may refer to tables the migration changed, so the cache
        // starts afresh.
        prepared.clear();
        return Layout::Ready;
    }

    // ---- batteries and visits ----

    qint64 batteryId(const QString &serial, const QString &family)
    {
        // Returns the id of the battery with this serial, making its row when it is new. The
        // insert ignores a known serial, so the select after it finds the row either way; on
        // PostgreSQL FOR UPDATE also locks that row until the transaction ends.
        const QString error = SourceRows::batteryError(serial, family);
        if (!error.isEmpty())
            throw Failure{error};
        exec(QStringLiteral(
                 "INSERT INTO batteries (serial, family) VALUES (?, ?) ON CONFLICT (serial) DO NOTHING"),
             {serial, family});
        const QVector<Row> r =
            rows(dialect == Dialect::PostgreSQL
                     ? QStringLiteral("SELECT id, family FROM batteries WHERE serial = ? FOR UPDATE")
                     : QStringLiteral("SELECT id, family FROM batteries WHERE serial = ?"),
                 {serial});
        if (r.isEmpty())
            throw Failure{QStringLiteral("battery %1 could not be stored").arg(serial)};
        const qint64 id = r.first().at(0).toLongLong();
        // A family is written only where the stored one is empty; a family already stored is never
        // changed by a later call.
        if (r.first().at(1).toString().isEmpty() && !family.isEmpty())
            exec(QStringLiteral("UPDATE batteries SET family = ? WHERE id = ?"), {family, id});
        return id;
    }

    // The visit's id, made for battery when it is new; a visit is of one battery.
    qint64 visitId(const ArchiveVisit &visit, qint64 battery, bool *made = nullptr)
    {
        // The insert's RETURNING gives a row only when the uid is new, and made reports that. For
        // a known uid the stored row is read instead, and it must belong to battery, so one uid
        // never links two batteries: a second recordSystem for one visit finds no returned row and
        // gets the stored id.
        if (!visit.isValid())
            throw Failure{QStringLiteral("the visit has no uid or start time")};
        const QVector<Row> r =
            rows(dialect == Dialect::PostgreSQL
                     ? QStringLiteral(
                           "INSERT INTO visits (uid, battery_id, started, tool_version) VALUES (?, ?, ?, ?) "
                           "ON CONFLICT (uid) DO NOTHING RETURNING id")
                     : QStringLiteral(
                           "INSERT INTO visits (uid, battery_id, started, tool_version) VALUES (?, ?, ?, ?) "
                           "ON CONFLICT (uid) DO NOTHING RETURNING id"),
                 {visit.uid, battery, SourceRows::timeText(visit.started), visit.toolVersion});
        if (made)
            *made = !r.isEmpty();
        if (!r.isEmpty())
            return r.first().at(0).toLongLong();
        const QVector<Row> known =
            rows(QStringLiteral("SELECT id, battery_id FROM visits WHERE uid = ?"), {visit.uid});
        if (known.isEmpty())
            throw Failure{QStringLiteral("the visit could not be stored")};
        if (known.first().at(1).toLongLong() != battery)
            throw Failure{QStringLiteral("the visit is of another battery")};
        return known.first().at(0).toLongLong();
    }

    struct VisitRow
    {
        qint64 id = 0;
        qint64 battery = 0;
        QString serial;
    };
    // A visit whose refresh was recorded; its battery's row is locked for the
    // transaction on PostgreSQL, so that two writers of one log take turns.
    VisitRow knownVisit(const ArchiveVisit &visit)
    {
        // Only visitId makes visit rows, through recordSystem or merge, so every other record call
        // for a visit needs one of them to have run first; otherwise it fails here.
        const QVector<Row> r = rows(QStringLiteral("SELECT v.id, v.battery_id, b.serial FROM visits v "
                                                   "JOIN batteries b ON b.id = v.battery_id WHERE v.uid = ?"),
                                    {visit.uid});
        if (r.isEmpty())
            throw Failure{
                QStringLiteral("no refresh of this visit was recorded, so its battery is not known")};
        VisitRow v{r.first().at(0).toLongLong(), r.first().at(1).toLongLong(), r.first().at(2).toString()};
        // On SQLite, BEGIN IMMEDIATE already holds the whole file for the transaction, so only
        // PostgreSQL needs the row lock.
        if (dialect == Dialect::PostgreSQL)
            exec(QStringLiteral("SELECT id FROM batteries WHERE id = ? FOR UPDATE"), {v.battery});
        return v;
    }

    // ---- placing runs of records ----

    struct RunRecord
    {
        QByteArray raw;
        // From RecordRun::digest of raw; placing matches run records and stored records by this
        // value alone.
        qint64 digest = 0;
        // The visit in which the record was first read; the events view calls a record new when
        // this is the battery's latest visit.
        qint64 firstVisit = 0;
    };
    struct Anchor
    {
        // A stored record's place: its stretch and its position in that stretch.
        qint64 segment = 0;
        qint64 pos = 0;
    };
    struct Placed
    {
        qint64 segment = 0;
        // The position of the run's oldest record in segment, which is the chosen shift; the next
        // page of the same reading anchors to it.
        qint64 oldestPos = 0;
        int added = 0;
        int known = 0;
    };

    // Places a run (oldest first) in the battery's log of device. With an
    // anchor, the run's newest record is followed by the stored record at the
    // anchor (the reading's page before this one). earlierFirstVisit: a known
    // record takes the run's first visit when that one started earlier (a
    // merge).
    Placed placeRun(qint64 battery, int device, const QVector<RunRecord> &run, const Anchor *anchor,
                    bool earlierFirstVisit)
    {
        // Finds every stored stretch holding one of the run's digests, reads the part of each the
        // run could reach, and scores where the run fits. The best-ranked stretches that don't
        // overlap one another in run coordinates are taken and joined into the one with the
        // highest id, shifting their positions; with none taken, a new stretch is made. Run
        // records that fall inside a taken stretch count as known; the rest are inserted at shift
        // + index. An empty run returns zero counts and segment 0.
        Placed placed;
        const int n = run.size();
        if (n == 0)
            return placed;
        QVector<qint64> digests;
        digests.reserve(n + 1);
        for (const RunRecord &r : run)
            digests.append(r.digest);
        // With an anchor, its stored digest is appended after the run's newest, so the compared
        // sequence is the run plus one stored record; when no record is stored at the anchor, the
        // run is placed as if it had none.
        if (anchor) {
            const QVariant d =
                one(QStringLiteral("SELECT digest FROM records WHERE segment_id = ? AND pos = ?"),
                    {anchor->segment, anchor->pos});
            if (!d.isValid())
                return placeRun(battery, device, run, nullptr, earlierFirstVisit);
            digests.append(d.toLongLong());
        }
        // The compared length: n, or n + 1 with an anchor.
        const int length = digests.size();

        // Stored records with the run's digests, by stretch.
        QMap<qint64, QPair<qint64, qint64>> hits; // segment -> lowest and highest pos
        // Digests are deduplicated before the IN lists, and batches of DigestsPerQuery bound the
        // number of binds: 950 distinct digests take three statements, of 400, 400 and 150.
        QVector<qint64> distinct = digests;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (int from = 0; from < distinct.size(); from += DigestsPerQuery) {
            const int count = qMin(DigestsPerQuery, distinct.size() - from);
            QVariantList binds{battery, device};
            for (int i = 0; i < count; ++i)
                binds << distinct.at(from + i);
            // Each record found, grouped here rather than by the database: a
            // GROUP BY segment_id would tempt the planner into the log-order
            // index and a walk over the device's whole log, where the digest
            // index finds the few records at once.
            const QVector<Row> found =
                rows(QStringLiteral("SELECT segment_id, pos, pos FROM records WHERE battery_id = ? AND "
                                    "device = ? AND digest IN (%1)")
                         .arg(placeholders(count)),
                     binds);
            // Per stretch, hits keeps the lowest and the highest position of any matching record.
            for (const Row &r : found) {
                const qint64 s = r.at(0).toLongLong();
                const qint64 lo = r.at(1).toLongLong();
                const qint64 hi = r.at(2).toLongLong();
                auto it = hits.find(s);
                if (it == hits.end())
                    hits.insert(s, {lo, hi});
                else
                    it.value() = {qMin(it->first, lo), qMax(it->second, hi)};
            }
        }

        struct Candidate
        {
            qint64 segment;
            qint64 shift; // pos = shift + run index
            qint64 first; // the stretch's oldest and newest pos
            qint64 last;
            // How many run positions agree with stored records at this place.
            int overlap;
            // Set only for the anchor's stretch; it sorts ahead of every other candidate.
            bool forced;
        };
        QVector<Candidate> candidates;
        for (auto it = hits.cbegin(); it != hits.cend(); ++it) {
            const qint64 segment = it.key();
            // Two statements: each end is one step down the (segment_id, pos) index.
            const qint64 first =
                one(QStringLiteral("SELECT MIN(pos) FROM records WHERE segment_id = ?"), {segment})
                    .toLongLong();
            const qint64 last =
                one(QStringLiteral("SELECT MAX(pos) FROM records WHERE segment_id = ?"), {segment})
                    .toLongLong();
            // Only the part of the stretch the run can reach: every record
            // they share is one of the hits.
            const qint64 lo = qMax(first, it->first - length);
            const qint64 hi = qMin(last, it->second + length);
            // window index k holds the digest stored at position lo + k.
            QVector<qint64> window;
            window.reserve(int(hi - lo + 1));
            for (const Row &r :
                 rows(QStringLiteral("SELECT digest FROM records WHERE segment_id = ? AND pos >= ? AND "
                                     "pos <= ? ORDER BY pos"),
                      {segment, lo, hi}))
                window.append(r.at(0).toLongLong());
            if (anchor && segment == anchor->segment) {
                // The page continues its reading: its place is fixed.
                const qint64 offset = (anchor->pos - lo) - (length - 1);
                int overlap = 0;
                bool agrees = true;
                for (int i = 0; i < length && agrees; ++i) {
                    const qint64 j = offset + i;
                    // Run positions outside the window are neither compared nor counted as
                    // overlap.
                    if (j < 0 || j >= window.size())
                        continue;
                    agrees = window.at(int(j)) == digests.at(i);
                    ++overlap;
                }
                if (!agrees)
                    // The stored log disagrees below the reading's last page:
                    // the page is placed as a run of its own.
                    return placeRun(battery, device, run, nullptr, earlierFirstVisit);
                // lo + offset is the stored position of run index 0.
                candidates.append({segment, lo + offset, first, last, overlap, true});
                continue;
            }
            // For any other stretch the offset and overlap come from RecordRun::bestPlacement over
            // the window; a stretch with no placement found is left out.
            const RecordRun::Placement p = RecordRun::bestPlacement(window, digests);
            if (p.found())
                candidates.append({segment, lo + p.offset, first, last, p.overlap, false});
        }
        // Ranking: the anchor's stretch first, then more overlap, then the higher stretch id.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
            if (a.forced != b.forced)
                return a.forced;
            if (a.overlap != b.overlap)
                return a.overlap > b.overlap;
            return a.segment > b.segment;
        });
        // Stretches taken, in run coordinates: they must not cover one place twice.
        QVector<Candidate> taken;
        // In ranked order, a candidate is taken only when its whole stretch, moved into run
        // coordinates, meets none taken before. A stretch at 100..199 with shift 150 spans run
        // indices -50..49; one at 0..30 with shift -40 spans 40..70, overlaps it, and is skipped
        // when ranked second.
        for (const Candidate &c : candidates) {
            const qint64 from = c.first - c.shift;
            const qint64 to = c.last - c.shift;
            bool free = true;
            for (const Candidate &t : taken)
                free = free && (to < t.first - t.shift || from > t.last - t.shift);
            if (free)
                taken.append(c);
        }

        // The taken stretch with the highest id receives the others, and its shift places the run.
        qint64 target = 0;
        qint64 shift = 0;
        for (const Candidate &t : taken) {
            if (t.segment > target) {
                target = t.segment;
                shift = t.shift;
            }
        }
        // No stretch shares a record with the run: a new stretch is made and the run's oldest
        // record lands at position 0.
        if (taken.isEmpty()) {
            target =
                one(QStringLiteral("INSERT INTO segments (battery_id, device) VALUES (?, ?) RETURNING id"),
                    {battery, device})
                    .toLongLong();
            shift = 0;
        }
        // The stretches the run joins become one, under the newest one's id.
        for (const Candidate &t : taken) {
            if (t.segment == target)
                continue;
            // delta moves a joined stretch into target's coordinates: run index i at t.shift + i
            // must end at shift + i. With shift 150 and t.shift -40, delta is 190, so that
            // stretch's position 0 becomes 190. Readings move by the same delta, so their anchors
            // still point at the same records.
            const qint64 delta = shift - t.shift;
            exec(QStringLiteral("UPDATE records SET segment_id = ?, pos = pos + ? WHERE segment_id = ?"),
                 {target, delta, t.segment});
            exec(QStringLiteral(
                     "UPDATE readings SET segment_id = ?, oldest_pos = oldest_pos + ? WHERE segment_id = ?"),
                 {target, delta, t.segment});
            // Its records and readings have all moved to target by now, so no row names the
            // stretch when it goes.
            exec(QStringLiteral("DELETE FROM segments WHERE id = ?"), {t.segment});
        }

        // True when run index i falls within the span of a taken stretch.
        const auto covered = [&taken](qint64 i) {
            for (const Candidate &t : taken) {
                if (i >= t.first - t.shift && i <= t.last - t.shift)
                    return true;
            }
            return false;
        };
        QVector<int> fresh;
        // Run indices within a taken stretch count as known and are not inserted again; the others
        // are fresh.
        for (int i = 0; i < n; ++i) {
            if (covered(i)) {
                ++placed.known;
                // In a merge, the stored record's first_visit becomes the run's only when the
                // run's visit started earlier, compared by the two visits' start times in SQL.
                if (earlierFirstVisit)
                    exec(QStringLiteral(
                             "UPDATE records SET first_visit = ? WHERE segment_id = ? AND pos = ? AND "
                             "(SELECT started FROM visits WHERE id = records.first_visit) > "
                             "(SELECT started FROM visits WHERE id = ?)"),
                         {run.at(i).firstVisit, target, shift + i, run.at(i).firstVisit});
            } else {
                fresh.append(i);
            }
        }
        // Fresh records go in batches of RecordsPerInsert, nine binds each: 250 fresh records take
        // three statements, of 100, 100 and 50.
        for (int from = 0; from < fresh.size(); from += RecordsPerInsert) {
            const int count = qMin(RecordsPerInsert, fresh.size() - from);
            QStringList values;
            QVariantList binds;
            for (int k = 0; k < count; ++k) {
                const int i = fresh.at(from + k);
                const RunRecord &r = run.at(i);
                values << QStringLiteral("(?,?,?,?,?,?,?,?,?)");
                // code is the record's first byte read as unsigned, so 0 to 255; at comes from
                // RecordRun::recordTime.
                binds << battery << device << target << (shift + i) << r.raw << r.digest
                      << int(quint8(r.raw.at(0))) << RecordRun::recordTime(r.raw) << r.firstVisit;
            }
            exec(QStringLiteral(
                     "INSERT INTO records (battery_id, device, segment_id, pos, raw, digest, code, at, "
                     "first_visit) VALUES %1")
                     .arg(values.join(QLatin1Char(','))),
                 binds);
        }
        placed.added = fresh.size();
        placed.segment = target;
        placed.oldestPos = shift;
        return placed;
    }

    // ---- reading ----

    qint64 latestVisit(qint64 battery)
    {
        // Latest by start time, the higher id breaking a tie; a battery without visits gives 0,
        // since one's invalid value reads as 0.
        return one(QStringLiteral(
                       "SELECT id FROM visits WHERE battery_id = ? ORDER BY started DESC, id DESC LIMIT 1"),
                   {battery})
            .toLongLong();
    }

    // The condition of a filter over the records of the battery with this
    // serial, with the battery's id and its latest visit; empty when the
    // archive does not know the battery.
    QString eventWhere(const QString &serial, const EventFilter &filter, QVariantList *binds, qint64 *battery,
                       qint64 *latest)
    {
        // An unknown serial returns an empty condition, which events and eventCount take as no
        // rows; battery and latest are set only for a known one.
        const QVariant id = one(QStringLiteral("SELECT id FROM batteries WHERE serial = ?"), {serial});
        if (!id.isValid())
            return QString();
        *battery = id.toLongLong();
        *latest = latestVisit(*battery);
        QString sql = QStringLiteral("battery_id = ?");
        *binds << *battery;
        // A device or code below zero means any.
        if (filter.device >= 0) {
            sql += QStringLiteral(" AND device = ?");
            *binds << filter.device;
        }
        if (filter.code >= 0) {
            sql += QStringLiteral(" AND code = ?");
            *binds << filter.code;
        }
        // from and to are compared against at, the text column RecordRun::recordTime filled.
        if (!filter.from.isEmpty()) {
            sql += QStringLiteral(" AND at >= ?");
            *binds << filter.from;
        }
        // A to of exactly ten characters, a bare date, gets " 23:59:59" added, so records at any
        // time of that day still match.
        if (!filter.to.isEmpty()) {
            sql += QStringLiteral(" AND at <= ?");
            *binds << (filter.to.size() == 10 ? filter.to + QStringLiteral(" 23:59:59") : filter.to);
        }
        // New means first read in the battery's latest visit, the same rule the events view uses
        // for isNew.
        if (filter.newOnly) {
            sql += QStringLiteral(" AND first_visit = ?");
            *binds << *latest;
        }
        return sql;
    }

    // Like write but without a transaction: it connects again when marked, and a Failure marks the
    // connection for reopening. A blank archive returns success at once without running fn, so
    // every reader gives its empty result.
    template <typename F> bool read(QString *error, F fn)
    {
        QString why;
        if (!ensureOpen(&why)) {
            if (error)
                *error = QStringLiteral("The archive could not be read: %1").arg(why);
            return false;
        }
        if (blank)
            return true;
        try {
            fn();
        } catch (const Failure &f) {
            reopen = true;
            if (error)
                *error = QStringLiteral("The archive could not be read: %1").arg(f.text);
            return false;
        }
        return true;
    }
};

Archive::Archive() : d(new Impl) {}

Archive::~Archive() = default;

ArchiveResult Archive::open(const ArchiveLocation &location, const QString &password, Access access)
{
    // Any earlier archive is closed and every flag starts over, so nothing of a previous location
    // carries into this one.
    d->closeConnection();
    d->reopen = false;
    d->look = access == Access::Look;
    d->blank = false;
    d->location = location;
    d->password = password;
    ArchiveResult result;
    // Every failure closes the connection again, so isOpen is false afterwards and later calls
    // report that no archive is open.
    const auto fail = [&](const QString &why) {
        d->closeConnection();
        result.ok = false;
        result.warning =
            QStringLiteral("The archive %1 could not be opened: %2").arg(location.displayText(), why);
        return result;
    };
    if (!location.isValid())
        return fail(QStringLiteral("no archive location is given"));

    const bool sqlite = location.kind == ArchiveLocation::Kind::SQLite;
    if (sqlite) {
        // Folder and missing-file checks come before the driver touches the path.
        const QFileInfo file(location.path);
        if (file.isDir())
            return fail(QStringLiteral("it is a folder"));
        // Looking makes no file: the driver would make an empty one.
        if (access == Access::Look && !file.isFile())
            return fail(QStringLiteral("there is no such file"));
        // The folder is made so the SQLite driver can make a new file in it.
        if (!QDir().mkpath(file.absolutePath()))
            return fail(QStringLiteral("its folder cannot be made"));
    }
    QString error;
    if (!d->connect(&error))
        return fail(error);

    QString why;
    Impl::Layout layout = Impl::Layout::Foreign;
    try {
        if (sqlite) {
            // Only read before the file is known to be an archive: a file of
            // another program is set aside as it was.
            const QString check = d->one(QStringLiteral("PRAGMA quick_check")).toString();
            if (check != QLatin1String("ok"))
                throw Failure{QStringLiteral("it is damaged (%1)").arg(check.left(120))};
        }
        layout = d->prepareLayout(&why);
        if (sqlite && layout == Impl::Layout::Ready && !d->blank)
            d->pragmas();
    } catch (const Failure &f) {
        // On PostgreSQL any error fails the open; on SQLite it marks the file as not an archive,
        // handled below.
        if (!sqlite)
            return fail(f.text);
        why = f.text;
        layout = Impl::Layout::Foreign;
    }
    if (layout == Impl::Layout::Newer)
        return fail(why);
    if (layout == Impl::Layout::Foreign) {
        if (!sqlite)
            return fail(QStringLiteral("the database is no Linkwise Plus archive: %1").arg(why));
        // Only a recording sets the file aside: one who looks leaves it be.
        if (access == Access::Look)
            return fail(QStringLiteral("it is no Linkwise Plus archive: %1").arg(why));
        // A file that is no archive is kept, under another name, and a new
        // archive takes its place: the read that is running goes on.
        d->closeConnection();
        // The connection is closed first, so the file is no longer held when it is renamed.
        const QString aside = setAsideName(location.path);
        if (!QFile::rename(location.path, aside))
            return fail(QStringLiteral("it is no archive (%1) and cannot be set aside").arg(why));
        // The WAL and shared-memory side files go with it, so the new archive made at this path
        // starts without the old file's journal.
        for (const char *suffix : {"-wal", "-shm"}) {
            const QString extra = location.path + QLatin1String(suffix);
            if (QFileInfo::exists(extra))
                QFile::rename(extra, aside + QLatin1String(suffix));
        }
        result.note =
            QStringLiteral("The file %1 was no Linkwise Plus archive (%2); it was set aside as %3 and a "
                           "new archive was made.")
                .arg(QDir::toNativeSeparators(location.path), why, QDir::toNativeSeparators(aside));
        // Connecting again at the same path makes a new, empty file, which prepareLayout below
        // fills with the current layout.
        if (!d->connect(&error))
            return fail(error);
        try {
            if (d->prepareLayout(&why) != Impl::Layout::Ready)
                return fail(why);
            d->pragmas();
        } catch (const Failure &f) {
            return fail(f.text);
        }
    }
    return result;
}

// reopen is cleared too, so isOpen turns false and no later call connects again.
void Archive::close()
{
    d->closeConnection();
    d->reopen = false;
}

bool Archive::isOpen() const
{
    // A connection marked for reopening still counts as open: the next call connects again.
    return d->open || d->reopen;
}

const ArchiveLocation &Archive::location() const
{
    return d->location;
}

int Archive::schemaVersion() const
{
    return d->version;
}

ArchiveResult Archive::recordSystem(const ArchiveVisit &visit, const SystemFacts &facts)
{
    return d->write(QStringLiteral("the system"), [&](ArchiveResult &) {
        const qint64 battery = d->batteryId(facts.serial, facts.family);
        const qint64 id = d->visitId(visit, battery);
        // The facts replace those stored for the visit on each call; a bmsCount below zero is
        // stored as NULL and reads back as -1 in visits.
        d->exec(QStringLiteral("UPDATE visits SET battery_type = ?, bmu_firmware = ?, bms_firmware = ?, "
                               "table_version = ?, bms_count = ?, module_count = ? WHERE id = ?"),
                {facts.batteryType, facts.bmuFirmware, facts.bmsFirmware, facts.tableVersion,
                 facts.bmsCount >= 0 ? QVariant(facts.bmsCount) : QVariant(QVariant::Int), facts.moduleCount,
                 id});
    });
}

ArchiveResult Archive::recordConfiguration(const ArchiveVisit &visit, const QVector<quint16> &registers)
{
    return d->write(QStringLiteral("the configuration"), [&](ArchiveResult &) {
        // Each register is stored as an int from 0 to 65535.
        if (registers.size() != 3)
            throw Failure{QStringLiteral("a configuration is three registers")};
        const Impl::VisitRow v = d->knownVisit(visit);
        d->exec(QStringLiteral("UPDATE visits SET reg_0010 = ?, reg_0011 = ?, reg_0012 = ? WHERE id = ?"),
                {int(registers.at(0)), int(registers.at(1)), int(registers.at(2)), v.id});
    });
}

ArchiveResult Archive::recordBms(const ArchiveVisit &visit, const BmsFacts &facts)
{
    return d->write(QStringLiteral("BMS %1").arg(facts.number), [&](ArchiveResult &) {
        const QString error = SourceRows::towerError(facts.number);
        if (!error.isEmpty())
            throw Failure{error};
        const Impl::VisitRow v = d->knownVisit(visit);
        // One row per visit and device; a repeated call replaces the earlier values.
        d->exec(
            QStringLiteral("INSERT INTO visit_devices (visit_id, device, serial, firmware, table_a, table_b) "
                           "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (visit_id, device) DO UPDATE SET "
                           "serial = excluded.serial, firmware = excluded.firmware, "
                           "table_a = excluded.table_a, table_b = excluded.table_b"),
            {v.id, facts.number, facts.serial, facts.firmware, facts.tableA, facts.tableB});
    });
}

ArchiveResult Archive::recordHistoryPage(const ArchiveVisit &visit, int device, int pageIndex,
                                         const QByteArray &page)
{
    // Device 0 is the BMU, any higher number a BMS.
    const QString what = device == 0 ? QStringLiteral("a page of the BMU's log")
                                     : QStringLiteral("a page of BMS %1's log").arg(device);
    return d->write(what, [&](ArchiveResult &result) {
        if (device < 0 || device > SourceRows::LastDevice)
            throw Failure{QStringLiteral("device %1 keeps no log").arg(device)};
        const Impl::VisitRow v = d->knownVisit(visit);
        const QVector<QByteArray> records = RecordRun::pageRecords(page);
        QVector<Impl::RunRecord> run;
        // A run is oldest first, so the page's records are taken in reverse order.
        run.reserve(records.size());
        for (auto it = records.crbegin(); it != records.crend(); ++it)
            run.append({*it, RecordRun::digest(*it), v.id});

        Impl::Anchor anchor;
        bool continues = false;
        // The reading row of this visit and device says which page continues it. After page 0 is
        // stored with next_page 1, a call for page 1 anchors to page 0's oldest record; page 0
        // itself, or a page out of turn, is placed freely.
        if (pageIndex > 0) {
            const QVector<Row> r = d->rows(
                QStringLiteral("SELECT next_page, segment_id, oldest_pos FROM readings WHERE visit_id = ? "
                               "AND device = ?"),
                {v.id, device});
            if (!r.isEmpty() && r.first().at(0).toInt() == pageIndex) {
                anchor = {r.first().at(1).toLongLong(), r.first().at(2).toLongLong()};
                continues = true;
            }
        }
        if (run.isEmpty()) {
            // Beyond the log's end: the reading has nothing more to continue.
            d->exec(QStringLiteral("DELETE FROM readings WHERE visit_id = ? AND device = ?"), {v.id, device});
            return;
        }
        // A page is placed without the merge rule, so first_visit of known records stays as
        // stored.
        const Impl::Placed placed = d->placeRun(v.battery, device, run, continues ? &anchor : nullptr, false);
        result.added = placed.added;
        result.known = placed.known;
        // The reading now expects pageIndex + 1, anchored at this page's oldest record.
        d->exec(QStringLiteral("INSERT INTO readings (visit_id, device, next_page, segment_id, oldest_pos) "
                               "VALUES (?, ?, ?, ?, ?) ON CONFLICT (visit_id, device) DO UPDATE SET "
                               "next_page = excluded.next_page, segment_id = excluded.segment_id, "
                               "oldest_pos = excluded.oldest_pos"),
                {v.id, device, pageIndex + 1, placed.segment, placed.oldestPos});
    });
}

ArchiveResult Archive::recordFindings(const ArchiveVisit &visit, const QVector<Finding> &findings)
{
    return d->write(QStringLiteral("the findings"), [&](ArchiveResult &) {
        // Earlier findings of the visit are deleted first, so an empty list clears them.
        const Impl::VisitRow v = d->knownVisit(visit);
        // The findings of a visit are those of its latest check.
        d->exec(QStringLiteral("DELETE FROM findings WHERE visit_id = ?"), {v.id});
        for (const Finding &f : findings)
            d->exec(
                QStringLiteral("INSERT INTO findings (visit_id, severity, code, place, value, limit_value, "
                               "unit, text) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {v.id, f.severity, f.code, f.place, f.value, f.limit, f.unit, f.text});
    });
}

ArchiveResult Archive::recordArtifact(const ArchiveVisit &visit, const Artifact &artifact)
{
    return d->write(QStringLiteral("the %1").arg(artifact.kind), [&](ArchiveResult &) {
        if (artifact.kind.isEmpty() || artifact.name.isEmpty())
            throw Failure{QStringLiteral("what was made has no kind or name")};
        const Impl::VisitRow v = d->knownVisit(visit);
        // A second artifact with the same visit, kind and name is ignored, keeping the first.
        d->exec(
            QStringLiteral("INSERT INTO artifacts (visit_id, kind, name, at, detail) VALUES (?, ?, ?, ?, ?) "
                           "ON CONFLICT (visit_id, kind, name) DO NOTHING"),
            {v.id, artifact.kind, artifact.name, SourceRows::timeText(artifact.at), artifact.detail});
    });
}

QVector<BatterySummary> Archive::batteries(QString *error)
{
    QVector<BatterySummary> out;
    d->read(error, [&] {
        // One row per battery, ordered by serial, with its latest visit start and its counts of
        // visits and records.
        const QVector<Row> r = d->rows(QStringLiteral(
            "SELECT b.serial, b.family, (SELECT MAX(started) FROM visits v WHERE v.battery_id = b.id), "
            "(SELECT COUNT(*) FROM visits v WHERE v.battery_id = b.id), "
            "(SELECT COUNT(*) FROM records r WHERE r.battery_id = b.id) FROM batteries b ORDER BY b.serial"));
        for (const Row &row : r)
            out.append({row.at(0).toString(), row.at(1).toString(),
                        SourceRows::parseTime(row.at(2).toString()), row.at(3).toInt(), row.at(4).toInt()});
    });
    return out;
}

QVector<VisitSummary> Archive::visits(const QString &serial, QString *error)
{
    QVector<VisitSummary> out;
    d->read(error, [&] {
        const QVector<Row> r = d->rows(
            QStringLiteral(
                "SELECT v.id, v.uid, v.started, v.tool_version, v.battery_type, v.bmu_firmware, "
                "v.bms_firmware, v.table_version, v.bms_count, v.module_count, v.reg_0010, v.reg_0011, "
                "v.reg_0012, v.battery_id FROM visits v JOIN batteries b ON b.id = v.battery_id "
                "WHERE b.serial = ? ORDER BY v.started, v.id"),
            {serial});
        if (r.isEmpty())
            return;
        // Maps each visit's id to its place in out, so the device, finding and artifact rows below
        // land on their visit.
        QHash<qint64, int> index;
        for (const Row &row : r) {
            VisitSummary s;
            s.visit.uid = row.at(1).toString();
            s.visit.started = SourceRows::parseTime(row.at(2).toString());
            s.visit.toolVersion = row.at(3).toString();
            s.batteryType = row.at(4).toString();
            s.bmuFirmware = row.at(5).toString();
            s.bmsFirmware = row.at(6).toString();
            s.tableVersion = row.at(7).toString();
            s.bmsCount = row.at(8).isNull() ? -1 : row.at(8).toInt();
            s.moduleCount = row.at(9).toString();
            if (!row.at(10).isNull())
                s.registers = {quint16(row.at(10).toInt()), quint16(row.at(11).toInt()),
                               quint16(row.at(12).toInt())};
            index.insert(row.at(0).toLongLong(), out.size());
            out.append(s);
        }
        // All rows are of the one serial, so the first row's battery id serves them all.
        const qint64 battery = r.first().at(13).toLongLong();
        // %1 is the columns, %2 the table and %3 the order within a visit; the rows come for the
        // whole battery in one statement per table.
        const QString ofBattery = QStringLiteral("SELECT %1 FROM %2 x JOIN visits v ON v.id = x.visit_id "
                                                 "WHERE v.battery_id = ? ORDER BY x.visit_id, %3");
        for (const Row &row :
             d->rows(ofBattery.arg(
                         QStringLiteral("x.visit_id, x.device, x.serial, x.firmware, x.table_a, x.table_b"),
                         QStringLiteral("visit_devices"), QStringLiteral("x.device")),
                     {battery}))
            out[index.value(row.at(0).toLongLong())].bms.append({row.at(1).toInt(), row.at(2).toString(),
                                                                 row.at(3).toString(), row.at(4).toString(),
                                                                 row.at(5).toString()});
        for (const Row &row :
             d->rows(ofBattery.arg(
                         QStringLiteral("x.visit_id, x.severity, x.code, x.place, x.value, x.limit_value, "
                                        "x.unit, x.text"),
                         QStringLiteral("findings"), QStringLiteral("x.id")),
                     {battery}))
            out[index.value(row.at(0).toLongLong())].findings.append(
                {row.at(1).toString(), row.at(2).toString(), row.at(3).toString(), row.at(4).toString(),
                 row.at(5).toString(), row.at(6).toString(), row.at(7).toString()});
        for (const Row &row :
             d->rows(ofBattery.arg(QStringLiteral("x.visit_id, x.kind, x.name, x.at, x.detail"),
                                   QStringLiteral("artifacts"), QStringLiteral("x.id")),
                     {battery}))
            out[index.value(row.at(0).toLongLong())].artifacts.append(
                {row.at(1).toString(), row.at(2).toString(), SourceRows::parseTime(row.at(3).toString()),
                 row.at(4).toString()});
        // newRecords counts the records first read in each visit; a first_visit not among the
        // visits found is skipped.
        for (const Row &row : d->rows(QStringLiteral("SELECT first_visit, COUNT(*) FROM records "
                                                     "WHERE battery_id = ? GROUP BY first_visit"),
                                      {battery})) {
            const auto it = index.find(row.at(0).toLongLong());
            if (it != index.end())
                out[it.value()].newRecords = row.at(1).toInt();
        }
    });
    return out;
}

QVector<EventRow> Archive::events(const QString &serial, const EventFilter &filter, QString *error)
{
    QVector<EventRow> out;
    d->read(error, [&] {
        QVariantList binds;
        qint64 battery = 0;
        qint64 latest = 0;
        const QString where = d->eventWhere(serial, filter, &binds, &battery, &latest);
        if (where.isEmpty())
            return;
        // Per device, the newest stretch first and, within it, the newest position first.
        QString sql = QStringLiteral("SELECT device, raw, first_visit FROM records WHERE ") + where +
                      QStringLiteral(" ORDER BY device, segment_id DESC, pos DESC");
        // Paging is added only when a limit or an offset is asked for; a negative offset counts as
        // zero.
        if (filter.limit >= 0 || filter.offset > 0) {
            sql += QStringLiteral(" LIMIT ? OFFSET ?");
            binds << (filter.limit >= 0 ? qint64(filter.limit) : qint64(-1))
                  << qint64(qMax(0, filter.offset));
        }
        const QVector<Row> r = d->rows(sql, binds);
        // When each visit started, asked once: many rows share a visit.
        QHash<qint64, QDateTime> started;
        // Start times of all the battery's visits, read once, since many records share a visit.
        for (const Row &row :
             d->rows(QStringLiteral("SELECT id, started FROM visits WHERE battery_id = ?"), {battery}))
            started.insert(row.at(0).toLongLong(), SourceRows::parseTime(row.at(1).toString()));
        out.reserve(r.size());
        for (const Row &row : r) {
            EventRow e;
            e.device = row.at(0).toInt();
            const QByteArray raw = row.at(1).toByteArray();
            // The stored record goes to the page decoder of its device kind, and the first decoded
            // row gives time, code, description and data; a missing cell reads as empty.
            const QStringList cells = e.device == 0 ? decodeBmuHistoryPage(raw, serial).value(0)
                                                    : decodeBmsHistoryPage(raw).history.value(0);
            e.time = cells.value(0);
            e.code = cells.value(1);
            e.description = cells.value(2);
            e.data = cells.value(3);
            const qint64 first = row.at(2).toLongLong();
            // A record is new when it was first read in the battery's latest visit.
            e.isNew = first == latest;
            e.firstSeen = started.value(first);
            out.append(e);
        }
    });
    return out;
}

int Archive::eventCount(const QString &serial, const EventFilter &filter, QString *error)
{
    int count = 0;
    d->read(error, [&] {
        QVariantList binds;
        qint64 battery = 0;
        qint64 latest = 0;
        const QString where = d->eventWhere(serial, filter, &binds, &battery, &latest);
        // The same condition as events, without paging, so the count covers every matching record.
        if (!where.isEmpty())
            count = d->one(QStringLiteral("SELECT COUNT(*) FROM records WHERE ") + where, binds).toInt();
    });
    return count;
}

Archive::MergeResult Archive::merge(const QString &sqliteFile)
{
    // Reads another archive file and adds, in one transaction of this archive, every battery,
    // visit, device row, finding, artifact and log record it lacks; on any failure the whole merge
    // is rolled back and only the error is set.
    MergeResult result;
    if (!QFileInfo(sqliteFile).isFile()) {
        result.error = QStringLiteral("%1 is no file").arg(QDir::toNativeSeparators(sqliteFile));
        return result;
    }
    // Merging a file into itself is refused, comparing canonical paths so that another spelling of
    // the same path is caught.
    if (d->location.kind == ArchiveLocation::Kind::SQLite &&
        QFileInfo(sqliteFile).canonicalFilePath() == QFileInfo(d->location.path).canonicalFilePath()) {
        result.error = QStringLiteral("%1 is this archive itself").arg(QDir::toNativeSeparators(sqliteFile));
        return result;
    }
    // The source is only read.
    const QString sourceName = connectionName();
    {
        // The braces end this handle before removeDatabase runs below.
        QSqlDatabase source = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sourceName);
        source.setDatabaseName(sqliteFile);
        source.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=15000"));
        // Source statements are neither cached nor scrubbed, and binds go in as given.
        const auto sourceRows = [&](const QString &sql, const QVariantList &binds = {}) {
            QSqlQuery q(source);
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                throw Failure{q.lastError().text()};
            for (int i = 0; i < binds.size(); ++i)
                q.bindValue(i, binds.at(i));
            if (!q.exec())
                throw Failure{q.lastError().text()};
            return takeRows(q);
        };
        QString openError;
        if (!source.open()) {
            result.error = QStringLiteral("%1 cannot be opened: %2")
                               .arg(QDir::toNativeSeparators(sqliteFile), source.lastError().text());
        } else if (!d->ensureOpen(&openError)) {
            result.error = QStringLiteral("the archive is not open: %1").arg(openError);
        } else {
            try {
                int version = 0;
                try {
                    // A file without schema_version throws here and is then taken as version 0, no
                    // archive.
                    version = sourceRows(QStringLiteral("SELECT MAX(version) FROM schema_version"))
                                  .value(0)
                                  .value(0)
                                  .toInt();
                } catch (const Failure &) {
                    version = 0;
                }
                if (version < 1 || version > ArchiveSchema::CurrentVersion)
                    throw Failure{version > ArchiveSchema::CurrentVersion
                                      ? QStringLiteral("%1 was written by a newer Linkwise Plus (layout %2)")
                                            .arg(QDir::toNativeSeparators(sqliteFile))
                                            .arg(version)
                                      : QStringLiteral("%1 is no Linkwise Plus archive")
                                            .arg(QDir::toNativeSeparators(sqliteFile))};
                // This archive's transaction starts only after the source's version is accepted.
                d->begin();
                try {
                    const QVector<Row> batteries =
                        sourceRows(QStringLiteral("SELECT id, serial, family FROM batteries ORDER BY id"));
                    for (const Row &b : batteries) {
                        const QString serial = b.at(1).toString();
                        const QString family = b.at(2).toString();
                        const QString bad = SourceRows::batteryError(serial, family);
                        if (!bad.isEmpty())
                            throw Failure{bad};
                        // Asked before batteryId makes the row, so result.batteries counts only
                        // batteries that were new here.
                        const bool knownBattery =
                            d->one(QStringLiteral("SELECT id FROM batteries WHERE serial = ?"), {serial})
                                .isValid();
                        const qint64 battery = d->batteryId(serial, family);
                        if (!knownBattery)
                            ++result.batteries;

                        // Source visit ids mapped to this archive's ids, filled before any row of
                        // the battery that names a visit.
                        QHash<qint64, qint64> visitIds; // source -> this archive
                        for (const Row &v : sourceRows(
                                 QStringLiteral(
                                     "SELECT id, uid, started, tool_version, battery_type, bmu_firmware, "
                                     "bms_firmware, table_version, bms_count, module_count, reg_0010, "
                                     "reg_0011, reg_0012 FROM visits WHERE battery_id = ? ORDER BY id"),
                                 {b.at(0)})) {
                            ArchiveVisit visit;
                            visit.uid = v.at(1).toString();
                            // visitError checks the uid and the start text and fills
                            // visit.started.
                            const QString badVisit =
                                SourceRows::visitError(visit.uid, v.at(2).toString(), &visit.started);
                            if (!badVisit.isEmpty())
                                throw Failure{badVisit};
                            visit.toolVersion = v.at(3).toString();
                            bool made = false;
                            const qint64 id = d->visitId(visit, battery, &made);
                            visitIds.insert(v.at(0).toLongLong(), id);
                            // A visit already here keeps its own facts; only a new one takes the
                            // source's.
                            if (!made)
                                continue;
                            ++result.visits;
                            d->exec(
                                QStringLiteral("UPDATE visits SET battery_type = ?, bmu_firmware = ?, "
                                               "bms_firmware = ?, table_version = ?, bms_count = ?, "
                                               "module_count = ?, reg_0010 = ?, reg_0011 = ?, reg_0012 = ? "
                                               "WHERE id = ?"),
                                {v.at(4).toString(), v.at(5).toString(), v.at(6).toString(),
                                 v.at(7).toString(), number(v.at(8)), v.at(9).toString(), number(v.at(10)),
                                 number(v.at(11)), number(v.at(12)), id});
                        }
                        // A source row whose visit is not one of this battery's stops the whole
                        // merge.
                        const auto visitOf = [&](const QVariant &sourceVisit) {
                            const auto it = visitIds.find(sourceVisit.toLongLong());
                            if (it == visitIds.end())
                                throw Failure{QStringLiteral("a row names a visit of another battery")};
                            return it.value();
                        };
                        for (const Row &t : sourceRows(
                                 QStringLiteral(
                                     "SELECT x.visit_id, x.device, x.serial, x.firmware, x.table_a, "
                                     "x.table_b FROM visit_devices x JOIN visits v ON v.id = x.visit_id "
                                     "WHERE v.battery_id = ?"),
                                 {b.at(0)})) {
                            const QString badTower = SourceRows::towerError(t.at(1).toInt());
                            if (!badTower.isEmpty())
                                throw Failure{badTower};
                            // A device row already here for the visit is kept as it is.
                            d->exec(QStringLiteral(
                                        "INSERT INTO visit_devices (visit_id, device, serial, firmware, "
                                        "table_a, table_b) VALUES (?, ?, ?, ?, ?, ?) "
                                        "ON CONFLICT (visit_id, device) DO NOTHING"),
                                    {visitOf(t.at(0)), t.at(1).toInt(), t.at(2).toString(),
                                     t.at(3).toString(), t.at(4).toString(), t.at(5).toString()});
                        }
                        // Findings and artifacts are read only from a source whose layout version
                        // is 2 or more.
                        if (version >= 2) {
                            for (const Row &f :
                                 sourceRows(QStringLiteral(
                                                "SELECT x.visit_id, x.severity, x.code, x.place, x.value, "
                                                "x.limit_value, x.unit, x.text FROM findings x JOIN visits v "
                                                "ON v.id = x.visit_id WHERE v.battery_id = ? ORDER BY x.id"),
                                            {b.at(0)})) {
                                const qint64 visit = visitOf(f.at(0));
                                QVariantList binds{visit};
                                for (int c = 1; c < 8; ++c)
                                    binds << f.at(c).toString();
                                // Findings have no unique key in these statements, so a row equal
                                // in all eight values is looked for first; merging one file twice
                                // adds no finding the second time.
                                const bool present =
                                    d->one(QStringLiteral(
                                               "SELECT COUNT(*) FROM findings WHERE visit_id = ? AND "
                                               "severity = ? AND code = ? AND place = ? AND value = ? "
                                               "AND limit_value = ? AND unit = ? AND text = ?"),
                                           binds)
                                        .toInt() > 0;
                                if (!present)
                                    d->exec(QStringLiteral(
                                                "INSERT INTO findings (visit_id, severity, code, place, "
                                                "value, limit_value, unit, text) VALUES "
                                                "(?, ?, ?, ?, ?, ?, ?, ?)"),
                                            binds);
                            }
                            for (const Row &a : sourceRows(
                                     QStringLiteral("SELECT x.visit_id, x.kind, x.name, x.at, x.detail FROM "
                                                    "artifacts x JOIN visits v ON v.id = x.visit_id "
                                                    "WHERE v.battery_id = ? ORDER BY x.id"),
                                     {b.at(0)}))
                                d->exec(
                                    QStringLiteral("INSERT INTO artifacts (visit_id, kind, name, at, detail) "
                                                   "VALUES (?, ?, ?, ?, ?) "
                                                   "ON CONFLICT (visit_id, kind, name) DO NOTHING"),
                                    {visitOf(a.at(0)), a.at(1).toString(), a.at(2).toString(),
                                     a.at(3).toString(), a.at(4).toString()});
                        }
                        // Every stretch of the source is a run, placed as a reading's would be.
                        for (const Row &s :
                             sourceRows(QStringLiteral("SELECT id, device FROM segments WHERE battery_id = ? "
                                                       "ORDER BY id"),
                                        {b.at(0)})) {
                            // Each source stretch becomes one run, oldest first by position,
                            // placed without an anchor.
                            const int device = s.at(1).toInt();
                            QVector<Impl::RunRecord> run;
                            for (const Row &r :
                                 sourceRows(QStringLiteral("SELECT raw, first_visit, device FROM "
                                                           "records WHERE segment_id = ? ORDER BY pos"),
                                            {s.at(0)})) {
                                const QByteArray raw = r.at(0).toByteArray();
                                QString badRecord = SourceRows::recordError(device, raw);
                                // Every record must pass recordError for the stretch's device and
                                // carry that device itself.
                                if (badRecord.isEmpty() && r.at(2).toInt() != device)
                                    badRecord =
                                        QStringLiteral("a stretch of the log holds another device's record");
                                if (!badRecord.isEmpty())
                                    throw Failure{badRecord};
                                run.append({raw, RecordRun::digest(raw), visitOf(r.at(1))});
                            }
                            // The merge rule is on: a record known here takes the source's first
                            // visit when that visit started earlier.
                            const Impl::Placed placed = d->placeRun(battery, device, run, nullptr, true);
                            result.added += placed.added;
                            result.known += placed.known;
                        }
                    }
                    d->direct(QStringLiteral("COMMIT"));
                    result.ok = true;
                } catch (const Failure &) {
                    d->rollback();
                    // As in write, the connection is marked for reopening after a failed
                    // transaction.
                    d->reopen = true;
                    throw;
                }
            } catch (const Failure &f) {
                result = MergeResult();
                // The counts gathered so far are dropped with the rollback; the text is scrubbed,
                // since it may come from this archive's connection.
                result.error = QStringLiteral("Nothing was merged: %1").arg(d->scrub(f.text));
            }
        }
        // Closed on every path, once the source is done with.
        source.close();
    }
    // The handle went out of scope above, so removing the connection leaves no copy of it in use.
    QSqlDatabase::removeDatabase(sourceName);
    return result;
}
