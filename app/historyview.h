#pragma once

#include "history/bmsrecords.h"
#include "history/historyexchange.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTableWidget;

// Gives a history table its columns "Date&Time", "Code", "Description",
// "Log Data", bold column heads and read-only whole-row selection.
void formatHistoryTable(QTableWidget *table);
// The looks of the history tables inside holder (heads, selection, scroll bars).
void styleHistoryTables(QWidget *holder);

// The device logs on screen: the 65 history tables (BMU, BMS 1 .. BMS 64;
// list index = device index) and the events table.
class HistoryView : public QObject
{
    Q_OBJECT
public:
    HistoryView(const QList<QTableWidget *> &historyTables, QTableWidget *eventsTable,
                QObject *parent = nullptr);

    // Appends a page's rows below the rows of its device's table and writes
    // its events into the events table from the first row on. Returns false
    // when the page had no rows (the user is told there is no information).
    bool showPage(const HistoryPageRows &page);
    // The box that tells the user a page held nothing.
    static void tellNoInformation(QWidget *parent);

    QList<QTableWidget *> historyTables;
    QTableWidget *eventsTable = nullptr;
};
