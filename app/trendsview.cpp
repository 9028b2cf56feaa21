/*
 * Builds the Trends page in code: every control and the chart are children of one page widget,
 * arranged as a control row over a chart that takes the remaining height. The setters only change
 * texts and enabled states; the owner wires the exposed widgets to the monitor and calls the
 * setters as its state changes.
 */
#include "trendsview.h"

#include "charts/trendchart.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TrendsView::TrendsView(int minimumSeconds, int defaultSeconds)
    : m_page(new QWidget), m_interval(new QSpinBox(m_page)),
      m_startStop(new QPushButton(QStringLiteral("Start"), m_page)),
      m_record(new QPushButton(QStringLiteral("Record..."), m_page)), m_recording(new QLabel(m_page)),
      m_status(new QLabel(m_page)), m_chart(new TrendChart(m_page))
{
    m_page->setObjectName(QStringLiteral("tab_Trends"));
    m_interval->setObjectName(QStringLiteral("spinBox_TrendInterval"));
    m_startStop->setObjectName(QStringLiteral("Btn_Trend_Start"));
    m_record->setObjectName(QStringLiteral("Btn_Trend_Record"));
    m_recording->setObjectName(QStringLiteral("label_TrendRecording"));
    m_status->setObjectName(QStringLiteral("label_TrendStatus"));
    m_chart->setObjectName(QStringLiteral("trendChart"));

    // QSpinBox clamps a default outside minimumSeconds..3600 into that range.
    m_interval->setRange(minimumSeconds, 3600);
    m_interval->setValue(defaultSeconds);
    m_interval->setSuffix(QStringLiteral(" s"));
    m_startStop->setMinimumSize(100, 30);
    m_record->setMinimumSize(100, 30);

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Interval:"), m_page));
    controls->addWidget(m_interval);
    controls->addWidget(m_startStop);
    controls->addSpacing(20);
    controls->addWidget(m_record);
    // Stretch 1 gives the recording label the row's spare width, keeping the status label at the
    // right end.
    controls->addWidget(m_recording, 1);
    controls->addWidget(m_status);
    auto *layout = new QVBoxLayout(m_page);
    layout->addLayout(controls);
    layout->addWidget(m_chart, 1);
    // Start state: "Not recording" and "Samples: 0" with no suffix, as connected is passed as
    // true.
    setRecordingPath(QString());
    showProgress(0, 0, false, true);
}

void TrendsView::setRunning(bool running)
{
    m_startStop->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    m_interval->setEnabled(!running);
}

void TrendsView::setRecordingPath(const QString &path)
{
    m_recording->setText(path.isEmpty() ? QStringLiteral("Not recording")
                                        : QStringLiteral("Recording to %1").arg(QFileInfo(path).fileName()));
    // The full path shows as a tooltip; an empty path clears it.
    m_recording->setToolTip(path);
}

void TrendsView::showProgress(int taken, int skipped, bool paused, bool connected)
{
    QString text = QStringLiteral("Samples: %1").arg(taken);
    if (skipped > 0)
        text += QStringLiteral(", skipped: %1").arg(skipped);
    // Not connected wins over paused, e.g. (5, 0, true, false) gives "Samples: 5 (not connected)".
    if (!connected)
        text += QStringLiteral(" (not connected)");
    else if (paused)
        text += QStringLiteral(" (paused: another command runs)");
    m_status->setText(text);
}
