#pragma once

#include "service/supportbundle.h"
#include "session/bmusession.h"

#include <QObject>
#include <QString>

class BmsReadRunner;
struct HistoryPageRows;

// Collects a support bundle through a session, one command after the other
// as the buttons would run them:
//
//   refresh                      the overview and the configuration
//   BMS 1..n                     each BMS's data (both passes of an RXA tower)
//   the BMU's log, BMS 1..n's    the first pages of each (5 by default)
//
// A step that fails is tried again (three tries in all; a BMS read through
// BmsReadRunner, which asks for the missing part only); a read that still
// fails is noted in about.txt and the collection goes on without it, except
// the refresh, without which there is nothing to collect. A history reading
// tried again goes on where the BMU's log stands: every page request makes
// the device hand out its next page, so the pages the BMU has handed out
// (counted by the requests sent, answered or not) are the pages of the log
// gone by. The reading holds each page it received once and never one
// beyond those asked for; a page lost on the way stays lost (and is noted).
//
// At the end the collection is judged by the health check (healthcollection.h:
// the rules given here, the update files of the Data folder); the contents
// keep the report.
//
// Nothing is written here: the front end writes the contents when finished()
// says ok; a cancelled collection leaves nothing behind.
class BundleCollector : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultHistoryPages = 5;
    static constexpr int Attempts = 3;

    explicit BundleCollector(BmuSession *session, QObject *parent = nullptr);
    ~BundleCollector() override;

    void setHistoryPages(int pages) { m_historyPages = pages; }
    int historyPages() const { return m_historyPages; }
    // The levels of the health check (default: the shipped rules) and the
    // file they came from (empty: the shipped ones).
    void setHealthRules(const Health::Rules &rules, const QString &file);
    // The folder whose update files the check compares with the running
    // versions (default: the Data folder of the working folder).
    void setDataFolder(const QString &folder) { m_dataFolder = folder; }

    // Starts on a connected session; false (and *refusal says why) when it
    // cannot: not connected, or a collection runs.
    bool start(QString *refusal = nullptr);
    // Ends the collection at the next step (a history reading at its next
    // page); finished() follows with ok false.
    void cancel();
    bool isRunning() const { return m_running; }

    // What was collected; complete once finished() said ok.
    const SupportBundle::Contents &contents() const { return m_contents; }
    // The number of steps of this collection (known after the refresh).
    int stepCount() const;

signals:
    // stepsDone of stepCount() steps are done; text says what runs now.
    void progress(int stepsDone, int steps, const QString &text);
    void finished(bool ok, const QString &reason);

private:
    enum class Step
    {
        Refresh,
        Bms,
        History,
        Done
    };

    void runStep();
    void whenFree(void (BundleCollector::*next)());
    void onCommandFinished(BmuSession::Command command, const ExchangeResult &result);
    void onBmsRead(bool ok, const QString &reason);
    void onHistoryPage(const HistoryPageRows &rows);
    void onTraffic(const TrafficEntry &entry);
    void stepDone();
    // Makes the step at m_step and m_device the current one, first try.
    void beginStep();
    // Notes the pages of the log the BMU handed out that never arrived.
    void noteLostPages();
    void retryOrGiveUp(const QString &what, const ExchangeResult &result);
    void finish(bool ok, const QString &reason);
    int stepsDone() const;
    QString stepText() const;

    BmuSession *m_session;
    SupportBundle::Contents m_contents;
    qint64 m_trafficMark = 0;
    int m_historyPages = DefaultHistoryPages;
    Health::Rules m_rules = Health::shippedRules();
    QString m_rulesFile;
    QString m_dataFolder;
    bool m_running = false;
    bool m_cancelled = false;
    Step m_step = Step::Done;
    int m_device = 0;         // the BMS (1-based) or the log (0 the BMU's) read now
    int m_attempt = 0;        // tries of the current step
    BmsReadRunner *m_bmsRead; // tries a lost part of a BMS read again itself
    Report::HistoryReading m_log;
    int m_pageRequests = 0;       // page requests of m_device's log sent in this step
    QObject *m_waiting = nullptr; // the connection that waits for a free session
};
