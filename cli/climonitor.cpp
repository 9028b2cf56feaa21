#include "cli/climonitor.h"

#include "cli/cliconnect.h"
#include "cli/clisession.h"
#include "cli/clitargets.h"
#include "link/bmulink.h"
#include "live/refreshexchange.h"
#include "session/bmusession.h"
#include "sim/simserver.h"
#include "trends/monitor.h"

#include <QTimer>

#include <cstdio>

namespace {

// As for the other commands: faster waits only against a simulator, the
// interval between samples included.
double timingScale(const Cli::Options &options)
{
    return Cli::timingScaleAllowed(options) ? Cli::timingScaleFromEnvironment() : 1.0;
}

} // namespace

CliMonitor::CliMonitor(const Cli::Options &options, QObject *parent)
    : QObject(parent), m_options(options), m_session(new BmuSession(this)),
      m_monitor(
          new Monitor(m_session->link(), this, scaledMs(Monitor::MinimumIntervalMs, timingScale(options))))
{
    m_monitor->refreshExchange()->setTiming(RefreshExchange::Timing{}.scaled(timingScale(options)));
    connect(m_monitor, &Monitor::sampleTaken, this, [this] {
        m_failedInARow = 0;
        if (m_options.sampleCount > 0 && m_monitor->samplesTaken() >= m_options.sampleCount)
            finish(CliSession::Success);
    });
    // A failed sample is said whether or not standard error is a terminal: a
    // script that gets no rows must learn why.
    connect(m_monitor, &Monitor::sampleSkipped, this, [this] {
        if (m_done)
            return;
        ++m_failedInARow;
        std::fprintf(stderr, "linkwise-cli: the BMU did not answer; sample skipped (%d in a row).\n",
                     m_failedInARow);
        std::fflush(stderr);
        if (m_failedInARow >= MaximumFailedSamples)
            finish(CliSession::Failure,
                   QStringLiteral("The BMU did not answer %1 samples in a row; monitoring ended after %2 "
                                  "samples.")
                       .arg(m_failedInARow)
                       .arg(m_monitor->samplesTaken()));
    });
    connect(m_monitor, &Monitor::recordingFailed, this, [this](const QString &reason) {
        finish(CliSession::Failure, QStringLiteral("The recording could not be written: %1").arg(reason));
    });
    connect(m_session, &BmuSession::disconnected, this,
            [this] { finish(CliSession::Failure, QStringLiteral("The BMU closed the connection.")); });
}

CliMonitor::~CliMonitor()
{
    // The monitor's exchange goes before the link it talks through.
    delete m_monitor;
}

void CliMonitor::start()
{
    // The file first: a monitor that cannot record is of no use here.
    bool recording = false;
    if (m_options.outputPath.isEmpty()) {
        recording = m_stdout.open(stdout, QIODevice::WriteOnly) && m_monitor->startRecording(&m_stdout);
    } else {
        recording = m_monitor->startRecording(m_options.outputPath, Cli::replaceOf(m_options));
    }
    if (!recording) {
        finish(
            CliSession::Failure,
            m_options.outputPath.isEmpty()
                ? QStringLiteral("Standard output could not be written: %1").arg(m_monitor->recordingError())
                : m_monitor->recordingError());
        return;
    }
    QString error;
    if (!Cli::connectBmu(
            m_options, m_session->link(), &m_sim, [this](const QString &line) { progress(line); }, &error)) {
        finish(CliSession::Failure, error);
        return;
    }
    m_monitor->setIntervalMs(scaledMs(m_options.intervalMs, timingScale(m_options)));
    progress(QStringLiteral("Monitoring every %1 s; Ctrl-C ends.").arg(m_options.intervalMs / 1000.0));
    m_monitor->start();
}

void CliMonitor::interrupt(int exitCode)
{
    progress(QStringLiteral("Interrupted; %1 samples recorded.").arg(m_monitor->samplesTaken()));
    finish(exitCode);
}

void CliMonitor::finish(int code, const QString &error)
{
    if (m_done)
        return;
    m_done = true;
    m_monitor->stop();
    // Every row was flushed as it was written; closing ends the file there.
    m_monitor->stopRecording();
    m_session->link()->setActiveExchange(nullptr);
    m_exitCode = code;
    m_error = error;
    // --traffic: the frames of every sample, whatever the end.
    QString reason;
    if (!m_options.trafficPath.isEmpty() &&
        !m_session->trafficLog().save(m_options.trafficPath, &reason, Cli::replaceOf(m_options))) {
        m_error = m_error.isEmpty() ? reason : m_error + QLatin1Char(' ') + reason;
        if (m_exitCode == 0)
            m_exitCode = 1;
    }
    QTimer::singleShot(0, this, [this] { emit finished(m_exitCode); });
}

void CliMonitor::progress(const QString &line) const
{
    if (!m_progressShown)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}
