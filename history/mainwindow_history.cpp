// Placeholder: replaced by the owner of this subsystem.
#include "app/mainwindow.h"

void MainWindow::requestHistoryPage() {}
void MainWindow::on_Btn_HistoryInfo_clicked() {}
void MainWindow::on_Btn_HistoryInfo_Clear_clicked() {}
void MainWindow::historyReply() {}
void MainWindow::historyTick() {}
void MainWindow::on_comboBox_ReadHistoryInfo_currentIndexChanged(int) {}
void MainWindow::setupHistoryTables() {}
void MainWindow::createHistory() {}
