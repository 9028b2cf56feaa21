// Placeholder: replaced by the owner of this subsystem.
#include "app/mainwindow.h"

void MainWindow::requestBmsData() {}
void MainWindow::on_Btn_BMSInfo_Read_clicked() {}
void MainWindow::bmsReply() {}
void MainWindow::bmsTick() {}
void MainWindow::createBmsInfo() {}
