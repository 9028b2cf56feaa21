#pragma once

#include "charts/trendseries.h"
#include "platform/outputfile.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class TrendPlot;

// The trends of a monitoring session: SOC, battery voltage, current, power
// and cell spread as time charts stacked on one shared time axis. By default
// the last 10 minutes are shown and the charts follow new samples; the full
// session is one click away. Dragging any chart pans all of them in time,
// the mouse wheel zooms all of them; either stops following new samples
// until "Last 10 min" or "Full session" is chosen again. Where the monitor
// was stopped for a while the lines break instead of bridging the gap.
class TrendChart : public QWidget
{
    Q_OBJECT

public:
    enum class Mode
    {
        Latest,      // the last window, moving on with every sample
        FullSession, // first to newest sample, growing with every sample
        Fixed        // a range the user panned or zoomed to
    };

    explicit TrendChart(QWidget *parent = nullptr);

    // The samples to draw; the series stays the caller's and must outlive
    // the chart or be replaced first.
    void setSeries(const TrendSeries *series);
    // Redraws after samples were added.
    void refresh();

    void showLatest(qint64 windowMs = TrendSeries::DefaultWindowMs);
    void showFullSession();
    void setTimeWindow(const TimeWindow &window);

    Mode mode() const { return m_mode; }
    TimeWindow timeWindow() const { return m_window; }
    TrendPlot *plot(TrendField field) const;

    bool exportPng(const QString &path, Replace replace = Replace::Nothing, QString *error = nullptr);

signals:
    void timeWindowChanged(const TimeWindow &window);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onUserRange(double fromMs, double toMs);
    void apply();

    const TrendSeries *m_series = nullptr;
    Mode m_mode = Mode::Latest;
    qint64 m_latestSpanMs = TrendSeries::DefaultWindowMs;
    TimeWindow m_window;
    QVector<TrendPlot *> m_plots; // in TrendField order
    QPushButton *m_latestButton;
    QPushButton *m_fullButton;
    QButtonGroup *m_modeButtons;
    QLabel *m_status;
    bool m_applying = false;
};
