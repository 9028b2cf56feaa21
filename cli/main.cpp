// linkwise-cli: the command-line front end. It drives the same exchanges as
// the window and prints one JSON object (or tab-separated text) per command.

#include "cli/cliarguments.h"
#include "cli/climonitor.h"
#include "cli/clisession.h"
#include "platform/interrupt.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

int runMonitor(QCoreApplication &app, const Cli::Options &options)
{
    CliMonitor monitor(options);
    monitor.setProgressShown(::isatty(STDERR_FILENO) == 1);
    QObject::connect(&monitor, &CliMonitor::finished, &app, &QCoreApplication::exit);
    onInterrupt(&monitor, [&monitor] { monitor.interrupt(); });
    monitor.start();
    const int code = app.exec();
    if (!monitor.errorText().isEmpty())
        std::fprintf(stderr, "linkwise-cli: %s\n", qPrintable(monitor.errorText()));
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linkwise-cli"));
    // The exchanges trace every frame to the debug log; standard error is for
    // the reason of a failure and for progress, and for the frames with
    // --verbose. QT_LOGGING_RULES still turns any trace back on.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    const Cli::ParseResult parsed = Cli::parseArguments(app.arguments().mid(1));
    if (parsed.kind == Cli::ParseResult::Kind::Run && parsed.options.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nlinkwise.frames.debug=true"));
    if (parsed.kind == Cli::ParseResult::Kind::Help) {
        std::fputs(qPrintable(Cli::usageText()), stdout);
        return 0;
    }
    if (parsed.kind == Cli::ParseResult::Kind::Error) {
        std::fprintf(stderr, "linkwise-cli: %s\n\n%s", qPrintable(parsed.error),
                     qPrintable(Cli::usageText()));
        return CliSession::UsageError;
    }

    if (parsed.options.command == Cli::Command::Monitor)
        return runMonitor(app, parsed.options);

    CliSession session(parsed.options);
    session.setProgressShown(::isatty(STDERR_FILENO) == 1);
    QObject::connect(&session, &CliSession::finished, &app, &QCoreApplication::exit);
    session.start();
    const int code = app.exec();

    const QByteArray &out = session.output();
    if (!out.isEmpty()) {
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    }
    if (!session.errorText().isEmpty())
        std::fprintf(stderr, "linkwise-cli: %s\n", qPrintable(session.errorText()));
    return code;
}
