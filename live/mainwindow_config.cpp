// Placeholder: replaced by the owner of this subsystem.
#include "app/mainwindow.h"

void MainWindow::fillSetupLists() {}
void MainWindow::showConfiguration() {}
void MainWindow::on_Btn_Read_clicked() {}
void MainWindow::on_BtnSetup_clicked() {}
void MainWindow::configReply() {}
void MainWindow::configTick() {}
