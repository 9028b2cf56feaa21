#pragma once

#include "cli/cliarguments.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>

class BmuSession;
class Monitor;
class SimServer;

// linkwise-cli monitor: the window's monitor on the command line. Samples go
// out as CSV rows as they come, to standard output or to the --output file,
// each row flushed; the command ends after --count samples, when
// interrupted, or after MaximumFailedSamples samples in a row failed, with
// every row taken complete. Each failed sample is said on standard error.
class CliMonitor : public QObject
{
    Q_OBJECT
public:
    explicit CliMonitor(const Cli::Options &options, QObject *parent = nullptr);
    ~CliMonitor() override;

    void setProgressShown(bool shown) { m_progressShown = shown; }

    // Connects and takes the first sample; finished() follows once.
    void start();
    // Ctrl-C or SIGTERM: stops sampling and closes the recording, every row
    // taken complete; the command ends with Interrupted or Terminated.
    void interrupt(int exitCode);

    // The monitor gives up after this many samples in a row brought nothing.
    static constexpr int MaximumFailedSamples = 5;

    const QString &errorText() const { return m_error; }
    int exitCode() const { return m_exitCode; }

signals:
    void finished(int exitCode);

private:
    void finish(int code, const QString &error = QString());
    void progress(const QString &line) const;

    Cli::Options m_options;
    bool m_progressShown = false;
    bool m_done = false;
    int m_failedInARow = 0;
    std::unique_ptr<SimServer> m_sim;
    BmuSession *m_session;
    Monitor *m_monitor;
    QFile m_stdout;
    QString m_error;
    int m_exitCode = 0;
};
