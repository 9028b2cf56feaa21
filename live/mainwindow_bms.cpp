// The BMS data exchange: the BMU relays one BMS's 420-byte data block
// through its mailbox at 0x0550 and the data window at 0x0558.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "link/bmulink.h"
#include "link/frames.h"
#include "link/hexcommand.h"
#include "live/bms_info.h"
#include "live/bmsblock.h"

#include <QDebug>

namespace {
constexpr int GuardFirstMs = 5000;
constexpr int GuardAfterSelectMs = 3000;
// The BMU needs this long to fetch the block from the BMS.
constexpr int PollDelayMs = 3000;
constexpr int ReadStepMs = 500;
// The tick after the fourth read ends the sequence.
constexpr int LastTick = BmsBlock::Reads + 1;
} // namespace

void MainWindow::createBmsInfo()
{
    m_bmsInfo = new BMS_Info(this);
    BMS_Info::Widgets w;
    w.infoTable = ui->tableWidget_BMSInfo;
    w.cellsTable = ui->tableWidget_BMS_Cells;
    w.batteryType = ui->label_Batterytype;
    w.totalVoltage = ui->label_BMS_Battery_voltage;
    w.outputVoltage = ui->label_BMS_Park_voltage;
    w.maxCellVoltage = ui->label_BMS_CellVoltage_Max;
    w.minCellVoltage = ui->label_BMS_CellVoltage_Min;
    w.maxCellTemp = ui->label_BMS_CellTemp_Max;
    w.minCellTemp = ui->label_BMS_CellTemp_Min;
    w.tableA = ui->label_BMS_ParameterTable_A;
    w.tableB = ui->label_BMS_ParameterTable_B;
    w.soc = ui->label_BMS_SOC;
    w.serial = ui->label_BMS_SN;
    w.firmware = ui->label_BMS_FW;
    w.current = ui->label_BMS_Current;
    w.alarmText = ui->textEdit_BMS_Event;
    w.gauge = ui->verticalSlider_BMS;
    m_bmsInfo->setWidgets(w);
    m_bmsInfo->setupCellsTable();
    m_bmsInfo->setupInfoTable();
}

void MainWindow::on_Btn_BMSInfo_Read_clicked()
{
    if (ui->label_Batterytype->text() == QLatin1String("RXA") && m_bmsInfo->cellsPass == 1)
        sendModeWrite();
    else
        requestBmsData();
}

// Second RXA pass: the mode word makes the next data request deliver the
// cells of module 5.
void MainWindow::sendModeWrite()
{
    // The first pass's read pacing ends here. Left running it would tick on
    // in state 20 and, should the echo never come, hold off every refresh.
    m_link->stepTimer.stop();
    m_link->expectedReply = 20;
    m_link->send(QString::fromLatin1(Frames::ModeWrite));
}

void MainWindow::requestBmsData()
{
    m_link->sysInfoBuffer.buffer().clear();
    disableButtons();
    m_link->expectedReply = 7;
    m_link->busyOperation = 7;
    m_link->guardTimer.start(GuardFirstMs);
    const QString text = BmsBlock::selectFrameText(ui->comboBox_BMSInfo->currentIndex());
    m_link->send(text);
    m_link->stepTimer.start(PollDelayMs);
    m_link->guardTimer.start(GuardAfterSelectMs);
    qDebug() << text << "读取BMS调试信息";
}

void MainWindow::collectBmsBlock()
{
    const QByteArray part = BmsBlock::chunk(m_link->rxFrame, m_link->stepCounter);
    if (part.isEmpty())
        return;
    QBuffer &block = m_link->sysInfoBuffer;
    block.open(QIODevice::WriteOnly | QIODevice::Append);
    block.write(part);
    block.close();
    if (m_link->stepCounter == BmsBlock::Reads)
        qDebug() << "Case 4" << block.data().toHex(' ') << block.data().size();
}

void MainWindow::bmsReply()
{
    switch (m_link->expectedReply) {
    case 7:
        // The echo of the select write lands here too and is ignored.
        if (BmsBlock::isReady(m_link->rxFrame)) {
            m_link->stepCounter = 0;
            m_link->expectedReply = 8;
            m_link->stepTimer.start(ReadStepMs);
        }
        break;
    case 8:
        collectBmsBlock();
        if (m_link->stepCounter == BmsBlock::Reads) {
            enableButtons();
            m_bmsInfo->showBmsData(m_link->sysInfoBuffer.data());
            m_link->sysInfoBuffer.buffer().clear();
            // RXA with five modules: module 5 needs a second pass.
            if (ui->label_Batterytype->text() == QLatin1String("RXA") &&
                ui->label_ModuleNum->text() == QLatin1String("5")) {
                m_bmsInfo->cellsPass += 1;
                qDebug() << "RXA_CellsInfo=" << m_bmsInfo->cellsPass;
                if (m_bmsInfo->cellsPass == 1)
                    on_Btn_BMSInfo_Read_clicked();
                else
                    m_bmsInfo->cellsPass = 0;
            }
        }
        break;
    case 20:
        if (frameHex(m_link->rxFrame) == QLatin1String(Frames::ModeWriteEcho)) {
            qDebug() << "第二次读取BMS信息";
            requestBmsData();
        }
        break;
    default:
        break;
    }
}

void MainWindow::bmsTick()
{
    switch (m_link->expectedReply) {
    case 7:
        // One status poll; without "ready" the guard gives the buttons back.
        if (m_link->stepTimer.isActive())
            m_link->stepTimer.stop();
        m_link->send(QString::fromLatin1(Frames::BmsPoll));
        break;
    case 8:
        m_link->stepCounter += 1;
        if (m_link->stepCounter != LastTick) {
            m_link->send(QString::fromLatin1(Frames::BmsData));
        } else {
            enableButtons();
            m_link->stepTimer.stop();
        }
        break;
    default:
        break;
    }
}
