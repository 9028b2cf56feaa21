/*
 * Implements the command-line tool's file and firmware-server commands. The synchronous commands
 * read their input, turn it into a JSON object (and, for tables, TSV text) and return a
 * CommandOutcome rendered by formatted(); failures return exit 1 with nothing for standard output.
 * encrypt-table creates its output folder only after the table is encoded and removes the folders
 * it created when writing fails. CliDownload wraps a FirmwareDownload: it gathers the box's lines,
 * echoes notices to standard error, turns the download's end into one outcome and emits finished()
 * once, after a short delay.
 */
#include "cli/clifilecommands.h"

#include "platform/boundedread.h"
#include "report/jsonconventions.h"
#include "report/tsvreport.h"
#include "sheet/workbookreader.h"
#include "sim/simupdatefiles.h"
#include "update/firmwaredownload.h"
#include "update/serverlist.h"
#include "update/serversettings.h"
#include "update/serversettingsstore.h"
#include "update/updatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTimer>

#include <cstdio>

namespace Cli {

namespace {

// Success outcome: exit 0 and no error; a null tsv lets formatted() derive the TSV from the JSON
// object.
CommandOutcome done(Format format, const QJsonObject &json, const QString &tsv = QString())
{
    CommandOutcome o;
    o.output = formatted(format, json, tsv);
    return o;
}

QJsonArray textArray(const QStringList &texts)
{
    QJsonArray a;
    for (const QString &t : texts)
        a.append(t);
    return a;
}

// The whole content of a file; false with the reason when it cannot be read.
// (The window's CRC tool takes an unreadable file as empty; here that is a
// failure, since "FFFF" would pass for a result.)
bool readWholeFile(const QString &path, QByteArray *bytes, QString *error)
{
    // A folder is refused before reading so its message is specific rather than a read error.
    const QString shown = QDir::toNativeSeparators(path);
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("%1 is a folder, not a file.").arg(shown);
        return false;
    }
    // Reads at most MaxUpdateFileBytes; the reader's own error text is passed on.
    const BoundedRead file = readBounded(path, MaxUpdateFileBytes);
    if (!file.ok()) {
        *error = QStringLiteral("%1 cannot be read: %2.").arg(shown, file.error);
        return false;
    }
    *bytes = file.bytes;
    return true;
}

// The folders mkpath(path) would create, the deepest last.
QStringList missingFolders(const QString &path)
{
    QStringList missing;
    // Relative paths resolve against the working directory. Example: for "out/a/b" when only the
    // working directory exists, the list becomes [cwd/out, cwd/out/a, cwd/out/a/b].
    QString p = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    while (!QFileInfo::exists(p)) {
        missing.prepend(p);
        const QString parent = QFileInfo(p).path();
        // A path whose parent is itself is a root; the walk stops there.
        if (parent == p)
            break;
        p = parent;
    }
    return missing;
}

// Removes the folders a failed write created, deepest first, while they are
// empty.
void removeFolders(const QStringList &created)
{
    for (auto it = created.crbegin(); it != created.crend(); ++it) {
        // rmdir refuses a non-empty folder, so removal stops at the first folder that still holds
        // something, leaving it and its parents in place.
        if (!QDir().rmdir(*it))
            break;
    }
}

QString deviceText(LogDevice device)
{
    // Every device other than Bms is named BMU.
    return device == LogDevice::Bms ? QStringLiteral("BMS") : QStringLiteral("BMU");
}

} // namespace

QByteArray formatted(Format format, const QJsonObject &json, const QString &tsv)
{
    // JSON passes through Report::versioned and is indented; for TSV only a null string falls back
    // to tsvText(json), so an empty but non-null text prints nothing.
    if (format == Format::Json)
        return QJsonDocument(Report::versioned(json)).toJson(QJsonDocument::Indented);
    return (tsv.isNull() ? Report::tsvText(json) : tsv).toUtf8();
}

QJsonObject crcJson(const QString &path, const QByteArray &bytes)
{
    return QJsonObject{{QStringLiteral("file"), path},
                       {QStringLiteral("bytes"), bytes.size()},
                       {QStringLiteral("crc"), fileCrcText(bytes)},
                       {QStringLiteral("sha256"), sha256Text(bytes)}};
}

QJsonObject thresholdJson(const QString &filePath, const ThresholdTable &table, const QString &tableType)
{
    return QJsonObject{{QStringLiteral("file"), filePath},
                       {QStringLiteral("name"), table.fileName},
                       {QStringLiteral("batteryType"), tableType},
                       {QStringLiteral("bytes"), table.content.size()}};
}

TableContent translationTable(LogDevice device, const TextRows &rows)
{
    TableContent table;
    table.header = translationHeader(device);
    // The header fixes the width. Example: with 4 columns a row of 6 cells keeps the first 4, and
    // a row of 2 gets 2 empty cells appended.
    const int columns = table.header.size();
    table.rows.reserve(rows.size());
    for (const QStringList &row : rows) {
        QStringList cells = row.mid(0, columns);
        while (cells.size() < columns)
            cells.append(QString());
        table.rows.append(cells);
    }
    return table;
}

QJsonObject translationJson(const QString &path, LogDevice device, const QString &family,
                            const TableContent &table)
{
    QJsonArray rows;
    for (const QStringList &row : table.rows) {
        // Every cell kept in its column, each without the window's trailing separators.
        QStringList cells;
        for (const QString &cell : row)
            cells << Report::plainText(cell);
        rows.append(textArray(cells));
    }
    return QJsonObject{{QStringLiteral("file"), path},
                       {QStringLiteral("device"), deviceText(device)},
                       {QStringLiteral("family"), family},
                       {QStringLiteral("columns"), textArray(table.header)},
                       {QStringLiteral("rows"), rows}};
}

QJsonObject downloadJson(const QString &folder, bool complete, const QStringList &fetched,
                         const QStringList &lines)
{
    return QJsonObject{{QStringLiteral("folder"), folder},
                       {QStringLiteral("complete"), complete},
                       {QStringLiteral("fetched"), textArray(fetched)},
                       {QStringLiteral("messages"), textArray(Report::plainTexts(lines))}};
}

QString outputFolder(const Options &options)
{
    return options.outputPath.isEmpty() ? thresholdDataFolder() : options.outputPath;
}

CommandOutcome runSampleFiles(const Options &options)
{
    const QString folder = outputFolder(options);
    const SimProfile profile = SimProfile::byName(options.profile);
    QString error;
    if (!writeSimUpdateFiles(profile, folder, &error))
        return CommandOutcome::failure(
            QStringLiteral("The sample files could not be written: %1").arg(error));
    QStringList names;
    TableContent table{{QStringLiteral("file")}, {}};
    // The printed list comes from the profile's file list joined with the folder, not from reading
    // the folder back; the TSV holds one "file" column with the same paths.
    for (const SimUpdateFile &file : simUpdateFiles(profile)) {
        names << QDir(folder).filePath(file.name);
        table.rows.append({names.last()});
    }
    return done(options.format,
                QJsonObject{{QStringLiteral("folder"), folder},
                            {QStringLiteral("profile"), options.profile},
                            {QStringLiteral("files"), textArray(names)}},
                Report::tsvTables({table}));
}

CommandOutcome runCrc(const Options &options)
{
    QByteArray bytes;
    QString error;
    if (!readWholeFile(options.filePath, &bytes, &error))
        return CommandOutcome::failure(error);
    return done(options.format, crcJson(options.filePath, bytes));
}

CommandOutcome runEncryptTable(const Options &options)
{
    // Read and encode failures return before any folder exists, so a refused table leaves nothing
    // on disk.
    const SheetRead sheet = readFirstSheet(options.filePath);
    if (!sheet.ok())
        return CommandOutcome::failure(sheetFailureText(options.filePath, sheet.error));
    ThresholdTable table = encodeThresholdTable(sheet, options.tableType);
    if (table.error != ThresholdError::None)
        return CommandOutcome::failure(thresholdMessage(table).text);

    // Only a table that will be written gets its folder.
    const QString folder = outputFolder(options);
    // Taken before mkpath so that only folders this run creates are removed on failure.
    const QStringList created = missingFolders(folder);
    if (!QDir().mkpath(folder)) {
        removeFolders(created);
        return CommandOutcome::failure(QStringLiteral("The folder %1 cannot be created; nothing was written.")
                                           .arg(QDir::toNativeSeparators(folder)));
    }
    // On a failed write the reason is read from the same table, which the write received by
    // pointer.
    if (!writeThresholdFile(folder, &table)) {
        removeFolders(created);
        return CommandOutcome::failure(thresholdMessage(table).text);
    }
    // The printed path is cleaned and shown with the platform's separators.
    const QString path = QDir::toNativeSeparators(QDir::cleanPath(QDir(folder).filePath(table.fileName)));
    return done(options.format, thresholdJson(path, table, options.tableType));
}

CommandOutcome runTranslate(const Options &options)
{
    const SheetRead sheet = readFirstSheet(options.filePath);
    if (!sheet.ok())
        return CommandOutcome::failure(sheetFailureText(options.filePath, sheet.error));
    const LogTranslation t = translateLogSheet(sheet.rows, options.device, options.family);
    // Any outcome other than Translated is a failure carrying the translation's own message.
    if (t.outcome != LogTranslation::Outcome::Translated)
        return CommandOutcome::failure(t.message);
    const TableContent table = translationTable(options.device, t.rows);
    // The JSON and the TSV are built from the same padded table, so both show the same cells.
    return done(options.format, translationJson(options.filePath, options.device, options.family, table),
                Report::tsvTables({table}));
}

} // namespace Cli

// The folder is fixed once from the options and handed to the download as its data folder.
CliDownload::CliDownload(const Cli::Options &options, ServerSettingsStore *store, QObject *parent)
    : QObject(parent), m_options(options), m_folder(Cli::outputFolder(options)),
      m_download(new FirmwareDownload(this))
{
    m_download->setSettingsStore(store);
    m_download->setDataFolder(QDir(m_folder));
    connect(m_download, &FirmwareDownload::message, this, [this](const UpdateMessage &m) {
        // Every message updates the box's lines, which later become the JSON messages and the
        // failure reason; only non-empty texts are echoed, and only when progress is shown.
        applyToLines(m_lines, m);
        if (m_progressShown && !m.text.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(m.text.trimmed()));
    });
    connect(m_download, &FirmwareDownload::requestFailed, this,
            [this](const QString &name, const QString &detail) {
                // Kept as "name: detail", or just the name when the detail is empty; the bare
                // detail is kept too so finish() can tell whether the reason already says it.
                m_lastFailure = detail.isEmpty() ? name : name + QStringLiteral(": ") + detail;
                m_lastDetail = detail;
            });
    // What the box says of skipped names and changed files goes to standard
    // error in any case: the technician must see it without a terminal too.
    connect(m_download, &FirmwareDownload::namesSkipped, this, [this](const QStringList &lines) {
        if (m_progressShown)
            return; // shown with the box's lines already
        for (const QString &line : lines)
            std::fprintf(stderr, "%s\n", qPrintable(line));
    });
    connect(m_download, &FirmwareDownload::fileChanged, this, [this](const QString &warning) {
        if (!m_progressShown)
            std::fprintf(stderr, "%s\n", qPrintable(warning));
    });
    connect(m_download, &FirmwareDownload::serverMissing, this, [this](const QString &reason) {
        // The hint depends on whether a host is set; end() records the failure, and since it acts
        // only once, a later finished() from the download changes nothing.
        const QString file = QDir::toNativeSeparators(openUserSettings()->fileName());
        // The host can be set in the settings file; a password only in the
        // window's dialog, which keeps it in the keyring.
        const QString hint =
            m_download->server().host.isEmpty()
                ? QStringLiteral(
                      "The window's Update page sets it (Server...), or \"host\" in group [server] "
                      "of %1.")
                      .arg(file)
                : QStringLiteral("The window's Update page keeps it in the system's keyring (Server...).");
        end(Cli::CommandOutcome{Cli::ExitFailed, QByteArray(), reason + QLatin1Char('\n') + hint});
    });
    connect(m_download, &FirmwareDownload::finished, this, &CliDownload::finish);
}

CliDownload::~CliDownload() = default;

void CliDownload::start()
{
    m_download->start();
}

void CliDownload::interrupt()
{
    // Set before cancelling so that whichever finish() follows reports the interruption rather
    // than a server error.
    m_interrupted = true;
    m_download->cancel();
    // While the keyring is still asked, nothing runs that could say finished.
    if (!m_done)
        finish(false);
}

void CliDownload::finish(bool complete)
{
    const QDir folder(m_folder);
    QStringList fetched;
    // A listed name counts as fetched when a regular file of that name is in the folder at this
    // moment.
    for (const QString &name : m_download->downloadList()) {
        if (QFileInfo(folder.filePath(name)).isFile())
            fetched.append(name);
    }
    // A complete download prints the absolute folder, the fetched names and the box's lines, with
    // exit 0.
    if (complete) {
        end(Cli::CommandOutcome{Cli::ExitDone,
                                Cli::formatted(m_options.format, Cli::downloadJson(QDir::toNativeSeparators(
                                                                                       folder.absolutePath()),
                                                                                   true, fetched, m_lines)),
                                QString()});
        return;
    }
    QString reason;
    // The reason is chosen in order: interrupted, the folder missing, the box's last line, then a
    // fixed text.
    if (m_interrupted)
        reason = QStringLiteral("Interrupted; the file being fetched was not kept.");
    else if (!QFileInfo(m_folder).isDir())
        reason = QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(m_folder));
    else
        reason = m_lines.isEmpty() ? QString() : m_lines.last().trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("The download failed.");
    // The last request failure is appended unless interrupted or its detail already appears.
    // Example: reason "Login refused: 530" with detail "530" stays as is; a failure with no detail
    // appends "(name)".
    if (!m_lastFailure.isEmpty() && !m_interrupted &&
        (m_lastDetail.isEmpty() || !reason.contains(m_lastDetail)))
        reason += QStringLiteral(" (%1)").arg(m_lastFailure);
    end(Cli::CommandOutcome{Cli::ExitFailed, QByteArray(), reason});
}

void CliDownload::end(const Cli::CommandOutcome &outcome)
{
    // Only the first outcome counts; later calls from finish() or the server notice are ignored.
    if (m_done)
        return;
    m_done = true;
    // The outcome is stored before the delayed signal so the accessors already hold it when
    // finished() is emitted, 100 ms later.
    m_outcome = outcome;
    // The FTP login is being closed (FirmwareDownload ends by clearing its
    // connections); a few turns of the event loop let it go before the program
    // ends.
    QTimer::singleShot(100, this, [this] { emit finished(m_outcome.exitCode); });
}
