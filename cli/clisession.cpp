/*
 * Runs one linkwise-cli command against a BMU through a BmuSession, as stages kept in m_stage.
 * start() refuses bad input before connecting: a missing --yes, an unreadable update file, a file
 * that is no snapshot, or a refused check plan. Then it opens the recording archive, connects and
 * refreshes. The end of the refresh, seen in onCommandFinished(), calls runCommand(), which hands
 * over to the command's own start method. Replies, history pages and transfer messages come back
 * as session signals, each dropped unless the stage is the one that asked. Every path ends in
 * finish(), which stops the session, saves the traffic log and emits finished() once, from the
 * event loop.
 */
#include "cli/clisession.h"

#include "cli/cliarchive.h"
#include "cli/cliconnect.h"
#include "cli/clifilecommands.h"
#include "cli/clitargets.h"
#include "cli/cliupdateplan.h"
#include "report/jsonconventions.h"

#include "archive/archive.h"
#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "linkwiseversion.h"
#include "live/sessionfacts.h"
#include "service/archiverecorder.h"
#include "service/bmsreadrunner.h"
#include "service/bundlecollector.h"
#include "service/snapshotfiles.h"
#include "service/supportbundle.h"
#include "sim/simserver.h"
#include "sim/simupdatefiles.h"
#include "update/refreshevaluation.h"
#include "update/serversettings.h"
#include "update/updateframes.h"
#include "update/updatemessage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <QJsonDocument>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Asks question on standard error and reads the answer from standard input
// (a terminal: the caller has made sure); yes only for an answer beginning
// with y or Y.
bool confirmedOnTerminal(const QByteArray &question)
{
    std::fputs(question.constData(), stderr);
    std::fputs(" [y/N] ", stderr);
    std::fflush(stderr);
    // Only the first character counts; fgets reads at most 15 characters, and end of input or a
    // read error gives no.
    char answer[16] = {};
    return std::fgets(answer, sizeof answer, stdin) && (answer[0] == 'y' || answer[0] == 'Y');
}

// Position of text in items, ignoring case; -1 when it is none of them.
int indexIgnoringCase(const QStringList &items, const QString &text)
{
    // The typed text is trimmed before each comparison, so blanks around it do not matter; the
    // items are compared as they are.
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).compare(text.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// An empty list means the family offers no choices at all, which is said apart from a typed value
// that is not in the list.
QString choiceError(const QString &what, const QString &typed, const QStringList &items)
{
    if (items.isEmpty())
        return QStringLiteral("The system's serial number tells no family, so no %1 can be chosen.")
            .arg(what);
    return QStringLiteral("\"%1\" is no %2 of this system; choose one of: %3.")
        .arg(typed, what, items.join(QStringLiteral(", ")));
}

} // namespace

// The session is a child of this object, so it lives exactly as long; nothing is connected until
// start().
CliSession::CliSession(const Cli::Options &options, QObject *parent) : QObject(parent), m_options(options)
{
    m_session = new BmuSession(this);
    // Tests run the protocol's waits faster against a simulator on loopback;
    // a BMU elsewhere always gets its own.
    if (Cli::timingScaleAllowed(options))
        m_session->setTimingScale(Cli::timingScaleFromEnvironment());

    connect(m_session, &BmuSession::commandFinished, this, &CliSession::onCommandFinished);
    connect(m_session, &BmuSession::configurationWritten, this,
            [this] { progress(QStringLiteral("Setting stored; reading the system again...")); });
    connect(m_session, &BmuSession::historyPage, this, &CliSession::onHistoryPage);
    connect(m_session, &BmuSession::historyProgress, this, [this](int done, int total) {
        // --all asks for as many pages as a reading can count and stops where
        // the log ends: there is no total to show.
        if (m_options.allPages)
            progress(QStringLiteral("%1 pages read; reading on until the log ends...").arg(done));
        else
            progress(QStringLiteral("%1 of %2 pages read").arg(done).arg(total));
    });
    // A close by the BMU fails the command in any stage; after the command has ended, finish()
    // ignores the call.
    connect(m_session, &BmuSession::disconnected, this,
            [this] { fail(QStringLiteral("The BMU closed the connection.")); });
    // Transfer messages count only in the update stage. The lines from before are kept so that
    // only added or changed lines are printed: with three lines where the message changes the
    // second, only the second is printed.
    connect(m_session, &BmuSession::transferMessage, this, [this](const UpdateMessage &message) {
        if (m_stage != Stage::Update)
            return;
        const QStringList before = m_updateLines;
        applyToLines(m_updateLines, message);
        // New or changed lines are progress on a terminal.
        for (int i = 0; i < m_updateLines.size(); ++i) {
            if (i >= before.size() || before.at(i) != m_updateLines.at(i))
                progress(m_updateLines.at(i));
        }
    });
    // The zero check keeps the division defined.
    connect(m_session, &BmuSession::transferProgress, this, [this](int packets) {
        if (m_stage != Stage::Update || m_updatePackets <= 0)
            return;
        // Progress is printed only when the tens digit of the percentage changes: with 250
        // packets, 25 sent is 10% and prints, 26 to 49 give 10 to 19% and stay quiet, and 50 gives
        // 20% and prints.
        const int percent = packets * 100 / m_updatePackets;
        if (percent / 10 != m_updateShownPercent / 10) {
            m_updateShownPercent = percent;
            progress(
                QStringLiteral("%1 of %2 packets sent (%3%)").arg(packets).arg(m_updatePackets).arg(percent));
        }
    });
}

CliSession::~CliSession() = default;

// Every read of the command goes into the archive as it comes in; the
// archive's troubles are said on standard error and never fail the command.
void CliSession::startRecording()
{
    // Each warning is flushed at once, so it is seen in order with the progress lines.
    const auto warn = [](const QString &text) {
        std::fprintf(stderr, "linkwise-cli: %s\n", qPrintable(text));
        std::fflush(stderr);
    };
    // The recorder gets a raw pointer to the archive while m_archive keeps hold of it; the
    // recorder's own warnings are prefixed with "archive:".
    m_archive = Cli::openRecordingArchive(m_options, *openUserSettings(), warn);
    m_recorder = std::make_unique<ArchiveRecorder>(m_session, m_archive.get(),
                                                   QStringLiteral("linkwise-cli " LINKWISE_VERSION));
    connect(m_recorder.get(), &ArchiveRecorder::warning, this,
            [warn](const QString &text) { warn(QStringLiteral("archive: %1").arg(text)); });
}

// Does nothing while no recorder exists, that is before startRecording().
void CliSession::recordArtifact(const QString &kind, const QString &path, const QString &detail)
{
    if (m_recorder)
        m_recorder->recordArtifact(kind, path, detail);
}

// Progress goes to standard error, flushed, so standard output carries only the result.
void CliSession::progress(const QString &line) const
{
    if (!m_progressShown)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

void CliSession::finish(int code, const QString &error)
{
    // The first call wins: once the stage is Done, each later call returns here, so a failure that
    // follows an interrupt cannot replace its code or error.
    if (m_stage == Stage::Done)
        return;
    m_stage = Stage::Done;
    // Helpers still running are cancelled so they report nothing more.
    if (m_bundle)
        m_bundle->cancel();
    if (m_check)
        m_check->cancel();
    // Whatever command still runs ends quietly; its late replies reach nobody.
    m_session->stopQuietly();
    m_exitCode = code;
    m_error = error;
    // The traffic log is saved before finished() is emitted, so a failed save can still change the
    // code, the error and the output.
    writeTraffic();
    // Reported from the event loop, so a command that ends before the loop
    // runs still ends it.
    QTimer::singleShot(0, this, [this] { emit finished(m_exitCode); });
}

void CliSession::emitResult(const QJsonObject &json, const QString &tsv, int code)
{
    // m_output holds the result formatted per the --format option; the command's code goes to
    // finish().
    m_output = Cli::formatted(m_options.format, json, tsv);
    finish(code);
}

// --traffic: whatever the command's end, the log of what was said.
void CliSession::writeTraffic()
{
    QString reason;
    if (m_options.trafficPath.isEmpty() ||
        m_session->trafficLog().save(m_options.trafficPath, &reason, Cli::replaceOf(m_options)))
        return;
    // A failed save appends its reason to any error already set. Only a Success or Differences
    // result becomes Failure, and its output is dropped so that no result stands beside a failed
    // code.
    m_error = m_error.isEmpty() ? reason : m_error + QLatin1Char(' ') + reason;
    if (m_exitCode == Success || m_exitCode == Differences) {
        m_exitCode = Failure;
        m_output.clear();
    }
}

void CliSession::interrupt(StopRequest request)
{
    // With --all there is no total, so the pages read so far are the only measure of how far the
    // read got.
    const QString what =
        m_stage == Stage::History && m_options.allPages
            ? QStringLiteral("Interrupted after %1 pages of the log.").arg(m_history.pagesRead)
            : QStringLiteral("Interrupted.");
    // The history read is cancelled explicitly before finish() stops the session quietly.
    if (m_stage == Stage::History)
        m_session->cancelHistory();
    finish(stopExitCode(request), what);
}

void CliSession::start()
{
    // An update and a restore ask before they send; with no terminal to ask
    // on they need --yes, and nothing is even connected without it.
    const bool update =
        m_options.command == Cli::Command::UpdateFirmware || m_options.command == Cli::Command::UpdateTable;
    const bool restore = m_options.command == Cli::Command::ConfigRestore;
    if ((update || restore) && !m_options.assumeYes && !m_stdinIsTerminal) {
        // This counts as a usage error, not a failure, and no connection has been made yet.
        finish(UsageError,
               QStringLiteral("%1 needs --yes when standard input is not a terminal; nothing was %2.")
                   .arg(update ? QStringLiteral("update") : QStringLiteral("config restore"),
                        update ? QStringLiteral("sent") : QStringLiteral("written")));
        return;
    }
    // --demo without a file: the simulated battery's own update file.
    if (update && m_options.filePath.isEmpty()) {
        QString error;
        if (!useSampleFile(&error)) {
            fail(error);
            return;
        }
    }
    // A file that is not there is refused before anything is connected.
    if (update) {
        const QFileInfo file(m_options.filePath);
        if (!file.isFile() || !file.isReadable()) {
            fail(QStringLiteral("The file %1 could not be read%2; nothing was sent.")
                     .arg(m_options.filePath,
                          file.exists() ? QString() : QStringLiteral(": there is no such file")));
            return;
        }
    }
    // A file that is no snapshot is refused before anything is connected.
    if (restore || m_options.command == Cli::Command::ConfigDiff) {
        // The loaded snapshot is kept in m_snapshot for the diff or restore that runs after the
        // refresh.
        const Snapshot::ReadResult file = SnapshotFiles::load(m_options.filePath);
        if (!file.ok) {
            fail(QStringLiteral("%1: %2 Nothing was written.").arg(m_options.filePath, file.reason));
            return;
        }
        m_snapshot = file.snapshot;
    }
    // The check's rules file and report are judged before anything is connected.
    if (m_options.command == Cli::Command::Check) {
        // The rules file named in the user settings goes into planCheck; a refusal ends the
        // command as a usage error.
        const QString setting = openUserSettings()->value(HealthCollection::RulesFileSetting).toString();
        m_checkPlan = Cli::planCheck(m_options, setting);
        if (!m_checkPlan.refusal.isEmpty()) {
            finish(UsageError, m_checkPlan.refusal);
            return;
        }
    }
    // Recording starts before connectBmu, so the recorder is attached to the session before its
    // first read.
    startRecording();
    QString error;
    // connectBmu sets the link's endpoint, may start a simulator held in m_sim, and reports its
    // steps as progress.
    if (!Cli::connectBmu(
            m_options, m_session->link(), &m_sim, [this](const QString &line) { progress(line); }, &error)) {
        fail(error);
        return;
    }
    // Every command first refreshes; the end of that refresh, in onCommandFinished(), runs the
    // command.
    m_stage = Stage::Refresh;
    progress(QStringLiteral("Reading the system information..."));
    m_session->refresh();
}

// Only the exchange of the current stage speaks for the command; a refresh
// ends with its configuration read (onConfiguration() has run by then).
void CliSession::onCommandFinished(BmuSession::Command command, const ExchangeResult &result)
{
    // The bundle's collector and the BMS read try their reads again on their own.
    if (m_stage == Stage::Done || m_stage == Stage::Bundle || m_stage == Stage::Bms ||
        m_stage == Stage::Check)
        return;
    // A failed transfer is not failed here: finishUpdate() builds its message from the update
    // lines and the reason.
    if (!result.ok() && command != BmuSession::Command::Transfer) {
        fail(result.reason);
        return;
    }
    switch (command) {
    // A refresh either starts the command or, after a write, ends it: a restore compares the
    // registers, and a config set reports what was written next to what the BMU now holds.
    case BmuSession::Command::Refresh:
        // The refresh has ended with its data in: the command runs at once,
        // from the event loop (the exchange is still in its own handler). The
        // refresh's 3000 ms guard keeps the window's buttons only.
        if (m_stage == Stage::Refresh)
            QTimer::singleShot(0, this, [this] {
                // Checked again when the timer fires, since an interrupt or a failure may have
                // moved the stage on in between.
                if (m_stage == Stage::Refresh)
                    runCommand();
            });
        else if (m_stage == Stage::RefreshAfterWrite && m_restoring)
            finishRestore();
        else if (m_stage == Stage::RefreshAfterWrite)
            emitResult(
                QJsonObject{{QStringLiteral("written"), Report::writtenJson(m_written, m_session->family())},
                            {QStringLiteral("configuration"),
                             Report::configurationJson(m_session->configuration(), m_session->family())}});
        break;
    case BmuSession::Command::ConfigRead:
        // The read ends after it handed over its configuration.
        if (m_stage == Stage::ConfigRead)
            emitResult(
                QJsonObject{{QStringLiteral("configuration"),
                             Report::configurationJson(m_session->configuration(), m_session->family())}});
        break;
    case BmuSession::Command::ConfigWrite:
        // The end of a write only moves the stage; the result waits for the refresh that reads the
        // system again.
        if (m_stage == Stage::ConfigWrite)
            m_stage = Stage::RefreshAfterWrite;
        break;
    case BmuSession::Command::History:
        finishHistory();
        break;
    case BmuSession::Command::Transfer:
        finishUpdate(result);
        break;
    default:
        break;
    }
}

void CliSession::runCommand()
{
    switch (m_options.command) {
    case Cli::Command::Info:
        emitResult(QJsonObject{{QStringLiteral("system"), Report::systemJson(m_session->system())},
                               {QStringLiteral("configuration"),
                                Report::configurationJson(m_session->configuration(), m_session->family())}});
        break;
    case Cli::Command::Config:
        m_stage = Stage::ConfigRead;
        progress(QStringLiteral("Reading the configuration..."));
        // readConfiguration may refuse at once, leaving its reason in m_error.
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
    case Cli::Command::UpdateFirmware:
    case Cli::Command::UpdateTable:
        startUpdate();
        break;
    case Cli::Command::ConfigSave:
        saveSnapshot();
        break;
    case Cli::Command::ConfigDiff:
        diffSnapshot();
        break;
    case Cli::Command::ConfigRestore:
        startRestore();
        break;
    case Cli::Command::Bundle:
        startBundle();
        break;
    case Cli::Command::Check:
        startCheck();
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
    // Each choice is looked up in the lists of the session's family; an unknown choice gives index
    // -1.
    input.inverterIndex = indexIgnoringCase(inverters, c.inverter);
    input.inverterText = inverters.value(input.inverterIndex);
    input.unitText = c.units;
    input.batteryIndex = indexIgnoringCase(types, c.batteryType);
    input.gridIndex = indexIgnoringCase(SessionFacts::gridModes(), c.grid);
    input.phaseIndex = indexIgnoringCase(SessionFacts::phaseNames(), c.phase);

    // Only what the window's lists offer can be chosen, and the values must
    // fit their register bytes: anything else is refused before a byte is sent.
    QString error;
    // The first unknown choice in this order is the one reported; only when all four are known
    // does writeInputError check the values against their register bytes.
    if (input.inverterIndex < 0)
        error = choiceError(QStringLiteral("inverter"), c.inverter, inverters);
    else if (input.batteryIndex < 0)
        error = choiceError(QStringLiteral("battery type"), c.batteryType, types);
    else if (input.gridIndex < 0)
        error = choiceError(QStringLiteral("grid mode"), c.grid, SessionFacts::gridModes());
    else if (input.phaseIndex < 0)
        error = choiceError(QStringLiteral("phase"), c.phase, SessionFacts::phaseNames());
    else
        error = Config::writeInputError(input, m_session->family());
    if (!error.isEmpty()) {
        finish(UsageError, error);
        return;
    }
    // Kept for the report that follows the refresh after the write.
    m_written = input;
    m_stage = Stage::ConfigWrite;
    progress(QStringLiteral("Writing the configuration..."));
    QString refusal;
    // A write the session refuses is a usage error.
    if (!m_session->writeConfiguration(input, &refusal))
        finish(UsageError, refusal);
}

void CliSession::startBmsRead()
{
    // The stage is set before the runner exists, so onCommandFinished() leaves the runner's
    // retries to it.
    m_stage = Stage::Bms;
    const int number = m_options.bmsNumber;
    // The runner is a child of this object and is freed with it.
    m_bmsRead = new BmsReadRunner(m_session, this);
    // A second pass (module 5 of an RXA tower) may follow the first.
    connect(m_bmsRead, &BmsReadRunner::passRead, this, [this, number](int pass) {
        progress(QStringLiteral("BMS %1: pass %2 read").arg(number).arg(pass + 1));
    });
    connect(m_bmsRead, &BmsReadRunner::triedAgain, this, [this, number](int attempt, const QString &reason) {
        progress(QStringLiteral("BMS %1: try %2 failed (%3); trying again...")
                     .arg(number)
                     .arg(attempt)
                     .arg(reason));
    });
    connect(m_bmsRead, &BmsReadRunner::finished, this, [this](bool ok, const QString &reason) {
        // A finish arriving after an interrupt or a failure is dropped.
        if (m_stage != Stage::Bms)
            return;
        if (!ok)
            fail(reason);
        else
            emitResult(Report::bmsJson(m_bmsRead->reading()));
    });
    QString refusal;
    if (!m_bmsRead->start(number, &refusal)) {
        finish(UsageError, refusal);
        return;
    }
    progress(QStringLiteral("Reading BMS %1...").arg(number));
}

void CliSession::startHistoryRead()
{
    const int device = m_options.bmsNumber;
    m_stage = Stage::History;
    // Starts from an empty reading for this device.
    m_history = Report::HistoryReading();
    m_history.device = device;
    // --all: as many pages as the quantity box could ask for; the reading
    // stops after the page where the log ends.
    m_history.pages =
        historyPagesFor(m_options.allPages ? QStringLiteral("4294967295") : m_options.countText);
    // readHistory gets the count that historyPagesFor made of the text; with --all that text is
    // 4294967295, the largest unsigned 32-bit number. A refusal is a usage error.
    QString refusal;
    if (!m_session->readHistory(device, m_history.pages, &refusal)) {
        finish(UsageError, refusal);
        return;
    }
    if (m_options.allPages)
        progress(QStringLiteral("Reading the whole log of %1...").arg(Report::deviceName(device)));
    else
        progress(QStringLiteral("Reading %1 pages of the log of %2...")
                     .arg(m_history.pages)
                     .arg(Report::deviceName(device)));
}

void CliSession::onHistoryPage(const HistoryPageRows &rows)
{
    // Pages arriving after an interrupt or a failure are dropped.
    if (m_stage != Stage::History)
        return;
    if (rows.history.isEmpty()) {
        // The window tells this in a box and reads on.
        std::fprintf(stderr, "There is No Information!! \n");
    }
    // Every page is added, empty or not, so pagesRead counts each page received.
    m_history.addPage(rows.history, rows.events, rows.raw);
    // With --all the read is cancelled at the page that ends the log, instead of asking for pages
    // past it.
    if (m_options.allPages && rows.endOfLog)
        m_session->cancelHistory();
}

void CliSession::finishHistory()
{
    if (m_stage != Stage::History)
        return;
    // --all asked for every page: the pages are those read.
    if (m_options.allPages)
        m_history.pages = m_history.pagesRead;
    // With an output path the history table is also written to that file; a failed write fails the
    // command before any result is made.
    if (!m_options.outputPath.isEmpty()) {
        QString error;
        if (!writeTableFile(m_options.outputPath, Report::historyTable(m_history), &error,
                            Cli::replaceOf(m_options))) {
            fail(error);
            return;
        }
    }
    QVector<TableContent> tables{Report::historyTable(m_history)};
    // Only a BMS log, a device other than 0, adds the events table to the text output.
    if (m_history.device != 0)
        tables.append(Report::eventsTable(m_history));
    emitResult(Report::historyJson(m_history), Report::tsvTables(tables));
}

namespace {

QString updateTargetName(const Cli::Options &options)
{
    // A table update is named as such; a firmware update is named by its target, which follows
    // firmwareForBms.
    if (options.command == Cli::Command::UpdateTable)
        return QStringLiteral("table");
    return options.firmwareForBms ? QStringLiteral("bms") : QStringLiteral("bmu");
}

UpdateKind updateKind(const Cli::Options &options)
{
    if (options.command == Cli::Command::UpdateTable)
        return UpdateKind::Table;
    return options.firmwareForBms ? UpdateKind::BmsFirmware : UpdateKind::BmuFirmware;
}

} // namespace

bool CliSession::useSampleFile(QString *error)
{
    // The temporary directory is held in m_sampleFiles, so the sample files stay on disk until
    // this object is destroyed.
    m_sampleFiles = std::make_unique<QTemporaryDir>();
    const SimProfile profile = SimProfile::byName(m_options.profile);
    if (!m_sampleFiles->isValid() || !writeSimUpdateFiles(profile, m_sampleFiles->path(), error)) {
        // An error already set by writeSimUpdateFiles stands; otherwise the temporary directory's
        // own error text is used.
        if (error->isEmpty())
            *error =
                QStringLiteral("The sample files could not be written: %1").arg(m_sampleFiles->errorString());
        return false;
    }
    // The BMU firmware, the BMS firmware and the parameter table, in that order.
    const QVector<SimUpdateFile> files = simUpdateFiles(profile);
    // Index 2 for a table, 1 for BMS firmware and 0 for BMU firmware, following the order of the
    // files above.
    const int index = m_options.command == Cli::Command::UpdateTable ? 2 : m_options.firmwareForBms ? 1 : 0;
    // filePath is rewritten, so the file check in start() and startUpdate() use the sample file as
    // if it had been named on the command line.
    m_options.filePath = QDir(m_sampleFiles->path()).filePath(files.value(index).name);
    progress(QStringLiteral("The sample file %1").arg(files.value(index).name));
    return true;
}

// The window's checks on the file named on the command line (its existence
// was checked before connecting).
void CliSession::startUpdate()
{
    const QFileInfo file(m_options.filePath);
    const SystemInfo &system = m_session->system();
    // planUpdate judges the file together with the other files of its folder, the kind of update,
    // the system and the battery model; its evaluation lines are shown as progress even when it
    // refuses.
    const Cli::UpdatePlan plan = Cli::planUpdate(file.fileName(), folderReader(QDir(file.absolutePath())),
                                                 updateKind(m_options), system, m_session->batteryModel());
    for (const QString &line : plan.evaluation)
        progress(line);
    if (plan.refused) {
        finish(UsageError, QStringLiteral("%1 Nothing was sent.").arg(plan.reason));
        return;
    }
    m_updateLines = plan.lines;
    // Without --yes, standard input is a terminal here, because start() has refused every other
    // case.
    if (!m_options.assumeYes) {
        const QString question =
            QStringLiteral("Send %1 (%2 packets) to the %3 of %4?")
                .arg(file.fileName())
                .arg(plan.packets.size())
                .arg(m_options.command == Cli::Command::UpdateTable ? QStringLiteral("parameter table")
                                                                    : QStringLiteral("firmware"),
                     system.identity.serial);
        if (!confirmedOnTerminal(question.toLocal8Bit())) {
            finish(UsageError, QStringLiteral("Not confirmed; nothing was sent."));
            return;
        }
    }
    // The settings of before stay at hand, whatever the transfer does.
    QString snapshotError;
    // The settings are saved as a snapshot before sending; if that save fails, the command fails
    // with nothing sent.
    m_transferSnapshot =
        SnapshotFiles::saveBeforeTransfer(*m_session, QStringLiteral("Data"), &snapshotError);
    if (m_transferSnapshot.isEmpty()) {
        fail(QStringLiteral("%1 Nothing was sent.").arg(snapshotError));
        return;
    }
    progress(QStringLiteral("Configuration saved to %1").arg(QDir::toNativeSeparators(m_transferSnapshot)));
    recordArtifact(QStringLiteral("snapshot"), m_transferSnapshot, QStringLiteral("before a transfer"));
    m_stage = Stage::Update;
    // The packet count is the base of the percentages transferProgress shows.
    m_updatePackets = int(plan.packets.size());
    m_updateShownPercent = -1;
    for (const QString &line : qAsConst(m_updateLines))
        progress(line);
    QString refusal;
    // A table goes through sendTable and firmware through sendFirmware with its target; a refusal
    // by either fails the command.
    const bool started =
        m_options.command == Cli::Command::UpdateTable
            ? m_session->sendTable(plan.startFrame, plan.packets, &refusal)
            : m_session->sendFirmware(m_options.firmwareForBms ? FirmwareTarget::Bms : FirmwareTarget::Bmu,
                                      plan.startFrame, plan.packets, &refusal);
    if (!started)
        fail(refusal);
}

void CliSession::finishUpdate(const ExchangeResult &result)
{
    if (m_stage != Stage::Update)
        return;
    // Empty lines are removed before the lines become the failure text or the messages of the
    // result.
    QStringList lines = m_updateLines;
    lines.removeAll(QString());
    // The transfer is recorded in the archive either way, with "done" or with the failure's
    // reason.
    recordArtifact(QStringLiteral("transfer"), m_options.filePath,
                   QStringLiteral("%1, %2 packets: %3")
                       .arg(updateTargetName(m_options))
                       .arg(m_updatePackets)
                       .arg(result.ok() ? QStringLiteral("done") : result.reason));
    if (!result.ok()) {
        const QString said = lines.join(QLatin1Char(' ')).trimmed();
        // The failure text joins the messages and the reason: lines A and B with reason R give "A
        // B (R)", and with no lines only R.
        fail(said.isEmpty() ? result.reason : QStringLiteral("%1 (%2)").arg(said, result.reason));
        return;
    }
    QJsonObject json;
    json.insert(QStringLiteral("target"), updateTargetName(m_options));
    json.insert(QStringLiteral("file"), QFileInfo(m_options.filePath).fileName());
    json.insert(QStringLiteral("packets"), m_updatePackets);
    json.insert(QStringLiteral("serial"), m_session->system().identity.serial);
    json.insert(QStringLiteral("messages"), QJsonArray::fromStringList(Report::plainTexts(lines)));
    json.insert(QStringLiteral("snapshot"), QDir::toNativeSeparators(m_transferSnapshot));
    emitResult(json);
}

void CliSession::saveSnapshot()
{
    // The snapshot is built from the values the refresh already read; nothing more is asked of the
    // BMU.
    const Snapshot::ConfigSnapshot snapshot = SnapshotFiles::ofSession(*m_session);
    QString error;
    if (!SnapshotFiles::save(m_options.filePath, snapshot, &error, Cli::replaceOf(m_options))) {
        fail(error);
        return;
    }
    recordArtifact(QStringLiteral("snapshot"), m_options.filePath);
    // The result embeds the saved snapshot as a JSON object, parsed back from its own JSON text.
    emitResult(QJsonObject{
        {QStringLiteral("file"), m_options.filePath},
        {QStringLiteral("snapshot"), QJsonDocument::fromJson(Snapshot::toJson(snapshot)).object()}});
}

void CliSession::diffSnapshot()
{
    // Another BMU's settings are no differences of this one.
    const QString other =
        Snapshot::otherSystem(m_snapshot, m_session->system().identity.serial, m_session->family());
    // otherSystem gives a reason, judged by serial and family, when the snapshot belongs to
    // another system; any reason is a usage error.
    if (!other.isEmpty()) {
        finish(UsageError, QStringLiteral("%1: %2").arg(m_options.filePath, other));
        return;
    }
    const QVector<Snapshot::Difference> differences =
        Snapshot::differences(m_snapshot, SnapshotFiles::ofSession(*m_session));
    const QJsonArray list = Report::differencesJson(differences);
    // Finding differences gives its own exit code, so a script can tell them apart from a match,
    // which ends with Success.
    emitResult(QJsonObject{{QStringLiteral("file"), m_options.filePath},
                           {QStringLiteral("serial"), m_snapshot.serial},
                           {QStringLiteral("differences"), list}},
               Report::tsvTables({Report::differencesTable(differences)}),
               differences.isEmpty() ? Success : Differences);
}

// A restore writes through the same validated write as "config set", after
// the refusals (another BMU, another family) and the question, and reads
// the registers back to confirm.
void CliSession::startRestore()
{
    const QString refusal =
        Snapshot::restoreRefusal(m_snapshot, m_session->system().identity.serial, m_session->family());
    if (!refusal.isEmpty()) {
        finish(UsageError, refusal);
        return;
    }
    const QVector<Snapshot::Difference> differences =
        Snapshot::differences(m_snapshot, SnapshotFiles::ofSession(*m_session));
    // Nothing to write: the result says written false, and no write is sent.
    if (differences.isEmpty()) {
        emitResult(QJsonObject{{QStringLiteral("file"), m_options.filePath},
                               {QStringLiteral("written"), false},
                               {QStringLiteral("differences"), QJsonArray()}});
        return;
    }
    if (!m_options.assumeYes) {
        // The differences are listed on standard error ahead of the question, so standard output
        // keeps only the result.
        std::fprintf(stderr, "The snapshot of %s (%s) differs from the system:\n",
                     qPrintable(m_snapshot.serial), qPrintable(m_snapshot.time.toString(Qt::ISODate)));
        for (const Snapshot::Difference &d : differences)
            std::fprintf(stderr, "  %s: %s (now %s)\n", qPrintable(d.name), qPrintable(d.snapshot),
                         qPrintable(d.system));
        const QString question = QStringLiteral("Write the snapshot's configuration to %1?")
                                     .arg(m_session->system().identity.serial);
        if (!confirmedOnTerminal(question.toLocal8Bit())) {
            finish(UsageError, QStringLiteral("Not confirmed; nothing was written."));
            return;
        }
    }
    // m_restoring makes the refresh after the write end in finishRestore() instead of in the
    // config set result.
    m_restoring = true;
    m_written = Snapshot::writeInput(m_snapshot);
    m_stage = Stage::ConfigWrite;
    progress(QStringLiteral("Writing the snapshot's configuration..."));
    QString error;
    if (!m_session->writeConfiguration(m_written, &error))
        fail(error);
}

void CliSession::finishRestore()
{
    const QVector<quint16> now = Config::registersOf(m_session->configuration());
    // The restore holds only when every register read back equals the snapshot's; any other value
    // fails the command even though the write was taken.
    if (now != m_snapshot.registers) {
        fail(QStringLiteral("The BMU took the write, but reads back other settings than the snapshot's."));
        return;
    }
    emitResult(QJsonObject{{QStringLiteral("file"), m_options.filePath},
                           {QStringLiteral("written"), true},
                           {QStringLiteral("configuration"),
                            Report::configurationJson(m_session->configuration(), m_session->family())}});
}

void CliSession::startBundle()
{
    // The stage is set first, so onCommandFinished() leaves the collector's retries alone.
    m_stage = Stage::Bundle;
    m_bundle = new BundleCollector(m_session, this);
    m_bundle->setHistoryPages(m_options.historyPages);
    connect(m_bundle, &BundleCollector::progress, this, [this](int done, int steps, const QString &text) {
        progress(QStringLiteral("[%1/%2] %3").arg(done).arg(steps).arg(text));
    });
    connect(m_bundle, &BundleCollector::finished, this, [this](bool ok, const QString &reason) {
        if (m_stage != Stage::Bundle)
            return;
        if (!ok) {
            fail(reason);
            return;
        }
        const SupportBundle::Contents &c = m_bundle->contents();
        const QVector<SupportBundle::Member> members = SupportBundle::members(c);
        QString error;
        // The bundle file is written only once the collector has finished with success; a failed
        // write fails the command.
        if (!SupportBundle::write(m_options.outputPath, members, &error, Cli::replaceOf(m_options))) {
            fail(error);
            return;
        }
        recordArtifact(QStringLiteral("bundle"), m_options.outputPath);
        QStringList names;
        for (const SupportBundle::Member &m : members)
            names << m.name;
        emitResult(QJsonObject{{QStringLiteral("file"), m_options.outputPath},
                               {QStringLiteral("members"), QJsonArray::fromStringList(names)},
                               {QStringLiteral("notes"), QJsonArray::fromStringList(c.notes)}});
    });
    QString refusal;
    if (!m_bundle->start(&refusal))
        fail(refusal);
}

void CliSession::startCheck()
{
    m_stage = Stage::Check;
    m_check = new Cli::CheckRun(m_session, m_options, m_checkPlan.rules, m_writeReport, this);
    // Each report the check judges has its findings recorded, when a recorder exists.
    connect(m_check, &Cli::CheckRun::judged, this, [this](const Health::Report &report) {
        if (m_recorder)
            m_recorder->recordFindings(report.findings);
    });
    connect(m_check, &Cli::CheckRun::finished, this,
            [this](int code, const QByteArray &output, const QString &error) {
                if (m_stage != Stage::Check)
                    return;
                // The check makes its own output and exit code, which are taken as they are
                // instead of going through emitResult()'s formatting.
                m_output = output;
                finish(code, error);
            });
    m_check->start([this](const QString &line) { progress(line); });
}
