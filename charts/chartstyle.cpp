#include "charts/chartstyle.h"

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_draw.h>

#include <QBuffer>
#include <QLocale>
#include <QPixmap>
#include <QWidget>

namespace {

// Wide enough for "-10000.0" in the axis font.
constexpr int AxisExtent = 52;

// Axis numbers as the rest of the tool writes them: no group separators
// ("3300", not "3,300"), a full stop before decimals.
class PlainScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double value) const override { return QwtText(QLocale::c().toString(value, 'g', 10)); }
};

} // namespace

namespace ChartStyle {

QwtPlotCanvas *setUp(QwtPlot *plot)
{
    plot->setAutoReplot(false);
    auto *canvas = new QwtPlotCanvas;
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    canvas->setLineWidth(1);
    QPalette palette = canvas->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0xB8, 0xBE, 0xC6)); // the frame
    canvas->setPalette(palette);
    plot->setCanvas(canvas);
    plot->plotLayout()->setAlignCanvasToScales(true);
    const QFont axisFont = font(plot->font(), 9);
    plot->setAxisFont(QwtPlot::xBottom, axisFont);
    plot->setAxisFont(QwtPlot::yLeft, axisFont);
    plot->setAxisScaleDraw(QwtPlot::yLeft, new PlainScaleDraw);
    // The same room for every value axis, so charts stacked in one page
    // line up.
    plot->axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(AxisExtent);
    return canvas;
}

QFont font(const QFont &base, int pointSize, bool bold)
{
    QFont f = base;
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

bool savePng(QWidget *widget, const QString &path, Replace replace, QString *error)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QString reason;
    if (!widget->grab().save(&buffer, "PNG"))
        reason = QStringLiteral("the picture could not be made");
    else if (writeOutputFile(path, png, replace, &reason))
        return true;
    if (error)
        *error = reason;
    return false;
}

} // namespace ChartStyle
