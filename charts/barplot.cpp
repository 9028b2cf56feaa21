/*
 * Draws one bar per entry of a BarChartModel and redraws everything from a new model in setModel.
 * setModel places bar i at x = i + 1. It rebuilds the module bands, dividers and labels only when
 * the groups change. It always renews the extreme labels and the title, then replots. BarItem
 * holds a pointer to the plot's own m_model, so bar colours follow whatever model was set last. An
 * event filter on the canvas turns a tooltip request or a left-button release into a bar index
 * through BarChart::barAt.
 */
#include "charts/barplot.h"

#include "charts/chartstyle.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>
#include <qwt_column_symbol.h>
#include <qwt_plot_barchart.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_zoneitem.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_text.h>

#include <QMap>

// The bars themselves: each bar takes the colour of its role.
class BarItem : public QwtPlotBarChart
{
public:
    // The model is read again at every draw, so it must outlive the item; BarPlot passes its own
    // m_model member.
    explicit BarItem(const BarChartModel *model) : m_model(model)
    {
        // With ScaleSamplesToAxes the hint is a width in x-axis units; bars stand 1 unit apart, so
        // each bar is 0.72 wide with a 0.28 gap.
        setLayoutPolicy(QwtPlotAbstractBarChart::ScaleSamplesToAxes);
        setLayoutHint(0.72);
        setRenderHint(QwtPlotItem::RenderAntialiased, false);
    }

    QColor colorOf(int index) const
    {
        // The checks run in order: no reading, then highest, then lowest. When highest and lowest
        // are the same bar, it takes the highest colour.
        if (!m_model->valid.value(index))
            return BarPlot::noReadingColor();
        if (index == m_model->highest.index)
            return BarPlot::highestColor();
        if (index == m_model->lowest.index)
            return BarPlot::lowestColor();
        return BarPlot::normalColor(m_model->quantity);
    }

protected:
    // Drawn here rather than through a column symbol per bar: a chart of 160
    // bars is filled on every read and must stay cheap.
    void drawBar(QPainter *painter, int index, const QPointF &, const QwtColumnRect &rect) const override
    {
        // normalized gives a positive width and height whichever way the column rect runs.
        const QRectF r = rect.toRect().normalized();
        const QColor fill = colorOf(index);
        painter->save();
        if (m_model->valid.value(index)) {
            // A pen width of 0 is a cosmetic one-pixel line; the outline is the fill made darker
            // by a factor of 1.25.
            painter->setPen(QPen(fill.darker(125), 0));
            painter->setBrush(fill);
        } else {
            // No reading: a hatched bar over the whole height.
            painter->setPen(QPen(fill, 0));
            painter->setBrush(QBrush(fill, Qt::BDiagPattern));
        }
        // Shrinking by one pixel keeps the outline inside the bar's own rect instead of one pixel
        // past its right and bottom edges.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->restore();
    }

private:
    const BarChartModel *m_model;
};

namespace {

// Module names under the bars, one in the middle of each module.
class GroupScaleDraw : public QwtScaleDraw
{
public:
    explicit GroupScaleDraw(QMap<double, QString> labels) : m_labels(std::move(labels))
    {
        // updateGroups puts module centres on major ticks and cell boundaries on minor ticks.
        // Zero-length major ticks keep the labels without marks, so only the 3-pixel cell ticks
        // show.
        setTickLength(QwtScaleDiv::MajorTick, 0);
        setTickLength(QwtScaleDiv::MediumTick, 0);
        setTickLength(QwtScaleDiv::MinorTick, 3);
    }

    // The lookup is by exact value; updateGroups uses the same centre values as major ticks and as
    // map keys, so they match, and any other value gets an empty label.
    QwtText label(double value) const override { return QwtText(m_labels.value(value)); }

private:
    QMap<double, QString> m_labels;
};

QString colored(const QString &text, const QColor &color)
{
    // The text is escaped before it goes into the span, because the title it ends up in is
    // rendered as rich text.
    return QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(color.name(), text.toHtmlEscaped());
}

} // namespace

BarPlot::BarPlot(const QString &caption, QWidget *parent) : QwtPlot(parent), m_caption(caption)
{
    // The canvas is set up first so the event filter can be installed on it; autoReplot is off, so
    // every change needs an explicit replot.
    QwtPlotCanvas *canvas = ChartStyle::setUp(this);
    canvas->setCursor(Qt::PointingHandCursor);
    canvas->installEventFilter(this);

    auto *grid = new QwtPlotGrid;
    // Only the horizontal major grid lines are drawn, at the y-axis value ticks.
    grid->enableX(false);
    grid->enableYMin(false);
    grid->setMajorPen(QColor(0xDD, 0xE1, 0xE6), 0, Qt::SolidLine);
    grid->attach(this);

    m_bars = new BarItem(&m_model);
    m_bars->attach(this);

    const auto makeLabel = [this]() {
        auto *marker = new QwtPlotMarker;
        marker->setLineStyle(QwtPlotMarker::NoLine);
        marker->setLabelAlignment(Qt::AlignTop | Qt::AlignHCenter);
        marker->setSpacing(2);
        // A z of 30 keeps the number labels above the module bands (z 1) and dividers (z 5).
        marker->setZ(30);
        marker->attach(this);
        return marker;
    };
    m_highestLabel = makeLabel();
    m_lowestLabel = makeLabel();

    // m_groupsDrawn is still false here, so this empty model builds the x axis and title even
    // though its groups equal the default ones.
    setModel(BarChartModel());
}

BarPlot::~BarPlot() = default;

QColor BarPlot::normalColor(BarChartModel::Quantity quantity)
{
    // Any quantity other than CellVoltage gets the green.
    return quantity == BarChartModel::Quantity::CellVoltage ? QColor(0x7F, 0xA7, 0xD9)
                                                            : QColor(0x8C, 0xC7, 0x9A);
}

QColor BarPlot::highestColor()
{
    return QColor(0xC0, 0x39, 0x2B);
}

QColor BarPlot::lowestColor()
{
    return QColor(0x1F, 0x4E, 0x9A);
}

QColor BarPlot::noReadingColor()
{
    return QColor(0xA0, 0xA0, 0xA0);
}

void BarPlot::setModel(const BarChartModel &model)
{
    // The comparison must happen before m_model is overwritten below. A new model with the same
    // bar count and identical groups (first, count, label) skips updateGroups.
    const bool sameGroups =
        model.count() == m_model.count() && model.groups.size() == m_model.groups.size() &&
        std::equal(model.groups.begin(), model.groups.end(), m_model.groups.begin(),
                   [](const BarGroup &a, const BarGroup &b) {
                       return a.first == b.first && a.count == b.count && a.label == b.label;
                   });
    m_model = model;
    QVector<double> heights(m_model.count());
    for (int i = 0; i < m_model.count(); ++i)
        heights[i] = m_model.valid[i] ? m_model.values[i] : m_model.axisMax;
    QVector<QPointF> samples(m_model.count());
    for (int i = 0; i < m_model.count(); ++i)
        samples[i] = QPointF(i + 1, heights[i]);
    m_bars->setSamples(samples);
    // Bars rise from the bottom of the zoomed axis, not from zero.
    m_bars->setBaseline(m_model.axisMin);

    QwtText yTitle(BarChart::unit(m_model.quantity));
    yTitle.setFont(ChartStyle::font(font(), 9));
    setAxisTitle(QwtPlot::yLeft, yTitle);
    // The y axis is fixed to the model's own range instead of being autoscaled.
    setAxisScale(QwtPlot::yLeft, m_model.axisMin, m_model.axisMax);

    // A new read of the same BMS keeps its modules: only the bars change.
    if (!sameGroups || !m_groupsDrawn)
        updateGroups();
    // The labels and title depend on the readings, so they are renewed on every call, unlike the
    // groups.
    updateExtremeLabels();
    updateTitle();
    replot();
}

void BarPlot::updateGroups()
{
    // Set first, so the first call marks the groups drawn even for an empty model.
    m_groupsDrawn = true;
    for (QwtPlotItem *item : qAsConst(m_groupItems)) {
        item->detach();
        delete item;
    }
    m_groupItems.clear();

    // At least 1, so an empty model still gets the axis range 0.5 to 1.5.
    const int n = std::max(1, m_model.count());
    QMap<double, QString> labels;
    QList<double> centres, cellTicks;
    for (int g = 0; g < m_model.groups.size(); ++g) {
        const BarGroup &group = m_model.groups[g];
        // A group covering bars 17 to 32 (first 16, count 16) spans 16.5 to 32.5 with its centre
        // and label at 24.5.
        const double from = group.first + 0.5;
        const double to = group.first + group.count + 0.5;
        const double centre = (from + to) / 2;
        centres << centre;
        labels.insert(centre, group.label);
        // Odd indices (the second, fourth … group) get a band.
        if (g % 2 == 1) {
            // Every other module on a light band, so the modules read apart.
            auto *zone = new QwtPlotZoneItem;
            zone->setOrientation(Qt::Vertical);
            zone->setInterval(from, to);
            zone->setBrush(QColor(0xF0, 0xF3, 0xF7));
            zone->setPen(QPen(Qt::NoPen));
            zone->setZ(1);
            zone->attach(this);
            m_groupItems << zone;
        }
        // A dashed divider goes at the left edge of every group but the first.
        if (g > 0) {
            auto *line = new QwtPlotMarker;
            line->setLineStyle(QwtPlotMarker::VLine);
            line->setXValue(from);
            line->setLinePen(QColor(0x8A, 0x93, 0x9E), 1, Qt::DashLine);
            line->setZ(5);
            line->attach(this);
            m_groupItems << line;
        }
    }
    // One minor tick between each pair of neighbouring bars: 1.5, 2.5 … n - 0.5.
    for (int i = 1; i < n; ++i)
        cellTicks << i + 0.5;
    // QwtScaleDiv takes minor, medium and major ticks in that order: cell boundaries, none, module
    // centres.
    setAxisScaleDiv(QwtPlot::xBottom, QwtScaleDiv(0.5, n + 0.5, cellTicks, QList<double>(), centres));
    setAxisScaleDraw(QwtPlot::xBottom, new GroupScaleDraw(labels));
}

void BarPlot::updateExtremeLabels()
{
    const QFont labelFont = ChartStyle::font(font(), 8, true);
    // An invalid extreme hides its marker. Otherwise the marker shows "No." with the 1-based
    // number at the bar's x and its value, so with top alignment the label sits just above the
    // bar.
    const auto place = [&](QwtPlotMarker *marker, const BarExtreme &extreme, const QColor &color) {
        if (!extreme.isValid()) {
            marker->setVisible(false);
            return;
        }
        QwtText text(QStringLiteral("No.%1").arg(extreme.index + 1));
        text.setFont(labelFont);
        text.setColor(color);
        // The mostly opaque white backing keeps the number readable over grid lines and
        // neighbouring bars.
        text.setBackgroundBrush(QColor(255, 255, 255, 210));
        marker->setLabel(text);
        marker->setValue(extreme.index + 1, extreme.value);
        marker->setVisible(true);
    };
    place(m_highestLabel, m_model.highest, highestColor());
    // With every reading equal the one label says it all.
    place(m_lowestLabel, m_model.spread > 0 ? m_model.lowest : BarExtreme(), lowestColor());
}

void BarPlot::updateTitle()
{
    // The title has three cases: extremes and spread when any reading is valid, "no reading" when
    // bars exist but none is valid, and "no data" for an empty model.
    QString html = QStringLiteral("<b>%1</b>").arg(m_caption.toHtmlEscaped());
    if (m_model.validCount > 0) {
        const QString gap = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
        html += gap + QStringLiteral("Highest: ") +
                colored(BarChart::extremeText(m_model, m_model.highest), highestColor()) + gap +
                QStringLiteral("Lowest: ") +
                colored(BarChart::extremeText(m_model, m_model.lowest), lowestColor()) + gap +
                BarChart::spreadText(m_model).toHtmlEscaped();
    } else if (!m_model.isEmpty()) {
        html += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;no reading");
    } else {
        html += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;no data");
    }
    QwtText title(html, QwtText::RichText);
    title.setFont(ChartStyle::font(font(), 10));
    title.setRenderFlags(Qt::AlignLeft | Qt::AlignVCenter);
    setTitle(title);
}

QPoint BarPlot::barPosition(int index) const
{
    // Just above the bar's foot: every bar, however short, is there, and no
    // label of a neighbour reaches down that far.
    const QwtScaleMap xMap = canvasMap(QwtPlot::xBottom);
    const QwtScaleMap yMap = canvasMap(QwtPlot::yLeft);
    // Bar index sits at x = index + 1. Canvas y grows downward, so subtracting 3 moves the point
    // up from the axisMin baseline.
    return QPoint(qRound(xMap.transform(index + 1)), qRound(yMap.transform(m_model.axisMin)) - 3);
}

bool BarPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == canvas()) {
        // A tooltip event on the canvas is always consumed here; away from any bar the previous
        // tooltip is hidden.
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            const int index =
                BarChart::barAt(canvasMap(QwtPlot::xBottom).invTransform(help->pos().x()), m_model.count());
            if (index >= 0)
                QToolTip::showText(help->globalPos(), BarChart::toolTip(m_model, index), canvas());
            else
                QToolTip::hideText();
            return true;
        }
        // The release is reported but not consumed, so it still reaches QwtPlot's own handling
        // below.
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                const int index = BarChart::barAt(canvasMap(QwtPlot::xBottom).invTransform(mouse->pos().x()),
                                                  m_model.count());
                if (index >= 0)
                    emit barClicked(index);
            }
        }
    }
    return QwtPlot::eventFilter(watched, event);
}
