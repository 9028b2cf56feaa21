#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;
class TrendChart;

// The "Trends" page: the monitor's interval, start and stop, the choice of a
// recording file, what the monitor is doing, and the trend charts.
class TrendsView
{
public:
    TrendsView(int minimumSeconds, int defaultSeconds);

    QWidget *page() const { return m_page; }
    TrendChart *chart() const { return m_chart; }
    QSpinBox *interval() const { return m_interval; }
    QPushButton *startStop() const { return m_startStop; }
    QPushButton *record() const { return m_record; }
    QLabel *recording() const { return m_recording; }
    QLabel *status() const { return m_status; }

    // The start button becomes "Stop" while monitoring; the interval is
    // fixed meanwhile.
    void setRunning(bool running);
    void setRecordingPath(const QString &path);
    // "Samples: 12", "Samples: 12, skipped: 1 (paused: another command runs)".
    void showProgress(int taken, int skipped, bool paused, bool connected);

private:
    QWidget *m_page;
    QSpinBox *m_interval;
    QPushButton *m_startStop;
    QPushButton *m_record;
    QLabel *m_recording;
    QLabel *m_status;
    TrendChart *m_chart;
};
