#include "app/historyview.h"

#include "history/bmurecords.h"
#include "history/historypage.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableWidget>

namespace {
constexpr int HistoryColumns = 4;
constexpr int EventColumns = 3;

// The looks of every history table: sky-blue column heads, light-blue
// selection and slim scroll bars. Set once on the widget that holds the
// tables: a style sheet per table (and per scroll bar) would re-polish each
// of the 65 tables three times while the window is built.
const char *const HistoryTablesStyle =
    "QTableWidget QHeaderView::section:horizontal{background:skyblue;}"
    "QTableWidget{selection-background-color:lightblue;}"
    "QTableWidget QScrollBar:horizontal{background:transparent; height:10px;}"
    "QTableWidget QScrollBar:vertical{background:transparent; width: 10px;}"
    "QTableWidget QScrollBar::handle{background:lightgray; border:2px solid transparent; border-radius:5px;}"
    "QTableWidget QScrollBar::handle:hover{background:gray;}"
    "QTableWidget QScrollBar::sub-line{background:transparent;}"
    "QTableWidget QScrollBar::add-line{background:transparent;}";
} // namespace

void formatHistoryTable(QTableWidget *table)
{
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnCount(HistoryColumns);
    table->setColumnWidth(0, 200);
    table->setColumnWidth(1, 50);
    table->setColumnWidth(2, 200);
    // Rows take the height of their contents; HistoryView::showPage fits
    // each row as it is added.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->setHorizontalHeaderLabels({QStringLiteral("Date&Time"), QStringLiteral("Code"),
                                      QStringLiteral("Description"), QStringLiteral("Log Data")});
    QHeaderView *header = table->horizontalHeader();
    QFont bold = header->font();
    bold.setWeight(QFont::Bold);
    header->setFont(bold);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void styleHistoryTables(QWidget *holder)
{
    holder->setStyleSheet(QString::fromLatin1(HistoryTablesStyle));
}

HistoryView::HistoryView(const QList<QTableWidget *> &tables, QTableWidget *events, QObject *parent)
    : QObject(parent), historyTables(tables), eventsTable(events)
{
}

bool HistoryView::showPage(const HistoryPageRows &page)
{
    if (QTableWidget *table = historyTables.value(page.device)) {
        const int first = table->rowCount();
        const int count = page.history.size();
        table->setRowCount(first + count);
        for (int k = 0; k < count; ++k) {
            const QStringList &row = page.history.at(k);
            for (int c = 0; c < HistoryColumns; ++c)
                table->setItem(first + k, c, new QTableWidgetItem(row.value(c)));
            // Only the new rows are fitted to their contents: fitting the
            // whole table on every page would make long logs slow to read.
            table->resizeRowToContents(first + k);
        }
    }
    if (eventsTable) {
        // Every page writes its events from the first row on; the table keeps
        // its fixed number of rows.
        for (int k = 0; k < page.events.size() && k < eventsTable->rowCount(); ++k) {
            const QStringList &row = page.events.at(k);
            for (int c = 0; c < EventColumns; ++c)
                eventsTable->setItem(k, c, new QTableWidgetItem(row.value(c)));
        }
    }
    return !page.history.isEmpty();
}

void HistoryView::tellNoInformation(QWidget *parent)
{
    QMessageBox box(parent);
    box.setText(tr("There is No Information!! "));
    box.exec();
}
