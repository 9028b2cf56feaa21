// Placeholder: replaced by the owner of this subsystem.
#include "app/mainwindow.h"

void MainWindow::assembleSystemInfo() {}
void MainWindow::showSystemIdentity() {}
void MainWindow::showLiveValues() {}
void MainWindow::createBmuData() {}
