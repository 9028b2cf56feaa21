/*
 * Decides a health check before connecting (planCheck) and then runs it. CheckRun drives a
 * BundleCollector, relays its progress as numbered lines, and turns the collected health report
 * into a judged() signal, an optional report written by the caller's writer, and one finished()
 * carrying the exit status and the printed text. Every failure path finishes with exit 1 and empty
 * output.
 */
#include "cli/clicheck.h"

#include "cli/clitargets.h"
#include "health/healthoutput.h"
#include "service/bundlecollector.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace Cli {

CheckPlan planCheck(const Options &options, const QString &settingPath)
{
    CheckPlan plan;
    plan.rules = HealthCollection::chooseRules(options.rulesPath, settingPath);
    // A refused rules file wins; the report path is judged only once the rules are usable.
    if (!plan.rules.ok)
        plan.refusal = plan.rules.reason;
    else if (!options.reportPath.isEmpty())
        // Judged as every output of the command line: an existing file only
        // with --force, never a link.
        plan.refusal = ::outputRefusal(options.reportPath, replaceOf(options));
    return plan;
}

QByteArray checkOutput(const Health::Report &report, Format format)
{
    if (format == Format::Tsv)
        return Health::findingsTsv(report.findings).toUtf8();
    return QJsonDocument(Health::reportJson(report)).toJson(QJsonDocument::Indented);
}

int checkExitCode(const Health::Report &report)
{
    // Only needsAttention() decides: 3 when the report needs attention, else 0; exit 1 for
    // failures is set elsewhere.
    return report.needsAttention() ? 3 : 0;
}

CheckRun::CheckRun(BmuSession *session, const Options &options, const HealthCollection::RulesChoice &rules,
                   ReportWriter writeReport, QObject *parent)
    : QObject(parent), m_options(options), m_writeReport(std::move(writeReport)),
      m_collector(new BundleCollector(session, this))
{
    m_collector->setHistoryPages(options.historyPages);
    m_collector->setHealthRules(rules.rules, rules.file);
    connect(m_collector, &BundleCollector::finished, this, &CheckRun::onCollected);
}

void CheckRun::start(const std::function<void(const QString &)> &progress)
{
    connect(m_collector, &BundleCollector::progress, this,
            [progress](int done, int steps, const QString &text) {
                // Step 2 of 8 named "BMS 1" comes out as "[2/8] BMS 1".
                progress(QStringLiteral("[%1/%2] %3").arg(done).arg(steps).arg(text));
            });
    QString refusal;
    // A refused start emits finished() from within start(), so callers must connect to it before
    // calling start().
    if (!m_collector->start(&refusal))
        emit finished(1, QByteArray(), refusal);
}

void CheckRun::cancel()
{
    m_collector->cancel();
}

void CheckRun::onCollected(bool ok, const QString &reason)
{
    const SupportBundle::Contents &c = m_collector->contents();
    // A collection reported as ok but without a health report still fails with exit 1.
    if (!ok || !c.health) {
        emit finished(1, QByteArray(), reason);
        return;
    }
    emit judged(*c.health);
    if (!m_options.reportPath.isEmpty()) {
        QString error;
        // A report path with no writer fails with a fixed reason instead of the writer's error.
        if (!m_writeReport || !m_writeReport(*c.health, m_options, &error)) {
            emit finished(1, QByteArray(),
                          QStringLiteral("The report %1 could not be written: %2")
                              .arg(QDir::toNativeSeparators(m_options.reportPath),
                                   m_writeReport ? error : QStringLiteral("this program writes no PDF.")));
            return;
        }
    }
    emit finished(checkExitCode(*c.health), checkOutput(*c.health, m_options.format), QString());
}

} // namespace Cli
