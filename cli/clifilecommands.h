#pragma once

#include "cli/cliarguments.h"
#include "history/historypage.h"
#include "history/logtranslation.h"
#include "sheet/tableexport.h"
#include "tools/thresholdtable.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class FirmwareDownload;
class ServerSettingsStore;

// The commands of linkwise-cli that work on files and the firmware server:
// crc, encrypt-table, translate and download. Each does what its page of the
// window does (the firmware CRC and the threshold table of the Tool page, the
// Translation page, the Update page's download) through the same functions,
// with the same texts and refusals. None of them talks to a BMU.
//
// A refusal writes nothing: no table file, no folder, no partial download.
namespace Cli {

// The exit statuses of linkwise-cli.
enum ExitStatus
{
    ExitDone = 0,
    ExitFailed = 1, // a file could not be read or written, its content was refused, the server failed
    ExitUsage = 2
};

// What a command leaves for the program to print.
struct CommandOutcome
{
    int exitCode = ExitDone;
    QByteArray output; // standard output, complete with its last line feed
    QString error;     // the reason of a failure, for standard error

    // A command that failed (exit 1) for this reason.
    static CommandOutcome failure(const QString &reason)
    {
        CommandOutcome o;
        o.exitCode = ExitFailed;
        o.error = reason;
        return o;
    }
};

// The result as printed: the JSON object, or for --format tsv the given
// tab-separated text (the object's tsvText() when none is given).
QByteArray formatted(Format format, const QJsonObject &json, const QString &tsv = QString());

// crc: the file's CRC as the Tool page shows it (fileCrcText).
QJsonObject crcJson(const QString &path, const QByteArray &bytes);

// encrypt-table: the written file (path as printed), its name and size.
QJsonObject thresholdJson(const QString &filePath, const ThresholdTable &table, const QString &tableType);

// translate: the device's table as the Translation page shows it, its header
// labels and one cell per column in every row (cells a row does not reach are
// empty; cells beyond the last column are not shown).
TableContent translationTable(LogDevice device, const TextRows &rows);
QJsonObject translationJson(const QString &path, LogDevice device, const QString &family,
                            const TableContent &table);

// download: the folder, whether every listed file is there, the files this run
// fetched, and the Update page's box as its lines read at the end.
QJsonObject downloadJson(const QString &folder, bool complete, const QStringList &fetched,
                         const QStringList &lines);

// The synchronous commands.
CommandOutcome runCrc(const Options &options);
CommandOutcome runEncryptTable(const Options &options);
CommandOutcome runTranslate(const Options &options);
// --demo sample-files: the update files made for the simulated battery of
// --profile (a BMU and a BMS firmware image and a parameter table, each newer
// than what it runs) into the --output folder (default ./Data), so that
// "update" can be tried against --demo without the window or a server.
CommandOutcome runSampleFiles(const Options &options);

// The folder encrypt-table and download write into: --output, or the window's
// Data folder of the working directory.
QString outputFolder(const Options &options);

} // namespace Cli

// linkwise-cli download: the Update page's download with the window's server
// settings (host, port and user from the user's settings file, the password
// from the keyring). finished() follows start() once: 0 when every listed file
// is in the folder, 1 when the server is not set or the download failed.
class CliDownload : public QObject
{
    Q_OBJECT
public:
    // `store` is not taken over.
    CliDownload(const Cli::Options &options, ServerSettingsStore *store, QObject *parent = nullptr);
    ~CliDownload() override;

    // The box's lines on standard error as they change (only for a terminal).
    void setProgressShown(bool shown) { m_progressShown = shown; }
    void start();
    // Ctrl-C: the running request is dropped, nothing is left under its name.
    void interrupt();

    const QByteArray &output() const { return m_outcome.output; }
    const QString &errorText() const { return m_outcome.error; }
    int exitCode() const { return m_outcome.exitCode; }

signals:
    void finished(int exitCode);

private:
    void finish(bool complete);
    void end(const Cli::CommandOutcome &outcome);

    Cli::Options m_options;
    QString m_folder;
    FirmwareDownload *m_download;
    bool m_progressShown = false;
    bool m_done = false;
    bool m_interrupted = false;
    QStringList m_lines;
    QString m_lastFailure;
    QString m_lastDetail;
    Cli::CommandOutcome m_outcome;
};
