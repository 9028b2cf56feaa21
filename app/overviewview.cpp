#include "app/overviewview.h"
#include "ui_mainwindow.h"

#include "link/logging.h"
#include "live/infoblock.h"
#include "live/sessionfacts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QStyle>
#include <QStyleOptionComboBox>

OverviewView::OverviewView(Ui::MainWindow *ui) : ui(ui)
{
    // The grid and phase lists hold the names of their codes, in code order.
    ui->comboBoxSetupGrid->clear();
    ui->comboBoxSetupGrid->addItems(SessionFacts::gridModes());
    ui->comboBox_SetupPhase->clear();
    ui->comboBox_SetupPhase->addItems(SessionFacts::phaseNames());
}

void OverviewView::showSystem(const SystemInfo &info)
{
    const OverviewText::Identity &id = info.identity;
    for (QLabel *label : {ui->label_BMSNo, ui->label_BMSA, ui->label_Batterytype, ui->label_Grid,
                          ui->label_Phase, ui->label_InverterName})
        label->clear();

    ui->label_SN->setText(id.serial);
    ui->label_BMU->setText(id.bmuVersion);
    ui->label_BMSA->setText(id.bmsVersion);
    ui->label_InverterName->setText(id.inverterName);
    ui->label_BMSNo->setText(id.bmsCount);
    if (id.hv) {
        ui->label_21->show();
        ui->label_ModuleNum->setText(id.moduleCount);
    } else {
        // An LV tower has no module count: the label keeps what it showed.
        ui->label_21->hide();
    }
    ui->label_Batterytype->setText(id.batteryType);
    qCDebug(lcWindow) << "battery type" << id.batteryCode << "grid" << id.gridCode << "phase" << id.phaseCode;
    ui->label_Grid->setText(id.grid);
    ui->label_Phase->setText(id.phase);

    const OverviewText::LiveValues &v = info.live;
    ui->label_Soc->setText(v.socText);
    ui->verticalSlider->setValue(v.soc);
    ui->label_MaxCellVoltage->setText(v.maxCellText);
    ui->label_MinCellVoltage->setText(v.minCellText);
    ui->label_Current->setText(v.currentText);
    ui->label_Statu->setText(v.statusText);
    ui->label_BatVoltage->setText(v.batteryText);
    ui->label_MaxCellTemp->setText(v.maxTempText);
    ui->label_MinCellTemp->setText(v.minTempText);
    if (id.hv) {
        ui->label_Temp->show();
        ui->label_Temp->setText(v.tempText);
    } else {
        ui->label_Temp->hide();
    }

    showWarnings(info.warnings);

    ui->label_ThresholdVersion->setText(v.tableVersion);
    ui->label_PT_Running->setText(v.tableVersion);
    ui->label_PVoltage->setText(v.outputText);
    qCDebug(lcWindow) << "voltage and current:" << v.voltageValue << v.currentValue;
    ui->label_Power->setText(v.powerText);

    ui->comboBox_ReadHistoryInfo->clear();
    ui->comboBox_ReadHistoryInfo->addItems(OverviewText::historySources(info.bmsCount));
    ui->comboBox_BMSInfo->clear();
    ui->comboBox_BMSInfo->addItems(OverviewText::bmsItems(info.bmsCount));
}

void OverviewView::showWarnings(quint16 warnings)
{
    QTextEdit *box = ui->textEdit_BMU_Event;
    box->clear();
    const QStringList lines = InfoBlock::warningLines(warnings);
    if (lines.isEmpty()) {
        box->setTextColor(QColor(QStringLiteral("green")));
        box->append(QStringLiteral("Normal"));
        return;
    }
    box->setTextColor(QColor(QStringLiteral("red")));
    for (const QString &line : lines)
        box->append(line);
}

void OverviewView::fillSetupLists(const QString &serial)
{
    const Config::Family family = Config::familyOf(serial);
    if (family == Config::Family::Unknown)
        return;
    ui->comboBoxSetupBMS->clear();
    ui->comboBoxSetupBMS->addItems(Config::batteryTypes(family));
    ui->comboBoxSetupInverter->addItems(Config::inverterNames(family));
    ui->label_Parallels->setText(Config::unitCaption(family));
    ui->comboBoxSetupBMS->setCurrentIndex(Config::defaultBatteryIndex(family));
    fitSetupBoxes();
}

namespace {

// The setup group's and its boxes' widths as the form gives them.
constexpr int SetupGroupMinimumWidth = 520;
constexpr int SetupBoxMaximumWidth = 120;

// The width a box needs to show its widest item beside its arrow, in its
// own font and style.
int neededWidth(QComboBox *box)
{
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.rect = QRect(0, 0, 200, box->height());
    const QRect field =
        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    // What the frame, the padding and the arrow take of the box, and a little
    // room so that the text does not touch the arrow.
    return widest + (option.rect.width() - field.width()) + 4;
}

} // namespace

// The selector look gives every box at least 9em, more than the setup group
// holds for four columns, so the right-hand boxes ran past the group's edge
// (their arrows cut off) while the inverter box was too narrow for its longer
// names. Each box takes the width its items need instead, and the group
// widens within its own bounds to hold them.
void OverviewView::fitSetupBoxes()
{
    for (QComboBox *box :
         {ui->comboBoxSetupInverter, ui->comboBoxSetupBMS, ui->comboBox_SetupPhase, ui->comboBoxSetupGrid}) {
        const int needed = neededWidth(box);
        box->setMinimumWidth(needed);
        box->setMaximumWidth(qMax(needed, SetupBoxMaximumWidth));
    }
    QGroupBox *group = ui->groupBoxSetup_2;
    if (QLayout *layout = group->layout()) {
        layout->invalidate();
        const int wanted = layout->minimumSize().width();
        group->setMinimumWidth(qBound(SetupGroupMinimumWidth, wanted, group->maximumWidth()));
    }
}

void OverviewView::showConfiguration(const Config::ReadDisplay &d, const QString &batteryType)
{
    // The index is that of the code's own family, applied to whatever list
    // is loaded; an index past the end leaves the box without a current item.
    ui->comboBoxSetupInverter->setCurrentIndex(d.inverterIndex);
    ui->label_InverterName->setText(d.inverterName);
    ui->lineEditSetupParallels->setText(d.unitText);
    ui->comboBoxSetupBMS->setCurrentIndex(d.batteryIndex);
    ui->label_Batterytype->setText(batteryType);
    ui->comboBoxSetupGrid->setCurrentIndex(d.gridIndex);
    ui->comboBox_SetupPhase->setCurrentIndex(d.phaseIndex);
}

Config::WriteInput OverviewView::setupInput() const
{
    return {ui->comboBoxSetupInverter->currentIndex(), ui->comboBoxSetupInverter->currentText(),
            ui->lineEditSetupParallels->text(),        ui->comboBoxSetupBMS->currentIndex(),
            ui->comboBoxSetupGrid->currentIndex(),     ui->comboBox_SetupPhase->currentIndex()};
}

void OverviewView::showWrittenConfiguration(const Config::WriteInput &input, const QString &batteryType)
{
    ui->label_InverterName->setText(input.inverterText);
    ui->label_Batterytype->setText(batteryType);
    ui->label_BMSNo->setText(input.unitText);
    ui->label_Phase->setText(SessionFacts::phaseNames().value(input.phaseIndex));
    ui->label_Grid->setText(SessionFacts::gridModes().value(input.gridIndex));
    ui->textEdit_BMU_Event->append(QStringLiteral("setting susseccful"));
}
