// History reading: the Read and Clear buttons of the History page and the
// paging exchange with the BMU (expected-reply states 5, 6 and 14).
//
// A page is asked for by writing the device index and 0x8100 to the mailbox
// at 0x05A0; the BMU answers for itself (index 0) and for the BMS behind it.
// 0x05A1 is polled until it reads 0x8801, then the page is read in five
// chunks from the window at 0x05A8, one read per 500 ms tick. Every page
// request makes the device hand out its next 20 records.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "history/history.h"
#include "history/historypage.h"
#include "link/bmulink.h"
#include "link/frames.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QTableWidget>

namespace {

enum HistoryState
{
    WaitingForPage = 5,
    ReadingChunks = 6,
    PacingNextPage = 14
};
constexpr int HistoryBusy = 5;

constexpr int FirstPollMs = 1000;
constexpr int PollMs = 500;
constexpr int ChunkMs = 500;
constexpr int NextPageMs = 1000;
constexpr int GuardMs = 5000;
constexpr int DeviceTables = 65; // BMU and up to 64 BMS

void warnBadQuantity()
{
    QMessageBox box(QMessageBox::Warning, QObject::tr("Error"),
                    QObject::tr("Please input the correct Number."), QMessageBox::Apply);
    box.exec();
}

} // namespace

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

void MainWindow::createHistory()
{
    m_history = new History(m_historyTables, ui->tableWidget_Events, this);
}

void MainWindow::on_Btn_HistoryInfo_clicked()
{
    const int pages = historyPagesFor(ui->lineEdit_His_Data_Qty->text());
    if (pages == 0) {
        warnBadQuantity();
        return;
    }
    pagesLeft = pagesTotal = pages;

    // The dialog of an earlier reading is finished with.
    if (historyProgress)
        historyProgress->deleteLater();
    historyProgress = new QProgressDialog(tr("Reading historical data..."), tr("Cancel"), 0, pages, this);
    historyProgress->setWindowModality(Qt::WindowModal);
    historyProgress->setMinimumDuration(5);
    historyProgress->setWindowTitle(tr("please wait..."));
    historyProgress->setValue(0);
    historyProgress->show();
    if (historyProgress->wasCanceled()) {
        historyProgress->cancel();
        historyProgress->close();
        return;
    }

    disableButtons();
    m_history->startReading();
    requestHistoryPage();
}

void MainWindow::requestHistoryPage()
{
    m_link->expectedReply = WaitingForPage;
    m_link->busyOperation = HistoryBusy;
    m_link->send(historyPageRequest(ui->comboBox_ReadHistoryInfo->currentIndex()));
    m_link->stepTimer.start(FirstPollMs);
    m_link->guardTimer.start(GuardMs);
}

void MainWindow::historyReply()
{
    switch (m_link->expectedReply) {
    case WaitingForPage:
        // The write echo of the page request lands here first; every reply
        // that is not "ready" leads to another poll 500 ms later.
        if (historyPageReady(m_link->rxFrame)) {
            m_link->stepCounter = 0;
            m_link->expectedReply = ReadingChunks;
            m_link->stepTimer.start(ChunkMs);
        } else {
            m_link->stepTimer.stop();
            m_link->stepTimer.start(PollMs);
        }
        break;
    case ReadingChunks:
        m_history->appendHistoryChunk(m_link->rxFrame, m_link->stepCounter);
        if (m_history->pageComplete(m_link->stepCounter)) {
            const int device = ui->comboBox_ReadHistoryInfo->currentIndex();
            if (device == 0)
                m_history->decodeBmuHistoryPage(ui->label_SN->text());
            else
                m_history->decodeBmsHistoryPage();
            m_history->showHistoryRows(device);
            m_history->clearPage();
            m_link->expectedReply = PacingNextPage;
            m_link->stepTimer.start(NextPageMs);
        }
        break;
    default: // PacingNextPage: replies are not looked at
        break;
    }
}

void MainWindow::historyTick()
{
    switch (m_link->expectedReply) {
    case WaitingForPage:
        // An unanswered poll ends the reading: only a reply restarts the timer.
        if (m_link->stepTimer.isActive()) {
            m_link->stepTimer.stop();
            m_link->send(QString::fromLatin1(Frames::HistoryPoll));
        }
        break;
    case ReadingChunks:
        m_link->stepCounter += 1;
        if (m_link->stepCounter == HistoryPage::ChunksPerPage + 1)
            m_link->stepTimer.stop(); // a chunk went missing: the page is given up
        else
            m_link->send(QString::fromLatin1(Frames::HistoryData));
        break;
    case PacingNextPage:
        pagesLeft -= 1;
        // Cancelling takes effect between pages. A dismissed dialog is not
        // given a value: that would show it again.
        m_link->stepTimer.stop();
        if (historyProgress && historyProgress->wasCanceled())
            break;
        if (historyProgress)
            historyProgress->setValue(pagesTotal - pagesLeft);
        if (pagesLeft != 0)
            requestHistoryPage();
        break;
    default:
        break;
    }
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
