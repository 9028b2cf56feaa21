#pragma once

#include "app/windowsettings.h"
#include "history/logtranslation.h"
#include "live/bmsblock.h"
#include "live/configuration.h"
#include "live/systeminfo.h"
#include "session/bmusession.h"
#include "trends/cellsreading.h"
#include "update/updatefiles.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class BmsReadExchange;
class CellsChartView;
class Monitor;
class TrendSeries;
class TrendsView;
struct TrendSample;
class BmsView;
class BmuLink;

class ConfigReadExchange;
class ConfigWriteExchange;
class Exchange;
class HistoryReadExchange;
class ArchivePage;
class HealthPage;
class HistoryView;
class OverviewView;
class QLabel;
class QProgressDialog;
class QTableWidget;
class QTimer;
class RefreshExchange;
class ServiceKitView;
class ThresholdToolView;
class TranslationView;
class FirmwareDownload;
class ServerSettingsStore;
class UpdateTransfer;
class UpdateView;
class WindowArchive;
struct HistoryPageRows;

namespace Ui {
class MainWindow;
}

// The main window: owns the form, the session with the BMU and the
// per-feature views. Its slots start the session's commands and copy their
// results onto the widgets through the views; what the BMU reported is the
// session's.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    BmuSession *session() const { return m_session; }
    // The transport to the BMU. Tests point it at loopback.
    BmuLink *link() const;
    // The exchanges, for tests that watch a sequence from outside.
    RefreshExchange *refreshExchange() const;
    ConfigWriteExchange *configWriteExchange() const;
    BmsReadExchange *bmsExchange() const;
    HistoryReadExchange *historyExchange() const;
    // What the last refresh reported (a default value before the first one).
    const SystemInfo &systemInfo() const;

    // Runs every exchange of the window on the BMU's waits scaled by factor
    // (1: the BMU's own, as the window always runs). Tests of behaviour run
    // faster this way.
    void setTimingScale(double factor);

    // Text of the permanent status-bar label (demo mode names the simulator).
    void setStatusNote(const QString &text);
    // Connects and refreshes as Connect and then Refresh do, without the box
    // that tells a connection succeeded; a failed connection is told as
    // Connect tells it. Demo mode calls it once the window shows.
    void connectAndRefresh();

    // ---- what the window remembers between runs ----
    // Keeps the geometry, the last export and translation folders and the
    // trend interval in the settings that openSettings opens (the user's
    // settings file in the program) and restores what they hold now. Until
    // then they last for this run only.
    void rememberSettings(WindowSettings::OpenSettings openSettings);
    const WindowSettings &windowSettings() const { return *m_settings; }
    // Shows the pages that are hidden from users (Translation, Tool and
    // Details) with their tab headers, for service staff and tests.
    void showAllPages();

    void enableButtons();
    void disableButtons();
    // Sets the buttons from who holds the user's commands now (the busy
    // exchanges, the download, a running transfer).
    void updateCommandState();
    // True from the start of a firmware or table transfer until it ends.
    bool transferRunning() const;
    // Asks whether to stop a running transfer (default No). Tests override
    // it so that no box opens.
    virtual bool confirmStopTransfer();

    // ---- table export ----
    // Asks where to save a table, proposing proposedPath; empty when the user
    // cancels. Tests override it so that no dialog opens.
    virtual QString askSavePath(const QString &proposedPath);
    // Proposes proposedName in the folder of the last save (the desktop
    // before the first one, or when that folder is gone), then exports.
    void exportTableAs(QTableWidget *table, const QString &proposedName);

    // ---- translation and tool pages ----
    // Asks which workbook to read (caption and filter as the page gives
    // them), starting in folder (empty: the working folder); empty when the
    // user cancels. Tests override it so that no dialog opens.
    virtual QString askOpenPath(const QString &caption, const QString &filter, const QString &folder);

    // ---- update ----
    UpdateTransfer *updateTransfer() const;
    FirmwareDownload *firmwareDownload() const { return m_download; }
    ServerSettingsStore *serverSettingsStore() const { return m_serverStore; }
    // Asks for the file whose CRC the Tool page shows; empty when the user
    // cancels. Tests override it so that no dialog opens.
    virtual QString askFirmwareFile();
    // Edits the firmware server's settings in the "Server..." dialog and
    // stores them: the password in the keyring, the rest in the user's settings.
    // `reason` says why it opened by itself (no host, no password).
    void editServerSettings(const QString &reason = QString());

    // ---- charts and trends ----
    // Asks where to save a chart picture or a recording, proposing
    // proposedPath; empty when the user cancels. Tests override it.
    virtual QString askChartPath(const QString &proposedPath, const QString &filter);
    Monitor *monitor() const { return m_monitor; }
    const TrendSeries *trendSeries() const { return m_trendSeries.get(); }
    CellsChartView *cellsChartView() const { return m_cellsChartView.get(); }
    TrendsView *trendsView() const { return m_trendsView.get(); }
    ServiceKitView *serviceKit() const { return m_serviceKit; }
    HealthPage *healthPage() const { return m_healthPage; }
    ArchivePage *archivePage() const { return m_archivePage; }

public slots:
    // Bound by name by the form.
    void on_pushButton_2_clicked();
    void on_Btn_CellInfo_Export_clicked();
    void on_pushBtn_Trans_to_Excel_clicked();
    void on_Btn_ConnectTCP_clicked();
    void on_Btn_Refresh_clicked();
    void on_Btn_Read_clicked();
    void on_BtnSetup_clicked();
    void on_Btn_BMSInfo_Read_clicked();
    void on_Btn_HistoryInfo_clicked();
    void on_Btn_HistoryInfo_Clear_clicked();
    void on_comboBox_ReadHistoryInfo_currentIndexChanged(int index);

    // ---- translation and tool pages ----
    void on_Btn_TransFromFile_clicked();
    void on_radioBtn_BMU_toggled(bool checked);
    void on_radioBtn_BMS_toggled(bool checked);
    void on_Btn_clear_clicked();
    void on_Btn_PT_Load_clicked();

    // Connected in the constructor.
    void showConnectionState(BmuSession::ConnectionState state);

    // ---- update ---- (bound by name by the form)
    void on_BtnSendFW_clicked();
    void on_Btn_PT_Update_clicked();
    void on_BtnDownloadFWfile_clicked();
    void on_comboBox_currentIndexChanged(int index);
    void on_pushButton_3_clicked();

    // ---- charts and trends ----
    void showCellsChart(const BmsBlock::Data &data, int pass);
    void selectChartCell(int cellIndex);
    void selectChartSensor(int sensorIndex);
    void exportCellsChart();
    void toggleMonitor();
    void chooseTrendRecording();
    void showTrendSample(const TrendSample &sample);

    // ---- health ----
    // Shows the Diagnosis page on BMS bms with cell (or, cell 0, sensor)
    // selected, reading that BMS first when another one is shown.
    void showBmsPlace(int bms, int cell, int sensor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Copies a refresh's result onto the window once the session has kept it.
    void showSystemInfo(const SystemInfo &info);
    // Copies a BMS read onto the diagnosis page (pass 1: the second pass of
    // an RXA tower).
    void showBmsData(const BmsBlock::Data &data, int pass);
    void setupEventsTable();
    void setupHistoryTables();
    bool saveSnapshotBeforeTransfer();
    void styleSelectors();

    void showConfiguration(const Config::ReadDisplay &configuration);
    void showConfigurationWritten(const Config::WriteInput &input);
    void showConfigurationRefused(int exceptionCode);
    void showHistoryPage(const HistoryPageRows &page);
    void showHistoryProgress(int pagesDone, int pagesTotal);

    Ui::MainWindow *ui = nullptr;
    QLabel *m_statusLabel = nullptr; // " " until the overview fills it
    QLabel *m_statusNote = nullptr;  // permanent, centred
    BmuSession *m_session = nullptr;
    QString m_activeButtonStyle;
    QString m_inactiveButtonStyle;

    OverviewView *m_overview = nullptr;
    BmsView *m_bmsView = nullptr;
    HistoryView *m_historyView = nullptr;

    QList<QTableWidget *> m_historyTables; // BMU, BMS 1 .. BMS 64
    QPointer<QProgressDialog> m_historyProgress;

    // ---- translation and tool pages ----
    void setupTranslationAndTool();
    LogDevice translationDevice() const;
    std::unique_ptr<TranslationView> m_translationView;
    std::unique_ptr<ThresholdToolView> m_thresholdView;

    // ---- update ----
    void setupUpdate();
    // The update files against the kept refresh: BMS, then BMU firmware (left
    // selected and armed), then the parameter tables.
    void evaluateUpdateFiles();
    // The firmware files of one target, as the selector asks.
    void evaluateFirmware(FirmwareTarget target);

    UpdateView *m_updateView = nullptr;
    FirmwareDownload *m_download = nullptr;
    ServerSettingsStore *m_serverStore = nullptr;
    bool m_downloadBusy = false;
    // The last firmware evaluation: only its image, for its target, is sent.
    std::optional<FirmwareEvaluation> m_firmware;
    TableEvaluation m_table;

    // The folder a save dialog proposes: the last one saved in, or the desktop.
    QString saveFolder() const;
    std::unique_ptr<WindowSettings> m_settings = std::make_unique<WindowSettings>();

    // ---- charts and trends ----
    void setupCharts();
    void showTrendProgress();
    void selectCellsTableCell(int row, int column);
    std::unique_ptr<CellsChartView> m_cellsChartView;
    CellsReading m_cellsReading;
    std::unique_ptr<TrendsView> m_trendsView;
    ServiceKitView *m_serviceKit = nullptr; // the traffic page, snapshots and the support bundle
    std::unique_ptr<TrendSeries> m_trendSeries;
    Monitor *m_monitor = nullptr;

    // ---- health ----
    void selectBmsPlace(int cell, int sensor);
    HealthPage *m_healthPage = nullptr;
    WindowArchive *m_archive = nullptr; // the battery archive the session's reads go into
    ArchivePage *m_archivePage = nullptr;
    int m_shownBms = 0; // the BMS whose data the diagnosis shows (0: none)
    struct Place
    {
        int bms = 0;
        int cell = 0;
        int sensor = 0;
    };
    Place m_pendingPlace; // to select once its BMS has been read
};
