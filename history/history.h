#pragma once

#include "history/bmsrecords.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTableWidget;

// Gives a history table its columns "Date&Time", "Code", "Description",
// "Log Data", its styles and read-only whole-row selection.
void formatHistoryTable(QTableWidget *table);

// Holder of the device logs: the 65 history tables (BMU, BMS 1 .. BMS 64; list
// index = device index), the events table, the page being assembled and the
// rows of the last decoded page. It also keeps the state of one translated
// log row. Never shown itself.
class History : public QObject
{
    Q_OBJECT
public:
    History(const QList<QTableWidget *> &historyTables, QTableWidget *eventsTable, QObject *parent = nullptr);

    // ---- paging ----

    // A reading starts from an empty page, so the leftovers of a reading
    // that stalled part-way cannot shift the records of this one.
    void startReading();
    // Empties historyRows and adds the part of the chunk reply that belongs
    // to the page, by the read step it answers.
    void appendHistoryChunk(const QByteArray &frame, int step);
    // True once the fifth read completed a whole page.
    bool pageComplete(int step) const;
    // Decode the first 600 bytes of the page into historyRows (and, for a
    // BMS, eventRows). serialNumber is the BMU serial shown on the overview.
    void decodeBmuHistoryPage(const QString &serialNumber);
    void decodeBmsHistoryPage();
    // Appends historyRows below the rows of the device's table and writes
    // eventRows into the events table from its first row on.
    void showHistoryRows(int deviceIndex);
    void clearPage() { historyPageBuffer.clear(); }

    QList<QTableWidget *> historyTables;
    QTableWidget *eventsTable = nullptr;
    QByteArray historyPageBuffer;
    QStringList historyRows; // 4 strings per row
    QStringList eventRows;   // 3 strings per row

    // ---- one translated log row ----

    void decodeBmuDetailsHv();
    void decodeBmuDetailsLv();
    void formatStatusBlockLv();
    void decodeBmsWords();
    void decodeBmsDetails(BatteryFamily family);

    QByteArray recordBytes;
    int recordCode = 0;
    QString detailText;
    QStringList detailColumns;
    QString warning1Text;
    QString warning2Text;
    QString warning3Text;
    QString faultText;

private:
    void appendRows(const TextRows &rows, QStringList &flat);
};
