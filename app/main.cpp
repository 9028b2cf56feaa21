#include "app/mainwindow.h"
#include "link/bmulink.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHostAddress>

#include <cstdio>
#include <memory>

namespace {

// "HOST:PORT" (an IPv6 address goes in brackets: "[::1]:8080").
bool parseEndpoint(const QString &text, QString *host, quint16 *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString h = text.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p == 0 || p > 65535 || h.isEmpty())
        return false;
    *host = h;
    *port = quint16(p);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("linkwise-plus"));
    QApplication::setApplicationVersion(QStringLiteral("1.4.0"));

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
    parser.addOption(bmuOption);
    parser.process(app);

    QString host = QString::fromLatin1(BmuLink::DefaultHost);
    quint16 port = BmuLink::DefaultPort;
    if (parser.isSet(bmuOption) && !parseEndpoint(parser.value(bmuOption), &host, &port)) {
        std::fprintf(stderr, "linkwise-plus: --bmu expects HOST:PORT, got \"%s\"\n",
                     qPrintable(parser.value(bmuOption)));
        return 2;
    }

    auto window = std::make_unique<MainWindow>();
    window->link()->setEndpoint(host, port);
    window->show();
    const int rc = app.exec();
    window.reset(); // the window goes before the application object
    return rc;
}
