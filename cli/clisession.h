#pragma once

#include "cli/cliarguments.h"
#include "cli/clicheck.h"
#include "history/historyexchange.h"
#include "live/configuration.h"
#include "live/snapshot.h"
#include "live/systeminfo.h"
#include "platform/interrupt.h"
#include "report/jsonreport.h"
#include "report/tsvreport.h"
#include "session/bmusession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Archive;
class ArchiveRecorder;
class BmsReadRunner;
class BundleCollector;
class QTemporaryDir;
class SimServer;

// Runs one linkwise-cli command against a BMU through the same session as the
// window: connect, refresh (the command needs the serial number, battery
// type, module and BMS counts), then the command itself.
//
// Every exchange ends by itself, with a reason, when the BMU stops
// answering; the command ends with it.
class CliSession : public QObject
{
    Q_OBJECT
public:
    enum ExitCode
    {
        Success = 0,
        Failure = 1, // the BMU refused, did not answer, or could not be reached
        UsageError = 2,
        Differences = 3,    // config diff: the system holds settings otherwise than the snapshot
        NeedsAttention = 3, // check: a warning or a fault was found
        Interrupted = 130,  // Ctrl-C, as a shell reports a command that SIGINT ended
        Terminated = 143    // SIGTERM, likewise
    };

    // The exit code of a stop request.
    static int stopExitCode(StopRequest request)
    {
        return request == StopRequest::Interrupt ? Interrupted : Terminated;
    }

    explicit CliSession(const Cli::Options &options, QObject *parent = nullptr);
    ~CliSession() override;

    // Progress lines on standard error (the caller decides: only for a terminal).
    void setProgressShown(bool shown) { m_progressShown = shown; }
    // Whether standard input is a terminal an update may ask on.
    void setStdinIsTerminal(bool terminal) { m_stdinIsTerminal = terminal; }
    // How check --report writes the service report (the program's main).
    void setReportWriter(Cli::ReportWriter writer) { m_writeReport = std::move(writer); }

    // Starts the command; finished() follows once.
    void start();
    // Ctrl-C or SIGTERM: whatever runs ends, the traffic log is still
    // written, and nothing is printed on standard output.
    void interrupt(StopRequest request);

    // What to print on standard output (complete, with its last line feed).
    const QByteArray &output() const { return m_output; }
    // Why the command failed (empty on success).
    const QString &errorText() const { return m_error; }
    int exitCode() const { return m_exitCode; }

signals:
    void finished(int exitCode);

private:
    enum class Stage
    {
        Idle,
        Refresh,
        ConfigRead,
        ConfigWrite,
        RefreshAfterWrite,
        Bms,
        History,
        Update,
        Bundle,
        Check,
        Done
    };

    void progress(const QString &line) const;
    void finish(int code, const QString &error = QString());
    void fail(const QString &reason) { finish(Failure, reason); }
    void emitResult(const QJsonObject &json, const QString &tsv = QString(), int code = Success);

    void onCommandFinished(BmuSession::Command command, const ExchangeResult &result);
    void runCommand();
    void startConfigWrite();
    void startBmsRead();
    void startHistoryRead();
    void onHistoryPage(const HistoryPageRows &rows);
    void finishHistory();
    void startUpdate();
    bool useSampleFile(QString *error);
    void finishUpdate(const ExchangeResult &result);
    void saveSnapshot();
    void diffSnapshot();
    void startRestore();
    void finishRestore();
    void startBundle();
    void startCheck();
    void writeTraffic();
    void startRecording();
    void recordArtifact(const QString &kind, const QString &path, const QString &detail = QString());

    Cli::Options m_options;
    bool m_progressShown = false;
    bool m_stdinIsTerminal = false;
    Stage m_stage = Stage::Idle;

    std::unique_ptr<SimServer> m_sim;
    std::unique_ptr<QTemporaryDir> m_sampleFiles; // --demo update without a file: its sample files
    BmuSession *m_session = nullptr;

    Config::WriteInput m_written;
    BmsReadRunner *m_bmsRead = nullptr;
    Report::HistoryReading m_history;
    QStringList m_updateLines; // the update box's lines, as the window shows them
    int m_updatePackets = 0;
    int m_updateShownPercent = -1;
    QString m_transferSnapshot;          // the configuration saved before the transfer
    Snapshot::ConfigSnapshot m_snapshot; // config diff and restore: the file's
    bool m_restoring = false;
    BundleCollector *m_bundle = nullptr;
    Cli::CheckPlan m_checkPlan;
    Cli::ReportWriter m_writeReport;
    Cli::CheckRun *m_check = nullptr;
    // The archive the command's reads go into (none with --no-archive); the
    // recorder goes first.
    std::unique_ptr<Archive> m_archive;
    std::unique_ptr<ArchiveRecorder> m_recorder;

    QByteArray m_output;
    QString m_error;
    int m_exitCode = Success;
};
