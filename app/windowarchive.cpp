/*
 * Opens the battery archive lazily on the session's first connection and forwards findings and
 * artifacts to a recorder built on it. Transfers are tracked in two fields. transferStarted fills
 * them, and the session's next finished Transfer command records the file with its outcome and
 * empties them.
 */
#include "app/windowarchive.h"

#include "archive/archive.h"
#include "archive/archiveaccess.h"
#include "linkwiseversion.h"
#include "service/archiverecorder.h"
#include "session/bmusession.h"

#include <QSettings>

WindowArchive::WindowArchive(BmuSession *session, QObject *parent) : QObject(parent), m_session(session)
{
    connect(session, &BmuSession::connected, this, &WindowArchive::openOnce);
    connect(session, &BmuSession::commandFinished, this,
            [this](BmuSession::Command command, const ExchangeResult &result) {
                // Only a Transfer with a file announced by transferStarted is recorded.
                if (command != BmuSession::Command::Transfer || m_transferFile.isEmpty())
                    return;
                recordArtifact(QStringLiteral("transfer"), m_transferFile,
                               QStringLiteral("%1: %2").arg(
                                   m_transferTarget, result.ok() ? QStringLiteral("done") : result.reason));
                // Cleared so that a later transfer that was not announced is not recorded under
                // this name.
                m_transferFile.clear();
            });
}

void WindowArchive::transferStarted(const QString &target, const QString &fileName)
{
    m_transferTarget = target;
    m_transferFile = fileName;
}

WindowArchive::~WindowArchive() = default;

void WindowArchive::openOnce()
{
    // Without settings m_tried stays false, so a connection after setOpenSettings still opens the
    // archive.
    if (m_tried || !m_openSettings)
        return;
    // Set before anything can fail, so a failed open is not retried on reconnecting.
    m_tried = true;
    const std::unique_ptr<QSettings> settings = m_openSettings();
    if (!settings || !ArchiveAccess::recordingEnabled(*settings))
        return;
    auto archive = std::make_unique<Archive>();
    const auto say = [this](const QString &text) { emit message(text); };
    const ArchiveAccess::Opened opened = ArchiveAccess::open(
        archive.get(), ArchiveAccess::locationText(QString(), *settings), QString(), *settings, false, say);
    // On failure the local pointer frees the archive and no recorder is made, so the record calls
    // do nothing.
    if (!opened.ok) {
        say(tr("The archive could not be opened; nothing is kept in it: %1").arg(opened.error));
        return;
    }
    m_archive = std::move(archive);
    m_recorder = std::make_unique<ArchiveRecorder>(m_session, m_archive.get(),
                                                   QStringLiteral("linkwise-plus " LINKWISE_VERSION));
    connect(m_recorder.get(), &ArchiveRecorder::warning, this,
            [say](const QString &text) { say(tr("Archive: %1").arg(text)); });
}

bool WindowArchive::isRecording() const
{
    return m_recorder && m_recorder->isRecording();
}

void WindowArchive::recordFindings(const QVector<Health::Finding> &findings)
{
    if (m_recorder)
        m_recorder->recordFindings(findings);
}

void WindowArchive::recordArtifact(const QString &kind, const QString &path, const QString &detail)
{
    if (m_recorder)
        m_recorder->recordArtifact(kind, path, detail);
}
