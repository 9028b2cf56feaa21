// The server download against a real FTP server (pyftpdlib) on 127.0.0.1,
// honest and hostile: stalls, short and endless files, huge lists, names the
// update path cannot use, a server that cannot send files, a server that
// repeats the login in its answers. One server serves the whole program; each
// case sets its files, users and faults (tests/ftpserver.py's control file).

#include "ftptestserver.h"
#include "update/firmwaredownload.h"
#include "update/passwordstore.h"
#include "update/serverlist.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QSignalSpy>
#include <QtTest>

namespace {

// The login the test server starts with. aim hands Password to every download unless a case passes
// another, and wrongPasswordNeverShown checks that no text ever holds it.
const char *const User = "qzvult";
const char *const Password = "Xq4RmTz@k7W";

// The update box texts, compared word for word with the lines a run leaves.
const QString Obtaining = "Obtaining file information. Please wait...";
const QString Obtained = "Obtain file information success.";
const QString Latest = "The local Firmware have been latest.";
const QString Hint =
    "Please connect the WiFi of battery system and refresh the system info. Then choose 'BMU' or "
    "'BMS' to update the Firmware. ";
const QString Done = "Download firmware file success. Please connect the WiFi of battery system then click "
                     "'Update' to start updating Firmware!";
const QString Failure = "Download failure, please check the internet connection. ";
const QString NotUpdate =
    "Skipped a file name of the server list that is no firmware or parameter table name: ";

// Update file names of every kind.
const QString A = "BMU-T3-3.12-B-1FC4.bin";
const QString B = "BMS-T3-1.1-A-ABCD.bin";
const QString C = "RXA-TAB-2-1.5.bin";
const QString D = "RYB-TAB-1-2.0.bin";

// A control object from "key=NAME:COUNT" entries, e.g. "stall=log.txt:1",
// "reply=HELP:502 Not implemented.", "echo_password=true".
QJsonObject control(const QStringList &entries)
{
    // Entries with the same key merge into one inner object: {"stall=log.txt:1", "stall=X:2"}
    // gives {"stall": {"log.txt": 1, "X": 2}}. reply and users keep their text after the name;
    // other keys take an integer count. echo_password is a flag whose value is not read. An empty
    // list gives {}, which init uses to clear every fault.
    QJsonObject o;
    for (const QString &entry : entries) {
        const QString key = entry.section('=', 0, 0);
        // section('=', 1) keeps everything after the first '=', so a value may hold more:
        // "users=tech:p#q?r=s&t" keeps the password whole.
        const QString value = entry.section('=', 1);
        if (key == "echo_password") {
            o.insert(key, true);
            continue;
        }
        QJsonObject inner = o.value(key).toObject();
        const QString name = value.section(':', 0, 0);
        // Likewise everything after the first ':' is kept, so reply texts and passwords may
        // contain colons.
        const QString rest = value.section(':', 1);
        if (key == "reply" || key == "users")
            inner.insert(name, rest);
        else
            inner.insert(name, rest.toInt());
        o.insert(key, inner);
    }
    return o;
}

QString progressLine(int k, int n)
{
    return QStringLiteral("Downloading Firmware: %1 of %2. Please wait...").arg(k).arg(n);
}

// A file's content, different for every name.
QByteArray contentOf(const QString &name, int size)
{
    // Byte i is the low byte of (seed >> 8 * (i % 4)) + 31 * i, where the seed is the name's
    // qHash. Within one run the server's copy and the expected bytes are equal for the same name
    // and size.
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
    // lines is rebuilt by applyToLines the way the box shows it, while appended keeps every text.
    // In the first sequence row appended has progress 1, 2 and 3 of 3 but lines ends with only 3
    // of 3.
    QStringList lines;    // the update box as the user sees it at the end
    QStringList appended; // every text, in order
    // Two entries per failure, name then detail, so three failed attempts give six.
    QStringList failures; // requestFailed: name and detail
    QStringList skipped;  // namesSkipped
    QStringList changed;  // fileChanged
    int arrived = 0;
    bool complete = false;
    bool ended = false;
    QList<bool> busy;

    // All connections use a context object local to go, so they end when it returns and do not
    // feed this Run from a download used again later. The wait allows 60 s for finished.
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
        QObject::connect(&download, &FirmwareDownload::namesSkipped, &context,
                         [this](const QStringList &l) { skipped += l; });
        QObject::connect(&download, &FirmwareDownload::fileChanged, &context,
                         [this](const QString &w) { changed << w; });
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

// The files a download left, its own record of digests aside.
QStringList filesIn(const QDir &dir)
{
    // Hidden and System take in dot files such as .bashrc. Sorting by name matches the sorted
    // expected list.
    QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    files.removeAll(DigestFileName);
    return files;
}

} // namespace

// One FTP server serves every case; init empties its files and faults before each.
class TstDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sequence_data();
    void sequence();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void wrongPasswordNeverShown();
    void changedBytesAreWarned();
    void noServerConfigured();
    void cancelLeavesNothing();
    void passwordFromTheStore_data();
    void passwordFromTheStore();
    void noServerAsksNoKeyring();

private:
    // Points a download at the server, with a watchdog at the tests' pace.
    void aim(FirmwareDownload &download, const QDir &data, const QString &password = Password) const
    {
        // The defaults supply the user; host, port and password are pointed at the local server.
        ServerSettings settings = ServerSettings::defaults();
        settings.host = "127.0.0.1";
        settings.port = m_server->port();
        settings.password = password;
        download.setServer(settings);
        download.setDataFolder(data);
        // A 400 ms watchdog ends stalled transfers fast enough for the tests.
        download.setWatchdogPeriod(400);
    }

    std::unique_ptr<FtpTestServer> m_server;
};

void TstDownload::initTestCase()
{
    m_server = std::make_unique<FtpTestServer>(User, Password, QStringList{"--auth-delay", "0.1"});
    QVERIFY(m_server->port() > 0);
}

void TstDownload::init()
{
    // Files and faults from the case before would change this case's list and transfers.
    m_server->clear();
    QVERIFY(m_server->setControl(QJsonObject()));
}

void TstDownload::sequence_data()
{
    QTest::addColumn<QStringList>("serverFiles"); // name=size
    QTest::addColumn<QByteArray>("listFile");
    QTest::addColumn<QStringList>("localFiles"); // names already in the Data folder
    QTest::addColumn<QStringList>("faults");     // control entries
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QStringList>("lines");    // "PORT" stands for the server's port
    QTest::addColumn<QStringList>("progress"); // every progress line, in order
    QTest::addColumn<QStringList>("fetched");  // names that must arrive whole
    QTest::addColumn<bool>("listKept");        // log.txt is in the Data folder at the end

    // PORT is replaced by the server's port in sequence. %2 is the byte bound of the file's kind.
    const QString tooLarge =
        "%1 from 127.0.0.1:PORT is larger than %2 bytes, the most a file of its kind may "
        "have; it was stopped and nothing of it was kept.";

    // D is already local, so only A, B and C are fetched and progress counts 3. B's line ends in
    // "\r", yet it still names B. D keeps its local bytes.
    QTest::newRow("list file and three missing files")
        << QStringList{A + "=3000", B + "=128", C + "=70000", D + "=10"}
        << (QStringList{A, B + "\r", D, C}.join('\n') + '\n').toUtf8() << QStringList{D} << QStringList()
        << true << QStringList{Obtaining, Obtained, progressLine(3, 3), Done}
        << QStringList{progressLine(1, 3), progressLine(2, 3), progressLine(3, 3)} << QStringList{A, B, C}
        << true;
    // Nothing is missing: no progress line, filesArrived is not emitted, and log.txt stays.
    QTest::newRow("all present: nothing more is fetched")
        << QStringList{A + "=300"} << (A + "\n").toUtf8() << QStringList{A} << QStringList() << true
        << QStringList{Latest, Hint} << QStringList() << QStringList() << true;
    QTest::newRow("empty list") << QStringList{A + "=300"} << QByteArray() << QStringList() << QStringList()
                                << true << QStringList{Latest, Hint} << QStringList() << QStringList()
                                << true;
    // One stall makes one TimeoutError and one retry, so the progress line for 1 of 1 is shown
    // twice.
    QTest::newRow("a stall is a TimeoutError and is retried")
        << QStringList{A + "=5000"} << (A + "\n").toUtf8() << QStringList()
        << QStringList{"stall=" + A + ":1"} << true
        << QStringList{Obtaining,          Obtained,
                       progressLine(1, 1), "Download file occur error: TimeoutError",
                       progressLine(1, 1), Done}
        << QStringList{progressLine(1, 1), progressLine(1, 1)} << QStringList{A} << true;
    // A retried list adds the "re-Download No.2" line and runs Obtaining again before any file.
    QTest::newRow("a stalled list file is retried")
        << QStringList{A + "=5000"} << (A + "\n").toUtf8() << QStringList() << QStringList{"stall=log.txt:1"}
        << true
        << QStringList{Obtaining,
                       "Download file occur error: TimeoutError",
                       "Trying to re-Download No.2 time",
                       Obtaining,
                       Obtained,
                       progressLine(1, 1),
                       Done}
        << QStringList{progressLine(1, 1)} << QStringList{A} << true;
    // A truncated transfer counts as UnknownContentError, and the short file is not kept.
    QTest::newRow("a short transfer is not kept and is retried")
        << QStringList{A + "=5000"} << (A + "\n").toUtf8() << QStringList()
        << QStringList{"truncate=" + A + ":1"} << true
        << QStringList{Obtaining,          Obtained,
                       progressLine(1, 1), "Download file occur error: UnknownContentError",
                       progressLine(1, 1), Done}
        << QStringList{progressLine(1, 1), progressLine(1, 1)} << QStringList{A} << true;
    // B is listed but not on the server, so it fails three times with ContentNotFoundError and the
    // download ends before A. Nothing is fetched, but the list stays.
    QTest::newRow("three failures end the download")
        << QStringList{A + "=5000"} << (B + "\n" + A + "\n").toUtf8() << QStringList() << QStringList()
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
        << QStringList{progressLine(1, 2), progressLine(1, 2), progressLine(1, 2)} << QStringList() << true;
    // Three short transfers in a row use up the attempts, leaving only the list.
    QTest::newRow("three short transfers leave no file")
        << QStringList{A + "=5000"} << (A + "\n").toUtf8() << QStringList()
        << QStringList{"truncate=" + A + ":3"} << false
        << QStringList{Obtaining,
                       Obtained,
                       progressLine(1, 1),
                       "Download file occur error: UnknownContentError",
                       progressLine(1, 1),
                       "Download file occur error: UnknownContentError",
                       progressLine(1, 1),
                       "Download file occur error: UnknownContentError",
                       Failure}
        << QStringList{progressLine(1, 1), progressLine(1, 1), progressLine(1, 1)} << QStringList() << true;
    // "../evil.bin" and ".." are each named as skipped. The blank line is passed over without a
    // message.
    QTest::newRow("unsafe names are skipped and named")
        << QStringList{C + "=700"} << ("../evil.bin\n\n" + C + "\n..\n").toUtf8() << QStringList()
        << QStringList() << true
        << QStringList{Obtaining,
                       "Skipped a file name of the server list that is not a plain file name: ../evil.bin",
                       "Skipped a file name of the server list that is not a plain file name: ..",
                       Obtained,
                       progressLine(1, 1),
                       Done}
        << QStringList{progressLine(1, 1)} << QStringList{C} << true;
    // A name the update path cannot use is not fetched, so a same-named
    // file of the folder keeps its bytes; an over-long name is one more
    // skipped name, not the end of the download.
    const QString rtl = QString("BMU-T3-3.12-B-1FC4") + QChar(0x202E) + "nib.exe";
    const QString longName = "BMU-T3-3.12-B-" + QString(200, 'A') + ".bin";
    QTest::newRow("names the update path cannot use are skipped, the rest fetched")
        << QStringList{".bashrc=40", "notes.txt=30", rtl + "=50", longName + "=60", A + "=900"}
        << QStringList{".bashrc", "log.txt", "notes.txt", rtl, longName, A}.join('\n').toUtf8()
        << QStringList{".bashrc", "notes.txt"} << QStringList() << true
        << QStringList{Obtaining,
                       NotUpdate + ".bashrc",
                       NotUpdate + "log.txt",
                       NotUpdate + "notes.txt",
                       "Skipped a file name of the server list that is not a plain file name: "
                       "BMU-T3-3.12-B-1FC4\\u202Enib.exe",
                       "Skipped a file name of the server list that is too long (218 characters): "
                       "BMU-T3-3.12-B-" +
                           QString(46, 'A') + QChar(0x2026),
                       Obtained,
                       progressLine(1, 1),
                       Done}
        << QStringList{progressLine(1, 1)} << QStringList{A} << true;
    // % and # are not taken as escapes, so the files are fetched and stored under their names
    // exactly as listed.
    QTest::newRow("a name is taken literally: % and # are no escapes")
        << QStringList{"BMU-T3-3.1%41%2F..%2F-B-1FC4.bin=900", "RXA-TAB-2#b%3F-1.5.bin=10"}
        << QByteArray("BMU-T3-3.1%41%2F..%2F-B-1FC4.bin\nRXA-TAB-2#b%3F-1.5.bin\n") << QStringList()
        << QStringList() << true << QStringList{Obtaining, Obtained, progressLine(2, 2), Done}
        << QStringList{progressLine(1, 2), progressLine(2, 2)}
        << QStringList{"BMU-T3-3.1%41%2F..%2F-B-1FC4.bin", "RXA-TAB-2#b%3F-1.5.bin"} << true;
    // Hostile servers: what another attempt would only repeat ends the
    // download with the reason at once, and leaves nothing of the file.
    QTest::newRow("an endless update file is stopped at its bound")
        << QStringList{A + "=5000", B + "=100"} << (A + "\n" + B + "\n").toUtf8() << QStringList()
        << QStringList{"endless=" + A + ":1"} << false
        << QStringList{Obtaining, Obtained, progressLine(1, 2),
                       "Download file occur error: UnknownContentError",
                       tooLarge.arg(A).arg(MaxUpdateFileBytes)}
        << QStringList{progressLine(1, 2)} << QStringList() << true;
    // An endless list is stopped at MaxListFileBytes and nothing of it is left, so listKept is
    // false.
    QTest::newRow("an endless list is stopped at 1 MiB")
        << QStringList{A + "=5000"} << (A + "\n").toUtf8() << QStringList()
        << QStringList{"endless=log.txt:1"} << false
        << QStringList{Obtaining, "Download file occur error: UnknownContentError",
                       tooLarge.arg("log.txt").arg(MaxListFileBytes)}
        << QStringList() << QStringList() << false;
    // A list one byte over MaxListFileBytes gets the same message as the endless list and leaves
    // no list file.
    QTest::newRow("a list larger than 1 MiB is refused as announced")
        << QStringList{A + "=5000"} << QByteArray(int(MaxListFileBytes) + 1, '\n') << QStringList()
        << QStringList() << false
        << QStringList{Obtaining, "Download file occur error: UnknownContentError",
                       tooLarge.arg("log.txt").arg(MaxListFileBytes)}
        << QStringList() << QStringList() << false;
    // When HELP is answered with 502, an empty transfer with no size ends the download with
    // ProtocolFailure and is not taken as an empty list.
    QTest::newRow("a server that cannot send files is no empty list (HELP answered 502)")
        << QStringList{A + "=5000"} << (A + "\n").toUtf8() << QStringList()
        << QStringList{"reply=HELP:502 Not implemented."} << false
        << QStringList{Obtaining, "Download file occur error: ProtocolFailure",
                       "The server 127.0.0.1:PORT delivered nothing for log.txt and told no size: it cannot "
                       "send files."}
        << QStringList() << QStringList() << false;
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
    QFETCH(bool, listKept);

    QVERIFY(m_server->setControl(control(faults)));
    // The list is always served as log.txt.
    QVERIFY(m_server->put("log.txt", listFile));
    for (const QString &entry : serverFiles) {
        const QString name = entry.section('=', 0, 0);
        // Some names, such as the right-to-left or over-long ones, may not fit the server's file
        // system; the list still names them, which is what the case tests.
        if (!m_server->put(name, contentOf(name, entry.section('=', 1).toInt())))
            qInfo() << "the server's file system cannot hold" << name; // the list names it all the same
    }

    QTemporaryDir work;
    QDir data(work.filePath("Data"));
    QVERIFY(QDir(work.path()).mkdir("Data"));
    for (const QString &name : localFiles) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // This marker shows the local files kept their bytes.
        file.write("kept as it was");
    }

    FirmwareDownload download;
    aim(download, data);
    Run run;
    run.go(download);

    for (QString &line : lines)
        line.replace("PORT", QString::number(m_server->port()));
    QCOMPARE(run.complete, complete);
    QCOMPARE(run.lines, lines);
    QStringList shownProgress;
    for (const QString &text : run.appended) {
        if (text.startsWith("Downloading Firmware"))
            shownProgress << text;
    }
    QCOMPARE(shownProgress, progress);
    // filesArrived is emitted once, and only when the run completed and something was fetched.
    QCOMPARE(run.arrived, complete && !fetched.isEmpty() ? 1 : 0);
    QVERIFY(!run.busy.isEmpty());
    QCOMPARE(run.busy.last(), false);
    QCOMPARE(download.state(), FirmwareDownload::State::Idle);
    // The skipped names are also told by themselves (the command line
    // prints them).
    QCOMPARE(run.skipped, lines.filter("Skipped a file name"));

    // Only whole files under their final names: the list file, the local
    // files untouched, the fetched ones byte for byte, nothing else.
    QStringList expected = localFiles + fetched;
    if (listKept)
        expected << "log.txt";
    expected.sort();
    QCOMPARE(filesIn(data), expected);
    const FileDigests digests = readDigestRecord(data);
    for (const QString &name : fetched) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The anchored, escaped pattern matches only the entry of this exact name, even with % or
        // # in it.
        const QString entry =
            serverFiles.filter(QRegularExpression("^" + QRegularExpression::escape(name) + "=")).value(0);
        const QByteArray bytes = contentOf(name, entry.section('=', 1).toInt());
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(digests.value(name), sha256Text(bytes));
    }
    // The record holds digests only for fetched files, not for the list or for local files.
    QCOMPARE(digests.size(), fetched.size());
    for (const QString &name : localFiles) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept as it was"));
    }
    // No file is left beside Data in the work folder; filesIn lists files only, so the Data folder
    // itself is not counted.
    QCOMPARE(filesIn(QDir(work.path())), QStringList());
}

namespace {
// A message handler is a plain function with no context, so the lines it collects go into a
// namespace-scope list.
QStringList debugLines;
void collectDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    debugLines << text;
}
} // namespace

// Passwords of awkward characters, a server that names them in its refusal
// of the list: no text the download gives (messages, requestFailed, the
// trace) holds any form of them.
void TstDownload::passwordNeverShown_data()
{
    // Each password mixes characters that URLs escape or treat as separators.
    QTest::addColumn<QString>("password");
    QTest::newRow("blank, at sign, percent escape") << "x y%40z";
    QTest::newRow("slash, colon and at sign") << "a/b:c@d";
    QTest::newRow("hash, question mark, ampersand") << "p#q?r=s&t";
    QTest::newRow("percent alone, plus, quotes") << "100%+\"q'";
    QTest::newRow("brackets, semicolon, backslash") << "[x];{y}\\z";
}

// The server knows user tech with this password and refuses RETR with a text naming it. So the
// password can leak through the server's own words as well as through the URL.
void TstDownload::passwordNeverShown()
{
    QFETCH(QString, password);
    QVERIFY(m_server->setControl(
        control({"users=tech:" + password, "reply=RETR:550 Denied to tech with " + password})));
    QVERIFY(m_server->put("log.txt", (A + "\n").toUtf8()));

    QTemporaryDir work;
    FirmwareDownload download;
    aim(download, QDir(work.filePath("Data")), password);
    ServerSettings settings = download.server();
    settings.user = "tech";
    download.setServer(settings);

    debugLines.clear();
    // Turns on the linkwise.update debug category and sends every log line to collectDebug, so the
    // trace is searched too. Both are undone after the run.
    QLoggingCategory::setFilterRules("linkwise.update.debug=true");
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    Run run;
    run.go(download);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    QVERIFY(!run.complete);
    QCOMPARE(run.lines.last(), Failure);
    // Six entries are three name and detail pairs, one per attempt. Index 1 is the first detail.
    QCOMPARE(run.failures.size(), 6);
    // The server's words are there, without the password.
    QVERIFY2(run.failures.at(1).contains("Denied to tech with ****"), qPrintable(run.failures.at(1)));
    QVERIFY2(run.failures.at(1).contains(QString("127.0.0.1:%1").arg(m_server->port())),
             qPrintable(run.failures.at(1)));
    QVERIFY(!debugLines.filter("Download error").isEmpty());
    const QStringList everything = run.appended + run.failures + debugLines;
    // Raw, percent-encoded and both URL forms are checked, case-insensitively, because escapes may
    // use either case of hex digits. "tech:" would begin the user and password part of a URL.
    QUrl url = downloadUrl(download.server(), "log.txt");
    const QStringList forms{password, QString::fromLatin1(QUrl::toPercentEncoding(password)),
                            url.password(QUrl::PrettyDecoded), url.password(QUrl::FullyEncoded)};
    for (const QString &text : everything) {
        for (const QString &form : forms)
            QVERIFY2(!text.contains(form, Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(!text.contains("tech:"), qPrintable(text));
    }
}

// The server expects another password and repeats the sent one in its answers.
void TstDownload::wrongPasswordNeverShown()
{
    QVERIFY(m_server->setControl(control({"users=qzvult:the-right-one", "echo_password=true"})));
    QVERIFY(m_server->put("log.txt", (A + "\n").toUtf8()));

    QTemporaryDir work;
    FirmwareDownload download;
    aim(download, QDir(work.filePath("Data")));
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
        // Searching for a prefix also catches a partly shown password.
        QVERIFY2(!text.contains("Xq4RmTz"), qPrintable(text));
    }
    // The list never arrived, so Data holds nothing.
    QCOMPARE(filesIn(QDir(work.filePath("Data"))), QStringList());
}

// A file of a name fetched before, deleted by the user, arrives again with
// other bytes: the warning comes first, then the new file takes the name and
// the record its SHA-256. The same bytes again give no warning.
void TstDownload::changedBytesAreWarned()
{
    // Only A is removed between steps, so the digest record from the fetch before stays in Data.
    // Step 1 is the first fetch and gives no warning. Step 2 brings new bytes and warns. Step 3
    // repeats step 2's bytes and does not warn.
    QTemporaryDir work;
    const QDir data(work.filePath("Data"));
    QVERIFY(m_server->put("log.txt", (A + "\n").toUtf8()));
    const QByteArray first = contentOf(A, 3000);
    const QByteArray second = contentOf(B, 3000);
    QVERIFY(m_server->put(A, first));

    struct Step
    {
        QByteArray bytes;
        bool warned;
    };
    for (const Step &step : {Step{first, false}, Step{second, true}, Step{second, false}}) {
        QVERIFY(m_server->put(A, step.bytes));
        QFile::remove(data.filePath(A));
        FirmwareDownload download;
        aim(download, data);
        // This is only read in the warning step, where the old file must already be gone when
        // fileChanged fires.
        bool onDiskAtWarning = true;
        QObject::connect(&download, &FirmwareDownload::fileChanged, &download,
                         [&] { onDiskAtWarning = QFile::exists(data.filePath(A)); });
        Run run;
        run.go(download);
        QVERIFY(run.complete);
        QCOMPARE(run.changed.size(), step.warned ? 1 : 0);
        if (step.warned) {
            QVERIFY(!onDiskAtWarning);
            QVERIFY(run.changed.first().contains(sha256Text(first)));
            QVERIFY(run.changed.first().contains(sha256Text(second)));
            QVERIFY(run.lines.contains(run.changed.first()));
        }
        QFile file(data.filePath(A));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), step.bytes);
        QCOMPARE(readDigestRecord(data).value(A), sha256Text(step.bytes));
    }
}

// An empty host is reported at once, inside start: one serverMissing and one red message. The
// state stays Idle and no Data folder is made.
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

// The stall count of 5 keeps A from arriving. The default watchdog does not fire within the 200 ms
// wait. State UpdateFile means the list is in and A is being fetched.
void TstDownload::cancelLeavesNothing()
{
    QVERIFY(m_server->setControl(control({"stall=" + A + ":5"})));
    QVERIFY(m_server->put("log.txt", (A + "\n").toUtf8()));
    QVERIFY(m_server->put(A, contentOf(A, 4000)));

    QTemporaryDir work;
    const QDir data(work.filePath("Data"));
    FirmwareDownload download;
    aim(download, data);
    download.setWatchdogPeriod(FirmwareDownload::DefaultWatchdogMs);
    QSignalSpy finished(&download, &FirmwareDownload::finished);
    QSignalSpy busy(&download, &FirmwareDownload::busyChanged);
    download.start();
    QTRY_COMPARE_WITH_TIMEOUT(download.state(), FirmwareDownload::State::UpdateFile, 10000);
    QTest::qWait(200);
    download.cancel();

    // cancel has already finished by the time it returns: Idle state, one finished(false), busy
    // false, and only the list, with no part of A.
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
    QTest::addColumn<bool>("saved");       // a password was saved in this run
    QTest::addColumn<bool>("shippedHost"); // the host set is the shipped one
    QTest::addColumn<bool>("slow");

    // The password saved in this run logs in, from a keyring or, without
    // one, from memory. Nothing saved: the shipped login, for the shipped
    // host only (after the time limit when the keyring never answers);
    // another host is asked nothing and the reason is told.
    QTest::newRow("from the keyring") << MemoryPasswordStore::Behaviour::Keeps << true << false << false;
    QTest::newRow("no keyring: held for this run")
        << MemoryPasswordStore::Behaviour::NoKeyring << true << false << false;
    QTest::newRow("nothing stored, the shipped host: the shipped password")
        << MemoryPasswordStore::Behaviour::Keeps << false << true << false;
    QTest::newRow("silent keyring, the shipped host: shipped password after the time limit")
        << MemoryPasswordStore::Behaviour::Silent << false << true << true;
    QTest::newRow("nothing stored, another host: no login, a reason")
        << MemoryPasswordStore::Behaviour::Keeps << false << false << false;
    QTest::newRow("no keyring, another host: no login, a reason")
        << MemoryPasswordStore::Behaviour::NoKeyring << false << false << false;
}

void TstDownload::passwordFromTheStore()
{
    QFETCH(MemoryPasswordStore::Behaviour, keyring);
    QFETCH(bool, saved);
    QFETCH(bool, shippedHost);
    QFETCH(bool, slow);

    const QString typedPassword = "st0re-pw";
    ServerSettings shipped = ServerSettings::defaults();
    // A .invalid host never resolves, so a download for that host could not reach any server.
    shipped.host = shippedHost ? "127.0.0.1" : "ftp.maker.invalid";
    QVERIFY(m_server->setControl(control({"users=service:" + typedPassword})));
    QVERIFY(m_server->put("log.txt", QByteArray()));

    QTemporaryDir work;
    const QString settingsPath = work.filePath("linkwise.ini");
    MemoryPasswordStore passwords(keyring);
    // A silent keyring is waited on for 300 ms before the shipped password is used.
    passwords.setTimeLimit(300);
    ServerSettingsStore store(&passwords, [settingsPath] {
        return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    });
    store.setShipped(shipped);
    // When saved, user service and its password go through the store. Otherwise only host, port
    // and user are written to the settings file, so the password must come from the keyring or the
    // shipped settings.
    const ServerSettings typed{"127.0.0.1", m_server->port(), saved ? "service" : User, typedPassword};
    if (saved) {
        bool done = false;
        QObject context;
        store.save(typed, &context, [&](bool) { done = true; });
        QTRY_VERIFY(done);
    } else {
        // Host, port and user only: the password is asked of the keyring.
        QSettings file(settingsPath, QSettings::IniFormat);
        typed.save(file);
    }

    FirmwareDownload download;
    download.setSettingsStore(&store);
    download.setDataFolder(QDir(work.filePath("Data")));
    download.setWatchdogPeriod(500);
    QSignalSpy missing(&download, &FirmwareDownload::serverMissing);
    QSignalSpy finished(&download, &FirmwareDownload::finished);
    QElapsedTimer clock;
    clock.start();
    QStringList lines;
    QObject::connect(&download, &FirmwareDownload::message, &download,
                     [&](const UpdateMessage &m) { applyToLines(lines, m); });
    download.start();

    // With nothing saved and a host other than the shipped one, the reason is told, no download
    // starts, no Data folder is made and the password stays empty.
    if (!saved && !shippedHost) {
        QTRY_COMPARE(missing.count(), 1);
        const QString reason = missing.at(0).at(0).toString();
        QCOMPARE(reason, QStringLiteral("No password is kept for the firmware server 127.0.0.1. Please enter "
                                        "it under 'Server...'."));
        QCOMPARE(lines, QStringList{reason});
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0); // nothing was started
        QVERIFY(!QDir(work.filePath("Data")).exists());
        QCOMPARE(download.server().password, QString());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QTest::qWait(100);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(lines.join('|')));
    // The list served is empty, so a login that works ends with the two lines of a folder that is
    // up to date.
    QCOMPARE(lines, (QStringList{Latest, Hint}));
    QCOMPARE(missing.count(), 0);
    // The slow row's finish can come no sooner than the 300 ms time limit.
    if (slow)
        QVERIFY(clock.elapsed() >= 300);
    QCOMPARE(download.server().password, saved ? typedPassword : Password);
}

// The store's shipped settings were never set, so the host is empty. serverMissing comes inside
// start, and the password store records no calls.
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
