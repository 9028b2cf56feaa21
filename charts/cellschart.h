#pragma once

#include "charts/barchartmodel.h"
#include "platform/outputfile.h"

#include <QWidget>

class BarPlot;

// The cells of one BMS at a glance: the cell voltages as bars by module
// above, the temperature sensors the same way below. A click on a cell's bar
// reports the cell (0-based, cell number - 1) so the window can select it in
// the cells table.
class CellsChart : public QWidget
{
    Q_OBJECT

public:
    explicit CellsChart(QWidget *parent = nullptr);

    void setInput(const CellsChartInput &input);
    void clear();

    // Writes the chart as it is shown to a PNG file (replace: what may stand
    // at path, platform/outputfile.h); false with *error (when given).
    bool exportPng(const QString &path, Replace replace = Replace::Nothing, QString *error = nullptr);

    BarPlot *voltagePlot() const { return m_voltages; }
    BarPlot *temperaturePlot() const { return m_temperatures; }

signals:
    void cellClicked(int cellIndex);
    void temperatureClicked(int sensorIndex);

private:
    BarPlot *m_voltages;
    BarPlot *m_temperatures;
};
