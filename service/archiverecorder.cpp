/*
 * Records what a session reports into an open archive, under one visit per recorder, and turns
 * health findings into the archive's text form. The constructor wires the session's refresh,
 * configuration, BMS block and history page signals to handlers. Only onSystem can begin the
 * visit, and only on a refresh that names a serial. Every other handler and front-end call does
 * nothing until then. Each archive call's result goes through take, which turns notes and failures
 * into warning signals.
 */
#include "service/archiverecorder.h"

#include "archive/archive.h"
#include "history/historyexchange.h"
#include "live/systeminfo.h"
#include "session/bmusession.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

QString numberText(const std::optional<double> &v)
{
    // An absent value becomes an empty text; a present one keeps up to 15 significant digits.
    return v ? QString::number(*v, 'g', 15) : QString();
}

} // namespace

Finding archiveFinding(const Health::Finding &finding)
{
    Finding f;
    f.severity = Health::severityName(finding.severity);
    f.code = finding.code;
    f.place = Health::placeText(finding.place);
    f.value = numberText(finding.value);
    f.limit = numberText(finding.limit);
    f.unit = finding.unit;
    f.text = finding.text;
    return f;
}

ArchiveRecorder::ArchiveRecorder(BmuSession *session, Archive *archive, const QString &toolVersion,
                                 QObject *parent)
    : QObject(parent), m_session(session), m_archive(archive), m_toolVersion(toolVersion)
{
    connect(session, &BmuSession::systemInfoChanged, this, &ArchiveRecorder::onSystem);
    connect(session, &BmuSession::configurationChanged, this,
            [this](const Config::ReadDisplay &configuration) {
                // A configuration that arrives before the visit has begun, or one not marked
                // valid, is dropped rather than kept for later.
                if (!isRecording() || !m_visit.isValid() || !configuration.valid)
                    return;
                take(m_archive->recordConfiguration(m_visit, Config::registersOf(configuration)));
            });
    // The first pass of a block holds the BMS's serial and versions.
    connect(session, &BmuSession::bmsBlockRead, this,
            [this](int bmsNumber, const BmsBlock::Data &data, int pass) {
                if (!isRecording() || !m_visit.isValid() || pass != 0)
                    return;
                take(m_archive->recordBms(m_visit, bmsFacts(bmsNumber, data)));
            });
    connect(session, &BmuSession::historyPage, this, &ArchiveRecorder::onHistoryPage);
}

bool ArchiveRecorder::isRecording() const
{
    return m_archive && m_archive->isOpen();
}

// A refresh that told no serial number names no battery: nothing to keep it
// under.
void ArchiveRecorder::onSystem(const SystemInfo &info)
{
    if (!isRecording() || info.identity.serial.isEmpty())
        return;
    if (!m_visit.isValid())
        m_visit = ArchiveVisit::begin(m_toolVersion, QDateTime::currentDateTimeUtc());
    take(m_archive->recordSystem(m_visit, systemFacts(info, QString())));
}

void ArchiveRecorder::onHistoryPage(const HistoryPageRows &rows)
{
    if (!isRecording() || !m_visit.isValid())
        return;
    const ArchiveResult r = m_archive->recordHistoryPage(m_visit, rows.device, rows.pageIndex, rows.raw);
    // The counts add up across every history page of the visit; recordsAdded and recordsKnown
    // report them.
    m_added += r.added;
    m_known += r.known;
    take(r);
}

void ArchiveRecorder::recordFindings(const QVector<Health::Finding> &findings)
{
    if (!isRecording() || !m_visit.isValid())
        return;
    QVector<Finding> kept;
    kept.reserve(findings.size());
    for (const Health::Finding &f : findings)
        kept.append(archiveFinding(f));
    take(m_archive->recordFindings(m_visit, kept));
}

void ArchiveRecorder::recordArtifact(const QString &kind, const QString &path, const QString &detail)
{
    if (!isRecording() || !m_visit.isValid())
        return;
    Artifact a;
    a.kind = kind;
    // Only the file's name is kept, not its folder. A path that ends in a separator gives an empty
    // name.
    a.name = QFileInfo(path).fileName();
    a.at = QDateTime::currentDateTimeUtc();
    a.detail = detail;
    take(m_archive->recordArtifact(m_visit, a));
}

// The same failure page after page is said once; a recording that works
// again lets the next failure be said.
void ArchiveRecorder::take(const ArchiveResult &result)
{
    // A note is emitted whatever the outcome, so one result can bring both a note and a warning.
    if (!result.note.isEmpty())
        emit warning(result.note);
    if (result.ok) {
        m_lastWarning.clear();
        return;
    }
    // For example, three pages that fail with warning X emit X once. A success then clears it, so
    // a fourth failure with X is emitted again.
    if (result.warning == m_lastWarning)
        return;
    m_lastWarning = result.warning;
    emit warning(result.warning);
}
