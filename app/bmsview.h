#pragma once

#include "live/bmsblock.h"

#include <QString>

class QLabel;
class QSlider;
class QTableWidget;
class QTextEdit;

// The diagnosis page: keeps the widgets one BMS's data goes to, builds the
// information and cells tables and fills them from a BMS read.
class BmsView
{
public:
    struct Widgets
    {
        QTableWidget *infoTable = nullptr;
        QTableWidget *cellsTable = nullptr;
        QLabel *totalVoltage = nullptr;
        QLabel *outputVoltage = nullptr;
        QLabel *maxCellVoltage = nullptr;
        QLabel *minCellVoltage = nullptr;
        QLabel *maxCellTemp = nullptr;
        QLabel *minCellTemp = nullptr;
        QLabel *tableA = nullptr;
        QLabel *tableB = nullptr;
        QLabel *soc = nullptr;
        QLabel *serial = nullptr;
        QLabel *firmware = nullptr;
        QLabel *current = nullptr;
        QTextEdit *alarmText = nullptr;
        QSlider *gauge = nullptr;
    };

    void setWidgets(const Widgets &widgets) { w = widgets; }

    // Run once: column heads, styles and the first shape.
    void setupCellsTable(BatteryModel model);
    void setupInfoTable();
    // Clears the cells table and lays out its labels for a battery model.
    void buildCellsTable(BatteryModel model);
    // Shows a BMS read of a system of that battery model. For RXA, pass 1
    // carries only the cells of module 5.
    void showBmsData(const BmsBlock::Data &data, int pass, BatteryModel model);
    // Colours the alarm names of the info table by warning level 3.
    void markInfoAlarms(quint16 level3);

private:
    Widgets w;
};
