// The server download against a real FTP server (pyftpdlib) on 127.0.0.1.

#include "ftptestserver.h"
#include "update/firmwaredownload.h"
#include "update/passwordstore.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const char *const User = "qzvult";
const char *const Password = "Xq4RmTz@k7W";

const QString Obtaining = "Obtaining file information. Please wait...";
const QString Obtained = "Obtain file information success.";
const QString Latest = "The local Firmware have been latest.";
const QString Hint =
    "Please connect the WiFi of battery system and refresh the system info. Then choose 'BMU' or "
    "'BMS' to update the Firmware. ";
const QString Done = "Download firmware file success. Please connect the WiFi of battery system then click "
                     "'Update' to start updating Firmware!";
const QString Failure = "Download failure, please check the internet connection. ";

QString progressLine(int k, int n)
{
    return QStringLiteral("Downloading Firmware: %1 of %2. Please wait...").arg(k).arg(n);
}

// A file's content, different for every name.
QByteArray contentOf(const QString &name, int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    const uint seed = qHash(name);
    for (int i = 0; i < size; ++i)
        bytes.append(char((seed >> (i % 4 * 8)) + i * 31));
    return bytes;
}

// Runs one download and records what it reports.
struct Run
{
    QStringList lines;    // the update box as the user sees it at the end
    QStringList appended; // every text, in order
    QStringList failures; // requestFailed: name and detail
    int arrived = 0;
    bool complete = false;
    bool ended = false;
    QList<bool> busy;

    void go(FirmwareDownload &download)
    {
        QObject context;
        QObject::connect(&download, &FirmwareDownload::message, &context, [this](const UpdateMessage &m) {
            applyToLines(lines, m);
            if (!m.text.isEmpty())
                appended.append(m.text);
        });
        QObject::connect(&download, &FirmwareDownload::requestFailed, &context,
                         [this](const QString &name, const QString &detail) { failures << name << detail; });
        QObject::connect(&download, &FirmwareDownload::filesArrived, &context, [this] { ++arrived; });
        QObject::connect(&download, &FirmwareDownload::busyChanged, &context, [this](bool b) { busy << b; });
        QObject::connect(&download, &FirmwareDownload::finished, &context, [this](bool c) {
            complete = c;
            ended = true;
        });
        download.start();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        // The FTP session closes after the end; give it the turns it needs.
        QTest::qWait(100);
    }
};

QStringList filesIn(const QDir &dir)
{
    return dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TstDownload : public QObject
{
    Q_OBJECT

private slots:
    void sequence_data();
    void sequence();
    void wrongPasswordNeverShown();
    void noServerConfigured();
    void cancelLeavesNothing();
    void passwordFromTheStore_data();
    void passwordFromTheStore();
    void noServerAsksNoKeyring();
};

void TstDownload::sequence_data()
{
    QTest::addColumn<QStringList>("serverFiles"); // name=size
    QTest::addColumn<QByteArray>("listFile");
    QTest::addColumn<QStringList>("localFiles"); // names already in the Data folder
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("progress"); // every progress line, in order
    QTest::addColumn<QStringList>("fetched");  // names that must arrive whole

    QTest::newRow("list file and three missing files")
        << QStringList{"a.bin=3000", "b.bin=128", "c.bin=70000", "d.bin=10"}
        << QByteArray("a.bin\nb.bin\r\nd.bin\nc.bin\n") << QStringList{"d.bin"} << QStringList() << true
        << QStringList{Obtaining, Obtained, progressLine(3, 3), Done}
        << QStringList{progressLine(1, 3), progressLine(2, 3), progressLine(3, 3)}
        << QStringList{"a.bin", "b.bin", "c.bin"};
    QTest::newRow("all present: nothing more is fetched")
        << QStringList{"a.bin=300"} << QByteArray("a.bin\n") << QStringList{"a.bin"} << QStringList() << true
        << QStringList{Latest, Hint} << QStringList() << QStringList();
    QTest::newRow("empty list") << QStringList{"a.bin=300"} << QByteArray() << QStringList() << QStringList()
                                << true << QStringList{Latest, Hint} << QStringList() << QStringList();
    QTest::newRow("a stall is a TimeoutError and is retried")
        << QStringList{"a.bin=5000"} << QByteArray("a.bin\n") << QStringList()
        << QStringList{"--stall", "a.bin:1"} << true
        << QStringList{Obtaining,          Obtained,
                       progressLine(1, 1), "Download file occur error: TimeoutError",
                       progressLine(1, 1), Done}
        << QStringList{progressLine(1, 1), progressLine(1, 1)} << QStringList{"a.bin"};
    QTest::newRow("a stalled list file is retried")
        << QStringList{"a.bin=5000"} << QByteArray("a.bin\n") << QStringList()
        << QStringList{"--stall", "log.txt:1"} << true
        << QStringList{Obtaining,
                       "Download file occur error: TimeoutError",
                       "Trying to re-Download No.2 time",
                       Obtaining,
                       Obtained,
                       progressLine(1, 1),
                       Done}
        << QStringList{progressLine(1, 1)} << QStringList{"a.bin"};
    QTest::newRow("a short transfer is not kept and is retried")
        << QStringList{"a.bin=5000"} << QByteArray("a.bin\n") << QStringList()
        << QStringList{"--truncate", "a.bin:1"} << true
        << QStringList{Obtaining,          Obtained,
                       progressLine(1, 1), "Download file occur error: UnknownContentError",
                       progressLine(1, 1), Done}
        << QStringList{progressLine(1, 1), progressLine(1, 1)} << QStringList{"a.bin"};
    QTest::newRow("three failures end the download")
        << QStringList{"a.bin=5000"} << QByteArray("gone.bin\na.bin\n") << QStringList() << QStringList()
        << false
        << QStringList{Obtaining,
                       Obtained,
                       progressLine(1, 2),
                       "Download file occur error: ContentNotFoundError",
                       progressLine(1, 2),
                       "Download file occur error: ContentNotFoundError",
                       progressLine(1, 2),
                       "Download file occur error: ContentNotFoundError",
                       Failure}
        << QStringList{progressLine(1, 2), progressLine(1, 2), progressLine(1, 2)} << QStringList();
    QTest::newRow("three short transfers leave no file")
        << QStringList{"a.bin=5000"} << QByteArray("a.bin\n") << QStringList()
        << QStringList{"--truncate", "a.bin:3"} << false
        << QStringList{Obtaining,
                       Obtained,
                       progressLine(1, 1),
                       "Download file occur error: UnknownContentError",
                       progressLine(1, 1),
                       "Download file occur error: UnknownContentError",
                       progressLine(1, 1),
                       "Download file occur error: UnknownContentError",
                       Failure}
        << QStringList{progressLine(1, 1), progressLine(1, 1), progressLine(1, 1)} << QStringList();
    QTest::newRow("unsafe names are skipped and named")
        << QStringList{"ok.bin=700"} << QByteArray("../evil.bin\n\nok.bin\n..\n") << QStringList()
        << QStringList() << true
        << QStringList{Obtaining,
                       "Skipped a file name of the server list that is not a plain file name: ../evil.bin",
                       "Skipped a file name of the server list that is not a plain file name: ..",
                       Obtained,
                       progressLine(1, 1),
                       Done}
        << QStringList{progressLine(1, 1)} << QStringList{"ok.bin"};
    // ("?" is no escape either, but a name holding it is refused: Windows
    // cannot store it.)
    QTest::newRow("a name is taken literally: % and # are no escapes")
        << QStringList{"x%41%2F..%2Fy.bin=900", "a#b%3Fc.bin=10"}
        << QByteArray("x%41%2F..%2Fy.bin\na#b%3Fc.bin\n") << QStringList() << QStringList() << true
        << QStringList{Obtaining, Obtained, progressLine(2, 2), Done}
        << QStringList{progressLine(1, 2), progressLine(2, 2)}
        << QStringList{"a#b%3Fc.bin", "x%41%2F..%2Fy.bin"};
}

void TstDownload::sequence()
{
    QFETCH(QStringList, serverFiles);
    QFETCH(QByteArray, listFile);
    QFETCH(QStringList, localFiles);
    QFETCH(QStringList, faults);
    QFETCH(bool, complete);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, progress);
    QFETCH(QStringList, fetched);

    FtpTestServer server(User, Password, faults);
    QVERIFY(server.port() > 0);
    QVERIFY(server.put("log.txt", listFile));
    for (const QString &entry : serverFiles) {
        const QString name = entry.section('=', 0, 0);
        QVERIFY(server.put(name, contentOf(name, entry.section('=', 1).toInt())));
    }

    QTemporaryDir work;
    QDir data(work.filePath("Data"));
    QVERIFY(QDir(work.path()).mkdir("Data"));
    for (const QString &name : localFiles) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept as it was");
    }

    FirmwareDownload download;
    ServerSettings settings = ServerSettings::defaults();
    settings.host = "127.0.0.1";
    settings.port = server.port();
    download.setServer(settings);
    download.setDataFolder(data);
    download.setWatchdogPeriod(400);

    Run run;
    run.go(download);

    QCOMPARE(run.complete, complete);
    QCOMPARE(run.lines, lines);
    QStringList shownProgress;
    for (const QString &text : run.appended) {
        if (text.startsWith("Downloading Firmware"))
            shownProgress << text;
    }
    QCOMPARE(shownProgress, progress);
    QCOMPARE(run.arrived, complete && !fetched.isEmpty() ? 1 : 0);
    QVERIFY(!run.busy.isEmpty());
    QCOMPARE(run.busy.last(), false);
    QCOMPARE(download.state(), FirmwareDownload::State::Idle);

    // Only whole files under their final names: the list file, the local
    // files untouched, the fetched ones byte for byte, nothing else.
    QStringList expected = localFiles + fetched;
    expected << "log.txt";
    expected.sort();
    QCOMPARE(filesIn(data), expected);
    for (const QString &name : fetched) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString entry =
            serverFiles.filter(QRegularExpression("^" + QRegularExpression::escape(name) + "=")).value(0);
        QCOMPARE(file.readAll(), contentOf(name, entry.section('=', 1).toInt()));
    }
    for (const QString &name : localFiles) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept as it was"));
    }
    QCOMPARE(filesIn(QDir(work.path())), QStringList());
}

namespace {
QStringList debugLines;
void collectDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    debugLines << text;
}
} // namespace

void TstDownload::wrongPasswordNeverShown()
{
    FtpTestServer server(User, "the-right-one");
    QVERIFY(server.port() > 0);
    QVERIFY(server.put("log.txt", "a.bin\n"));

    QTemporaryDir work;
    FirmwareDownload download;
    ServerSettings settings = ServerSettings::defaults();
    settings.host = "127.0.0.1";
    settings.port = server.port();
    download.setServer(settings);
    download.setDataFolder(QDir(work.filePath("Data")));
    // Qt's FTP reply never finishes when the login is refused: the watchdog
    // ends each attempt.
    download.setWatchdogPeriod(500);

    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    Run run;
    run.go(download);
    qInstallMessageHandler(previous);

    QVERIFY(!run.complete);
    QCOMPARE(run.lines.last(), Failure);
    QCOMPARE(run.appended.filter("Download file occur error: ").size(), 3);
    QCOMPARE(run.failures.size(), 6);
    const QStringList everything = run.appended + run.failures + debugLines;
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(Password));
    for (const QString &text : everything) {
        QVERIFY2(!text.contains(Password), qPrintable(text));
        QVERIFY2(!text.contains(encoded, Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(!text.contains("Xq4RmTz"), qPrintable(text));
    }
    QCOMPARE(filesIn(QDir(work.filePath("Data"))), QStringList());
}

void TstDownload::noServerConfigured()
{
    FirmwareDownload download;
    ServerSettings settings = ServerSettings::defaults();
    settings.host.clear();
    download.setServer(settings);
    QTemporaryDir work;
    download.setDataFolder(QDir(work.filePath("Data")));
    QSignalSpy missing(&download, &FirmwareDownload::serverMissing);
    QSignalSpy messages(&download, &FirmwareDownload::message);
    download.start();
    QCOMPARE(missing.count(), 1);
    QCOMPARE(messages.count(), 1);
    const UpdateMessage m = messages.at(0).at(0).value<UpdateMessage>();
    QCOMPARE(m.boxStyle, UpdateMessage::Colour::Red);
    QVERIFY(!m.text.isEmpty());
    QCOMPARE(download.state(), FirmwareDownload::State::Idle);
    QVERIFY(!QDir(work.filePath("Data")).exists());
}

void TstDownload::cancelLeavesNothing()
{
    FtpTestServer server(User, Password, {"--stall", "a.bin:5"});
    QVERIFY(server.port() > 0);
    QVERIFY(server.put("log.txt", "a.bin\n"));
    QVERIFY(server.put("a.bin", contentOf("a.bin", 4000)));

    QTemporaryDir work;
    const QDir data(work.filePath("Data"));
    FirmwareDownload download;
    ServerSettings settings = ServerSettings::defaults();
    settings.host = "127.0.0.1";
    settings.port = server.port();
    download.setServer(settings);
    download.setDataFolder(data);
    QSignalSpy finished(&download, &FirmwareDownload::finished);
    QSignalSpy busy(&download, &FirmwareDownload::busyChanged);
    download.start();
    QTRY_COMPARE_WITH_TIMEOUT(download.state(), FirmwareDownload::State::UpdateFile, 10000);
    QTest::qWait(200);
    download.cancel();

    QCOMPARE(download.state(), FirmwareDownload::State::Idle);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(busy.last().at(0).toBool(), false);
    QCOMPARE(filesIn(data), QStringList{"log.txt"});
    // Nothing of the cancelled request comes back later.
    QTest::qWait(500);
    QCOMPARE(finished.count(), 1);
}

void TstDownload::passwordFromTheStore_data()
{
    QTest::addColumn<MemoryPasswordStore::Behaviour>("keyring");
    QTest::addColumn<QString>("serverPassword");
    QTest::addColumn<bool>("slow");

    // The password saved in this run logs in, from a keyring or, without
    // one, from memory. When the keyring never answers, the login waits for
    // the time limit and goes on with the shipped password.
    QTest::newRow("from the keyring") << MemoryPasswordStore::Behaviour::Keeps << "st0re-pw" << false;
    QTest::newRow("no keyring: held for this run")
        << MemoryPasswordStore::Behaviour::NoKeyring << "st0re-pw" << false;
    QTest::newRow("silent keyring: shipped password after the time limit")
        << MemoryPasswordStore::Behaviour::Silent << Password << true;
}

void TstDownload::passwordFromTheStore()
{
    QFETCH(MemoryPasswordStore::Behaviour, keyring);
    QFETCH(QString, serverPassword);
    QFETCH(bool, slow);

    FtpTestServer server(User, serverPassword);
    QVERIFY(server.port() > 0);
    QVERIFY(server.put("log.txt", QByteArray()));

    QTemporaryDir work;
    const QString settingsPath = work.filePath("linkwise.ini");
    MemoryPasswordStore passwords(keyring);
    passwords.setTimeLimit(300);
    ServerSettingsStore store(&passwords, [settingsPath] {
        return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    });
    const ServerSettings typed{"127.0.0.1", server.port(), User, "st0re-pw"};
    if (slow) {
        // Host, port and user only: the password is asked of the keyring.
        QSettings file(settingsPath, QSettings::IniFormat);
        typed.save(file);
    } else {
        bool saved = false;
        QObject context;
        store.save(typed, &context, [&](bool) { saved = true; });
        QTRY_VERIFY(saved);
    }

    FirmwareDownload download;
    download.setSettingsStore(&store);
    download.setDataFolder(QDir(work.filePath("Data")));
    download.setWatchdogPeriod(500);
    QElapsedTimer clock;
    clock.start();
    Run run;
    run.go(download);

    QVERIFY2(run.complete, qPrintable(run.lines.join('|')));
    QCOMPARE(run.lines, (QStringList{Latest, Hint}));
    QVERIFY(run.failures.isEmpty());
    QCOMPARE(clock.elapsed() >= 300, slow);
    QCOMPARE(download.server().host, QStringLiteral("127.0.0.1"));
    QCOMPARE(download.server().port, server.port());
}

void TstDownload::noServerAsksNoKeyring()
{
    QTemporaryDir work;
    const QString settingsPath = work.filePath("linkwise.ini");
    MemoryPasswordStore passwords;
    ServerSettingsStore store(&passwords, [settingsPath] {
        return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    });
    FirmwareDownload download;
    download.setSettingsStore(&store);
    download.setDataFolder(QDir(work.filePath("Data")));
    QSignalSpy missing(&download, &FirmwareDownload::serverMissing);
    // The shipped settings name no host: said at once, and the keyring (which
    // may ask the user to unlock it) is left alone.
    download.start();
    QCOMPARE(missing.count(), 1);
    QCOMPARE(passwords.calls(), 0);
    QCOMPARE(download.state(), FirmwareDownload::State::Idle);
}

QTEST_GUILESS_MAIN(TstDownload)
#include "tst_download.moc"
