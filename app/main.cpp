#include "app/demomode.h"
#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "link/endpoint.h"
#include "linkwiseversion.h"
#include "platform/interrupt.h"
#include "platform/platformsetup.h"
#include "sim/simprofile.h"
#include "update/serversettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>

#include <cstdio>
#include <memory>

namespace {

struct Settings
{
    QString host = QString::fromLatin1(Endpoint::DefaultHost);
    quint16 port = Endpoint::DefaultPort;
    bool demo = false;
    bool allPages = false;
    QString profile = QStringLiteral("hv");
};

int usageError(const char *message, const QString &value = QString())
{
    if (value.isNull())
        std::fprintf(stderr, "linkwise-plus: %s\n", message);
    else
        std::fprintf(stderr, "linkwise-plus: %s, got \"%s\"\n", message, qPrintable(value));
    return 2;
}

// Reads the command line. --help and --version print and end the process
// here. Returns 0, or the exit code of a usage error.
int readCommandLine(const QCoreApplication &app, Settings *settings)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Service and commissioning tool for modular lithium battery systems."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption bmuOption(
        QStringLiteral("bmu"),
        QStringLiteral("Address of the battery's master controller (default %1:%2).")
            .arg(QString::fromLatin1(BmuLink::DefaultHost))
            .arg(BmuLink::DefaultPort),
        QStringLiteral("host:port"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("Run against a simulated battery started in this process on a free loopback port, "
                       "connected and refreshed at once, with update files made for it."));
    const QCommandLineOption profileOption(
        QStringLiteral("profile"),
        QStringLiteral("Battery system of the simulation: %1 (default hv).")
            .arg(SimProfile::names().join(QStringLiteral(", "))),
        SimProfile::names().join(QLatin1Char('|')), QStringLiteral("hv"));
    const QCommandLineOption allPagesOption(
        QStringLiteral("all-pages"),
        QStringLiteral("Show the service pages (Translation, Tool, Details) that are hidden by default."));
    parser.addOptions({bmuOption, demoOption, profileOption, allPagesOption});
    parser.process(app);

    if (!parser.positionalArguments().isEmpty())
        return usageError("unexpected argument", parser.positionalArguments().first());
    settings->demo = parser.isSet(demoOption);
    settings->allPages = parser.isSet(allPagesOption);
    settings->profile = parser.value(profileOption).toLower();
    if (!SimProfile::names().contains(settings->profile)) {
        const QByteArray expected = QStringLiteral("--profile expects %1")
                                        .arg(SimProfile::names().join(QStringLiteral(", ")))
                                        .toUtf8();
        return usageError(expected.constData(), parser.value(profileOption));
    }
    if (settings->demo && parser.isSet(bmuOption))
        return usageError("--demo and --bmu exclude each other");
    if (!settings->demo && parser.isSet(profileOption))
        return usageError("--profile only applies with --demo");
    if (parser.isSet(bmuOption) &&
        !Endpoint::parse(parser.value(bmuOption), &settings->host, &settings->port))
        return usageError("--bmu expects HOST:PORT", parser.value(bmuOption));
    return 0;
}

bool asksForTextOnly(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all" || a == "-v" || a == "--version")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("linkwise-plus"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LINKWISE_VERSION));

    // --help and --version print without opening the window system (they work
    // without a display); everything else is read once the application has
    // taken its own options (-platform, -style) off the command line.
    Settings settings;
    if (asksForTextOnly(argc, argv)) {
        QCoreApplication probe(argc, argv);
        return readCommandLine(probe, &settings);
    }
    QApplication app(argc, argv);
    if (const int rc = readCommandLine(app, &settings))
        return rc;
    setUpPlatform();

    // The simulated battery and its working folder outlast the window that
    // talks to them.
    std::unique_ptr<DemoMode> demo;
    if (settings.demo) {
        demo = std::make_unique<DemoMode>(settings.profile);
        QString error;
        if (!demo->start(&error)) {
            std::fprintf(stderr, "linkwise-plus: %s\n", qPrintable(error));
            return 1;
        }
        // Ctrl-C or SIGTERM ends the demo as closing the window does, so
        // that its temporary working folder goes with it.
        onStopRequest(&app, [](StopRequest) { QCoreApplication::quit(); });
    }

    auto window = std::make_unique<MainWindow>();
    window->rememberSettings(openUserSettings);
    if (settings.allPages)
        window->showAllPages();
    // Demo mode connects and refreshes by itself; otherwise the user
    // presses Connect, then Refresh.
    if (demo)
        demo->attach(window.get());
    else
        window->link()->setEndpoint(settings.host, settings.port);
    window->show();
    const int rc = app.exec();
    window.reset(); // the window goes before the application object
    return rc;
}
