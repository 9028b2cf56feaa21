/*
 * Stacks a voltage BarPlot above a temperature BarPlot on a white background. setInput builds both
 * models from one CellsChartInput. Each plot's barClicked is forwarded unchanged as cellClicked or
 * temperatureClicked.
 */
#include "charts/cellschart.h"

#include "charts/barplot.h"
#include "charts/chartstyle.h"

#include <QPixmap>
#include <QVBoxLayout>

CellsChart::CellsChart(QWidget *parent)
    : QWidget(parent), m_voltages(new BarPlot(QStringLiteral("Cell voltage"), this)),
      m_temperatures(new BarPlot(QStringLiteral("Cell temperature"), this))
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(10);
    // Stretch factors 3 and 2 give the voltages three fifths of the height.
    layout->addWidget(m_voltages, 3);
    layout->addWidget(m_temperatures, 2);

    connect(m_voltages, &BarPlot::barClicked, this, &CellsChart::cellClicked);
    connect(m_temperatures, &BarPlot::barClicked, this, &CellsChart::temperatureClicked);
    // Starts both plots from a default input, so they show their empty titles.
    clear();
}

void CellsChart::setInput(const CellsChartInput &input)
{
    m_voltages->setModel(BarChart::cellVoltages(input.cellMilliVolts, input.cellsPerModule));
    m_temperatures->setModel(BarChart::temperatures(input.temperatures, input.temperaturesPerModule));
}

void CellsChart::clear()
{
    setInput(CellsChartInput());
}

bool CellsChart::exportPng(const QString &path, Replace replace, QString *error)
{
    return ChartStyle::savePng(this, path, replace, error);
}
