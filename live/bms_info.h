#pragma once

#include <QByteArray>
#include <QStringList>
#include <QWidget>

class QLabel;
class QSlider;
class QTableWidget;
class QTextEdit;

// Holder of the diagnosis page: keeps the widgets one BMS's data goes to,
// builds the information and cells tables and fills them from a BMS data
// block. Never shown itself.
class BMS_Info : public QWidget
{
    Q_OBJECT
public:
    struct Widgets
    {
        QTableWidget *infoTable = nullptr;
        QTableWidget *cellsTable = nullptr;
        QLabel *batteryType = nullptr; // header bar: decides the cells table shape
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

    explicit BMS_Info(QWidget *parent = nullptr);

    void setWidgets(const Widgets &widgets) { w = widgets; }

    // Run once: column heads, styles and the first shape.
    void setupCellsTable();
    void setupInfoTable();
    // Clears the cells table and lays out its labels for the battery type
    // now shown in the header bar.
    void buildCellsTable();
    // Shows an assembled 420-byte block. For RXA, pass 1 carries only the
    // cells of module 5.
    void showBmsData(const QByteArray &block);
    // Colours the alarm names of the info table by warning level 3.
    void markInfoAlarms();

    // 0 normally, 1 while the second RXA pass (module 5) is under way.
    int cellsPass = 0;
    // The displayed values in table order; filled and emptied by showBmsData.
    QStringList bmsValueList;

private:
    Widgets w;
};
