/*
 * Shapes and fills the BMS page's cells table, info table and value labels from BmsBlock data. The
 * setup functions run once to set columns, looks, item names, the alarm grid and a Normal/Warning
 * key, and buildCellsTable lays out the cells table's labels and spans for a battery model.
 * showBmsData then writes the values from BmsBlock::valueList into the labels and value cells,
 * places the cell readings by the model's shape, and recolours the alarm grid from the level 3
 * warning bits. setText reuses an item that already exists, so colours and fonts set at setup stay
 * on the cell.
 */
#include "app/bmsview.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QSlider>
#include <QTableWidget>
#include <QTextEdit>

namespace {

const QColor HeadingColour(135, 206, 250);
const QColor AlarmClearColour(0, 170, 0);
const QColor AlarmSetColour(190, 0, 0);

const char *const HeaderStyle = "QHeaderView::section{background:skyblue;}";
const char *const SelectionStyle = "selection-background-color:lightblue;";

// One Module column plus eight Cell No./V-mV pairs: 1 + 16 = 17.
constexpr int CellsColumns = 17;
constexpr int CellsRows = 31;
constexpr int InfoColumns = 4;
constexpr int InfoRows = 18;

void applyTableLook(QTableWidget *table)
{
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setStyleSheet(QLatin1String(HeaderStyle));
    table->setStyleSheet(QLatin1String(SelectionStyle));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFrameShape(QFrame::NoFrame);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(true);
}

QFont legendFont()
{
    QFont f(QStringLiteral("Arial"), 14);
    f.setBold(true);
    return f;
}

QTableWidgetItem *legendItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFont(legendFont());
    return item;
}

void setText(QTableWidget *table, int row, int column, const QString &text)
{
    if (QTableWidgetItem *item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, new QTableWidgetItem(text));
}

} // namespace

void BmsView::setupCellsTable(BatteryModel model)
{
    QTableWidget *t = w.cellsTable;
    t->setColumnCount(CellsColumns);
    QStringList heads{QStringLiteral("Module")};
    for (int i = 0; i < 8; ++i)
        heads << QStringLiteral("Cell No.") << QStringLiteral("V-mV");
    t->setHorizontalHeaderLabels(heads);
    t->setRowCount(CellsRows);
    applyTableLook(t);
    buildCellsTable(model);
}

void BmsView::buildCellsTable(BatteryModel model)
{
    QTableWidget *t = w.cellsTable;
    // Spans and items are dropped first, so changing model leaves no span or label from the
    // previous shape.
    t->clearSpans();
    t->clearContents();
    const BmsBlock::Shape shape = BmsBlock::shapeOf(model);
    for (const BmsBlock::Label &l : BmsBlock::cellsTableLabels(shape)) {
        auto *item = new QTableWidgetItem(l.text);
        if (l.heading)
            item->setBackground(HeadingColour);
        t->setItem(l.row, l.column, item);
        if (l.rowSpan > 1)
            t->setSpan(l.row, l.column, l.rowSpan, 1);
    }
}

void BmsView::setupInfoTable()
{
    QTableWidget *t = w.infoTable;
    t->setColumnCount(InfoColumns);
    t->setHorizontalHeaderLabels(
        {QStringLiteral("Items"), QStringLiteral("Value"), QStringLiteral("Items"), QStringLiteral("Value")});
    t->setRowCount(InfoRows);
    applyTableLook(t);
    QFont headerFont = t->horizontalHeader()->font();
    headerFont.setBold(true);
    t->horizontalHeader()->setFont(headerFont);
    t->setSpan(10, 0, 2, InfoColumns); // a gap between values and alarms
    t->setSpan(16, 0, 1, InfoColumns);

    const QStringList left = {QStringLiteral("Battery SN"),
                              QStringLiteral("SOC"),
                              QStringLiteral("Battery total voltage"),
                              QStringLiteral("Pack Voltage"),
                              QStringLiteral("Battery Current"),
                              QStringLiteral("Switch State"),
                              QStringLiteral("Highest voltage(Cells)"),
                              QStringLiteral("Lowest voltage(Cells)"),
                              QStringLiteral("Highest Temp(Cells)"),
                              QStringLiteral("Lowest Temp(Cells)")};
    const QStringList right = {QStringLiteral("Section A"),         QStringLiteral("Section B"),
                               QStringLiteral("Running Section"),   QStringLiteral("Threshold table A"),
                               QStringLiteral("Threshold table B"), QStringLiteral("Warning level 1"),
                               QStringLiteral("Warning level 2"),   QStringLiteral("Warning level 3"),
                               QStringLiteral("Fault code 1"),      QStringLiteral("Fault code 2")};
    // Both lists have ten names, filling rows 0 to 9 of the name columns 0 and 2.
    for (int row = 0; row < left.size(); ++row) {
        t->setItem(row, 0, new QTableWidgetItem(left.at(row)));
        t->setItem(row, 2, new QTableWidgetItem(right.at(row)));
    }

    const QStringList &names = BmsBlock::alarmNames();
    for (int bit = 0; bit < names.size(); ++bit) {
        QTableWidgetItem *item = legendItem(names.at(bit));
        item->setForeground(Qt::white);
        item->setBackground(AlarmClearColour);
        // Four alarms per row: bit 6 goes to row AlarmFirstRow + 1, column 2.
        t->setItem(BmsBlock::AlarmFirstRow + bit / 4, bit % 4, item);
    }

    // Row 17, the last of InfoRows, is the colour key under the alarm grid.
    t->setItem(17, 0, legendItem(QStringLiteral("Normal")));
    t->setItem(17, 1, legendItem(QString()));
    t->item(17, 1)->setBackground(AlarmClearColour);
    t->setItem(17, 2, legendItem(QStringLiteral("Warning")));
    t->setItem(17, 3, legendItem(QString()));
    t->item(17, 3)->setBackground(AlarmSetColour);
}

void BmsView::showBmsData(const BmsBlock::Data &data, int pass, BatteryModel model)
{
    const QStringList v = BmsBlock::valueList(data.block);
    using namespace BmsBlock;

    w.maxCellVoltage->setText(v.at(MaxCellVoltage));
    w.minCellVoltage->setText(v.at(MinCellVoltage));
    w.maxCellTemp->setText(v.at(MaxCellTemp));
    w.minCellTemp->setText(v.at(MinCellTemp));
    w.totalVoltage->setText(v.at(TotalVoltage));
    w.outputVoltage->setText(v.at(OutputVoltage));
    // Permille to the gauge's percent with integer division: 875 gives 87.
    w.gauge->setValue(data.socPermille / 10);
    w.soc->setText(QStringLiteral("SOC:") + v.at(Soc));
    w.current->setText(v.at(Current));

    w.alarmText->clear();
    // Zero means no level 3 warning bit is set, so one green line is shown instead of alarm lines.
    if (data.warning3 == 0) {
        w.alarmText->append(QStringLiteral("Normal"));
        w.alarmText->setStyleSheet(QStringLiteral("color:green;"));
    } else {
        for (const QString &line : alarmLines(data.warning3))
            w.alarmText->append(line);
        w.alarmText->setStyleSheet(QStringLiteral("color:red;"));
    }

    w.firmware->setText(firmwareText(data.block));
    w.serial->setText(data.serial);
    w.tableA->setText(v.at(TableA));
    w.tableB->setText(v.at(TableB));

    // Values 0 to 9 go in column 1 and 10 to 19 in column 3, beside the names in columns 0 and 2.
    for (int row = 0; row < 10; ++row) {
        setText(w.infoTable, row, 1, v.at(row));
        setText(w.infoTable, row, 3, v.at(10 + row));
    }

    const Shape shape = shapeOf(model);
    // The pass only changes placements for the Rxa shape; every other shape always uses pass 0.
    for (const Placement &p : cellsTablePlacements(shape, shape == Shape::Rxa ? pass : 0))
        setText(w.cellsTable, p.row, p.column, v.at(p.value));

    markInfoAlarms(data.warning3);
}

void BmsView::markInfoAlarms(quint16 level3)
{
    QTableWidget *t = w.infoTable;
    const QVector<BmsBlock::Cell> set = BmsBlock::alarmCells(level3);
    // All 16 bits are walked; a grid cell with no item, such as one beyond the alarm names, is
    // skipped.
    for (int bit = 0; bit < 16; ++bit) {
        const BmsBlock::Cell cell{BmsBlock::AlarmFirstRow + bit / 4, bit % 4};
        if (QTableWidgetItem *item = t->item(cell.row, cell.column))
            item->setBackground(set.contains(cell) ? AlarmSetColour : AlarmClearColour);
    }
}
