#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "link/bmulink.h"
#include "link/frames.h"
#include "link/hexcommand.h"
#include "widgets/battery.h"
#include "widgets/customtabstyle.h"

#include <QDebug>
#include <QHeaderView>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTcpSocket>
#include <QTimer>

// Compiled into lwgui; a static library needs its resources registered by hand.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// The refresh reads the system information block in two parts, registers
// 0x0000-0x0065 (Frames::RefreshFirst) and 0x0500-0x0518 (Frames::RefreshSecond).
// Of the first reply only the header and registers 0x0000-0x0012 are kept.
constexpr int RefreshFirstBlockBytes = 41;

constexpr int RefreshStepMs = 500;
constexpr int RefreshGuardMs = 3000;
constexpr int RefreshWriteWaitMs = 30000;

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

const char *const DefaultStatusNote = "Linkwise Plus \u2013 service and commissioning";

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), m_statusLabel(new QLabel(" ", this)),
      m_activeButtonStyle(ActiveButtonStyle), m_inactiveButtonStyle(InactiveButtonStyle)
{
    initResources();

    // The exchange state (expected reply 0, timers stopped) lives in the
    // engine; its signals are wired once the form and the holders exist.
    m_link = new BmuLink(this);

    ui->setupUi(this);
    setWindowIcon(QIcon(":/Res/Veltro.ico"));

    // The Translation and Tool pages of the history and the Details page of
    // the diagnosis have no tab header at all.
    ui->tabWidget_History->setTabEnabled(2, false);
    ui->tabWidget_History->setStyleSheet(TabHiddenStyle);
    ui->tabWidget_History->setTabEnabled(3, false);
    ui->tabWidget_History->setStyleSheet(TabHiddenStyle);
    ui->tabWidget_2->setTabEnabled(2, false);
    ui->tabWidget_2->setStyleSheet(TabHiddenStyle);

    ui->label_7->hide();
    ui->label_APPVersion->hide();

    // A permanent note in the middle of the status bar.
    m_statusNote = new QLabel(this);
    m_statusNote->setAlignment(Qt::AlignCenter);
    statusBar()->addPermanentWidget(m_statusNote, 1);
    setStatusNote(QString::fromUtf8(DefaultStatusNote));
    statusBar()->setStyleSheet("QStatusBar::item{border: 0px}");
    statusBar()->setSizeGripEnabled(false);

    fillSetupLists();
    setupHistoryTables();

    ui->Btn_Read->hide(); // the configuration is read after every refresh

    ui->label_Tagline->setStyleSheet("color:red;");
    ui->pBar_Download_FW->setValue(0);

    // The firmware download; its reply and watchdog handlers come with the
    // update page.
    m_network = new QNetworkAccessManager(this);
    m_downloadTimer = new QTimer(this);

    // The data holders (the update page's holder comes with the update page)
    createBmsInfo();
    createHistory();
    createBmuData();

    ui->tabWidget->setCurrentIndex(0);

    ui->label_TesselLogo->setPixmap(QPixmap("://Res/Tessel Logo.jpg"));
    auto *tabStyle = new CustomTabStyle;
    tabStyle->setParent(this);
    ui->tabWidget->tabBar()->setStyle(tabStyle);

    // Replies, connection changes and the two exchange timers.
    connect(m_link, &BmuLink::frameReceived, this, &MainWindow::onReadMsg);
    connect(m_link, &BmuLink::connected, this, &MainWindow::onConnect);
    connect(m_link, &BmuLink::disconnected, this, &MainWindow::onDisConnect);
    m_link->stepTimer.setSingleShot(false);
    m_link->guardTimer.setSingleShot(false);
    connect(&m_link->stepTimer, &QTimer::timeout, this, &MainWindow::onTimeout);
    connect(&m_link->guardTimer, &QTimer::timeout, this, &MainWindow::onTime2out);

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

    // The event table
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

    enableButtons();

    // The look of the selector boxes and of the value group boxes.
    for (QComboBox *box :
         {ui->comboBox, ui->comboBox_BMSInfo, ui->comboBox_Trans, ui->comboBoxSetupBMS, ui->comboBoxSetupGrid,
          ui->comboBox_SetupPhase, ui->comboBoxSetupInverter, ui->comboBox_ReadHistoryInfo})
        box->setStyleSheet(ComboBoxStyle);

    for (QGroupBox *box : {ui->groupBox_5, ui->groupBox_6, ui->groupBox_7, ui->groupBoxSetup_2,
                           ui->gBox_BMS_1, ui->gBox_BMS_2, ui->gBox_BMS_3, ui->gBox_BMS_4})
        box->setStyleSheet(GroupBoxStyle);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::setStatusNote(const QString &text)
{
    m_statusNote->setText(text);
    m_statusNote->setMinimumSize(m_statusNote->sizeHint());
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

void MainWindow::on_Btn_ConnectTCP_clicked()
{
    if (ui->Btn_ConnectTCP->text() == tr("Connect")) {
        const bool ok = m_link->connectBlocking(BmuLink::ConnectWaitMs);
        QMessageBox box(QMessageBox::Information, tr("information"),
                        ok ? tr("Connection successfully!") : tr("Connection failed!"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        if (ok)
            ui->Btn_ConnectTCP->setText(tr("Disconnect"));
    } else {
        m_link->disconnectByUser();
        ui->Btn_ConnectTCP->setText(tr("Connect"));
    }
}

void MainWindow::onConnect()
{
    qDebug() << "连接成功";
    ui->Btn_ConnectTCP->setText(tr("Disconnect"));
}

// A connection the BMU or the network dropped is taken up again at once; one
// the user closed with Disconnect stays closed.
void MainWindow::onDisConnect()
{
    qDebug() << "连接失败";
    if (!m_link->userClosed())
        m_link->reconnect();
    ui->Btn_ConnectTCP->setText(tr("Connect"));
}

// ---- refresh: the system information block ----

void MainWindow::on_Btn_Refresh_clicked()
{
    ui->textEdit_BMU_Event->clear();
    disableButtons();
    sendRefreshRequest();
    m_link->busyOperation = 1;
    m_link->guardTimer.start(RefreshGuardMs);
}

void MainWindow::sendRefreshRequest()
{
    m_link->stepCounter = 1;
    // A refresh already on its way goes on with the reset counter.
    if (m_link->stepTimer.isActive())
        return;
    m_link->expectedReply = 1;
    // Each refresh assembles its own block from nothing.
    m_link->sysInfoBuffer.buffer().clear();
    const qint64 written = m_link->send(QString::fromLatin1(Frames::RefreshFirst));
    if (written > 0) {
        m_link->waitForBytesWritten(RefreshWriteWaitMs);
        m_link->stepTimer.start(RefreshStepMs);
    }
}

void MainWindow::refreshReply()
{
    if (m_link->expectedReply == 1) {
        // The reply header and registers 0x0000-0x0012 open the block.
        QBuffer &block = m_link->sysInfoBuffer;
        block.open(QIODevice::WriteOnly | QIODevice::Append);
        block.write(m_link->rxFrame.left(RefreshFirstBlockBytes));
        block.close();
        return;
    }
    // State 2: the second part completes the block.
    if (m_link->stepTimer.isActive()) {
        m_link->stepTimer.stop();
        enableButtons();
    }
    assembleSystemInfo();
    on_Btn_Read_clicked();
}

void MainWindow::refreshTick()
{
    if (m_link->expectedReply == 1) {
        m_link->stepCounter -= 1;
        if (m_link->stepCounter == 0 && m_link->stepTimer.isActive())
            m_link->stepTimer.stop();
        m_link->expectedReply = 2;
        m_link->send(QString::fromLatin1(Frames::RefreshSecond));
        return;
    }
    enableButtons(); // state 2: the second part never came
}

// ---- dispatch by the expected reply ----

void MainWindow::onReadMsg()
{
    const QByteArray &frame = m_link->rxFrame;
    if (frame.size() <= 2 || !replyCrcValid(frame))
        return;
    switch (m_link->expectedReply) {
    case 1:
    case 2:
        refreshReply();
        break;
    case 3:
    case 4:
        configReply();
        break;
    case 5:
    case 6:
    case 14:
        historyReply();
        break;
    case 7:
    case 8:
    case 20:
        bmsReply();
        break;
    default: // 0 (nothing expected), unused values, the update transfer
        break;
    }
}

void MainWindow::onTimeout()
{
    switch (m_link->expectedReply) {
    case 1:
    case 2:
        refreshTick();
        break;
    case 3:
    case 4:
        configTick();
        break;
    case 5:
    case 6:
    case 14:
        historyTick();
        break;
    case 7:
    case 8:
    case 20:
        bmsTick();
        break;
    default:
        break;
    }
}

// The guard gives the buttons back when a refresh, history read or BMS data
// read never finished. The data-folder check (16) uses it as a plain pause.
void MainWindow::onTime2out()
{
    switch (m_link->busyOperation) {
    case 1:
    case 5:
    case 7:
        m_link->guardTimer.stop();
        enableButtons();
        break;
    default:
        break;
    }
}
