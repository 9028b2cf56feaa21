#pragma once

#include "cli/cliarguments.h"
#include "cli/clioutput.h"
#include "history/historyexchange.h"
#include "live/configuration.h"
#include "live/systeminfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class BmuLink;
class RefreshExchange;
class ConfigReadExchange;
class ConfigWriteExchange;
class BmsReadExchange;
class HistoryReadExchange;
class SimServer;

// Runs one linkwise-cli command against a BMU with the same exchanges as the
// window: connect, refresh (the command needs the serial number, battery
// type, module and BMS counts), then the command itself.
//
// Every stage has a deadline, so a BMU that stops answering ends the command
// with a reason instead of leaving it waiting.
class CliSession : public QObject
{
    Q_OBJECT
public:
    enum ExitCode
    {
        Success = 0,
        Failure = 1, // the BMU refused, did not answer, or could not be reached
        UsageError = 2
    };

    explicit CliSession(const Cli::Options &options, QObject *parent = nullptr);
    ~CliSession() override;

    // Progress lines on standard error (the caller decides: only for a terminal).
    void setProgressShown(bool shown) { m_progressShown = shown; }

    // Starts the command; finished() follows once.
    void start();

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
        Done
    };

    void arm(int ms, const QString &reason);
    void progress(const QString &line) const;
    void finish(int code, const QString &error = QString());
    void fail(const QString &reason) { finish(Failure, reason); }
    void emitResult(const QJsonObject &json, const QString &tsv = QString());

    void onSystemInfo(const SystemInfo &info);
    void onConfiguration(const Config::ReadDisplay &configuration);
    void onExchangeFailed(const QString &reason);
    void runCommand();
    void startConfigWrite();
    void startBmsRead();
    void startHistoryRead();
    void onBmsBlock(const BmsBlock::Data &data, int pass);
    void onHistoryPage(const HistoryPageRows &rows);
    void finishHistory();

    Cli::Options m_options;
    bool m_progressShown = false;
    Stage m_stage = Stage::Idle;

    std::unique_ptr<SimServer> m_sim;
    BmuLink *m_link = nullptr;
    RefreshExchange *m_refresh = nullptr;
    ConfigReadExchange *m_configRead = nullptr;
    ConfigWriteExchange *m_configWrite = nullptr;
    BmsReadExchange *m_bmsRead = nullptr;
    HistoryReadExchange *m_historyRead = nullptr;
    QTimer m_deadline;
    QString m_deadlineReason;

    SystemInfo m_system;
    Config::Family m_family = Config::Family::Unknown;
    Config::ReadDisplay m_configuration;
    bool m_haveConfiguration = false;
    Config::WriteInput m_written;
    Cli::BmsReading m_bms;
    Cli::HistoryReading m_history;

    QByteArray m_output;
    QString m_error;
    int m_exitCode = Success;
};
