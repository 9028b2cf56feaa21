#pragma once

#include "archive/archivelocation.h"
#include "archive/archivetypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Archive;
class ArchiveEventModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QWidget;

// The window's "Archive" page: what the battery archive holds, read only.
// The batteries it knows; for the one selected, its visits and what changed
// from each visit to the next; and its merged event log, filtered by device,
// event code, date range and "new since the last visit", fetched a page at a
// time, and saved as the window saves tables. The archive is read when the
// page is first shown and at each "Refresh" (the window records into it while
// it reads batteries). An SQLite file that is not there is an empty archive
// and is not made by looking; a plain line says why nothing is shown. The
// texts are the archive's view rules (archive/archiveview.h); this page asks,
// shows and copies.
class ArchivePage : public QObject
{
    Q_OBJECT
public:
    // Where the archive is (a path or a PostgreSQL URL; empty: the default
    // file) and the PostgreSQL password file the settings name (empty: the
    // keyring), asked again at each refresh.
    struct Setting
    {
        QString location;
        QString passwordFile;
    };
    using SettingSource = std::function<Setting()>;
    using PathChooser = std::function<QString(const QString &suggested)>;
    using Notify = std::function<void(const QString &title, const QString &text, bool warning)>;

    ArchivePage(QWidget *window, SettingSource setting);
    ~ArchivePage() override;

    QWidget *page() const { return m_page; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *refreshButton() const { return m_refresh; }
    QTableWidget *batteriesTable() const { return m_batteries; }
    QTableWidget *visitsTable() const { return m_visits; }
    QTableWidget *changesTable() const { return m_changes; }
    QComboBox *deviceBox() const { return m_device; }
    QLineEdit *codeEdit() const { return m_code; }
    QCheckBox *fromCheck() const { return m_fromOn; }
    QDateEdit *fromEdit() const { return m_from; }
    QCheckBox *toCheck() const { return m_toOn; }
    QDateEdit *toEdit() const { return m_to; }
    QCheckBox *newOnlyCheck() const { return m_newOnly; }
    QTableView *eventsView() const { return m_events; }
    ArchiveEventModel *eventsModel() const { return m_model; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *exportButton() const { return m_export; }

    // The defaults are the standard dialogs; tests put their own in.
    void setPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }
    void setNotify(Notify notify) { m_notify = std::move(notify); }
    // The folder the save dialog starts in (default: the desktop).
    void setSaveFolder(std::function<QString()> folder) { m_saveFolder = std::move(folder); }

    // Reads the archive again: the batteries, and the one selected stays
    // selected while the archive still knows it.
    void refresh();
    // The serial of the battery shown, empty for none.
    QString shownSerial() const { return m_serial; }

signals:
    // The event log was saved under path.
    void exported(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupPage();
    void openAndList(const QString &password);
    void listBatteries(const QString &keepSerial);
    void showBattery(const QString &serial);
    void applyFilter();
    void exportEvents();
    void showUnusable(const QString &reason);

    QWidget *m_window;
    SettingSource m_setting;
    std::unique_ptr<Archive> m_archive;
    ArchiveLocation m_location;
    QString m_shownLocation;
    QString m_serial;
    bool m_loaded = false;
    int m_opening = 0; // counts refreshes: a keyring's late answer to an older one is dropped

    QWidget *m_page = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_refresh = nullptr;
    QTableWidget *m_batteries = nullptr;
    QTableWidget *m_visits = nullptr;
    QTableWidget *m_changes = nullptr;
    QComboBox *m_device = nullptr;
    QLineEdit *m_code = nullptr;
    QCheckBox *m_fromOn = nullptr;
    QDateEdit *m_from = nullptr;
    QCheckBox *m_toOn = nullptr;
    QDateEdit *m_to = nullptr;
    QCheckBox *m_newOnly = nullptr;
    QTableView *m_events = nullptr;
    ArchiveEventModel *m_model = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_export = nullptr;

    PathChooser m_choosePath;
    Notify m_notify;
    std::function<QString()> m_saveFolder;
};
