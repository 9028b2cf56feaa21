#include "cli/clisession.h"

#include "cli/cliconnect.h"

#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "live/bmsexchange.h"
#include "live/configexchange.h"
#include "live/refreshexchange.h"
#include "sim/simserver.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include <cstdio>

namespace {

// Slack on top of the longest wait an exchange itself may take, so that its
// own failure (with its own reason) comes first.
constexpr int DeadlineSlackMs = 2000;

// The longest a refresh waits for its two reads, and for the configuration
// registers that follow them.
constexpr int RefreshDeadlineMs = RefreshExchange::GuardMs + DeadlineSlackMs;
constexpr int ConfigurationDeadlineMs = ConfigWriteExchange::EchoWaitMs;
// One BMS pass from its select (or from the block before it): the wait before
// the status poll and five read ticks.
constexpr int BmsPassDeadlineMs =
    BmsReadExchange::PollDelayMs + 6 * BmsReadExchange::ReadStepMs + DeadlineSlackMs;
// One history page: the first poll, the page guard, five chunks and the pause
// before the next page.
constexpr int HistoryPageDeadlineMs = HistoryReadExchange::FirstPollMs + HistoryReadExchange::GuardMs +
                                      6 * HistoryReadExchange::ChunkMs + HistoryReadExchange::NextPageMs +
                                      DeadlineSlackMs;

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
    m_link = new BmuLink(this);
    m_refresh = new RefreshExchange(m_link, this);
    m_configRead = new ConfigReadExchange(m_link, this);
    m_configWrite = new ConfigWriteExchange(m_link, this);
    m_bmsRead = new BmsReadExchange(m_link, this);
    m_historyRead = new HistoryReadExchange(m_link, this);

    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(m_deadlineReason); });

    for (Exchange *e : std::initializer_list<Exchange *>{m_refresh, m_configRead, m_configWrite, m_bmsRead,
                                                         m_historyRead}) {
        connect(e, &Exchange::finished, this, [this, e](const ExchangeResult &result) {
            // Only the exchange of the current stage speaks for the command.
            if (!result.ok() && e->holdsLink())
                onExchangeFailed(result.reason);
        });
    }
    connect(m_refresh, &RefreshExchange::systemInfoRead, this, &CliSession::onSystemInfo);
    connect(m_refresh, &RefreshExchange::configurationRead, this, &CliSession::onConfiguration);
    connect(m_configRead, &ConfigReadExchange::configurationRead, this, &CliSession::onConfiguration);
    connect(m_configWrite, &Exchange::finished, this, [this](const ExchangeResult &result) {
        if (!result.ok())
            return;
        m_stage = Stage::RefreshAfterWrite;
        progress(QStringLiteral("Setting stored; reading the system again..."));
        // As in the window: a confirmed setting is followed by a refresh.
        arm(RefreshDeadlineMs, QStringLiteral("The BMU did not answer the refresh."));
        m_refresh->start();
    });
    connect(m_bmsRead, &BmsReadExchange::blockRead, this, &CliSession::onBmsBlock);
    connect(m_bmsRead, &Exchange::finished, this, [this](const ExchangeResult &result) {
        if (result.ok() && m_stage == Stage::Bms)
            emitResult(Cli::bmsJson(m_bms));
    });
    connect(m_historyRead, &HistoryReadExchange::pageRead, this, &CliSession::onHistoryPage);
    connect(m_historyRead, &HistoryReadExchange::progress, this, [this](int done, int total) {
        progress(QStringLiteral("%1 of %2 pages read").arg(done).arg(total));
    });
    connect(m_historyRead, &Exchange::finished, this, [this](const ExchangeResult &result) {
        if (result.ok())
            finishHistory();
    });
    connect(m_link, &BmuLink::disconnected, this,
            [this] { fail(QStringLiteral("The BMU closed the connection.")); });
}

CliSession::~CliSession() = default;

void CliSession::arm(int ms, const QString &reason)
{
    m_deadlineReason = reason;
    m_deadline.start(ms);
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
    m_deadline.stop();
    // Whatever exchange still runs ends quietly; its late replies reach nobody.
    m_link->setActiveExchange(nullptr);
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
            m_options, m_link, &m_sim, [this](const QString &line) { progress(line); }, &error)) {
        fail(error);
        return;
    }
    m_stage = Stage::Refresh;
    progress(QStringLiteral("Reading the system information..."));
    arm(RefreshDeadlineMs, QStringLiteral("The BMU did not answer the refresh."));
    m_refresh->start();
}

void CliSession::onExchangeFailed(const QString &reason)
{
    if (m_stage != Stage::Done)
        fail(reason);
}

void CliSession::onSystemInfo(const SystemInfo &info)
{
    if (m_stage != Stage::Refresh && m_stage != Stage::RefreshAfterWrite)
        return;
    m_system = info;
    m_family = Config::familyOf(info.identity.serial);
    m_haveConfiguration = false;
    // The refresh goes on with the configuration registers.
    arm(ConfigurationDeadlineMs, QStringLiteral("The BMU did not report its configuration."));
}

void CliSession::onConfiguration(const Config::ReadDisplay &configuration)
{
    m_configuration = configuration;
    m_haveConfiguration = true;
    switch (m_stage) {
    case Stage::Refresh:
        if (m_system.isValid())
            runCommand();
        break;
    case Stage::ConfigRead:
        emitResult(
            QJsonObject{{QStringLiteral("configuration"), Cli::configurationJson(configuration, m_family)}});
        break;
    case Stage::RefreshAfterWrite:
        if (m_system.isValid()) {
            emitResult(QJsonObject{
                {QStringLiteral("written"), Cli::writtenJson(m_written, m_family)},
                {QStringLiteral("configuration"), Cli::configurationJson(configuration, m_family)}});
        }
        break;
    default:
        break;
    }
}

void CliSession::runCommand()
{
    switch (m_options.command) {
    case Cli::Command::Info:
        emitResult(QJsonObject{
            {QStringLiteral("system"), Cli::systemJson(m_system)},
            {QStringLiteral("configuration"), Cli::configurationJson(m_configuration, m_family)}});
        break;
    case Cli::Command::Config:
        m_stage = Stage::ConfigRead;
        progress(QStringLiteral("Reading the configuration..."));
        arm(ConfigurationDeadlineMs, QStringLiteral("The BMU did not answer the configuration read."));
        m_configRead->start(m_system.hv());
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
    case Cli::Command::Monitor:
        // Runs on CliMonitor, never as a session.
        fail(QStringLiteral("monitor is not a one-shot command"));
        break;
    }
}

void CliSession::startConfigWrite()
{
    const Cli::ConfigChoice &c = m_options.config;
    const QStringList inverters = Config::inverterNames(m_family);
    const QStringList types = Config::batteryTypes(m_family);
    Config::WriteInput input;
    input.inverterIndex = indexIgnoringCase(inverters, c.inverter);
    input.inverterText = inverters.value(input.inverterIndex);
    input.unitText = c.units;
    input.batteryIndex = indexIgnoringCase(types, c.batteryType);
    input.gridIndex = indexIgnoringCase(Cli::gridModes(), c.grid);
    input.phaseIndex = indexIgnoringCase(Cli::phaseNames(), c.phase);

    // Only what the window's lists offer can be chosen, and the values must
    // fit their register bytes: anything else is refused before a byte is sent.
    QString error;
    if (input.inverterIndex < 0)
        error = choiceError(QStringLiteral("inverter"), c.inverter, inverters);
    else if (input.batteryIndex < 0)
        error = choiceError(QStringLiteral("battery type"), c.batteryType, types);
    else if (input.gridIndex < 0)
        error = choiceError(QStringLiteral("grid mode"), c.grid, Cli::gridModes());
    else if (input.phaseIndex < 0)
        error = choiceError(QStringLiteral("phase"), c.phase, Cli::phaseNames());
    else
        error = Config::writeInputError(input);
    if (!error.isEmpty()) {
        finish(UsageError, error);
        return;
    }
    m_written = input;
    m_stage = Stage::ConfigWrite;
    progress(QStringLiteral("Writing the configuration..."));
    arm(ConfigWriteExchange::EchoWaitMs + DeadlineSlackMs,
        QStringLiteral("The BMU did not confirm the setting."));
    m_configWrite->start(input);
}

void CliSession::startBmsRead()
{
    if (m_options.bmsNumber > m_system.bmsCount) {
        finish(UsageError, QStringLiteral("There is no BMS %1: the system reports %2.")
                               .arg(m_options.bmsNumber)
                               .arg(m_system.bmsCount));
        return;
    }
    m_stage = Stage::Bms;
    m_bms = Cli::BmsReading();
    m_bms.number = m_options.bmsNumber;
    m_bms.batteryType = Cli::batteryTypeOf(m_configuration, m_family);
    const bool rxa = m_bms.batteryType == QLatin1String("RXA");
    const bool fiveModules = m_system.hv() && m_system.identity.moduleCount == QLatin1String("5");
    progress(QStringLiteral("Reading BMS %1...").arg(m_bms.number));
    arm(BmsPassDeadlineMs, QStringLiteral("BMS %1 did not hand out its data.").arg(m_bms.number));
    m_bmsRead->start(m_bms.number, rxa, fiveModules);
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
    arm(BmsPassDeadlineMs, QStringLiteral("BMS %1 did not hand out its data.").arg(m_bms.number));
}

void CliSession::startHistoryRead()
{
    const int device = m_options.bmsNumber;
    if (device > m_system.bmsCount) {
        finish(
            UsageError,
            QStringLiteral("There is no BMS %1: the system reports %2.").arg(device).arg(m_system.bmsCount));
        return;
    }
    m_stage = Stage::History;
    m_history = Cli::HistoryReading();
    m_history.device = device;
    m_history.pages = historyPagesFor(m_options.countText);
    progress(QStringLiteral("Reading %1 pages of the log of %2...")
                 .arg(m_history.pages)
                 .arg(Cli::deviceName(device)));
    arm(HistoryPageDeadlineMs, QStringLiteral("The BMU did not hand out page 1."));
    m_historyRead->start(device, m_history.pages, m_system.identity.serial);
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
    arm(HistoryPageDeadlineMs,
        QStringLiteral("The BMU did not hand out page %1.").arg(m_history.pagesRead + 1));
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
