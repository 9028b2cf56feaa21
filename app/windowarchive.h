#pragma once

#include "health/finding.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class Archive;
class ArchiveRecorder;
class BmuSession;
class QSettings;

// The window's part in the battery archive: at the first connection it opens
// the archive its settings name (archive/location, else the default file;
// none when archive/enabled is false) and from then on every read of the
// session goes into it (service/archiverecorder.h). It is opened then and not
// at start-up, so a window that never connects never touches it.
class WindowArchive : public QObject
{
    Q_OBJECT
public:
    using OpenSettings = std::function<std::unique_ptr<QSettings>()>;

    WindowArchive(BmuSession *session, QObject *parent = nullptr);
    ~WindowArchive() override;

    // Where the settings come from; without them nothing is recorded.
    void setOpenSettings(OpenSettings openSettings) { m_openSettings = std::move(openSettings); }

    bool isRecording() const;
    void recordFindings(const QVector<Health::Finding> &findings);
    // kind: "snapshot", "bundle" or "transfer"; path: the file made or sent.
    void recordArtifact(const QString &kind, const QString &path, const QString &detail = QString());
    // A transfer of the file to target ("BMU firmware", "BMS firmware",
    // "parameter table") has started; its end is recorded with its outcome.
    void transferStarted(const QString &target, const QString &fileName);

signals:
    // What the user should know (a damaged archive set aside, a recording
    // that failed): a line for the status bar.
    void message(const QString &text);

private:
    void openOnce();

    BmuSession *m_session;
    OpenSettings m_openSettings;
    bool m_tried = false;
    QString m_transferTarget; // the running transfer's, until it ends
    QString m_transferFile;
    std::unique_ptr<Archive> m_archive;
    std::unique_ptr<ArchiveRecorder> m_recorder;
};
