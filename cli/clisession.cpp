#include "cli/clisession.h"

#include "cli/cliconnect.h"

#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "live/bmsexchange.h"
#include "live/sessionfacts.h"
#include "sim/simserver.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include <cstdio>

namespace {

// Position of text in items, ignoring case; -1 when it is none of them.
int indexIgnoringCase(const QStringList &items, const QString &text)
{
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).compare(text.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString choiceError(const QString &what, const QString &typed, const QStringList &items)
{
    if (items.isEmpty())
        return QStringLiteral("The system's serial number tells no family, so no %1 can be chosen.")
            .arg(what);
    return QStringLiteral("\"%1\" is no %2 of this system; choose one of: %3.")
        .arg(typed, what, items.join(QStringLiteral(", ")));
}

} // namespace

CliSession::CliSession(const Cli::Options &options, QObject *parent) : QObject(parent), m_options(options)
{
    m_session = new BmuSession(this);
    // Tests run the protocol's waits faster against a simulator on loopback;
    // a BMU elsewhere always gets its own.
    if (Cli::timingScaleAllowed(options))
        m_session->setTimingScale(Cli::timingScaleFromEnvironment());

    connect(m_session, &BmuSession::commandFinished, this, &CliSession::onCommandFinished);
    connect(m_session, &BmuSession::configurationChanged, this, &CliSession::onConfiguration);
    connect(m_session, &BmuSession::configurationWritten, this,
            [this] { progress(QStringLiteral("Setting stored; reading the system again...")); });
    connect(m_session->bmsExchange(), &BmsReadExchange::blockRead, this, &CliSession::onBmsBlock);
    HistoryReadExchange *history = m_session->historyExchange();
    connect(history, &HistoryReadExchange::pageRead, this, &CliSession::onHistoryPage);
    connect(history, &HistoryReadExchange::progress, this, [this](int done, int total) {
        progress(QStringLiteral("%1 of %2 pages read").arg(done).arg(total));
    });
    connect(m_session, &BmuSession::disconnected, this,
            [this] { fail(QStringLiteral("The BMU closed the connection.")); });
}

CliSession::~CliSession() = default;

void CliSession::whenFree(const std::function<void()> &next)
{
    if (!m_session->isBusy()) {
        next();
        return;
    }
    auto *once = new QObject(this);
    connect(m_session, &BmuSession::busyChanged, once, [this, once, next](bool busy) {
        if (busy || m_stage == Stage::Done)
            return;
        once->deleteLater();
        next();
    });
}

void CliSession::progress(const QString &line) const
{
    if (!m_progressShown)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

void CliSession::finish(int code, const QString &error)
{
    if (m_stage == Stage::Done)
        return;
    m_stage = Stage::Done;
    // Whatever exchange still runs ends quietly; its late replies reach nobody.
    m_session->link()->setActiveExchange(nullptr);
    m_exitCode = code;
    m_error = error;
    // Reported from the event loop, so a command that ends before the loop
    // runs still ends it.
    QTimer::singleShot(0, this, [this] { emit finished(m_exitCode); });
}

void CliSession::emitResult(const QJsonObject &json, const QString &tsv)
{
    if (m_options.format == Cli::Format::Json)
        m_output = QJsonDocument(json).toJson(QJsonDocument::Indented);
    else
        m_output = (tsv.isNull() ? Cli::tsvText(json) : tsv).toUtf8();
    finish(Success);
}

void CliSession::start()
{
    QString error;
    if (!Cli::connectBmu(
            m_options, m_session->link(), &m_sim, [this](const QString &line) { progress(line); }, &error)) {
        fail(error);
        return;
    }
    m_stage = Stage::Refresh;
    progress(QStringLiteral("Reading the system information..."));
    m_session->refresh();
}

// Only the exchange of the current stage speaks for the command; a refresh
// ends with its configuration read (onConfiguration() has run by then).
void CliSession::onCommandFinished(BmuSession::Command command, const ExchangeResult &result)
{
    if (m_stage == Stage::Done)
        return;
    if (!result.ok()) {
        fail(result.reason);
        return;
    }
    switch (command) {
    case BmuSession::Command::Refresh:
        // As the window's buttons do, the command waits until the refresh
        // gives the link back (its guard may outlast its reads).
        if (m_stage == Stage::Refresh)
            whenFree([this] { runCommand(); });
        else if (m_stage == Stage::RefreshAfterWrite)
            emitResult(
                QJsonObject{{QStringLiteral("written"), Cli::writtenJson(m_written, m_session->family())},
                            {QStringLiteral("configuration"),
                             Cli::configurationJson(m_session->configuration(), m_session->family())}});
        break;
    case BmuSession::Command::ConfigWrite:
        if (m_stage == Stage::ConfigWrite)
            m_stage = Stage::RefreshAfterWrite;
        break;
    case BmuSession::Command::Bms:
        if (m_stage == Stage::Bms)
            emitResult(Cli::bmsJson(m_bms));
        break;
    case BmuSession::Command::History:
        finishHistory();
        break;
    default:
        break;
    }
}

void CliSession::onConfiguration(const Config::ReadDisplay &configuration)
{
    if (m_stage == Stage::ConfigRead)
        emitResult(QJsonObject{
            {QStringLiteral("configuration"), Cli::configurationJson(configuration, m_session->family())}});
}

void CliSession::runCommand()
{
    switch (m_options.command) {
    case Cli::Command::Info:
        emitResult(QJsonObject{{QStringLiteral("system"), Cli::systemJson(m_session->system())},
                               {QStringLiteral("configuration"),
                                Cli::configurationJson(m_session->configuration(), m_session->family())}});
        break;
    case Cli::Command::Config:
        m_stage = Stage::ConfigRead;
        progress(QStringLiteral("Reading the configuration..."));
        if (!m_session->readConfiguration(&m_error))
            fail(m_error);
        break;
    case Cli::Command::ConfigSet:
        startConfigWrite();
        break;
    case Cli::Command::Bms:
        startBmsRead();
        break;
    case Cli::Command::History:
        startHistoryRead();
        break;
    default:
        // The monitor runs on CliMonitor; the file and server commands never
        // talk to the BMU.
        fail(QStringLiteral("This command does not run on a BMU session."));
        break;
    }
}

void CliSession::startConfigWrite()
{
    const Cli::ConfigChoice &c = m_options.config;
    const QStringList inverters = Config::inverterNames(m_session->family());
    const QStringList types = Config::batteryTypes(m_session->family());
    Config::WriteInput input;
    input.inverterIndex = indexIgnoringCase(inverters, c.inverter);
    input.inverterText = inverters.value(input.inverterIndex);
    input.unitText = c.units;
    input.batteryIndex = indexIgnoringCase(types, c.batteryType);
    input.gridIndex = indexIgnoringCase(SessionFacts::gridModes(), c.grid);
    input.phaseIndex = indexIgnoringCase(SessionFacts::phaseNames(), c.phase);

    // Only what the window's lists offer can be chosen, and the values must
    // fit their register bytes: anything else is refused before a byte is sent.
    QString error;
    if (input.inverterIndex < 0)
        error = choiceError(QStringLiteral("inverter"), c.inverter, inverters);
    else if (input.batteryIndex < 0)
        error = choiceError(QStringLiteral("battery type"), c.batteryType, types);
    else if (input.gridIndex < 0)
        error = choiceError(QStringLiteral("grid mode"), c.grid, SessionFacts::gridModes());
    else if (input.phaseIndex < 0)
        error = choiceError(QStringLiteral("phase"), c.phase, SessionFacts::phaseNames());
    else
        error = Config::writeInputError(input);
    if (!error.isEmpty()) {
        finish(UsageError, error);
        return;
    }
    m_written = input;
    m_stage = Stage::ConfigWrite;
    progress(QStringLiteral("Writing the configuration..."));
    QString refusal;
    if (!m_session->writeConfiguration(input, &refusal))
        finish(UsageError, refusal);
}

void CliSession::startBmsRead()
{
    m_stage = Stage::Bms;
    m_bms = Cli::BmsReading();
    m_bms.number = m_options.bmsNumber;
    m_bms.batteryType = m_session->batteryType();
    QString refusal;
    if (!m_session->readBms(m_bms.number, &refusal)) {
        finish(UsageError, refusal);
        return;
    }
    progress(QStringLiteral("Reading BMS %1...").arg(m_bms.number));
}

void CliSession::onBmsBlock(const BmsBlock::Data &data, int pass)
{
    if (m_stage != Stage::Bms)
        return;
    if (pass != m_bms.passes.size()) {
        fail(QStringLiteral("BMS %1 handed out its data passes out of order.").arg(m_bms.number));
        return;
    }
    m_bms.passes.append(data);
    // A second pass (module 5 of an RXA tower) may follow.
    progress(QStringLiteral("BMS %1: pass %2 read").arg(m_bms.number).arg(pass + 1));
}

void CliSession::startHistoryRead()
{
    const int device = m_options.bmsNumber;
    m_stage = Stage::History;
    m_history = Cli::HistoryReading();
    m_history.device = device;
    m_history.pages = historyPagesFor(m_options.countText);
    QString refusal;
    if (!m_session->readHistory(device, m_history.pages, &refusal)) {
        finish(UsageError, refusal);
        return;
    }
    progress(QStringLiteral("Reading %1 pages of the log of %2...")
                 .arg(m_history.pages)
                 .arg(Cli::deviceName(device)));
}

void CliSession::onHistoryPage(const HistoryPageRows &rows)
{
    if (m_stage != Stage::History)
        return;
    if (rows.history.isEmpty()) {
        // The window tells this in a box and reads on.
        std::fprintf(stderr, "There is No Information!! \n");
    }
    m_history.history += rows.history;
    m_history.events += rows.events;
    m_history.pagesRead += 1;
}

void CliSession::finishHistory()
{
    if (m_stage != Stage::History)
        return;
    if (!m_options.outputPath.isEmpty()) {
        QString error;
        if (!writeTableFile(m_options.outputPath, Cli::historyTable(m_history), &error)) {
            fail(QStringLiteral("The file %1 could not be written: %2").arg(m_options.outputPath, error));
            return;
        }
    }
    QVector<TableContent> tables{Cli::historyTable(m_history)};
    if (m_history.device != 0)
        tables.append(Cli::eventsTable(m_history));
    emitResult(Cli::historyJson(m_history), Cli::tsvTables(tables));
}
