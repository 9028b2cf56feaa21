#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/archivepage.h"
#include "app/bmsview.h"
#include "app/cellschartview.h"
#include "app/healthpage.h"
#include "app/historyview.h"
#include "app/overviewview.h"
#include "app/serverdialog.h"
#include "app/servicekitview.h"
#include "app/tableexportview.h"
#include "app/thresholdtoolview.h"
#include "app/translationview.h"
#include "app/trendsview.h"
#include "app/updateview.h"
#include "app/windowarchive.h"
#include "charts/barchartmodel.h"
#include "charts/cellschart.h"
#include "charts/trendchart.h"
#include "charts/trendseries.h"
#include "history/historyexchange.h"
#include "history/historypage.h"
#include "link/bmulink.h"
#include "link/logging.h"
#include "linkwiseversion.h"
#include "live/bmsexchange.h"
#include "live/configexchange.h"
#include "live/refreshexchange.h"
#include "live/sessionfacts.h"
#include "platform/boundedread.h"
#include "platform/platformrules.h"
#include "session/bmusession.h"
#include "sheet/tableexport.h"
#include "sheet/workbookreader.h"
#include "trends/monitor.h"
#include "update/firmwaredownload.h"
#include "update/keychainpasswordstore.h"
#include "update/refreshevaluation.h"
#include "update/serverlist.h"
#include "update/serversettings.h"
#include "update/serversettingsstore.h"
#include "update/updateframes.h"
#include "update/updatetransfer.h"
#include "widgets/battery.h"
#include "widgets/customtabstyle.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>

// Compiled into lwgui; a static library needs its resources registered by hand.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

constexpr int DeviceTables = 65; // BMU and up to 64 BMS

const char *const TabHiddenStyle = "QTabBar::tab:disabled {width: 0; color: transparent;}";

const char *const ActiveButtonStyle =
    "QPushButton{font-family:'Arial';font-size:18px;font-weight:bold;background-color:black;color: "
    "white;border-radius: 10px;  border: 2px groove gray; border-style: "
    "outset;}QPushButton:hover{font-size:22px;background-color:white; color: "
    "black;}QPushButton:pressed{background-color:rgb(85, 170, 255);border-style: inset; }";
const char *const InactiveButtonStyle =
    "QPushButton{font-family:'Arial';font-size:18px;font-weight:bold;background-color:gray;color: "
    "white;border-radius: 10px;  border: 2px groove gray; border-style: outset;}";

const char *const ComboBoxStyle =
    "QComboBox{border: 1px solid gray;border-radius: 3px;padding: 1px 2px 1px 2px;min-width: 9em; "
    "}QComboBox::drop-down {subcontrol-origin: padding;subcontrol-position: top "
    "right;border-left-width: 1px;border-left-color: darkgray;border-left-style: "
    "solid;border-top-right-radius: 3px;border-bottom-right-radius: 3px;QComboBox QAbstractItemView::item "
    "{height: 25px;}QListView::item {background: white;}QListView::item:hover {background: #BDD7FD;}";

const char *const GroupBoxStyle =
    "QGroupBox{background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,stop: 0 #c3c3c3, stop: 1 "
    "#FFFFFF);border: 2px solid gray;border-style: outset;border-radius: 5px;margin-top: "
    "4ex;}QGroupBox::title {subcontrol-origin: margin;padding: 0px 5px 0px 5px;position: relative;left: "
    "10px;background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,stop: 0 #FFOECE, stop: 1 #FFFFFF) }";

// The button look sets 18 px text and 22 px under the mouse: the connect
// button holds the longer of its two texts, "Disconnect", in the larger size
// with room at both edges.
void fitConnectButton(QPushButton *button)
{
    QFont hovered = button->font();
    hovered.setFamily(QStringLiteral("Arial"));
    hovered.setBold(true);
    hovered.setPixelSize(22);
    const int needed = QFontMetrics(hovered).horizontalAdvance(QStringLiteral("Disconnect")) + 24;
    button->setMinimumWidth(qMax(button->minimumWidth(), needed));
}

const char *const DefaultStatusNote = "Linkwise Plus \u2013 service and commissioning";

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), m_statusLabel(new QLabel(" ", this)),
      m_activeButtonStyle(ActiveButtonStyle), m_inactiveButtonStyle(InactiveButtonStyle)
{
    initResources();

    // The session with the BMU; its signals are wired once the form and the
    // views exist.
    m_session = new BmuSession(this);

    ui->setupUi(this);
    // The form names the tool; the version comes from the build.
    setWindowTitle(QStringLiteral("Linkwise Plus_V" LINKWISE_VERSION));
    setWindowIcon(QIcon(":/Res/Veltro.ico"));

    // The Translation and Tool pages of the history and the Details page of
    // the diagnosis have no tab header at all. The style goes on the tab bars
    // alone: on the tab widgets it would re-polish every page below them.
    ui->tabWidget_History->setTabEnabled(2, false);
    ui->tabWidget_History->setTabEnabled(3, false);
    ui->tabWidget_2->setTabEnabled(2, false);
    for (QTabWidget *tabs : {ui->tabWidget_History, ui->tabWidget_2})
        tabs->tabBar()->setStyleSheet(TabHiddenStyle);

    ui->label_7->hide();
    ui->label_APPVersion->hide();

    // A permanent note in the middle of the status bar.
    m_statusNote = new QLabel(this);
    m_statusNote->setAlignment(Qt::AlignCenter);
    statusBar()->addPermanentWidget(m_statusNote, 1);
    setStatusNote(QString::fromUtf8(DefaultStatusNote));
    statusBar()->setStyleSheet("QStatusBar::item{border: 0px}");
    statusBar()->setSizeGripEnabled(false);

    m_overview = new OverviewView(ui);
    m_overview->fillSetupLists(m_session->system().identity.serial);
    setupHistoryTables();

    ui->Btn_Read->hide(); // the configuration is read after every refresh

    ui->label_Tagline->setStyleSheet("color:red;");
    ui->pBar_Download_FW->setValue(0);

    // The views of the diagnosis and the history.
    m_bmsView = new BmsView;
    BmsView::Widgets w;
    w.infoTable = ui->tableWidget_BMSInfo;
    w.cellsTable = ui->tableWidget_BMS_Cells;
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
    m_bmsView->setWidgets(w);
    m_bmsView->setupCellsTable(m_session->batteryModel());
    m_bmsView->setupInfoTable();
    m_historyView = new HistoryView(m_historyTables, ui->tableWidget_Events, this);

    ui->tabWidget->setCurrentIndex(0);

    ui->label_TesselLogo->setPixmap(QPixmap("://Res/Tessel Logo.jpg"));
    auto *tabStyle = new CustomTabStyle;
    tabStyle->setParent(this);
    ui->tabWidget->tabBar()->setStyle(tabStyle);

    // Connection changes and the results of the session's commands.
    connect(m_session, &BmuSession::connectionStateChanged, this, &MainWindow::showConnectionState);
    connect(m_session, &BmuSession::commandStateChanged, this, &MainWindow::updateCommandState);
    connect(m_session, &BmuSession::systemInfoChanged, this, &MainWindow::showSystemInfo);
    connect(m_session, &BmuSession::configurationChanged, this, &MainWindow::showConfiguration);
    connect(m_session, &BmuSession::configurationWritten, this, &MainWindow::showConfigurationWritten);
    connect(m_session, &BmuSession::commandFinished, this,
            [this](BmuSession::Command command, const ExchangeResult &result) {
                if (command == BmuSession::Command::ConfigWrite && result.refusedByBmu())
                    showConfigurationRefused(result.code);
                // The place a finding asked for, once its BMS has been read.
                if (command == BmuSession::Command::Bms && m_pendingPlace.bms != 0) {
                    const Place place = m_pendingPlace;
                    m_pendingPlace = Place();
                    if (result.ok() && place.bms == m_shownBms)
                        selectBmsPlace(place.cell, place.sensor);
                }
            });
    HistoryReadExchange *history = m_session->historyExchange();
    connect(m_session->bmsExchange(), &BmsReadExchange::blockRead, this, &MainWindow::showBmsData);
    connect(history, &HistoryReadExchange::pageRead, this, &MainWindow::showHistoryPage);
    connect(history, &HistoryReadExchange::progress, this, &MainWindow::showHistoryProgress);
    // Cancelling the progress dialog takes effect at the next page boundary.
    connect(history, &HistoryReadExchange::pageBoundary, this, [this] {
        if (m_historyProgress && m_historyProgress->wasCanceled())
            m_session->cancelHistory();
    });

    // The overview gauge follows its hidden slider
    connect(ui->verticalSlider, &QSlider::valueChanged, ui->battery, qOverload<int>(&Battery::setValue));
    ui->verticalSlider->hide();
    ui->verticalSlider->setRange(0, 100);

    // The inverter picture. The label has no layout size yet: the picture is
    // fitted to the largest size the form gives the label and then scaled
    // along with it.
    QLabel *inverter = ui->label_InverterPic;
    const QSize pictureSize = inverter->size().expandedTo(inverter->maximumSize().boundedTo(QSize(180, 240)));
    inverter->setPixmap(
        QPixmap("://Res/Inverter.png").scaled(pictureSize, Qt::KeepAspectRatio, Qt::FastTransformation));
    inverter->setScaledContents(true);

    // The diagnosis gauge, the same way
    connect(ui->verticalSlider_BMS, &QSlider::valueChanged, ui->Battery_BMS,
            qOverload<int>(&Battery::setValue));
    ui->verticalSlider_BMS->hide();
    ui->verticalSlider_BMS->setRange(0, 100);

    ui->progressBarFW->setValue(0);
    ui->progressBar_PT->setValue(0);

    setupEventsTable();
    enableButtons();
    styleSelectors();
    m_overview->fitSetupBoxes();
    fitConnectButton(ui->Btn_ConnectTCP);
    setupTranslationAndTool();
    setupUpdate();
    setupCharts();
    // The Traffic page goes after Trends.
    m_serviceKit = new ServiceKitView(this, m_session, ui->groupBoxSetup_2, ui->BtnSetup, ui->tab_6);
    ui->tabWidget->addTab(m_serviceKit->trafficPage(), tr("Traffic"));
    // The Health page goes after Traffic.
    m_healthPage = new HealthPage(this, m_session, [this] { return m_settings->healthRulesFile(); });
    ui->tabWidget->addTab(m_healthPage->page(), tr("Health"));
    connect(m_healthPage, &HealthPage::placeRequested, this, &MainWindow::showBmsPlace);

    // Every read of a connected session, the findings and the files made go
    // into the battery archive.
    m_archive = new WindowArchive(m_session, this);
    connect(m_archive, &WindowArchive::message, this,
            [this](const QString &text) { statusBar()->showMessage(text, 15000); });
    connect(m_healthPage, &HealthPage::checked, m_archive,
            [this](const Health::Report &report) { m_archive->recordFindings(report.findings); });
    connect(m_serviceKit, &ServiceKitView::fileMade, m_archive, &WindowArchive::recordArtifact);

    // The Archive page goes after Health.
    m_archivePage = new ArchivePage(this, [this] {
        return ArchivePage::Setting{m_settings->archiveLocation(), m_settings->archivePasswordFile()};
    });
    m_archivePage->setSaveFolder([this] { return saveFolder(); });
    ui->tabWidget->addTab(m_archivePage->page(), tr("Archive"));
    connect(m_archivePage, &ArchivePage::exported, this,
            [this](const QString &path) { m_settings->keepExportFolderOf(path); });
    connect(m_session, &BmuSession::bmsBlockRead, this, [this](int bms, const BmsBlock::Data &, int pass) {
        if (pass == 0)
            m_shownBms = bms;
    });
}

MainWindow::~MainWindow()
{
    // The monitor's exchange goes before the session's link it talks through.
    delete m_monitor;
    m_monitor = nullptr;
    delete m_session;
    delete m_bmsView;
    delete m_overview;
    delete ui;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->stackedWidget && event->type() == QEvent::Show) {
        ui->stackedWidget->removeEventFilter(this);
        styleHistoryTables(ui->stackedWidget);
    }
    return QMainWindow::eventFilter(watched, event);
}

BmuLink *MainWindow::link() const
{
    return m_session->link();
}

RefreshExchange *MainWindow::refreshExchange() const
{
    return m_session->refreshExchange();
}

ConfigWriteExchange *MainWindow::configWriteExchange() const
{
    return m_session->configWriteExchange();
}

BmsReadExchange *MainWindow::bmsExchange() const
{
    return m_session->bmsExchange();
}

HistoryReadExchange *MainWindow::historyExchange() const
{
    return m_session->historyExchange();
}

UpdateTransfer *MainWindow::updateTransfer() const
{
    return m_session->transfer();
}

const SystemInfo &MainWindow::systemInfo() const
{
    return m_session->system();
}

void MainWindow::setupEventsTable()
{
    QTableWidget *events = ui->tableWidget_Events;
    events->setColumnCount(3);
    events->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    events->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    events->setColumnWidth(0, 250);
    events->setColumnWidth(1, 250);
    events->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    events->setRowCount(250);
    events->setHorizontalHeaderLabels({"Date&Time", "Fault Level", "Details"});
    events->horizontalHeader()->setStyleSheet("QHeaderView::section{background:skyblue;}");
    events->horizontalHeader()->setFont(font());
    events->setStyleSheet("selection-background-color:lightblue;");
    events->setSelectionBehavior(QAbstractItemView::SelectRows);
    events->setEditTriggers(QAbstractItemView::NoEditTriggers);
    events->setAlternatingRowColors(true);
    events->setPalette(QPalette(QColor(Qt::gray)));
}

void MainWindow::setupHistoryTables()
{
    ui->comboBox_Trans->addItems({tr("Tessel HV"), tr("Tessel LV")});
    ui->comboBox_ReadHistoryInfo->addItem(tr("BMU"));

    m_historyTables.clear();
    m_historyTables.append(ui->tableWidget_HistoryInfo_BMU);
    for (int n = 1; n < DeviceTables; ++n)
        m_historyTables.append(
            findChild<QTableWidget *>(QStringLiteral("tableWidget_HistoryInfo_BMS_%1").arg(n)));
    for (QTableWidget *table : qAsConst(m_historyTables)) {
        if (table)
            formatHistoryTable(table);
    }
    // Their looks are set when the History page is first shown: styling 65
    // tables costs about as much as building the rest of the window.
    ui->stackedWidget->installEventFilter(this);

    // The translation tables (their page is kept hidden).
    const QString headerStyle = QStringLiteral("QHeaderView::section{background:skyblue;}");
    const QString selectionStyle = QStringLiteral("selection-background-color:lightblue;");
    const auto formatTranslation = [&](QTableWidget *table, const QStringList &labels) {
        table->setColumnCount(labels.size());
        table->setColumnWidth(0, 200);
        table->setColumnWidth(1, 50);
        table->setColumnWidth(2, 250);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setHorizontalHeaderLabels(labels);
        table->horizontalHeader()->setStyleSheet(headerStyle);
        QFont bold = table->horizontalHeader()->font();
        bold.setWeight(QFont::Bold);
        table->horizontalHeader()->setFont(bold);
        table->setStyleSheet(selectionStyle);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setFrameShape(QFrame::NoFrame);
        table->verticalHeader()->setVisible(true);
        table->setShowGrid(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
    };
    formatTranslation(ui->table_Trans, {"Date&Time", "Code", "Description", "Details"});
    formatTranslation(ui->tableWidget_Trans_BMS,
                      {"Date&Time", "Code", "Description", "Warning 1", "Warning 2", "Warning 3", "Fault",
                       "Switch Status", "SOC", "SOH", "Bat_V (V)", "Output_V (V)", "Current(A)",
                       "Cell_Max_V(mV)", "Cell_Min_V(mV)", QString::fromUtf8("Cell_Max_T(℃)"),
                       QString::fromUtf8("Cell_Min_T(℃)"), "Remarks"});
}

void MainWindow::styleSelectors()
{
    // The look of the selector boxes and of the value group boxes.
    for (QComboBox *box :
         {ui->comboBox, ui->comboBox_BMSInfo, ui->comboBox_Trans, ui->comboBoxSetupBMS, ui->comboBoxSetupGrid,
          ui->comboBox_SetupPhase, ui->comboBoxSetupInverter, ui->comboBox_ReadHistoryInfo})
        box->setStyleSheet(ComboBoxStyle);

    for (QGroupBox *box : {ui->groupBox_5, ui->groupBox_6, ui->groupBox_7, ui->groupBoxSetup_2,
                           ui->gBox_BMS_1, ui->gBox_BMS_2, ui->gBox_BMS_3, ui->gBox_BMS_4})
        box->setStyleSheet(GroupBoxStyle);
}

void MainWindow::showAllPages()
{
    for (QTabWidget *tabs : {ui->tabWidget_History, ui->tabWidget_2}) {
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabEnabled(i, true);
        // No tab is left to hide: the bar lays its tabs out anew.
        tabs->tabBar()->setStyleSheet(QString());
    }
}

void MainWindow::setTimingScale(double factor)
{
    m_session->setTimingScale(factor);
    m_monitor->refreshExchange()->setTiming(RefreshExchange::Timing{}.scaled(factor));
}

void MainWindow::setStatusNote(const QString &text)
{
    m_statusNote->setText(text);
    m_statusNote->setMinimumSize(m_statusNote->sizeHint());
}

// ---- what the window remembers between runs ----

void MainWindow::rememberSettings(WindowSettings::OpenSettings openSettings)
{
    m_archive->setOpenSettings(openSettings);
    m_settings = std::make_unique<WindowSettings>(std::move(openSettings));
    m_settings->load();
    // A geometry that no longer fits the screens (one was unplugged, the
    // resolution dropped) is brought back onto the screen by Qt; one that
    // cannot be read leaves the form's size.
    if (!m_settings->geometry().isEmpty())
        restoreGeometry(m_settings->geometry());
    // The spin box keeps the value within its range.
    if (m_settings->trendIntervalSeconds() > 0) {
        const QSignalBlocker block(m_trendsView->interval());
        m_trendsView->interval()->setValue(m_settings->trendIntervalSeconds());
    }
}

QString MainWindow::saveFolder() const
{
    return proposedFolder(m_settings->exportFolder(),
                          QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

// ---- button looks ----

namespace {
// Buttons that are unusable while a long exchange runs.
QList<QPushButton *> commandButtons(Ui::MainWindow *ui)
{
    return {ui->Btn_Refresh,       ui->Btn_BMSInfo_Read,    ui->BtnSetup,        ui->Btn_Read,
            ui->BtnSendFW,         ui->BtnDownloadFWfile,   ui->Btn_HistoryInfo, ui->Btn_HistoryInfo_Clear,
            ui->Btn_TransFromFile, ui->Btn_CellInfo_Export, ui->pushButton_2,    ui->pushBtn_Trans_to_Excel};
}

// Buttons that stay usable during an exchange and only change colour: Connect
// (so the user can disconnect), the parameter-table update and Clear.
QList<QPushButton *> alwaysUsableButtons(Ui::MainWindow *ui)
{
    return {ui->Btn_ConnectTCP, ui->Btn_PT_Update, ui->Btn_clear};
}
} // namespace

// Each exchange (and the download) takes the user's commands while it is
// busy; the buttons come back when none holds them any more, so one that ends
// never gives back what another still holds. While a transfer runs, the link
// is its own until it ends: every command that would take the link is
// refused, the table update and the firmware selector included; the download
// does not use the link and stays free.
void MainWindow::updateCommandState()
{
    const bool transfer = m_session->transferRunning();
    if (m_session->isBusy() || m_downloadBusy)
        disableButtons();
    else
        enableButtons();
    ui->Btn_PT_Update->setEnabled(!transfer);
    if (transfer && !m_downloadBusy) {
        ui->BtnDownloadFWfile->setEnabled(true);
        ui->BtnDownloadFWfile->setStyleSheet(m_activeButtonStyle);
    }
}

bool MainWindow::transferRunning() const
{
    return m_session->transferRunning();
}

bool MainWindow::confirmStopTransfer()
{
    QMessageBox box(QMessageBox::Warning, tr("Remind"),
                    tr("A transfer to the battery is running. Stopping now leaves it with part of an image. "
                       "Stop anyway?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (transferRunning()) {
        if (!confirmStopTransfer()) {
            event->ignore();
            return;
        }
        m_session->transfer()->stopByUser();
    }
    m_settings->setGeometry(saveGeometry());
    QMainWindow::closeEvent(event);
}

void MainWindow::enableButtons()
{
    for (QPushButton *b : alwaysUsableButtons(ui))
        b->setStyleSheet(m_activeButtonStyle);
    for (QPushButton *b : commandButtons(ui)) {
        b->setEnabled(true);
        b->setStyleSheet(m_activeButtonStyle);
    }
    ui->comboBox->setEnabled(true);
}

void MainWindow::disableButtons()
{
    for (QPushButton *b : alwaysUsableButtons(ui))
        b->setStyleSheet(m_inactiveButtonStyle);
    for (QPushButton *b : commandButtons(ui)) {
        b->setEnabled(false);
        b->setStyleSheet(m_inactiveButtonStyle);
    }
    ui->comboBox->setEnabled(false);
}

// ---- connection ----

// The button closes a connection that stands and makes one otherwise (also
// while a dropped one is being taken up again); its text follows the
// session's state (showConnectionState).
void MainWindow::on_Btn_ConnectTCP_clicked()
{
    if (m_session->connectionState() != BmuSession::ConnectionState::Connected) {
        const bool ok = m_session->connectBlocking(BmuLink::ConnectWaitMs);
        QMessageBox box(QMessageBox::Information, tr("information"),
                        ok ? tr("Connection successfully!") : tr("Connection failed!"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
    } else {
        if (transferRunning() && !confirmStopTransfer())
            return;
        m_session->disconnectByUser();
    }
}

void MainWindow::connectAndRefresh()
{
    if (!m_session->isConnected()) {
        if (!m_session->connectBlocking(BmuLink::ConnectWaitMs)) {
            QMessageBox box(QMessageBox::Information, tr("information"), tr("Connection failed!"),
                            QMessageBox::Ok | QMessageBox::Cancel, this);
            box.setDefaultButton(QMessageBox::Cancel);
            box.exec();
            return;
        }
    }
    on_Btn_Refresh_clicked();
}

// The session takes a dropped connection up again at once; one the user closed
// with Disconnect stays closed. Only a connection that stands can be closed.
void MainWindow::showConnectionState(BmuSession::ConnectionState state)
{
    qCDebug(lcWindow) << "connection" << state;
    ui->Btn_ConnectTCP->setText(state == BmuSession::ConnectionState::Connected ? tr("Disconnect")
                                                                                : tr("Connect"));
}

// ---- refresh and overview ----

void MainWindow::on_Btn_Refresh_clicked()
{
    ui->textEdit_BMU_Event->clear();
    m_session->refresh();
}

void MainWindow::showSystemInfo(const SystemInfo &info)
{
    m_overview->showSystem(info);

    m_statusLabel->setText(OverviewText::refreshTimeText(QDateTime::currentDateTime()));
    if (m_statusLabel->parentWidget() != statusBar())
        statusBar()->addWidget(m_statusLabel);

    ui->comboBoxSetupInverter->clear();
    m_overview->fillSetupLists(info.identity.serial);

    // The cells table takes the shape of the battery type just shown.
    m_bmsView->buildCellsTable(m_session->batteryModel());

    // The update files against the versions just reported.
    evaluateUpdateFiles();
}

// ---- configuration ----

void MainWindow::on_Btn_Read_clicked()
{
    m_session->readConfiguration();
}

void MainWindow::showConfiguration(const Config::ReadDisplay &configuration)
{
    m_overview->showConfiguration(configuration, batteryModelName(m_session->batteryModel()));
}

void MainWindow::on_BtnSetup_clicked()
{
    disableButtons();
    // Every value must fit its byte of the three registers; anything else
    // would shift the frame, so the session writes nothing.
    QString error;
    if (!m_session->writeConfiguration(m_overview->setupInput(), &error)) {
        updateCommandState();
        QMessageBox::warning(this, tr("Error"), error);
    }
}

// The session refreshes after a confirmed setting.
void MainWindow::showConfigurationWritten(const Config::WriteInput &input)
{
    m_overview->showWrittenConfiguration(input, batteryModelName(m_session->batteryModel()));
    ui->textEdit_BMU_Event->clear();
}

void MainWindow::showConfigurationRefused(int exceptionCode)
{
    // The box opens once the reply has been dealt with.
    QTimer::singleShot(0, this, [this, exceptionCode] {
        QMessageBox::warning(this, tr("Error"),
                             tr("The BMU refused the setting (exception code %1). Nothing was changed.")
                                 .arg(exceptionCode, 2, 16, QLatin1Char('0')));
    });
}

// ---- BMS diagnosis ----

void MainWindow::on_Btn_BMSInfo_Read_clicked()
{
    m_session->readBms(ui->comboBox_BMSInfo->currentIndex() + 1);
}

void MainWindow::showBmsData(const BmsBlock::Data &data, int pass)
{
    m_bmsView->showBmsData(data, pass, m_session->batteryModel());
}

// ---- health ----

void MainWindow::showBmsPlace(int bms, int cell, int sensor)
{
    ui->tabWidget->setCurrentWidget(ui->tab_2);
    if (bms - 1 < ui->comboBox_BMSInfo->count())
        ui->comboBox_BMSInfo->setCurrentIndex(bms - 1);
    if (bms == m_shownBms) {
        selectBmsPlace(cell, sensor);
        return;
    }
    QString refusal;
    m_pendingPlace = {bms, cell, sensor};
    if (!m_session->readBms(bms, &refusal)) {
        m_pendingPlace = Place();
        QMessageBox::warning(this, tr("Error"), refusal);
    }
}

void MainWindow::selectBmsPlace(int cell, int sensor)
{
    if (cell > 0)
        selectChartCell(cell - 1);
    else if (sensor > 0)
        selectChartSensor(sensor - 1);
}

// ---- history ----

void MainWindow::on_Btn_HistoryInfo_clicked()
{
    const int pages = historyPagesFor(ui->lineEdit_His_Data_Qty->text());
    if (pages == 0) {
        QMessageBox box(QMessageBox::Warning, tr("Error"), tr("Please input the correct Number."),
                        QMessageBox::Apply);
        box.exec();
        return;
    }

    // The dialog of an earlier reading is finished with.
    if (m_historyProgress)
        m_historyProgress->deleteLater();
    m_historyProgress = new QProgressDialog(tr("Reading historical data..."), tr("Cancel"), 0, pages, this);
    m_historyProgress->setWindowModality(Qt::WindowModal);
    m_historyProgress->setMinimumDuration(5);
    m_historyProgress->setWindowTitle(tr("please wait..."));
    m_historyProgress->setValue(0);
    m_historyProgress->show();
    if (m_historyProgress->wasCanceled()) {
        m_historyProgress->cancel();
        m_historyProgress->close();
        return;
    }
    QString refusal;
    if (!m_session->readHistory(ui->comboBox_ReadHistoryInfo->currentIndex(), pages, &refusal)) {
        m_historyProgress->cancel();
        m_historyProgress->close();
        QMessageBox::warning(this, tr("Error"), refusal);
    }
}

void MainWindow::showHistoryPage(const HistoryPageRows &page)
{
    if (!m_historyView->showPage(page)) {
        // The box opens once the reply has been dealt with.
        QTimer::singleShot(0, this, [] { HistoryView::tellNoInformation(nullptr); });
    }
}

void MainWindow::showHistoryProgress(int pagesDone, int)
{
    if (m_historyProgress)
        m_historyProgress->setValue(pagesDone);
}

void MainWindow::on_comboBox_ReadHistoryInfo_currentIndexChanged(int)
{
    ui->stackedWidget->setCurrentIndex(ui->comboBox_ReadHistoryInfo->currentIndex());
}

void MainWindow::on_Btn_HistoryInfo_Clear_clicked()
{
    if (QTableWidget *table = m_historyTables.value(ui->comboBox_ReadHistoryInfo->currentIndex()))
        table->setRowCount(0);
}

// ---- table export: the "Export To File" buttons of the History and Cells
// Info pages and "To File" of the Translation page save the table shown ----

QString MainWindow::askSavePath(const QString &proposedPath)
{
    return QFileDialog::getSaveFileName(this, tr("Save"), proposedPath,
                                        tr("Excel File( *.xls *.xlsx);;TXT-Files (*.txt)"));
}

void MainWindow::exportTableAs(QTableWidget *table, const QString &proposedName)
{
    const QString path = askSavePath(saveFolder() + proposedName);
    if (exportTable(table, path))
        m_settings->keepExportFolderOf(path);
}

void MainWindow::on_pushButton_2_clicked()
{
    const int device = ui->comboBox_ReadHistoryInfo->currentIndex();
    const QString time = exportTimeText(QDateTime::currentDateTime());
    exportTableAs(m_historyTables.value(device),
                  historyExportName(device, m_session->system().identity.serial, time));
}

void MainWindow::on_Btn_CellInfo_Export_clicked()
{
    const QString time = exportTimeText(QDateTime::currentDateTime());
    exportTableAs(ui->tableWidget_BMS_Cells,
                  cellsExportName(ui->comboBox_BMSInfo->currentText(), m_session->bmsSerial(), time));
}

void MainWindow::on_pushBtn_Trans_to_Excel_clicked()
{
    const QString time = exportTimeText(QDateTime::currentDateTime());
    if (ui->radioBtn_BMU->isChecked())
        exportTableAs(ui->table_Trans,
                      translationExportName(true, m_session->system().identity.serial, time));
    else if (ui->radioBtn_BMS->isChecked())
        exportTableAs(ui->tableWidget_Trans_BMS,
                      translationExportName(false, m_session->system().identity.serial, time));
}

// ---- translation and tool pages: a history log read back from a workbook
// and decoded again, and the threshold table turned into a parameter-table
// file. Both pages stay hidden unless showAllPages() ----

void MainWindow::setupTranslationAndTool()
{
    m_translationView = std::make_unique<TranslationView>(ui->table_Trans, ui->tableWidget_Trans_BMS,
                                                          ui->stackedWidget_Trans);
    m_thresholdView = std::make_unique<ThresholdToolView>(ui->comboBox_Bat_Type, ui->textEdit_PT);
}

QString MainWindow::askOpenPath(const QString &caption, const QString &filter, const QString &folder)
{
    return QFileDialog::getOpenFileName(this, caption, folder, filter);
}

LogDevice MainWindow::translationDevice() const
{
    if (ui->radioBtn_BMU->isChecked())
        return LogDevice::Bmu;
    if (ui->radioBtn_BMS->isChecked())
        return LogDevice::Bms;
    return LogDevice::None;
}

// Reads the first sheet of the chosen workbook and shows its rows decoded
// with the chosen device's and battery family's detail decoders. A file that
// cannot be read, a row with fewer than four cells or no device chosen ends
// the translation with a warning and changes no table; nothing of it is kept
// for the next translation.
void MainWindow::on_Btn_TransFromFile_clicked()
{
    const QString path = askOpenPath(tr("Choose Excel file"), tr("Exel file(*.xls *.xlsx)"),
                                     proposedFolder(m_settings->translationFolder(), QString()));
    if (path.isEmpty())
        return;
    m_settings->keepTranslationFolderOf(path);
    const SheetRead sheet = readFirstSheet(path);
    qCDebug(lcWorkbook).noquote() << "read" << path << sheet.rows.size() << "rows" << sheet.error;
    if (!sheet.ok()) {
        TranslationView::warn(this, tr("Remind"), sheetFailureText(path, sheet.error));
        return;
    }
    const LogDevice device = translationDevice();
    const LogTranslation t = translateLogSheet(sheet.rows, device, ui->comboBox_Trans->currentText());
    if (t.outcome != LogTranslation::Outcome::Translated) {
        TranslationView::warn(this, t.title, t.message);
        return;
    }
    m_translationView->showRows(device, t.rows);
}

void MainWindow::on_radioBtn_BMU_toggled(bool checked)
{
    if (checked)
        m_translationView->showDevice(LogDevice::Bmu);
}

void MainWindow::on_radioBtn_BMS_toggled(bool checked)
{
    if (checked)
        m_translationView->showDevice(LogDevice::Bms);
}

void MainWindow::on_Btn_clear_clicked()
{
    m_translationView->clear(translationDevice());
}

// Encodes the threshold table of the chosen workbook for the chosen battery
// model and writes it into the Data folder. Anything that would give a table
// of the wrong length, and a file that cannot be read or written, is refused
// in red and leaves no file behind.
void MainWindow::on_Btn_PT_Load_clicked()
{
    const QString path = askOpenPath(tr("选择Excel文件"), tr("Exel file(*.csv *.xls *.xlsx)"), QString());
    if (path.isEmpty())
        return;
    const SheetRead sheet = readFirstSheet(path);
    qCDebug(lcWorkbook).noquote() << "read" << path << sheet.rows.size() << "rows" << sheet.error;
    if (!sheet.ok()) {
        const QString text = sheetFailureText(path, sheet.error);
        m_thresholdView->showLine({text, QStringLiteral("color:red;")});
        TranslationView::warn(this, tr("Remind"), text);
        return;
    }
    ThresholdTable table = encodeThresholdTable(sheet, m_thresholdView->batteryType());
    if (table.error == ThresholdError::None) {
        qCDebug(lcTools) << "加密前的数据：" << table.tableText;
        qCDebug(lcTools) << "加密后的数据长度（包含CRC）：" << table.content.size() << table.content;
        writeThresholdFile(thresholdDataFolder(), &table);
    }
    m_thresholdView->showLine(thresholdMessage(table));
}

// ---- update: the firmware and parameter-table transfer, the server download
// and the firmware CRC tool ----

void MainWindow::setupUpdate()
{
    UpdateView::Widgets w;
    w.newMain = ui->labelMainVersion_FW;
    w.newSub = ui->labelSubVersion_FW;
    w.newSection = ui->label_APPVersion;
    w.runningMain = ui->label_Current_MainVersion_FW;
    w.runningSub = ui->label_Current_SubVersion_FW;
    w.newTable = ui->label_PT_New;
    w.statusBox = ui->textEdit_BMU_Event;
    w.updateBox = ui->textEdit_FW_Update;
    w.firmwareBar = ui->progressBarFW;
    w.tableBar = ui->progressBar_PT;
    w.downloadBar = ui->pBar_Download_FW;
    w.crcPath = ui->lineEdit_FW;
    w.crcText = ui->lineEdit_CRC;
    w.downloadGroup = ui->groupBox_11;
    m_updateView = new UpdateView(w, this);
    connect(m_updateView->serverButton(), &QPushButton::clicked, this, [this] { editServerSettings(); });

    UpdateTransfer *transfer = m_session->transfer();
    connect(transfer, &UpdateTransfer::message, m_updateView, &UpdateView::showUpdateMessage);
    connect(transfer, &UpdateTransfer::progress, this,
            [this](int value) { m_updateView->showTransferProgress(m_session->tableTransfer(), value); });

    m_download = new FirmwareDownload(this);
    // The server's password lives in the system's keyring, not in the settings file.
    m_serverStore =
        new ServerSettingsStore(new KeychainPasswordStore(QStringLiteral("LinkwisePlus"), this), {}, this);
    m_download->setSettingsStore(m_serverStore);
    connect(m_download, &FirmwareDownload::message, m_updateView, &UpdateView::showUpdateMessage);
    connect(m_download, &FirmwareDownload::progress, m_updateView, &UpdateView::showDownloadProgress);
    connect(m_download, &FirmwareDownload::busyChanged, this, [this](bool busy) {
        m_downloadBusy = busy;
        updateCommandState();
    });
    // New files are offered at once: the BMS, then the BMU firmware again.
    connect(m_download, &FirmwareDownload::filesArrived, this, [this] {
        const QSignalBlocker block(ui->comboBox);
        ui->comboBox->setCurrentIndex(int(FirmwareTarget::Bms));
        evaluateFirmware(FirmwareTarget::Bms);
        ui->comboBox->setCurrentIndex(int(FirmwareTarget::Bmu));
        evaluateFirmware(FirmwareTarget::Bmu);
        // As a change of the selector does: the bar starts from 0 for the
        // new image.
        m_updateView->resetFirmwareProgress();
    });
    // The dialog opens once the download has told the user why, and says it.
    connect(m_download, &FirmwareDownload::serverMissing, this, [this](const QString &reason) {
        QTimer::singleShot(0, this, [this, reason] { editServerSettings(reason); });
    });
}

void MainWindow::evaluateUpdateFiles()
{
    const QDir data = dataFolder();
    const RefreshEvaluation e =
        evaluateAfterRefresh(listFolder(data), folderReader(data), m_session->system());
    {
        const QSignalBlocker block(ui->comboBox);
        ui->comboBox->setCurrentIndex(int(FirmwareTarget::Bms));
        m_updateView->showFirmware(e.bms);
        ui->comboBox->setCurrentIndex(int(FirmwareTarget::Bmu));
        m_updateView->showFirmware(e.bmu);
    }
    m_firmware = e.bmu;
    m_updateView->resetFirmwareProgress();
    m_table = e.table;
    m_updateView->showTable(e.table);
}

void MainWindow::evaluateFirmware(FirmwareTarget target)
{
    const QDir data = dataFolder();
    const FirmwareEvaluation e =
        ::evaluateFirmware(listFolder(data), folderReader(data), target, m_session->batteryModel(),
                           runningFirmware(m_session->system(), target));
    m_updateView->showFirmware(e);
    // Whatever was armed before belongs to another choice now.
    m_firmware = e;
}

void MainWindow::on_comboBox_currentIndexChanged(int index)
{
    evaluateFirmware(index == int(FirmwareTarget::Bms) ? FirmwareTarget::Bms : FirmwareTarget::Bmu);
    m_updateView->resetFirmwareProgress();
}

void MainWindow::on_BtnSendFW_clicked()
{
    // The button is grey while a transfer runs; a click that still comes
    // (from code) must not touch the transfer on its way.
    if (transferRunning())
        return;
    disableButtons();
    const FirmwareTarget target =
        ui->comboBox->currentIndex() == int(FirmwareTarget::Bms) ? FirmwareTarget::Bms : FirmwareTarget::Bmu;
    const FirmwareStart start = checkFirmwareStart(m_firmware, target, m_session->batteryModel());
    m_updateView->showUpdateMessages(start.messages);
    if (start.refusal != UpdateRefusal::None) {
        updateCommandState();
        return;
    }
    if (!saveSnapshotBeforeTransfer()) {
        updateCommandState();
        return;
    }
    QString refusal;
    if (!m_session->sendFirmware(target, start.startFrame, start.packets, &refusal)) {
        updateCommandState();
        QMessageBox::warning(this, tr("Error"), refusal);
        return;
    }
    m_archive->transferStarted(target == FirmwareTarget::Bms ? QStringLiteral("BMS firmware")
                                                             : QStringLiteral("BMU firmware"),
                               m_firmware ? m_firmware->fileName : QString());
}

void MainWindow::on_Btn_PT_Update_clicked()
{
    // The button is grey while a transfer runs; a click that still comes
    // (from code) must not restart the transfer on its way.
    if (transferRunning())
        return;
    const TableStart start = checkTableStart(m_table, m_session->batteryModel());
    m_updateView->showUpdateMessages(start.messages);
    if (start.refusal != UpdateRefusal::None)
        return;
    if (!saveSnapshotBeforeTransfer())
        return;
    QString refusal;
    if (!m_session->sendTable(start.startFrame, m_table.packets, &refusal)) {
        QMessageBox::warning(this, tr("Error"), refusal);
        return;
    }
    m_archive->transferStarted(QStringLiteral("parameter table"), m_table.fileName);
}

// The settings of before stay at hand: the configuration is saved to
// Data/snapshots before any transfer; one that cannot be saved stops it.
bool MainWindow::saveSnapshotBeforeTransfer()
{
    QString line;
    const bool saved = m_serviceKit->saveBeforeTransfer(&line);
    statusBar()->showMessage(line, 15000);
    if (!saved)
        QMessageBox::warning(this, tr("Error"), line + tr(" Nothing was sent."));
    return saved;
}

void MainWindow::on_BtnDownloadFWfile_clicked()
{
    m_download->start();
}

void MainWindow::editServerSettings(const QString &reason)
{
    ServerDialog::edit(*m_serverStore, this, reason);
}

QString MainWindow::askFirmwareFile()
{
    return QFileDialog::getOpenFileName(this, tr("Choose F/W file"), QString(), tr("Bin file(*.bin)"));
}

void MainWindow::on_pushButton_3_clicked()
{
    const QString path = askFirmwareFile();
    if (path.isEmpty())
        return;
    // A file that cannot be read (a folder, a device, one far larger than
    // any firmware) counts as empty.
    const QByteArray bytes = readBounded(path, MaxUpdateFileBytes).bytes;
    const QString crc = fileCrcText(bytes);
    m_updateView->showFileCrc(path, crc, sha256Text(bytes));
    qCDebug(lcTools) << "F/W file" << bytes.size() << "bytes, CRC" << crc << bytes.left(64).toHex(' ');
}

// ---- charts and trends ----

void MainWindow::setupCharts()
{
    // The cells chart goes after the hidden Details page, so every page keeps
    // its index; with Details hidden it shows as the third sub-tab.
    m_cellsChartView = std::make_unique<CellsChartView>();
    ui->tabWidget_2->addTab(m_cellsChartView->page(), tr("Cells Chart"));
    connect(m_session->bmsExchange(), &BmsReadExchange::blockRead, this, &MainWindow::showCellsChart);
    connect(m_cellsChartView->chart(), &CellsChart::cellClicked, this, &MainWindow::selectChartCell);
    connect(m_cellsChartView->chart(), &CellsChart::temperatureClicked, this, &MainWindow::selectChartSensor);
    connect(m_cellsChartView->exportButton(), &QPushButton::clicked, this, &MainWindow::exportCellsChart);

    // The monitor has a refresh of its own: its samples leave the overview
    // and the buttons alone, and any command the user starts takes the link
    // from it.
    m_monitor = new Monitor(m_session->link(), this);
    m_trendSeries = std::make_unique<TrendSeries>();
    m_trendsView =
        std::make_unique<TrendsView>(Monitor::MinimumIntervalMs / 1000, Monitor::DefaultIntervalMs / 1000);
    m_trendsView->chart()->setSeries(m_trendSeries.get());
    ui->tabWidget->addTab(m_trendsView->page(), tr("Trends"));
    connect(m_trendsView->startStop(), &QPushButton::clicked, this, &MainWindow::toggleMonitor);
    connect(m_trendsView->record(), &QPushButton::clicked, this, &MainWindow::chooseTrendRecording);
    connect(m_trendsView->interval(), qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int seconds) { m_settings->setTrendIntervalSeconds(seconds); });
    connect(m_monitor, &Monitor::sampleTaken, this, &MainWindow::showTrendSample);
    connect(m_monitor, &Monitor::sampleSkipped, this, &MainWindow::showTrendProgress);
    connect(m_monitor, &Monitor::pausedChanged, this, &MainWindow::showTrendProgress);
    connect(m_monitor, &Monitor::runningChanged, this, [this](bool running) {
        m_trendsView->setRunning(running);
        showTrendProgress();
    });
    connect(m_monitor, &Monitor::recordingFailed, this, [this](const QString &reason) {
        m_trendsView->setRecordingPath(QString());
        // Reported after the frame handler that found it has returned.
        QTimer::singleShot(0, this, [this, reason] {
            QMessageBox::warning(this, tr("Error"), tr("The recording stopped: %1").arg(reason));
        });
    });
}

QString MainWindow::askChartPath(const QString &proposedPath, const QString &filter)
{
    return QFileDialog::getSaveFileName(this, tr("Save"), proposedPath, filter);
}

void MainWindow::showCellsChart(const BmsBlock::Data &data, int pass)
{
    m_cellsReading.add(data, pass, BmsBlock::shapeOf(m_session->batteryModel()));
    m_cellsChartView->show(m_cellsReading.input());
}

void MainWindow::selectChartCell(int cellIndex)
{
    int row = 0;
    int column = 0;
    if (BmsCells::cellPosition(m_cellsReading.shape(), cellIndex, &row, &column))
        selectCellsTableCell(row, column);
}

void MainWindow::selectChartSensor(int sensorIndex)
{
    int row = 0;
    int column = 0;
    if (BmsCells::sensorPosition(m_cellsReading.shape(), sensorIndex, &row, &column))
        selectCellsTableCell(row, column);
}

// Shows the cells table with that cell selected.
void MainWindow::selectCellsTableCell(int row, int column)
{
    ui->tableWidget_BMS_Cells->setCurrentCell(row, column);
    ui->tabWidget_2->setCurrentWidget(ui->tableWidget_BMS_Cells->parentWidget());
}

void MainWindow::exportCellsChart()
{
    const QString time = exportTimeText(QDateTime::currentDateTime());
    const QString path =
        askChartPath(saveFolder() + BarChart::exportFileName(m_session->bmsSerial(),
                                                             ui->comboBox_BMSInfo->currentText(), time),
                     tr("PNG image (*.png)"));
    if (path.isEmpty())
        return;
    // The dialog has asked before an existing name is replaced.
    QString error;
    if (!m_cellsChartView->chart()->exportPng(path, Replace::FileOrLink, &error)) {
        QMessageBox::warning(this, tr("Error"), tr("The picture could not be saved: %1").arg(error));
        return;
    }
    m_settings->keepExportFolderOf(path);
}

void MainWindow::toggleMonitor()
{
    if (m_monitor->isRunning()) {
        m_monitor->stop();
        return;
    }
    m_monitor->setIntervalMs(m_trendsView->interval()->value() * 1000);
    m_monitor->start();
}

void MainWindow::chooseTrendRecording()
{
    const QString time = exportTimeText(QDateTime::currentDateTime());
    const QString name =
        safeFileName(QStringLiteral("%1 Trends %2.csv").arg(m_session->system().identity.serial, time));
    const QString path = askChartPath(saveFolder() + QLatin1Char('/') + name, tr("CSV file (*.csv)"));
    if (path.isEmpty())
        return;
    // The dialog has asked before an existing name is replaced.
    if (!m_monitor->startRecording(path, Replace::FileOrLink)) {
        m_trendsView->setRecordingPath(QString());
        QMessageBox::warning(this, tr("Error"),
                             tr("The recording was not started: %1").arg(m_monitor->recordingError()));
        return;
    }
    m_trendsView->setRecordingPath(path);
    m_settings->keepExportFolderOf(path);
}

void MainWindow::showTrendSample(const TrendSample &sample)
{
    m_trendSeries->append(sample);
    m_trendsView->chart()->refresh();
    showTrendProgress();
}

void MainWindow::showTrendProgress()
{
    m_trendsView->showProgress(m_monitor->samplesTaken(), m_monitor->samplesSkipped(), m_monitor->isPaused(),
                               m_session->isConnected());
}
