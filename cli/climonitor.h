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
// each row flushed; the command ends after --count samples, or when
// interrupted, with every row taken complete.
class CliMonitor : public QObject
{
    Q_OBJECT
public:
    explicit CliMonitor(const Cli::Options &options, QObject *parent = nullptr);
    ~CliMonitor() override;

    void setProgressShown(bool shown) { m_progressShown = shown; }

    // Connects and takes the first sample; finished() follows once.
    void start();
    // Ctrl-C: stops sampling and closes the recording; a success.
    void interrupt();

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
    std::unique_ptr<SimServer> m_sim;
    BmuSession *m_session;
    Monitor *m_monitor;
    QFile m_stdout;
    QString m_error;
    int m_exitCode = 0;
};
