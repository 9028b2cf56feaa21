#pragma once

#include "charts/barchartmodel.h"

#include <QColor>
#include <qwt_plot.h>

class QwtPlotMarker;
class QwtPlotZoneItem;
class BarItem;

// One bar chart of the cells chart: a bar per cell (or sensor) grouped by
// module, the y axis zoomed to the readings' own range, the highest and the
// lowest bar drawn in their own colours and labelled with their number, the
// extremes and the spread in the title, a tooltip per bar. A click on a bar
// reports its index.
class BarPlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit BarPlot(const QString &caption, QWidget *parent = nullptr);
    ~BarPlot() override;

    void setModel(const BarChartModel &model);
    const BarChartModel &model() const { return m_model; }

    // A point of the canvas inside bar index (a few pixels above its foot).
    QPoint barPosition(int index) const;

    static QColor normalColor(BarChartModel::Quantity quantity);
    static QColor highestColor();
    static QColor lowestColor();
    static QColor noReadingColor();

signals:
    void barClicked(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTitle();
    void updateGroups();
    void updateExtremeLabels();

    QString m_caption;
    BarChartModel m_model;
    BarItem *m_bars = nullptr;
    QList<QwtPlotItem *> m_groupItems;
    bool m_groupsDrawn = false;
    QwtPlotMarker *m_highestLabel = nullptr;
    QwtPlotMarker *m_lowestLabel = nullptr;
};
