#pragma once

#include "health/healthreport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class BmuSession;
class BundleCollector;
class QLabel;
class QProgressDialog;
class QPushButton;
class QTableWidget;
class QWidget;

// The window's "Health" page: "Check" runs the health check every front end
// runs (service/healthcollection.h: the support bundle's reads judged by the
// rules) with a progress dialog that cancels; the findings fill a sortable
// table whose severity column carries a colour and the word, so that it reads
// without colour too; "Save report..." writes the service report (PDF) after
// asking for the site and the technician. A double-click on a finding with a
// BMS and a cell or sensor asks the window to show that place
// (placeRequested). The rules and the texts are the health check's; this
// page asks, shows and copies.
class HealthPage : public QObject
{
    Q_OBJECT
public:
    // The table's columns.
    enum Column
    {
        SeverityColumn,
        CodeColumn,
        BmsColumn,
        ModuleColumn,
        CellColumn,
        SensorColumn,
        ValueColumn,
        LevelColumn,
        FindingColumn,
        HintColumn,
        ColumnCount
    };

    // How the page asks for the report's file (proposing a name), for the site
    // and the technician (false: cancelled), and tells a result; the defaults
    // are the standard dialogs, tests put their own in.
    using PathChooser = std::function<QString(const QString &suggested)>;
    using DetailsAsker = std::function<bool(QString *site, QString *technician)>;
    using Notify = std::function<void(const QString &title, const QString &text, bool warning)>;
    // The rules file the user's settings name (empty: the shipped rules),
    // asked again at every check.
    using RulesFileSetting = std::function<QString()>;

    HealthPage(QWidget *window, BmuSession *session, RulesFileSetting rulesFile);
    ~HealthPage() override;

    QWidget *page() const { return m_page; }
    QPushButton *checkButton() const { return m_check; }
    QPushButton *saveReportButton() const { return m_saveReport; }
    QTableWidget *table() const { return m_table; }
    QLabel *summaryLabel() const { return m_summary; }
    QProgressDialog *progressDialog() const { return m_progress; }
    // The last check that ended, nothing before the first.
    const std::optional<Health::Report> &report() const { return m_report; }

    void setPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }
    void setDetailsAsker(DetailsAsker asker) { m_askDetails = std::move(asker); }
    void setNotify(Notify notify) { m_notify = std::move(notify); }
    // The folder whose update files the check compares (default: Data).
    void setDataFolder(const QString &folder) { m_dataFolder = folder; }
    // The pages of each log the check reads (default: the bundle's).
    void setHistoryPages(int pages) { m_historyPages = pages; }

    // The finding a table row shows (the table may be sorted).
    const Health::Finding *findingAt(int row) const;

    // "Fault", "Warning", "Info", as the severity column writes them.
    static QString severityText(Health::Severity severity);

signals:
    // A check ended and its report is kept (report()).
    void checked(const Health::Report &report);
    // A double-click on a finding at a cell (sensor 0) or a sensor (cell 0)
    // of BMS bms.
    void placeRequested(int bms, int cell, int sensor);

private:
    void setupPage();
    void startCheck();
    void cancelCheck();
    void onCollected(bool ok, const QString &reason);
    void showReport();
    void saveReport();
    void updateButtons();
    void onDoubleClick(int row);

    QWidget *m_window;
    BmuSession *m_session;
    RulesFileSetting m_rulesFile;
    QString m_dataFolder;
    int m_historyPages = 0; // 0: the bundle's default
    QWidget *m_page = nullptr;
    QPushButton *m_check = nullptr;
    QPushButton *m_saveReport = nullptr;
    QLabel *m_summary = nullptr;
    QTableWidget *m_table = nullptr;
    QProgressDialog *m_progress = nullptr; // while a check collects
    BundleCollector *m_collector = nullptr;
    bool m_cancelled = false; // the user cancelled the running check
    std::optional<Health::Report> m_report;

    PathChooser m_choosePath;
    DetailsAsker m_askDetails;
    Notify m_notify;
};
