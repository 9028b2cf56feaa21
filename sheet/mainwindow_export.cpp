// Table export: the "Export To File" buttons of the History and Cells Info
// pages and "To File" of the Translation page save the table shown.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "sheet/exporttable.h"
#include "sheet/tableexport.h"

#include <QDateTime>
#include <QFileDialog>
#include <QStandardPaths>

// Returns an empty string when the dialog is cancelled; the filter offers both Excel extensions as
// well as text.
QString MainWindow::askSavePath(const QString &proposedPath)
{
    return QFileDialog::getSaveFileName(this, tr("Save"), proposedPath,
                                        tr("Excel File( *.xls *.xlsx);;TXT-Files (*.txt)"));
}

void MainWindow::exportTableAs(QTableWidget *table, const QString &proposedName)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Proposes the name on the desktop; the chosen path, empty on cancel, goes to exportTable.
    exportTable(table, askSavePath(desktop + proposedName));
}

void MainWindow::on_pushButton_2_clicked()
{
    // Exports the history table of the device selected in the combo box.
    const int device = ui->comboBox_ReadHistoryInfo->currentIndex();
    // The time is taken once, at the click, and goes into the proposed file name.
    const QString time = exportTimeText(QDateTime::currentDateTime());
    exportTableAs(m_historyTables.value(device), historyExportName(device, ui->label_SN->text(), time));
}

void MainWindow::on_Btn_CellInfo_Export_clicked()
{
    const QString time = exportTimeText(QDateTime::currentDateTime());
    exportTableAs(ui->tableWidget_BMS_Cells,
                  cellsExportName(ui->comboBox_BMSInfo->currentText(), ui->label_BMS_SN->text(), time));
}

void MainWindow::on_pushBtn_Trans_to_Excel_clicked()
{
    const QString time = exportTimeText(QDateTime::currentDateTime());
    // The BMU or BMS flag follows the selected radio button; with neither button checked, nothing
    // is exported.
    if (ui->radioBtn_BMU->isChecked())
        exportTableAs(ui->table_Trans, translationExportName(true, ui->label_SN->text(), time));
    else if (ui->radioBtn_BMS->isChecked())
        exportTableAs(ui->tableWidget_Trans_BMS, translationExportName(false, ui->label_SN->text(), time));
}
