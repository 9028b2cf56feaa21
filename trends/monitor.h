#pragma once

#include "charts/trendcsvwriter.h"
#include "charts/trendsample.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class BmuLink;
class QIODevice;
class RefreshExchange;
struct SystemInfo;

// Watches the system over time: repeats a refresh at an interval and turns
// every system information block into a trend sample, optionally recorded to
// CSV as it comes.
//
// One exchange at a time: when a sample is due while another exchange works
// the link (it is busy, a transfer owns the link, or frames went either way
// less than QuietMs ago),
// the monitor pauses and checks again every RetryMs; the sample is taken as
// soon as the link is free, and the interval counts on from there. Another
// command started in the middle of a sample's refresh takes the link over and
// that sample is skipped. A refresh without its values (a reply that went
// missing) skips one sample; the monitor goes on.
class Monitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultIntervalMs = 5000;
    static constexpr int MinimumIntervalMs = 3000;
    static constexpr int RetryMs = 250;
    static constexpr int QuietMs = 1000;

    // minimumIntervalMs: the shortest interval accepted. Only tests lower it;
    // the BMU needs a refresh's reads to be done before the next one starts.
    explicit Monitor(BmuLink *link, QObject *parent = nullptr, int minimumIntervalMs = MinimumIntervalMs);
    ~Monitor() override;

    // False (and the interval kept) below the minimum.
    bool setIntervalMs(int ms);
    int intervalMs() const { return m_intervalMs; }
    int minimumIntervalMs() const { return m_minimumMs; }

    // Takes the first sample at once, then one every interval.
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // Waiting for another exchange to leave the link.
    bool isPaused() const { return m_paused; }

    int samplesTaken() const { return m_taken; }
    int samplesSkipped() const { return m_skipped; }

    // Records every sample from now on to a new CSV file (replace: what may
    // stand at path, platform/outputfile.h), or to a device open for
    // writing, which stays the caller's. False when it cannot be written;
    // errorString() says why.
    bool startRecording(const QString &path, Replace replace = Replace::Nothing);
    bool startRecording(QIODevice *device);
    void stopRecording();
    bool isRecording() const { return m_writer.isOpen(); }
    QString recordingError() const { return m_recordingError; }

    RefreshExchange *refreshExchange() const { return m_refresh; }

signals:
    void sampleTaken(const TrendSample &sample);
    // A sample that was due brought no values.
    void sampleSkipped();
    void pausedChanged(bool paused);
    void runningChanged(bool running);
    // The recording stopped because the file refused a row; monitoring goes on.
    void recordingFailed(const QString &reason);

private:
    void onTick();
    void onRetry();
    void onSystemInfo(const SystemInfo &info);
    void takeSample();
    void skip();
    void setPaused(bool paused);
    bool linkWorkedElsewhere() const;
    bool recordingStarted(bool opened);

    BmuLink *m_link;
    RefreshExchange *m_refresh;
    int m_minimumMs;
    int m_intervalMs = DefaultIntervalMs;
    bool m_running = false;
    bool m_paused = false;
    bool m_waiting = false; // a refresh is out and its values have not come
    int m_taken = 0;
    int m_skipped = 0;
    QTimer m_tick;
    QTimer m_retry;
    QElapsedTimer m_sinceFrame; // since the last frame the link carried
    TrendCsvWriter m_writer;
    QString m_recordingError;
};
