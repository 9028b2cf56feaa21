#pragma once

#include "archive/archivetypes.h"
#include "health/finding.h"

#include <QObject>
#include <QString>
#include <QVector>

class Archive;
class BmuSession;
struct HistoryPageRows;
struct SystemInfo;

// Feeds the battery archive from a session: each refresh, configuration
// read, BMS read and history page the session reports is recorded as it comes
// in, each in a transaction of its own, so a program killed in the middle of a
// reading leaves every page read before in the archive. A front end adds what
// only it knows: the findings of a health check and the files a visit made
// (a snapshot, a bundle, a transfer).
//
// One visit per recorder: it begins with the first refresh. A recording that
// fails never fails the read that fed it: warning() says why, once per kind of
// failure in a row, and the next read is tried again.
class ArchiveRecorder : public QObject
{
    Q_OBJECT
public:
    // archive: opened by the caller and outliving the recorder; null or not
    // open records nothing.
    ArchiveRecorder(BmuSession *session, Archive *archive, const QString &toolVersion,
                    QObject *parent = nullptr);

    bool isRecording() const;
    const ArchiveVisit &visit() const { return m_visit; }

    void recordFindings(const QVector<Health::Finding> &findings);
    // kind: "snapshot", "bundle" or "transfer"; path: the file made or sent
    // (the archive keeps its name).
    void recordArtifact(const QString &kind, const QString &path, const QString &detail = QString());

    // The records of the visit's history pages new to the archive, and those
    // it held already.
    int recordsAdded() const { return m_added; }
    int recordsKnown() const { return m_known; }

signals:
    // A recording failed (the read itself went on): the reason, never a
    // password.
    void warning(const QString &text);

private:
    void onSystem(const SystemInfo &info);
    void onHistoryPage(const HistoryPageRows &rows);
    void take(const ArchiveResult &result);

    BmuSession *m_session;
    Archive *m_archive;
    QString m_toolVersion;
    ArchiveVisit m_visit;
    QString m_lastWarning;
    int m_added = 0;
    int m_known = 0;
};

// The archive's form of a health finding: its place and numbers as texts.
Finding archiveFinding(const Health::Finding &finding);
