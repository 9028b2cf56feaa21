// The system information block of a refresh and the overview it fills.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "link/bmulink.h"
#include "live/bms_info.h"
#include "live/bmu_data.h"
#include "live/overviewtext.h"
#include "live/sysinfo.h"

#include <QDateTime>
#include <QDebug>
#include <QStatusBar>

// Creates the warnings and events helper as a child of the window and gives it the BMU event text
// box. showLiveValues calls m_bmuData->showWarnings, so this must run before the first refresh is
// shown.
void MainWindow::createBmuData()
{
    m_bmuData = new BMU_Data(this);
    m_bmuData->setEventBox(ui->textEdit_BMU_Event);
}

// Runs once the second reply of a refresh is in: the block is complete.
void MainWindow::assembleSystemInfo()
{
    QBuffer &block = m_link->sysInfoBuffer;
    qDebug() << "rxFrame:" << m_link->rxFrame.toHex(' ');

    // Append mode puts the second part after the first part already in the buffer. The block is
    // closed again at once, and the readers below use only data().
    block.open(QIODevice::WriteOnly | QIODevice::Append);
    block.write(SysInfo::secondPart(m_link->rxFrame));
    block.close();
    qDebug() << "system information:" << block.data().toHex(' ') << block.data().size();

    // The order matters. showLiveValues reads back label_SN (to decide HV) and label_BMSNo (to get
    // the BMS count), and showSystemIdentity sets both from this block.
    showSystemIdentity();
    showLiveValues();

    // The inverter list is emptied before fillSetupLists runs for the family just shown.
    ui->comboBoxSetupInverter->clear();
    fillSetupLists();

    // The cells table takes the shape of the battery type just shown.
    m_bmsInfo->buildCellsTable();

    // The buffer is emptied only after every reader above has used the block, so the next
    // refresh's first part starts a new block.
    block.buffer().clear();

    // Makes the update page's selector reload the BMU firmware information.
    ui->comboBox->setCurrentIndex(1);
    // setCurrentIndex signals only when the index actually changes. Going through 1 makes the
    // return to 0 count as a change even when 0 was already selected.
    ui->comboBox->setCurrentIndex(0);
}

void MainWindow::showSystemIdentity()
{
    const OverviewText::Identity id = OverviewText::identity(m_link->sysInfoBuffer.data());

    for (QLabel *label : {ui->label_BMSNo, ui->label_BMSA, ui->label_Batterytype, ui->label_Grid,
                          ui->label_Phase, ui->label_InverterName})
        label->clear();

    ui->label_SN->setText(id.serial);
    ui->label_BMU->setText(id.bmuVersion);
    ui->label_BMSA->setText(id.bmsVersion);
    ui->label_InverterName->setText(id.inverterName);
    // The class follows the serial number now shown.
    if (SysInfo::isHvSerial(ui->label_SN->text())) {
        ui->label_21->show();
        ui->label_BMSNo->setText(id.bmsCount);
        ui->label_ModuleNum->setText(id.moduleCount);
    } else {
        // An LV tower has no module count: the label keeps what it showed.
        ui->label_21->hide();
        ui->label_BMSNo->setText(id.bmsCount);
    }
    ui->label_Batterytype->setText(id.batteryType);
    qDebug() << "battery type" << id.batteryCode;
    qDebug() << "grid" << id.gridCode;
    qDebug() << "phase" << id.phaseCode;
    ui->label_Grid->setText(id.grid);
    ui->label_Phase->setText(id.phase);

    // QStatusBar::addWidget reparents the label. After the first refresh the parent check is
    // false, so later refreshes only replace the text and do not add the label again.
    m_statusLabel->setText(OverviewText::refreshTimeText(QDateTime::currentDateTime()));
    if (m_statusLabel->parentWidget() != statusBar())
        statusBar()->addWidget(m_statusLabel);
}

void MainWindow::showLiveValues()
{
    const QByteArray &block = m_link->sysInfoBuffer.data();
    const OverviewText::LiveValues v = OverviewText::liveValues(block);
    // This is the serial that showSystemIdentity just put in the label, so it is the same family
    // test used for the identity.
    const bool hv = SysInfo::isHvSerial(ui->label_SN->text());

    ui->label_Soc->setText(v.socText);
    ui->verticalSlider->setValue(v.soc);
    ui->label_MaxCellVoltage->setText(v.maxCellText);
    ui->label_MinCellVoltage->setText(v.minCellText);
    ui->label_Current->setText(v.currentText);
    ui->label_Statu->setText(v.statusText);
    ui->label_BatVoltage->setText(v.batteryText);
    ui->label_MaxCellTemp->setText(v.maxTempText);
    ui->label_MinCellTemp->setText(v.minTempText);
    if (hv) {
        ui->label_Temp->show();
        ui->label_Temp->setText(v.tempText);
    } else {
        ui->label_Temp->hide();
    }

    // The warnings are decoded from the whole block, not from the texts of v.
    m_bmuData->showWarnings(block);

    ui->label_ThresholdVersion->setText(v.tableVersion);
    ui->label_PT_Running->setText(v.tableVersion);
    qDebug() << "BMU阈值表版本号：" << v.tableVersion;
    ui->label_PVoltage->setText(v.outputText);
    qDebug() << "电压和电流值：" << v.voltageValue << v.currentValue;
    ui->label_Power->setText(v.powerText);

    // The count is read back from the label, not from the block. "3" gives BMU, BMS1..BMS3 and
    // BMS1..BMS3. A label that is not a positive decimal number gives 0, which leaves only "BMU"
    // in the history list and the BMS list empty.
    const int bmsCount = OverviewText::bmsCount(ui->label_BMSNo->text());
    ui->comboBox_ReadHistoryInfo->clear();
    ui->comboBox_ReadHistoryInfo->addItems(OverviewText::historySources(bmsCount));
    ui->comboBox_BMSInfo->clear();
    ui->comboBox_BMSInfo->addItems(OverviewText::bmsItems(bmsCount));
}
