/*
 * Stacks one TrendPlot per Specs entry and drives all of them from apply(). apply picks the time
 * window from the mode, thins each plot's points to its pixel width, sets the shared time range
 * and syncs the mode buttons and status line. A pan or zoom in any plot comes back through
 * onUserRange, switches to Fixed mode and re-applies the same window to every plot. m_plots is
 * indexed by int(TrendField), so the Specs order fixes that mapping.
 */
#include "charts/trendchart.h"

#include "charts/chartstyle.h"
#include "charts/trendplot.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <qwt_plot_canvas.h>

namespace {

// One stacked chart: which series, its axis title (UTF-8, read with fromUtf8) and its line colour.
struct PlotSpec
{
    TrendField field;
    const char *title;
    QColor color;
};

// The order must follow TrendField's numbering: apply hands plot f the series TrendField(f), and
// plot() looks up m_plots[int(field)].
const PlotSpec Specs[] = {
    {TrendField::Soc, "SOC (%)", QColor(0x2E, 0x8B, 0x57)},
    {TrendField::BatteryVoltage, "Voltage (V)", QColor(0x1F, 0x5F, 0xAF)},
    // The BMU counts a charging current negative (the overview says
    // "Charging 10.4A" where this chart shows -10.4): the title says so.
    {TrendField::Current, "Current (A, \u2212 charging)", QColor(0xD2, 0x69, 0x1E)},
    {TrendField::Power, "Power (W)", QColor(0x8E, 0x44, 0xAD)},
    {TrendField::CellSpread, "Spread (mV)", QColor(0xC0, 0x39, 0x2B)},
};

QString windowText(const TimeWindow &w)
{
    // Both ends are converted to local time; the start always carries its date, and the end drops
    // it when both fall on the same day.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(w.fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(w.toMs);
    const QString fmt =
        from.date() == to.date() ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return QStringLiteral("%1 - %2").arg(from.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                         to.toString(fmt));
}

} // namespace

TrendChart::TrendChart(QWidget *parent)
    : QWidget(parent), m_latestButton(new QPushButton(QStringLiteral("Last 10 min"), this)),
      m_fullButton(new QPushButton(QStringLiteral("Full session"), this)),
      m_modeButtons(new QButtonGroup(this)), m_status(new QLabel(this))
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    m_latestButton->setCheckable(true);
    m_fullButton->setCheckable(true);
    m_latestButton->setMinimumSize(120, 30);
    m_fullButton->setMinimumSize(120, 30);
    m_modeButtons->addButton(m_latestButton);
    m_modeButtons->addButton(m_fullButton);
    m_latestButton->setChecked(true);
    // The button reuses the last span given to showLatest instead of the default.
    connect(m_latestButton, &QPushButton::clicked, this, [this] { showLatest(m_latestSpanMs); });
    connect(m_fullButton, &QPushButton::clicked, this, &TrendChart::showFullSession);

    const QFont small = ChartStyle::font(font(), 9);
    m_status->setFont(small);
    auto *hint = new QLabel(QStringLiteral("Drag to pan, wheel to zoom"), this);
    hint->setFont(small);
    hint->setStyleSheet(QStringLiteral("color:gray;"));

    auto *tools = new QHBoxLayout;
    tools->addWidget(m_latestButton);
    tools->addWidget(m_fullButton);
    tools->addSpacing(16);
    tools->addWidget(m_status);
    tools->addStretch(1);
    tools->addWidget(hint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);
    layout->addLayout(tools);
    for (const PlotSpec &spec : Specs) {
        auto *plot = new TrendPlot(spec.field, QString::fromUtf8(spec.title), spec.color, this);
        // Only the spread chart, the last one stacked, shows time labels; the current chart gets a
        // zero line because charging currents are negative.
        plot->setTimeLabelsVisible(spec.field == TrendField::CellSpread);
        plot->setZeroLine(spec.field == TrendField::Current);
        connect(plot, &TrendPlot::timeRangeChanged, this, &TrendChart::onUserRange);
        // Equal shares of the height whatever each chart's axes ask for.
        plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        layout->addWidget(plot, 1);
        m_plots.append(plot);
    }
    // With no series yet, apply shows an empty window ending now.
    apply();
}

TrendPlot *TrendChart::plot(TrendField field) const
{
    // A field outside m_plots gives nullptr.
    return m_plots.value(int(field));
}

void TrendChart::setSeries(const TrendSeries *series)
{
    m_series = series;
    apply();
}

void TrendChart::refresh()
{
    apply();
}

void TrendChart::showLatest(qint64 windowMs)
{
    m_mode = Mode::Latest;
    // A zero or negative span falls back to the default window.
    m_latestSpanMs = windowMs > 0 ? windowMs : TrendSeries::DefaultWindowMs;
    apply();
}

void TrendChart::showFullSession()
{
    m_mode = Mode::FullSession;
    apply();
}

void TrendChart::setTimeWindow(const TimeWindow &window)
{
    // An empty or reversed range is ignored and the mode stays as it was.
    if (window.toMs <= window.fromMs)
        return;
    m_mode = Mode::Fixed;
    m_window = window;
    apply();
}

void TrendChart::onUserRange(double fromMs, double toMs)
{
    // Ranges reported while apply itself sets them are ignored, so only a pan or zoom by the user
    // switches to Fixed mode.
    if (m_applying)
        return;
    setTimeWindow({qint64(fromMs), qint64(toMs)});
}

void TrendChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The thinning depends on the charts' width in pixels.
    apply();
}

void TrendChart::apply()
{
    // A missing series is drawn as an empty one.
    const TrendSeries empty;
    const TrendSeries &series = m_series ? *m_series : empty;
    if (m_mode == Mode::Latest)
        m_window = series.latestWindow(m_latestSpanMs);
    else if (m_mode == Mode::FullSession)
        m_window = series.fullWindow();
    // Without samples the window becomes the latest span ending now: a 600000 ms span gives now -
    // 600000 to now. Fixed mode keeps the user's range.
    if (series.isEmpty() && m_mode != Mode::Fixed) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        m_window = {now - m_latestSpanMs, now};
    }

    // The typical sampling interval, together with the window span and pixel width, sets the gap
    // beyond which lines break.
    const qint64 interval = series.typicalIntervalMs();
    m_applying = true;
    for (int f = 0; f < m_plots.size(); ++f) {
        TrendPlot *plot = m_plots[f];
        // At least 1 pixel, so a canvas not yet laid out still gives a usable width.
        const int pixels = std::max(1, plot->canvas()->width());
        plot->setPoints(Trend::decimate(series.points(TrendField(f), m_window), pixels),
                        Trend::gapLimit(interval, m_window.spanMs(), pixels));
        plot->setTimeRange(double(m_window.fromMs), double(m_window.toMs));
        plot->replot();
    }
    m_applying = false;

    m_latestButton->setChecked(m_mode == Mode::Latest);
    m_fullButton->setChecked(m_mode == Mode::FullSession);
    if (m_mode == Mode::Fixed) {
        // Neither button stays down while the user looks at a range of
        // their own.
        m_modeButtons->setExclusive(false);
        m_latestButton->setChecked(false);
        m_fullButton->setChecked(false);
        m_modeButtons->setExclusive(true);
    }
    // The count is the whole series, not just the samples inside the window.
    m_status->setText(QStringLiteral("%1 samples, showing %2").arg(series.size()).arg(windowText(m_window)));
    // Emitted on every apply, including refreshes and resizes, not only on mode changes.
    emit timeWindowChanged(m_window);
}

bool TrendChart::exportPng(const QString &path, Replace replace, QString *error)
{
    return ChartStyle::savePng(this, path, replace, error);
}
