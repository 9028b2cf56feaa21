// linkwise-cli: the command-line front end. It drives the same exchanges as
// the window and prints one JSON object (or tab-separated text) per command.

#include "cli/cliarchive.h"
#include "cli/cliarguments.h"
#include "cli/clifilecommands.h"
#include "cli/climonitor.h"
#include "cli/climqtt.h"
#include "cli/clisession.h"
#include "cli/clitargets.h"
#include "health/servicereport.h"
#include "platform/filenamecodec.h"
#include "platform/interrupt.h"
#include "platform/nativefiles.h"
#include "update/keychainpasswordstore.h"
#include "update/serversettings.h"
#include "update/serversettingsstore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

int runMonitor(QCoreApplication &app, const Cli::Options &options)
{
    CliMonitor monitor(options);
    monitor.setProgressShown(::isatty(STDERR_FILENO) == 1);
    QObject::connect(&monitor, &CliMonitor::finished, &app, &QCoreApplication::exit);
    onStopRequest(&monitor,
                  [&monitor](StopRequest request) { monitor.interrupt(CliSession::stopExitCode(request)); });
    monitor.start();
    const int code = app.exec();
    if (!monitor.errorText().isEmpty())
        std::fprintf(stderr, "linkwise-cli: %s\n", qPrintable(monitor.errorText()));
    return code;
}

// Standard output, then the reason of a failure on standard error.
int report(const QByteArray &out, const QString &error, int code)
{
    if (!out.isEmpty()) {
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    }
    if (!error.isEmpty())
        std::fprintf(stderr, "linkwise-cli: %s\n", qPrintable(error));
    return code;
}

QtMessageHandler qtMessages = nullptr;

// Qt's FTP reply that ended on an error has Qt warn that its login is no
// longer cached, and a server that refuses HELP has it warn that it goes on
// without (the download then tells what that means). Nothing more is to be
// said then, and the warning would stand before
// the reason of the failure on standard error.
void withoutFtpCacheWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && (text.startsWith(QLatin1String("QNetworkAccessCache::removeEntry:")) ||
                                 text.startsWith(QLatin1String("QNetworkAccessFtpBackend:"))))
        return;
    qtMessages(type, context, text);
}

// The server download: the window's settings, the password in the keyring
// as the window keeps it.
int runDownload(QCoreApplication &app, const Cli::Options &options)
{
    qtMessages = qInstallMessageHandler(withoutFtpCacheWarning);
    KeychainPasswordStore passwords(KeychainPasswordStore::toolService());
    ServerSettingsStore store(&passwords);
    CliDownload download(options, &store);
    download.setProgressShown(::isatty(STDERR_FILENO) == 1);
    QObject::connect(&download, &CliDownload::finished, &app, &QCoreApplication::exit);
    onInterrupt(&download, [&download] { download.interrupt(); });
    download.start();
    const int code = app.exec();
    return report(download.output(), download.errorText(), code);
}

// crc, encrypt-table, translate, sample-files and archive: files only (the
// archive's keyring answers through an event loop of its own).
int runFileCommand(const Cli::Options &options)
{
    Cli::CommandOutcome outcome;
    if (options.command == Cli::Command::ArchiveList || options.command == Cli::Command::ArchiveShow ||
        options.command == Cli::Command::ArchiveExport || options.command == Cli::Command::ArchiveMerge)
        outcome = Cli::runArchive(options);
    else if (options.command == Cli::Command::Crc)
        outcome = Cli::runCrc(options);
    else if (options.command == Cli::Command::EncryptTable)
        outcome = Cli::runEncryptTable(options);
    else if (options.command == Cli::Command::SampleFiles)
        outcome = Cli::runSampleFiles(options);
    else
        outcome = Cli::runTranslate(options);
    return report(outcome.output, outcome.error, outcome.exitCode);
}

// check --report draws the service report with widgets (the cells charts),
// which need a QApplication; every other command runs on QtCore alone.
bool wantsServiceReport(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--report") == 0 || std::strncmp(argv[i], "--report=", 9) == 0)
            return true;
    }
    return false;
}

// The offscreen platform says that it cannot size a window when the report's
// charts are drawn, and Qt that a root shell has no runtime folder: neither
// matters to a report that is never shown, and both would stand before the
// findings on standard error.
void withoutOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && (text.startsWith(QLatin1String("This plugin does not support")) ||
                                 text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))))
        return;
    qtMessages(type, context, text);
}

bool writeReport(const Health::Report &report, const Cli::Options &options, QString *error)
{
    const Health::ReportOutcome outcome = Health::writeServiceReport(
        options.reportPath, report, options.site, options.technician, Cli::replaceOf(options));
    if (!outcome.ok)
        *error = outcome.error;
    return outcome.ok;
}

} // namespace

int main(int argc, char *argv[])
{
    // File names are bytes on Linux: one that is not UTF-8 must still open.
    installFileNameCodec();
    // The report needs no display: its QApplication runs offscreen.
    std::unique_ptr<QCoreApplication> application;
    if (wantsServiceReport(argc, argv)) {
        qtMessages = qInstallMessageHandler(withoutOffscreenNotes);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("linkwise-cli"));
    // The exchanges trace every frame to the debug log; standard error is for
    // the reason of a failure and for progress, and for the frames with
    // --verbose. QT_LOGGING_RULES still turns any trace back on.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    const Cli::ParseResult parsed = Cli::parseArguments(programArguments(argc, argv));
    if (parsed.kind == Cli::ParseResult::Kind::Run && parsed.options.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nlinkwise.frames.debug=true"));
    if (parsed.kind == Cli::ParseResult::Kind::Help) {
        std::fputs(qPrintable(Cli::usageText()), stdout);
        return 0;
    }
    if (parsed.kind == Cli::ParseResult::Kind::Version) {
        std::printf("%s\n", qPrintable(Cli::versionLine()));
        return 0;
    }
    if (parsed.kind == Cli::ParseResult::Kind::Error) {
        std::fprintf(stderr, "%s\n", qPrintable(Cli::usageErrorLine(parsed.error)));
        return CliSession::UsageError;
    }
    if (parsed.kind == Cli::ParseResult::Kind::Refused) {
        std::fprintf(stderr, "linkwise-cli: %s Nothing was sent.\n", qPrintable(parsed.error));
        return CliSession::UsageError;
    }

    // The files it will write, before a byte goes to a BMU.
    const QString refusal = Cli::outputRefusal(parsed.options);
    if (!refusal.isEmpty())
        return report(QByteArray(), refusal, Cli::ExitFailed);

    if (parsed.options.command == Cli::Command::Monitor)
        return runMonitor(app, parsed.options);
    if (parsed.options.command == Cli::Command::Mqtt)
        return Cli::runMqttBridge(app, parsed.options);
    // These never talk to a BMU.
    if (parsed.options.command == Cli::Command::Download)
        return runDownload(app, parsed.options);
    if (Cli::isFileCommand(parsed.options.command))
        return runFileCommand(parsed.options);

    CliSession session(parsed.options);
    session.setProgressShown(::isatty(STDERR_FILENO) == 1);
    session.setStdinIsTerminal(::isatty(STDIN_FILENO) == 1);
    session.setReportWriter(writeReport);
    QObject::connect(&session, &CliSession::finished, &app, &QCoreApplication::exit);
    onStopRequest(&session, [&session](StopRequest request) { session.interrupt(request); });
    session.start();
    const int code = app.exec();
    return report(session.output(), session.errorText(), code);
}
