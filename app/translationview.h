#pragma once

#include "history/logtranslation.h"

#include <QString>

class QStackedWidget;
class QTableWidget;
class QWidget;

// The Translation page: the two result tables (BMU logs on page 0 of the
// stacked widget, BMS logs on page 1) and what a translation leaves on them.
// The rows themselves come from translateLogSheet; this class only copies
// them onto the tables.
class TranslationView
{
public:
    TranslationView(QTableWidget *bmuTable, QTableWidget *bmsTable, QStackedWidget *pages);

    // The table that shows the log of a device (none for LogDevice::None).
    QTableWidget *table(LogDevice device) const;

    // Shows the table of the device (the radio buttons switch the view only).
    void showDevice(LogDevice device);

    // Puts the translated rows on the device's table: as many rows as given,
    // each filled from column 0 on; a cell a row does not reach stays empty
    // rather than keeping what an earlier translation put there. The rows
    // then take the height of their contents, alternate their colours on a
    // gray palette.
    void showRows(LogDevice device, const TextRows &rows);

    // Removes every item and the header labels of the device's table; the
    // numbers of rows and columns stay.
    void clear(LogDevice device);

    // The warning of a translation that ends early, or of a file that could
    // not be read: titled box with a single Apply button.
    static void warn(QWidget *parent, const QString &title, const QString &text);

private:
    QTableWidget *m_bmu = nullptr;
    QTableWidget *m_bms = nullptr;
    QStackedWidget *m_pages = nullptr;
};
