// The configuration registers 0x0010..0x0012: read, show, write.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "link/bmulink.h"
#include "link/frames.h"
#include "live/configuration.h"

#include <QDebug>
#include <QMessageBox>

namespace {
// How long a configuration write waits for its echo.
constexpr int WriteEchoWaitMs = 3000;
} // namespace

void MainWindow::fillSetupLists()
{
    const Config::Family family = Config::familyOf(ui->label_SN->text());
    if (family == Config::Family::Unknown)
        return;
    ui->comboBoxSetupBMS->clear();
    ui->comboBoxSetupBMS->addItems(Config::batteryTypes(family));
    ui->comboBoxSetupInverter->addItems(Config::inverterNames(family));
    ui->label_Parallels->setText(Config::unitCaption(family));
    ui->comboBoxSetupBMS->setCurrentIndex(Config::defaultBatteryIndex(family));
}

void MainWindow::on_Btn_Read_clicked()
{
    m_link->expectedReply = 3;
    m_link->send(QString::fromLatin1(Frames::ConfigRead));
}

void MainWindow::showConfiguration()
{
    const bool hv = Config::familyOf(ui->label_SN->text()) == Config::Family::HV;
    const Config::ReadDisplay d = Config::decodeReadReply(m_link->rxFrame, hv);
    if (!d.valid)
        return;
    // The index is that of the code's own family, applied to whatever list
    // is loaded; an index past the end leaves the box without a current item.
    ui->comboBoxSetupInverter->setCurrentIndex(d.inverterIndex);
    ui->label_InverterName->setText(d.inverterName);
    ui->lineEditSetupParallels->setText(d.unitText);
    ui->comboBoxSetupBMS->setCurrentIndex(d.batteryIndex);
    ui->label_Batterytype->setText(ui->comboBoxSetupBMS->currentText());
    ui->comboBoxSetupGrid->setCurrentIndex(d.gridIndex);
    ui->comboBox_SetupPhase->setCurrentIndex(d.phaseIndex);
    qDebug() << "phase" << d.phaseIndex;
}

void MainWindow::on_BtnSetup_clicked()
{
    disableButtons();
    const Config::WriteInput input{
        ui->comboBoxSetupInverter->currentIndex(), ui->comboBoxSetupInverter->currentText(),
        ui->lineEditSetupParallels->text(),        ui->comboBoxSetupBMS->currentIndex(),
        ui->comboBoxSetupGrid->currentIndex(),     ui->comboBox_SetupPhase->currentIndex()};
    // Every value must fit its byte of the three registers; anything else
    // would shift the frame, so nothing is written.
    const QString error = Config::writeInputError(input);
    if (!error.isEmpty()) {
        enableButtons();
        QMessageBox::warning(this, tr("Error"), error);
        return;
    }
    m_link->expectedReply = 4;
    m_link->stepTimer.start(WriteEchoWaitMs);
    const QString text = Config::writeFrameText(input);
    m_link->send(text);
    qDebug() << "写入的信息:" << text;
}

void MainWindow::configReply()
{
    if (m_link->expectedReply == 3) {
        showConfiguration();
        qDebug() << "Reading susseccful" << m_link->rxFrame.toHex(' ');
        return;
    }
    // State 4: the write is confirmed by its echo. A Modbus exception reply
    // (function code with bit 7 set) means the BMU refused the values: nothing
    // was stored, so nothing is copied and no refresh follows.
    if (m_link->stepTimer.isActive())
        m_link->stepTimer.stop();
    enableButtons();
    if (m_link->rxFrame.size() >= 3 && (quint8(m_link->rxFrame.at(1)) & 0x80)) {
        const int code = quint8(m_link->rxFrame.at(2));
        qDebug() << "setting refused" << m_link->rxFrame.toHex(' ');
        m_link->rxFrame.clear();
        QMessageBox::warning(this, tr("Error"),
                             tr("The BMU refused the setting (exception code %1). Nothing was changed.")
                                 .arg(code, 2, 16, QLatin1Char('0')));
        return;
    }
    ui->label_InverterName->setText(ui->comboBoxSetupInverter->currentText());
    ui->label_Batterytype->setText(ui->comboBoxSetupBMS->currentText());
    ui->label_BMSNo->setText(ui->lineEditSetupParallels->text());
    ui->label_Phase->setText(ui->comboBox_SetupPhase->currentText());
    ui->label_Grid->setText(ui->comboBoxSetupGrid->currentText());
    ui->textEdit_BMU_Event->append(QStringLiteral("setting susseccful"));
    qDebug() << "setting susseccful" << m_link->rxFrame.toHex(' ');
    m_link->rxFrame.clear();
    on_Btn_Refresh_clicked();
}

void MainWindow::configTick()
{
    // Only the write waits: no echo within 3000 ms gives the buttons back.
    if (m_link->expectedReply != 4)
        return;
    if (m_link->stepTimer.isActive())
        m_link->stepTimer.stop();
    enableButtons();
}
