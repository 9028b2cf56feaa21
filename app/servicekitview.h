#pragma once

#include "session/trafficlog.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class BmuSession;
class BundleCollector;
class QCheckBox;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

// The service kit in the window: the "Traffic" page (the session's traffic
// log as a table with a filter, Pause and Save...), "Save..." and
// "Restore..." of the configuration beside Setup, "Save support bundle..."
// on the Contact page with a progress dialog that can be cancelled, and the
// snapshot saved before a transfer. The rules are the service kit's and the
// session's; this class asks, shows and copies.
class ServiceKitView : public QObject
{
    Q_OBJECT
public:
    // How the view asks for a file (save: a file to write), for a yes, and
    // tells a result; the defaults are the standard dialogs, tests put their
    // own in.
    using PathChooser = std::function<QString(const QString &title, const QString &suggested,
                                              const QString &filter, bool save)>;
    using Confirm = std::function<bool(const QString &title, const QString &text)>;
    using Notify = std::function<void(const QString &title, const QString &text, bool warning)>;

    // window: the main window (its picture goes into a bundle); configGroup:
    // the Configuration group, setupButton its Setup button, contactPage the
    // Contact page's widget.
    ServiceKitView(QWidget *window, BmuSession *session, QWidget *configGroup, QPushButton *setupButton,
                   QWidget *contactPage);
    ~ServiceKitView() override;

    QWidget *trafficPage() const { return m_trafficPage; }
    QTableWidget *trafficTable() const { return m_table; }
    QLineEdit *trafficFilter() const { return m_filter; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *saveTrafficButton() const { return m_saveTraffic; }
    QPushButton *saveConfigButton() const { return m_saveConfig; }
    QPushButton *restoreConfigButton() const { return m_restoreConfig; }
    QPushButton *bundleButton() const { return m_bundleButton; }
    QProgressDialog *bundleProgress() const { return m_progress; }

    void setPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    void setNotify(Notify notify) { m_notify = std::move(notify); }

    // Before a firmware or table transfer: saves the configuration to
    // Data/snapshots. True when the transfer may go on; *line says what was
    // saved (or that no configuration was read to save). False, with the
    // reason in *line, when the snapshot could not be written.
    bool saveBeforeTransfer(QString *line);

signals:
    // A file the kit wrote: kind "snapshot" or "bundle" (the visit keeps it
    // in the archive).
    void fileMade(const QString &kind, const QString &path, const QString &detail);

private:
    void setupTrafficPage();
    void appendEntry(const TrafficEntry &entry);
    void flushTraffic();
    void reloadTraffic();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void applyFilter();
    void saveTraffic();
    void saveConfiguration();
    void restoreConfiguration();
    void onRestoreRefreshed();
    void saveBundle();
    void onBundleFinished(bool ok, const QString &reason);
    void updateButtons();
    bool entryMatches(int row) const;

    QWidget *m_window;
    BmuSession *m_session;
    QWidget *m_trafficPage = nullptr;
    QTableWidget *m_table = nullptr;
    QLineEdit *m_filter = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_saveTraffic = nullptr;
    QPushButton *m_saveConfig = nullptr;
    QPushButton *m_restoreConfig = nullptr;
    QPushButton *m_bundleButton = nullptr;
    // Entries reach the table in batches, and only while the page is shown:
    // a BMU that floods the link must not stall the window in table rows.
    QVector<TrafficEntry> m_pending;
    QTimer *m_flush = nullptr;
    bool m_stale = false;                  // entries came while the page was hidden
    QProgressDialog *m_progress = nullptr; // while a bundle is collected
    BundleCollector *m_collector = nullptr;
    QString m_bundlePath;
    bool m_restoring = false;
    QVector<quint16> m_restoreRegisters;

    PathChooser m_choosePath;
    Confirm m_confirm;
    Notify m_notify;
};
