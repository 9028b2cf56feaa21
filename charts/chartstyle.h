#pragma once

#include "platform/outputfile.h"

#include <QFont>
#include <QString>

class QwtPlot;
class QwtPlotCanvas;
class QWidget;

// The look every chart of the cells and trends pages shares: white canvas in
// a thin grey frame aligned to its scales, axis labels a size below the
// window's text.
namespace ChartStyle {

QwtPlotCanvas *setUp(QwtPlot *plot);
QFont font(const QFont &base, int pointSize, bool bold = false);

// The widget as it is shown, written to path as a PNG picture in one write
// (platform/outputfile.h); false with *error (when given).
bool savePng(QWidget *widget, const QString &path, Replace replace, QString *error);

} // namespace ChartStyle
