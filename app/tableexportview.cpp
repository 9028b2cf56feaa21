/*
 * Reads a QTableWidget's header and cell texts into a TableContent and saves it as a file.
 * exportTable takes the content and logs it when the export category's debug output is on. It then
 * writes it, replacing any existing file or link, and either reports a failure in a warning box or
 * offers to open the result.
 */
#include "app/tableexportview.h"

#include "link/logging.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTableWidget>
#include <QUrl>

TableContent tableContent(const QTableWidget *table)
{
    TableContent content;
    const int columns = table->columnCount();
    // The header as the table shows it (a column without a label shows its
    // number).
    for (int c = 0; c < columns; ++c)
        content.header << table->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    content.rows.reserve(table->rowCount());
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem *item = table->item(r, c);
            // A cell that never got an item gives an empty string, so every row has exactly as
            // many entries as there are columns.
            row << (item ? item->text() : QString());
        }
        content.rows.append(row);
    }
    return content;
}

bool exportTable(QTableWidget *table, const QString &path)
{
    // Fails without showing any message box.
    if (path.isEmpty() || !table)
        return false;
    qCDebug(lcExport) << "行，列数量" << table->rowCount() << table->columnCount();
    const TableContent content = tableContent(table);
    if (lcExport().isDebugEnabled()) {
        const QStringList lines = tableLines(content);
        // The first line is skipped; each later one is logged with its index minus one, e.g.
        // lines[1] as 0.
        for (int i = 1; i < lines.size(); ++i)
            qCDebug(lcExport) << i - 1 << lines[i];
        qCDebug(lcExport) << "list:" << lines;
    }

    // The save dialog has asked before an existing name is replaced; a link
    // there is replaced too, never written through.
    QString error;
    if (!writeTableFile(path, content, &error, Replace::FileOrLink)) {
        QMessageBox::warning(nullptr, QObject::tr("Error"),
                             QObject::tr("The table was not saved: %1").arg(error));
        return false;
    }
    const QMessageBox::StandardButton answer = QMessageBox::question(
        nullptr, QObject::tr("Done"), QObject::tr("Data export successfully. Do you want to open it now?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return true;
}
