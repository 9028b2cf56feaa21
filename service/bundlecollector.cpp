#include "service/bundlecollector.h"

#include "history/historyexchange.h"
#include "link/mailbox.h"
#include "live/sessionfacts.h"
#include "service/bmsreadrunner.h"
#include "service/healthcollection.h"
#include "update/updatefiles.h"

#include <QTimer>

BundleCollector::BundleCollector(BmuSession *session, QObject *parent)
    : QObject(parent), m_session(session), m_bmsRead(new BmsReadRunner(session, this))
{
    connect(m_bmsRead, &BmsReadRunner::finished, this, &BundleCollector::onBmsRead);
    connect(m_session, &BmuSession::commandFinished, this, &BundleCollector::onCommandFinished);
    connect(m_session, &BmuSession::trafficLogged, this, &BundleCollector::onTraffic);
    connect(m_session, &BmuSession::historyPage, this, &BundleCollector::onHistoryPage);
    connect(m_session, &BmuSession::historyProgress, this, [this](int done, int total) {
        if (m_running && m_step == Step::History)
            emit progress(stepsDone(), stepCount(),
                          QStringLiteral("%1: page %2 of %3")
                              .arg(stepText())
                              .arg(m_log.pagesRead)
                              .arg(m_log.pagesRead + total - done));
    });
}

BundleCollector::~BundleCollector() = default;

void BundleCollector::setHealthRules(const Health::Rules &rules, const QString &file)
{
    m_rules = rules;
    m_rulesFile = file;
}

bool BundleCollector::start(QString *refusal)
{
    QString reason;
    if (m_running)
        reason = tr("A support bundle is being collected already.");
    else if (!m_session->isConnected())
        reason = tr("Not connected to a BMU.");
    if (!reason.isEmpty()) {
        if (refusal)
            *refusal = reason;
        return false;
    }
    m_contents = SupportBundle::Contents();
    m_contents.time = QDateTime::currentDateTimeUtc();
    m_trafficMark = m_session->trafficLog().total();
    m_running = true;
    m_cancelled = false;
    m_step = Step::Refresh;
    m_device = 0;
    beginStep();
    whenFree(&BundleCollector::runStep);
    return true;
}

void BundleCollector::cancel()
{
    if (!m_running)
        return;
    m_cancelled = true;
    // A history reading stops at its next page; a refresh or BMS read ends
    // by itself in a few seconds. The collection ends now.
    if (m_step == Step::History)
        m_session->cancelHistory();
    finish(false, tr("The support bundle was cancelled."));
}

int BundleCollector::stepCount() const
{
    // The refresh, each BMS, the BMU's log and each BMS's.
    return 1 + 2 * m_contents.system.bmsCount + 1;
}

int BundleCollector::stepsDone() const
{
    switch (m_step) {
    case Step::Refresh:
        return 0;
    case Step::Bms:
        return m_device; // the refresh and BMS 1..m_device-1
    case Step::History:
        return 1 + m_contents.system.bmsCount + m_device;
    case Step::Done:
        break;
    }
    return stepCount();
}

QString BundleCollector::stepText() const
{
    switch (m_step) {
    case Step::Refresh:
        return tr("Refresh");
    case Step::Bms:
        return tr("BMS %1").arg(m_device);
    case Step::History:
        return m_device == 0 ? tr("BMU log") : tr("BMS %1 log").arg(m_device);
    case Step::Done:
        break;
    }
    return tr("Done");
}

// Commands follow one another: the next starts as soon as the session takes
// a command again (the last one has ended; a refresh's guard that keeps the
// window's buttons grey does not hold the BMU). It starts from the event loop, never inside the signal that
// gave the commands back: the exchange that sent it may still be looking at its own state, and a reading
// started under it would be taken for its own.
void BundleCollector::whenFree(void (BundleCollector::*next)())
{
    if (m_waiting)
        m_waiting->deleteLater();
    QObject *waiter = new QObject(this);
    m_waiting = waiter;
    // Runs next once, for the latest wait only.
    const auto run = [this, next, waiter] {
        if (m_waiting != waiter)
            return;
        m_waiting->deleteLater();
        m_waiting = nullptr;
        (this->*next)();
    };
    if (m_session->canStart()) {
        QTimer::singleShot(0, waiter, run);
        return;
    }
    connect(m_session, &BmuSession::commandStateChanged, waiter, [this, waiter, run] {
        if (m_session->canStart())
            QTimer::singleShot(0, waiter, run);
    });
}

void BundleCollector::runStep()
{
    if (!m_running)
        return;
    // Someone else's command took the session meanwhile: wait for it.
    if (!m_session->canStart()) {
        whenFree(&BundleCollector::runStep);
        return;
    }
    emit progress(stepsDone(), stepCount(), stepText());
    QString refusal;
    bool started = false;
    switch (m_step) {
    case Step::Refresh:
        started = m_session->refresh(&refusal);
        break;
    case Step::Bms:
        started = m_bmsRead->start(m_device, &refusal);
        break;
    case Step::History:
        // A reading tried again asks for the pages of the log not yet handed
        // out only.
        started = m_session->readHistory(m_device, m_log.pages - m_pageRequests, &refusal);
        break;
    case Step::Done:
        return;
    }
    if (!started)
        retryOrGiveUp(stepText(), ExchangeResult::refusal(refusal));
}

void BundleCollector::onBmsRead(bool ok, const QString &reason)
{
    Q_UNUSED(reason) // the runner's notes say it
    if (!m_running || m_step != Step::Bms)
        return;
    m_contents.notes << m_bmsRead->notes();
    if (ok)
        m_contents.bms.append(m_bmsRead->reading());
    stepDone();
}

void BundleCollector::onHistoryPage(const HistoryPageRows &rows)
{
    // Never a page beyond those asked for.
    if (!m_running || m_step != Step::History || rows.device != m_device || m_log.pagesRead >= m_log.pages)
        return;
    m_log.addPage(rows.history, rows.events, rows.raw);
}

// Each page request the session sends steps the device's log on by a page,
// whether its page arrives or not.
void BundleCollector::onTraffic(const TrafficEntry &entry)
{
    if (m_running && m_step == Step::History && entry.kind == TrafficEntry::Kind::Sent &&
        entry.frame == Mailbox::selectRequest(Mailbox::HistoryPage, quint16(m_device)))
        ++m_pageRequests;
}

void BundleCollector::onCommandFinished(BmuSession::Command command, const ExchangeResult &result)
{
    if (!m_running)
        return;
    const bool ours = (m_step == Step::Refresh && command == BmuSession::Command::Refresh) ||
                      (m_step == Step::History && command == BmuSession::Command::History);
    if (!ours)
        return;
    switch (m_step) {
    case Step::Refresh:
        if (!result.ok() || !m_session->hasConfiguration()) {
            retryOrGiveUp(stepText(),
                          result.ok() ? ExchangeResult::failure(tr("No configuration was read.")) : result);
            return;
        }
        m_contents.system = m_session->system();
        m_contents.configuration = m_session->configuration();
        m_contents.haveConfiguration = true;
        m_contents.family = m_session->family();
        m_contents.batteryModel = m_session->batteryModel();
        break;
    case Step::History:
        // A reading that failed after its last page is complete all the same;
        // so is one whose missing pages the BMU has handed out already.
        if (!result.ok() && m_pageRequests < m_log.pages) {
            retryOrGiveUp(stepText(), result);
            return;
        }
        noteLostPages();
        m_contents.logs.append(m_log);
        break;
    case Step::Bms: // the BMS read ends through its runner
    case Step::Done:
        return;
    }
    stepDone();
}

void BundleCollector::retryOrGiveUp(const QString &what, const ExchangeResult &result)
{
    const QString reason = result.reason.isEmpty() ? tr("no reason given") : result.reason;
    if (m_attempt < Attempts) {
        m_contents.notes << tr("%1: try %2 failed (%3); tried again.").arg(what).arg(m_attempt).arg(reason);
        ++m_attempt;
        whenFree(&BundleCollector::runStep);
        return;
    }
    m_contents.notes << tr("%1: given up after %2 tries (%3).").arg(what).arg(m_attempt).arg(reason);
    switch (m_step) {
    case Step::Refresh:
        finish(false, tr("The BMU did not answer the refresh: %1").arg(reason));
        return;
    case Step::Bms:
        break; // the bundle goes on without this BMS
    case Step::History:
        noteLostPages();
        if (m_log.pagesRead > 0)
            m_contents.logs.append(m_log); // the pages that came
        break;
    case Step::Done:
        return;
    }
    stepDone();
}

void BundleCollector::stepDone()
{
    const int bmsCount = m_contents.system.bmsCount;
    if (m_step == Step::Refresh) {
        m_step = bmsCount > 0 ? Step::Bms : Step::History;
        m_device = bmsCount > 0 ? 1 : 0;
    } else if (m_step == Step::Bms) {
        if (m_device < bmsCount) {
            ++m_device;
        } else {
            m_step = Step::History;
            m_device = 0;
        }
    } else if (m_step == Step::History) {
        if (m_device < bmsCount) {
            ++m_device;
        } else {
            m_step = Step::Done;
            finish(true, QString());
            return;
        }
    }
    beginStep();
    whenFree(&BundleCollector::runStep);
}

void BundleCollector::noteLostPages()
{
    const int lost = qMin(m_pageRequests, m_log.pages) - m_log.pagesRead;
    if (lost > 0)
        m_contents.notes << tr("%1: %2 of the %3 pages asked for went missing on the way; the BMU hands out "
                               "each page once.")
                                .arg(stepText())
                                .arg(lost)
                                .arg(m_log.pages);
}

void BundleCollector::beginStep()
{
    m_attempt = 1;
    m_pageRequests = 0;
    m_log = Report::HistoryReading();
    m_log.device = m_device;
    m_log.pages = m_historyPages;
}

void BundleCollector::finish(bool ok, const QString &reason)
{
    if (!m_running)
        return;
    m_running = false;
    m_bmsRead->cancel();
    if (m_waiting)
        m_waiting->deleteLater();
    m_waiting = nullptr;
    m_step = Step::Done;
    m_contents.traffic = TrafficLog::text(m_session->trafficLog().since(m_trafficMark));
    if (ok) {
        m_contents.health = HealthCollection::judge(
            m_contents, m_rules, m_rulesFile, m_dataFolder.isEmpty() ? dataFolder().path() : m_dataFolder);
        emit progress(stepCount(), stepCount(), tr("Done"));
    }
    emit finished(ok, reason);
}
