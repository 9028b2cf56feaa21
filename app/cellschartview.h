#pragma once

class CellsChart;
class QPushButton;
class QWidget;
struct CellsChartInput;

// The "Cells Chart" page of the diagnosis: the cells chart of the BMS just
// read and the button that saves it as a picture.
class CellsChartView
{
public:
    CellsChartView();

    // The page, to be placed in a tab widget (which then owns it).
    QWidget *page() const { return m_page; }
    CellsChart *chart() const { return m_chart; }
    QPushButton *exportButton() const { return m_export; }

    void show(const CellsChartInput &input);

private:
    QWidget *m_page;
    CellsChart *m_chart;
    QPushButton *m_export;
};
