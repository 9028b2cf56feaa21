// bmu-sim: a simulated BMU on 127.0.0.1 for demos, integration tests and
// benchmarks. It prints "listening on 127.0.0.1:PORT" as its first line and
// runs until SIGINT or SIGTERM.

#include "platform/interrupt.h"
#include "sim/simprofile.h"
#include "sim/simserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// When the option is absent, *out stays unchanged, so the caller's default holds. A value that is
// not an integer or lies outside 0..max prints a message and returns false. For example,
// "--drop-every 7" stores 7, while "-1" or "abc" fails.
bool readCount(const QCommandLineParser &parser, const QString &name, int max, int *out)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < 0 || value > max) {
        std::fprintf(stderr, "bmu-sim: --%s expects a number from 0 to %d\n", qPrintable(name), max);
        return false;
    }
    *out = value;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bmu-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated BMU speaking Modbus-RTU over TCP on 127.0.0.1."));
    parser.addHelpOption();
    // The "8080" given for port is what help shows. readCount ignores an absent option, so that
    // value is never read from the parser. The "hv" given for profile, by contrast, is what
    // parser.value returns when --profile is absent.
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1 (0 picks a free one)."),
         QStringLiteral("port"), QStringLiteral("8080")},
        {QStringLiteral("profile"),
         QStringLiteral("Battery profile: %1.").arg(SimProfile::names().join(QStringLiteral(", "))),
         QStringLiteral("name"), QStringLiteral("hv")},
        {QStringLiteral("split"), QStringLiteral("Send every reply in two segments about 20 ms apart.")},
        {QStringLiteral("coalesce"), QStringLiteral("Hold a reply back and send it with the next one.")},
        {QStringLiteral("corrupt-every"), QStringLiteral("Damage the CRC of every Nth reply."),
         QStringLiteral("N")},
        {QStringLiteral("drop-every"), QStringLiteral("Do not send every Nth reply."), QStringLiteral("N")},
        {QStringLiteral("delay-ms"), QStringLiteral("Send every reply N ms after its request."),
         QStringLiteral("N")},
        {QStringLiteral("disconnect-after"), QStringLiteral("Close the connection after N replies."),
         QStringLiteral("N")},
        {QStringLiteral("never-ready"), QStringLiteral("Mailboxes never report ready.")},
        {QStringLiteral("exception"),
         QStringLiteral("Refuse requests with an exception reply: [FUNCTION@]REGISTER[#N]:CODE, hexadecimal "
                        "but for N (every request of the function at the register, or only the N-th), "
                        "e.g. 0500:04 or 10@05F7#2:04. Repeatable."),
         QStringLiteral("rule")},
        {QStringLiteral("verbose"), QStringLiteral("Log requests and replies to standard error.")},
    });
    // process() handles --help and rejects unknown options before anything below runs.
    parser.process(app);

    SimOptions options;
    options.profile = parser.value(QStringLiteral("profile"));
    // An empty name from byName marks an unknown profile. Usage errors exit with 2, and failures
    // at run time exit with 1.
    if (SimProfile::byName(options.profile).name.isEmpty()) {
        std::fprintf(stderr, "bmu-sim: unknown profile \"%s\" (known: %s)\n", qPrintable(options.profile),
                     qPrintable(SimProfile::names().join(QStringLiteral(", "))));
        return 2;
    }
    int port = 0;
    // The chain stops at the first bad value, so only one message is printed. Delay is capped at
    // 600000 ms and the port at 65535.
    if (!readCount(parser, QStringLiteral("port"), 65535, &port) ||
        !readCount(parser, QStringLiteral("corrupt-every"), 1000000, &options.corruptEvery) ||
        !readCount(parser, QStringLiteral("drop-every"), 1000000, &options.dropEvery) ||
        !readCount(parser, QStringLiteral("delay-ms"), 600000, &options.delayMs) ||
        !readCount(parser, QStringLiteral("disconnect-after"), 1000000, &options.disconnectAfter))
        return 2;
    // Because readCount skips an absent option, the port default is applied here. An explicit
    // "--port 0" is kept and lets the system pick a free port, which serverPort() reports below.
    if (!parser.isSet(QStringLiteral("port")))
        port = 8080;
    options.split = parser.isSet(QStringLiteral("split"));
    options.coalesce = parser.isSet(QStringLiteral("coalesce"));
    options.neverReady = parser.isSet(QStringLiteral("never-ready"));
    options.verbose = parser.isSet(QStringLiteral("verbose"));
    // Each --exception is parsed in the order given. The first one that fails ends the program
    // with code 2 and the message from SimException::parse.
    for (const QString &text : parser.values(QStringLiteral("exception"))) {
        SimException rule;
        QString error;
        if (!SimException::parse(text, &rule, &error)) {
            std::fprintf(stderr, "bmu-sim: --exception %s\n", qPrintable(error));
            return 2;
        }
        options.exceptions.append(rule);
    }

    // Installed before listening: SIGINT or SIGTERM quits the event loop, so exec() returns
    // normally and the code after it still runs.
    if (!onInterrupt(&app, [] { QCoreApplication::quit(); })) {
        std::fprintf(stderr, "bmu-sim: cannot install signal handlers\n");
        return 1;
    }

    SimServer server(options);
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "bmu-sim: cannot listen on 127.0.0.1:%d: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    // This line carries the real port, which matters when 0 was asked for. It is flushed at once
    // so a process reading the pipe sees it even when stdout is block-buffered.
    std::printf("listening on 127.0.0.1:%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);

    const int code = app.exec();
    // The request count is printed only with --verbose, after the event loop has ended, and
    // exec()'s code is returned unchanged.
    if (options.verbose)
        std::fprintf(stderr, "bmu-sim: stopped after %d requests\n", server.requestCount());
    return code;
}
