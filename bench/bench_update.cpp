// Server download: ten 256 KiB update files (and the list file naming them)
// fetched from pyftpdlib on loopback through the download exchange and, in the
// same run from the same server, by curl (all files on one connection, and one
// curl per file). Prints the medians over several rounds and the ratio to the
// faster curl (goal: at most 1.5).

#include "tests/ftptestserver.h"
#include "update/firmwaredownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

const char *const User = "bench";
const char *const Password = "bench-pass";
constexpr int Files = 10;
constexpr int FileSize = 256 * 1024;
constexpr int Rounds = 5;

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

QString fileName(int i)
{
    return QStringLiteral("BMU-T3-3.%1-B-0000.bin").arg(i);
}

// Seconds for one download into a fresh folder; negative on failure.
double ours(int port)
{
    QTemporaryDir work;
    FirmwareDownload download;
    ServerSettings server = ServerSettings::defaults();
    server.host = QStringLiteral("127.0.0.1");
    server.port = port;
    server.user = QString::fromLatin1(User);
    server.password = QString::fromLatin1(Password);
    download.setServer(server);
    download.setDataFolder(QDir(work.filePath(QStringLiteral("Data"))));

    bool complete = false;
    QEventLoop loop;
    QObject::connect(&download, &FirmwareDownload::finished, &loop, [&](bool c) {
        complete = c;
        loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    download.start();
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool whole =
        QFileInfo(QDir(work.filePath(QStringLiteral("Data"))).filePath(fileName(Files - 1))).size() ==
        FileSize;
    return complete && whole ? seconds : -1;
}

// curl on one connection for all files (oneProcess), or one curl per file.
// Either way it sometimes waits about a second for a data connection of
// pyftpdlib; the faster of the two is the baseline.
double curl(int port, bool oneProcess)
{
    QTemporaryDir work;
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/Data/").arg(port);
    // Without --ftp-method nocwd curl changes directories on a reused
    // connection and is slower still.
    const QStringList options{QStringLiteral("-s"),
                              QStringLiteral("-S"),
                              QStringLiteral("--ftp-method"),
                              QStringLiteral("nocwd"),
                              QStringLiteral("--user"),
                              QStringLiteral("%1:%2").arg(QLatin1String(User), QLatin1String(Password))};
    QList<QStringList> targets;
    targets.append(
        {base + QStringLiteral("log.txt"), QStringLiteral("-o"), work.filePath(QStringLiteral("log.txt"))});
    for (int i = 0; i < Files; ++i)
        targets.append({base + fileName(i), QStringLiteral("-o"), work.filePath(fileName(i))});
    QList<QStringList> runs;
    if (oneProcess) {
        QStringList all = options;
        for (const QStringList &t : targets)
            all += t;
        runs.append(all);
    } else {
        for (const QStringList &t : targets)
            runs.append(options + t);
    }
    QElapsedTimer timer;
    timer.start();
    for (const QStringList &arguments : runs) {
        QProcess process;
        process.start(QStringLiteral("curl"), arguments);
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            return -1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return QFileInfo(work.filePath(fileName(Files - 1))).size() == FileSize ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FtpTestServer server(QString::fromLatin1(User), QString::fromLatin1(Password));
    if (server.port() <= 0) {
        std::fprintf(stderr, "bench_update: the FTP server did not start\n");
        return 1;
    }
    QByteArray list;
    for (int i = 0; i < Files; ++i) {
        QByteArray bytes(FileSize, '\0');
        for (int k = 0; k < FileSize; ++k)
            bytes[k] = char((k * 131 + i * 7) >> 3);
        server.put(fileName(i), bytes);
        list += fileName(i).toLatin1() + '\n';
    }
    server.put(QStringLiteral("log.txt"), list);

    QVector<double> oursTimes, curlOneTimes, curlEachTimes;
    for (int round = 0; round < Rounds; ++round) {
        // Rotate the order so that no side always runs first on the server.
        double o = 0, c1 = 0, c2 = 0;
        for (int k = 0; k < 3; ++k) {
            switch ((round + k) % 3) {
            case 0:
                o = ours(server.port());
                break;
            case 1:
                c1 = curl(server.port(), true);
                break;
            default:
                c2 = curl(server.port(), false);
                break;
            }
        }
        if (o < 0 || c1 < 0 || c2 < 0) {
            std::fprintf(stderr, "bench_update: a download failed (%.3f, %.3f, %.3f)\n", o, c1, c2);
            return 1;
        }
        oursTimes.append(o);
        curlOneTimes.append(c1);
        curlEachTimes.append(c2);
    }
    const double mo = median(oursTimes), m1 = median(curlOneTimes), m2 = median(curlEachTimes);
    const double mc = std::min(m1, m2);
    std::printf("download of %d x %d KiB + list file, median of %d rounds:\n", Files, FileSize / 1024,
                Rounds);
    std::printf("  exchange %.3f s; curl one connection %.3f s, curl per file %.3f s\n", mo, m1, m2);
    std::printf("  ratio to the faster curl %.2f (goal <= 1.5)\n", mo / mc);
    return 0;
}
