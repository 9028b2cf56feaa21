#pragma once

#include "update/downloaderror.h"
#include "update/filedigests.h"
#include "update/serversettingsstore.h"
#include "update/updatemessage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkReply>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QNetworkAccessManager;
class QSaveFile;

// Fetches update files from the firmware server into the Data folder: first
// the list file "log.txt", then each listed file that is missing locally, one
// request at a time, in list order. A request that fails, or that receives no
// data for a whole watchdog period, is aborted and tried again, up to three
// attempts; the list file and the first listed file share their attempts.
//
// A file lands whole or not at all: it is written to a temporary file beside
// its final name and renamed into place only when the reply finished without
// error and its size equals the size the server announced.
//
// Nothing a server sends is taken on trust: the list may hold 1 MiB, an
// update file what the transfer can send with a margin (serverlist.h), and a
// file that grows past its bound is stopped at once, not tried again, and
// leaves nothing. Only names the update path can use are fetched (the others
// are named in the box and skipped), at most MaxFilesPerDownload at a time. A
// reply that ends with no bytes and no announced size comes from a server
// that cannot send files (it refused the commands a download needs): that is
// a failure, never an empty list. The SHA-256 of each fetched file goes into
// the Data folder's record (filedigests.h); a file of a recorded name that
// arrives with other bytes is warned about before it takes the name.
//
// The shipped login is sent to the shipped host only. For another host
// without a password (nothing in the keyring or held for this run) nothing
// is requested: serverMissing says why.
class FirmwareDownload : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Idle,
        ListFile,
        UpdateFile
    };
    Q_ENUM(State)

    static constexpr int DefaultWatchdogMs = 20000;
    static constexpr int MaxAttempts = 3;

    explicit FirmwareDownload(QObject *parent = nullptr);
    ~FirmwareDownload() override;

    void setServer(const ServerSettings &server) { m_server = server; }
    // With a store, every start() first loads the settings from it: the
    // password may come from a keyring that takes a moment to answer, and
    // the login waits for it (at most the store's time limit).
    void setSettingsStore(ServerSettingsStore *store) { m_store = store; }
    const ServerSettings &server() const { return m_server; }
    // The folder the files go to; without one, "Data" in the working directory
    // at the time of start().
    void setDataFolder(const QDir &folder);
    void setWatchdogPeriod(int ms) { m_watchdog.setInterval(ms); }

    // Starts from the list file; a running sequence is abandoned first.
    void start();
    // Ends a running sequence quietly; nothing is left under a final name.
    void cancel();

    State state() const { return m_state; }
    // The listed files missing locally, known once the list file has arrived.
    QStringList downloadList() const { return m_list; }

signals:
    void message(const UpdateMessage &message);
    // Bytes received of the current file and its announced size (never 0).
    void progress(qint64 received, qint64 total);
    // True while a request runs: the window locks its command buttons.
    void busyChanged(bool busy);
    // No server host is set, or no password is known for the host set:
    // nothing was requested. The reason is also the box's last line.
    void serverMissing(const QString &reason);
    // The lines naming the listed names that were not fetched, and why.
    void namesSkipped(const QStringList &lines);
    // A file of a recorded name arrived with other bytes (said before it
    // took the name).
    void fileChanged(const QString &warning);
    // All listed files arrived: the firmware files should be evaluated again.
    void filesArrived();
    // A request failed: the error's name and downloadErrorText's line.
    void requestFailed(const QString &errorName, const QString &detail);
    // The sequence ended, with every listed file present (true) or not.
    void finished(bool complete);

private:
    void begin();
    void startRequest();
    void onReadyRead();
    void onDownloadProgress(qint64 received, qint64 total);
    void onWatchdog();
    void onFinished();
    void fail(const QString &errorName, const DownloadFailure &failure);
    void stop(const QString &errorName, const DownloadFailure &failure);
    DownloadFailure failure(DownloadFailure::Kind kind) const;
    qint64 bound() const;
    void keepDigest();
    void release();
    void end(bool complete);
    void say(const UpdateMessage &m) { emit message(m); }

    QNetworkAccessManager *m_manager;
    ServerSettings m_server;
    ServerSettingsStore *m_store = nullptr;
    // Counts starts and cancels: settings that arrive for an earlier one are dropped.
    int m_starts = 0;
    QString m_notice; // the store's note, said once the box is cleared
    QDir m_folder;
    bool m_folderSet = false;
    QTimer m_watchdog;

    State m_state = State::Idle;
    QStringList m_list;
    int m_step = 0;
    int m_attempts = 0;
    QNetworkReply *m_reply = nullptr;
    QSaveFile *m_file = nullptr;
    QString m_fileName;
    qint64 m_written = 0;
    qint64 m_lastSeen = 0;
    qint64 m_announced = -1;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    bool m_busy = false;
};
