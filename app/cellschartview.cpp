/*
 * Builds the Cells Chart page once, in the constructor, and afterwards only passes input to its
 * chart. The chart and the export button are children of the page, and the button's click is left
 * for others to connect.
 */
#include "cellschartview.h"

#include "charts/cellschart.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CellsChartView::CellsChartView()
    : m_page(new QWidget), m_chart(new CellsChart(m_page)),
      m_export(new QPushButton(QStringLiteral("Export"), m_page))
{
    m_page->setObjectName(QStringLiteral("tab_CellsChart"));
    m_chart->setObjectName(QStringLiteral("cellsChart"));
    m_export->setObjectName(QStringLiteral("Btn_CellsChart_Export"));
    m_export->setMinimumSize(100, 30);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    auto *layout = new QVBoxLayout(m_page);
    // Stretch 1 gives the chart all the spare height, and the button row sits below it.
    layout->addWidget(m_chart, 1);
    layout->addLayout(buttons);
}

void CellsChartView::show(const CellsChartInput &input)
{
    m_chart->setInput(input);
}
