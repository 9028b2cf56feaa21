#pragma once

#include <QMainWindow>
#include <QString>

class BmuLink;
class BMS_Info;
class BMU_Data;
class History;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QTableWidget;
class QTimer;

namespace Ui {
class MainWindow;
}

// The hub of the tool: owns the form, the link to the BMU and the data
// holders, and routes every reply and timer tick by the expected-reply state.
//
// Member functions are defined by subsystem:
//   app/mainwindow.cpp            construction, button looks, connect, refresh, dispatch
//   live/mainwindow_overview.cpp  system information block and overview
//   live/mainwindow_config.cpp    configuration read and write
//   live/mainwindow_bms.cpp       BMS diagnosis exchange
//   history/mainwindow_history.cpp history reading
//   sheet/mainwindow_export.cpp   table export slots
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The exchange engine (socket, timers, state). Tests point it at loopback.
    BmuLink *link() const { return m_link; }
    // Text of the permanent status-bar label (demo mode names the simulator).
    void setStatusNote(const QString &text);

    void enableButtons();
    void disableButtons();

    // ---- link and refresh (app/mainwindow.cpp) ----
    void sendRefreshRequest();

    // ---- overview (live/mainwindow_overview.cpp) ----
    void assembleSystemInfo();
    void showSystemIdentity();
    void showLiveValues();

    // ---- configuration (live/mainwindow_config.cpp) ----
    void fillSetupLists();
    void showConfiguration();

    // ---- BMS diagnosis (live/mainwindow_bms.cpp) ----
    void requestBmsData();

    // Data holders, created by the constructor in this order (each with the
    // window as parent, handed the widgets it fills).
    void createBmsInfo(); // live/mainwindow_bms.cpp
    void createHistory(); // history/mainwindow_history.cpp
    void createBmuData(); // live/mainwindow_overview.cpp

    // ---- history (history/mainwindow_history.cpp) ----
    void requestHistoryPage();
    void setupHistoryTables();

    // ---- table export (sheet/mainwindow_export.cpp) ----
    // Asks where to save a table, proposing proposedPath; empty when the user
    // cancels. Tests override it so that no dialog opens.
    virtual QString askSavePath(const QString &proposedPath);
    // Proposes the desktop folder followed by proposedName, then exports.
    void exportTableAs(QTableWidget *table, const QString &proposedName);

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

    // Connected in the constructor.
    void onConnect();
    void onDisConnect();
    void onReadMsg();
    void onTimeout();
    void onTime2out();

private:
    // Per-state branches of onReadMsg / onTimeout, one pair per subsystem.
    void refreshReply(); // states 1, 2
    void refreshTick();
    void configReply(); // states 3, 4
    void configTick();
    void bmsReply(); // states 7, 8, 20
    void bmsTick();
    void historyReply(); // states 5, 6, 14
    void historyTick();

    Ui::MainWindow *ui = nullptr;
    QLabel *m_statusLabel = nullptr; // " " until the overview fills it
    QLabel *m_statusNote = nullptr;  // permanent, centred
    BmuLink *m_link = nullptr;
    QString m_activeButtonStyle;
    QString m_inactiveButtonStyle;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_downloadTimer = nullptr;

    BMS_Info *m_bmsInfo = nullptr;
    History *m_history = nullptr;
    BMU_Data *m_bmuData = nullptr;

    // ---- BMS diagnosis ----
    void collectBmsBlock(); // state 8: appends the part of the data reply
    void sendModeWrite();   // second RXA pass: mode word before the request

    // ---- history ----
    QList<QTableWidget *> m_historyTables; // BMU, BMS 1 .. BMS 64
    QProgressDialog *historyProgress = nullptr;
    int pagesLeft = 0;  // pages still to read
    int pagesTotal = 0; // pages requested
};
