#pragma once

#include "cli/cliarguments.h"
#include "health/healthreport.h"
#include "service/healthcollection.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class BmuSession;
class BundleCollector;

// linkwise-cli check: the support bundle's collection judged by the health
// check (service/healthcollection.h), the findings printed, and with
// --report the service report written as a PDF.
//
// Exit status: 0 no warning and no fault, 3 a warning or a fault, 1 the
// collection failed (no refresh) or the report could not be written, 2 a
// refused argument or rules file (decided before anything is connected).
namespace Cli {

// What a check needs decided before it connects: the rules (--rules wins
// over the setting), and that the report may be written where --report
// says. refusal empty: go ahead.
struct CheckPlan
{
    HealthCollection::RulesChoice rules;
    QString refusal;
};
// settingPath: the rules file the user's settings name (empty: none).
CheckPlan planCheck(const Options &options, const QString &settingPath);

// What check prints: the report as JSON, or the findings as TSV rows under a
// header row.
QByteArray checkOutput(const Health::Report &report, Format format);
// 3 when a finding is a warning or a fault, 0 otherwise.
int checkExitCode(const Health::Report &report);

// Writes the service report of a check (it needs a QApplication: the
// program's main makes one only for --report). False with *error.
using ReportWriter = std::function<bool(const Health::Report &, const Options &, QString *error)>;

// Runs the collection on a refreshed session and judges it; finished()
// once, with the exit status, what to print and why it failed.
class CheckRun : public QObject
{
    Q_OBJECT
public:
    CheckRun(BmuSession *session, const Options &options, const HealthCollection::RulesChoice &rules,
             ReportWriter writeReport, QObject *parent = nullptr);

    // progress gets a line per step ("[2/8] BMS 1").
    void start(const std::function<void(const QString &)> &progress);
    void cancel();

signals:
    // The collection judged (before the report is written).
    void judged(const Health::Report &report);
    void finished(int exitCode, const QByteArray &output, const QString &error);

private:
    void onCollected(bool ok, const QString &reason);

    Options m_options;
    ReportWriter m_writeReport;
    BundleCollector *m_collector = nullptr;
};

} // namespace Cli
