#pragma once

#include <QFont>

class QwtPlot;
class QwtPlotCanvas;

// The look every chart of the cells and trends pages shares: white canvas in
// a thin grey frame aligned to its scales, axis labels a size below the
// window's text.
namespace ChartStyle {

QwtPlotCanvas *setUp(QwtPlot *plot);
QFont font(const QFont &base, int pointSize, bool bold = false);

} // namespace ChartStyle
