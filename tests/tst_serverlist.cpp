// The server's list file, the server settings and the removal of credentials
// from texts that are shown or logged.

#include "platform/platformrules.h"
#include "update/downloaderror.h"
#include "update/serverlist.h"
#include "update/serversettings.h"

#include <QSettings>
#include <QtTest>

namespace {

QStringList texts(const UpdateMessages &messages)
{
    QStringList list;
    for (const UpdateMessage &m : messages)
        list.append(m.text);
    return list;
}

const char *const Latest = "The local Firmware have been latest.";
const QString NotPlain = "Skipped a file name of the server list that is not a plain file name: ";
const QString NotUpdate =
    "Skipped a file name of the server list that is no firmware or parameter table name: ";
const char *const Hint =
    "Please connect the WiFi of battery system and refresh the system info. Then choose 'BMU' "
    "or 'BMS' to update the Firmware. ";

} // namespace

Q_DECLARE_METATYPE(ListedName)

class TstServerList : public QObject
{
    Q_OBJECT

private slots:
    void plainNames_data();
    void plainNames();
    void missing_data();
    void missing();
    void listedNames_data();
    void listedNames();
    void bounds();
    void strip_data();
    void strip();
    void errorTextHoldsNoPassword_data();
    void errorTextHoldsNoPassword();
    void errorTexts_data();
    void errorTexts();
    void shippedDefaults();
    void shippedHost_data();
    void shippedHost();
    void userOverridesAndOwnerOnlyFile();
};

void TstServerList::plainNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");

    QTest::newRow("BMU-T3-3.12-B-1FC4.bin") << "BMU-T3-3.12-B-1FC4.bin" << true;
    QTest::newRow("name with a blank") << "RXA TAB.bin" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow(".") << "." << false;
    QTest::newRow("..") << ".." << false;
    QTest::newRow("../x.bin") << "../x.bin" << false;
    QTest::newRow("a/b.bin") << "a/b.bin" << false;
    QTest::newRow("/etc/passwd") << "/etc/passwd" << false;
    QTest::newRow("a\\b.bin") << "a\\b.bin" << false;
    QTest::newRow("control character 0x01") << QString("x\x01y.bin") << false;
    QTest::newRow("DEL") << QString("x\x7fy.bin") << false;
    QTest::newRow("C1 control U+0085") << QString("x") + QChar(0x85) + "y.bin" << false;
    QTest::newRow("right-to-left override")
        << QString("BMU-T3-3.1-B-1FC4") + QChar(0x202E) + "nib.exe" << false;
    QTest::newRow("zero width joiner") << QString("BMU-T3-3.1-B-1FC4.b") + QChar(0x200D) + "in" << false;
    QTest::newRow("Windows device name") << "CON.bin" << false;
}

void TstServerList::plainNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(isPlainFileName(name), plain);
}

void TstServerList::missing_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("messages");

    const QStringList latest{Latest, Hint};
    const QString a = "BMU-T3-3.12-B-1FC4.bin", b = "BMS-T3-1.1-A-ABCD.bin", c = "RXA-TAB-2-1.5.bin",
                  d = "RYB-TAB-1-2.0.bin";
    QTest::newRow("three missing, in list order") << QStringList{c, a, b, d}.join('\n').toUtf8()
                                                  << QStringList{d} << QStringList{c, a, b} << QStringList();
    QTest::newRow("all present") << (a + "\r\n" + b + "\r\n").toUtf8() << QStringList{b, a} << QStringList()
                                 << latest;
    QTest::newRow("empty list") << QByteArray() << QStringList{a} << QStringList() << latest;
    QTest::newRow("blank lines are skipped")
        << ("\n  \n" + a + "\n\t\n").toUtf8() << QStringList() << QStringList{a} << QStringList();
    QTest::newRow("trimmed, inner blanks collapsed") << QByteArray("  RXA-TAB-2-1.5 .bin \n") << QStringList()
                                                     << QStringList{"RXA-TAB-2-1.5 .bin"} << QStringList();
    QTest::newRow("names compare case-sensitively")
        << QByteArray("RXA-TAB-2-1.5.bin\n") << QStringList{"rxa-TAB-2-1.5.bin"}
        << QStringList{"RXA-TAB-2-1.5.bin"} << QStringList();
    QTest::newRow("a name listed twice is fetched once")
        << QByteArray("a.bin\nBMS-T2-1.2-A-0000.bin\nBMS-T2-1.2-A-0000.bin\n") << QStringList()
        << QStringList{"BMS-T2-1.2-A-0000.bin"} << QStringList{NotUpdate + QString("a.bin")};
    QTest::newRow("the list itself and other names the update path cannot use")
        << QByteArray("log.txt\n.bashrc\nBMU-T3-3.12-B-1FC4.bin\nBMU-T9-3.12-B-1FC4.bin\nRXD-TAB-2-1.5.bin\n"
                      "BMU-T3-3.12-B-1FC4.bin.exe\n")
        << QStringList{"log.txt"} << QStringList{"BMU-T3-3.12-B-1FC4.bin"}
        << QStringList{NotUpdate + QString("log.txt"), NotUpdate + QString(".bashrc"),
                       NotUpdate + QString("BMU-T9-3.12-B-1FC4.bin"),
                       NotUpdate + QString("RXD-TAB-2-1.5.bin"),
                       NotUpdate + QString("BMU-T3-3.12-B-1FC4.bin.exe")};
    QTest::newRow("right-to-left override shown as its code")
        << (QString("BMU-T3-3.12-B-1FC4") + QChar(0x202E) + "nib.exe\nRYB-TAB-1-2.0.bin\n").toUtf8()
        << QStringList() << QStringList{"RYB-TAB-1-2.0.bin"}
        << QStringList{NotPlain + QString("BMU-T3-3.12-B-1FC4\\u202Enib.exe")};
    QTest::newRow("an over-long name is skipped, the others are fetched")
        << (QByteArray("BMU-T3-3.12-B-1FC4") + QByteArray(200, 'x') + ".bin\nBMS-T3-1.1-A-ABCD.bin\n")
        << QStringList() << QStringList{"BMS-T3-1.1-A-ABCD.bin"}
        << QStringList{QString("Skipped a file name of the server list that is too long (222 characters): "
                               "BMU-T3-3.12-B-1FC4") +
                       QString(42, 'x') + QChar(0x2026)};
    QTest::newRow("unsafe names skipped with a message")
        << QByteArray("../evil.bin\nRXA-TAB-2-1.5.bin\nsub/x.bin\n..\nbad\x01.bin\n") << QStringList()
        << QStringList{"RXA-TAB-2-1.5.bin"}
        << QStringList{NotPlain + QString("../evil.bin"), NotPlain + QString("sub/x.bin"),
                       NotPlain + QString(".."), NotPlain + QString("bad\\x01.bin")};
    QTest::newRow("only an unsafe name: latest, then the message")
        << QByteArray("/etc/passwd\n") << QStringList() << QStringList()
        << QStringList{Latest, Hint,
                       "Skipped a file name of the server list that is not a plain file name: /etc/passwd"};
}

void TstServerList::listedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ListedName>("verdict");

    QTest::newRow("BMU firmware") << "BMU-T3-3.12-B-1FC4.bin" << ListedName::Usable;
    QTest::newRow("BMS firmware, LV") << "BMS-T2-1.5-A-00FF.bin" << ListedName::Usable;
    QTest::newRow("table of every model") << "RYC-TAB-3-1.12.bin" << ListedName::Usable;
    QTest::newRow("the list file") << "log.txt" << ListedName::NotAnUpdateFile;
    QTest::newRow("a hidden file") << ".bashrc" << ListedName::NotAnUpdateFile;
    QTest::newRow("suffix in capitals") << "BMU-T3-3.12-B-1FC4.BIN" << ListedName::NotAnUpdateFile;
    QTest::newRow("unknown target") << "BMX-T3-3.12-B-1FC4.bin" << ListedName::NotAnUpdateFile;
    QTest::newRow("unknown generation") << "BMU-T4-3.12-B-1FC4.bin" << ListedName::NotAnUpdateFile;
    QTest::newRow("six fields") << "BMU-T3-3.12-B-1FC4-x.bin" << ListedName::NotAnUpdateFile;
    QTest::newRow("table of no model") << "RZA-TAB-2-1.5.bin" << ListedName::NotAnUpdateFile;
    QTest::newRow("an executable") << "BMU-T3-3.12-B-1FC4.exe" << ListedName::NotAnUpdateFile;
    QTest::newRow("120 characters") << "BMU-T3-3.12-B-" + QString(102, 'A') + ".bin" << ListedName::Usable;
    QTest::newRow("121 characters") << "BMU-T3-3.12-B-" + QString(103, 'A') + ".bin" << ListedName::TooLong;
    QTest::newRow("path") << "../BMU-T3-3.12-B-1FC4.bin" << ListedName::NotPlain;
}

void TstServerList::listedNames()
{
    QFETCH(QString, name);
    QFETCH(ListedName, verdict);
    QCOMPARE(judgeListedName(name), verdict);
}

// A list of many names: at most MaxFilesPerDownload are fetched, the rest
// counted for the next download; skipped names give at most
// MaxSkippedLines lines and one line counting the rest.
void TstServerList::bounds()
{
    QByteArray list;
    for (int i = 0; i < MaxFilesPerDownload + 7; ++i)
        list += QStringLiteral("RXA-TAB-%1-1.5.bin\n").arg(i).toUtf8();
    for (int i = 0; i < MaxSkippedLines + 5; ++i)
        list += QStringLiteral("other-%1.txt\n").arg(i).toUtf8();
    const ServerList result = missingServerFiles(list, {"RXA-TAB-0-1.5.bin"});
    QCOMPARE(result.missing.size(), MaxFilesPerDownload);
    QCOMPARE(result.missing.first(), QStringLiteral("RXA-TAB-1-1.5.bin"));
    QCOMPARE(result.leftForLater, 6);
    QCOMPARE(result.skippedCount, MaxSkippedLines + 5);
    const QStringList lines = texts(result.skipped);
    QCOMPARE(lines.size(), MaxSkippedLines + 2);
    QCOMPARE(lines.at(MaxSkippedLines), QStringLiteral("Skipped 5 more file names of the server list."));
    QVERIFY(lines.last().contains("the first 100 are fetched now, 6 more at the next download"));

    // The limits follow the transfer: the largest file it can send fits.
    QCOMPARE(packetise(QByteArray(int(LargestSendableFile), 'x')).size(), MaxPackets);
    QCOMPARE(packetise(QByteArray(int(LargestSendableFile) + 1, 'x')).size(), MaxPackets + 1);
    QVERIFY(MaxUpdateFileBytes > LargestSendableFile);
}

void TstServerList::missing()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, local);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, messages);

    const ServerList result = missingServerFiles(list, local);
    QCOMPARE(result.missing, missing);
    QCOMPARE(texts(result.messages + result.skipped), messages);
    for (const UpdateMessage &m : result.skipped)
        QCOMPARE(m.textColour, UpdateMessage::Colour::Red);
    if (missing.isEmpty()) {
        QCOMPARE(result.messages[0].action, UpdateMessage::Action::SetText);
        QCOMPARE(result.messages[1].boxStyle, UpdateMessage::Colour::Green);
    }
}

void TstServerList::strip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");

    QTest::newRow("URL with user and encoded password")
        << "Error transferring ftp://qzvult:Xq4RmTz%40k7W@127.0.0.1:2121/Data/log.txt - server replied: x"
        << "Error transferring ftp://127.0.0.1:2121/Data/log.txt - server replied: x";
    QTest::newRow("URL with the plain password") << "ftp://qzvult:Xq4RmTz@k7W@host/Data/a.bin"
                                                 << "ftp://host/Data/a.bin";
    QTest::newRow("password alone") << "login with Xq4RmTz@k7W refused"
                                    << "login with **** refused";
    QTest::newRow("encoded password in lower case") << "pass Xq4RmTz%40k7w"
                                                    << "pass ****";
    QTest::newRow("user only") << "ftp://qzvult@host/Data/"
                               << "ftp://host/Data/";
    QTest::newRow("no credentials") << "Connection refused"
                                    << "Connection refused";
}

void TstServerList::strip()
{
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    ServerSettings server;
    server.user = "qzvult";
    server.password = "Xq4RmTz@k7W";
    const QString result = stripCredentials(text, server);
    QCOMPARE(result, stripped);
    QVERIFY(!result.contains("Xq4RmTz"));
}

void TstServerList::shippedDefaults()
{
    const ServerSettings server = ServerSettings::defaults();
    QCOMPARE(server.host, QString());
    QCOMPARE(server.port, 21);
    QCOMPARE(server.user, QStringLiteral("qzvult"));
    QCOMPARE(server.password, QStringLiteral("Xq4RmTz@k7W"));
}

void TstServerList::userOverridesAndOwnerOnlyFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("conf/linkwise.ini");
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("server/host", "127.0.0.1");
        settings.setValue("server/port", 2121);
        settings.sync();
        const ServerSettings loaded = ServerSettings::load(settings);
        QCOMPARE(loaded.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(loaded.port, 2121);
        QCOMPARE(loaded.user, QStringLiteral("qzvult")); // not overridden: the shipped value
        // Another host than the shipped one: the shipped password stays home.
        QCOMPARE(loaded.password, QString());
    }
    QFile::remove(path);

    ServerSettings edited;
    edited.host = "::1";
    edited.port = 2100;
    edited.user = "service";
    edited.password = "s3cret@x";
    {
        QSettings settings(path, QSettings::IniFormat);
        edited.save(settings);
    }
    QVERIFY2(isPrivateToUser(hostSystem(), path, QFile::permissions(path), QDir::homePath(),
                             QCoreApplication::applicationDirPath()),
             qPrintable(path));
    QSettings again(path, QSettings::IniFormat);
    // The password is not written: it belongs in the keyring (ServerSettingsStore).
    ServerSettings expected = edited;
    expected.password.clear();
    QCOMPARE(ServerSettings::load(again), expected);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("s3cret"));
}

// Passwords of every awkward character: the texts made of a failed request
// hold none of their forms, whatever Qt or the server put into the reply's
// text.
void TstServerList::errorTextHoldsNoPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("blank, at sign, percent escape") << "x y%40z";
    QTest::newRow("slash and colon") << "a/b:c@d";
    QTest::newRow("hash and question mark") << "p#q?r=s&t";
    QTest::newRow("backslash and quotes") << "b\\s\"q'uote";
    QTest::newRow("percent alone and plus") << "100%+-";
    QTest::newRow("brackets and semicolon") << "[x];{y}<z>|";
    QTest::newRow("non-ASCII") << QString::fromUtf8("pä ß€ word");
    QTest::newRow("tab and caret") << "ta\tb^`~";
    QTest::newRow("upper-case hex look-alike") << "%2F%2f%25";
}

void TstServerList::errorTextHoldsNoPassword()
{
    QFETCH(QString, password);
    const ServerSettings server{"127.0.0.1", 2121, "service", password};
    const QString name = "BMU-T3-3.12-B-1FC4.bin";
    const QUrl url = downloadUrl(server, name);
    QVERIFY(url.isValid());
    QCOMPARE(url.password(QUrl::FullyDecoded), password);
    QStringList replies;
    // As Qt writes its FTP errors, with the URL in each of its formats.
    for (const QUrl::FormattingOptions format :
         {QUrl::FormattingOptions(QUrl::PrettyDecoded), QUrl::FormattingOptions(QUrl::FullyEncoded)})
        replies << QStringLiteral("Error while downloading %1: Downloading file failed:\nNo.")
                       .arg(url.toString(format));
    replies << "Error transferring " + url.toDisplayString() + " - server replied: Not Found";
    // A careless server repeating the login.
    replies << "Login incorrect for service with password " + password;
    replies << "530 " + QString::fromLatin1(QUrl::toPercentEncoding(password)).toLower();

    QStringList forms{password, QString::fromLatin1(QUrl::toPercentEncoding(password))};
    for (const QUrl::ComponentFormattingOptions format :
         {QUrl::ComponentFormattingOptions(QUrl::PrettyDecoded),
          QUrl::ComponentFormattingOptions(QUrl::FullyEncoded)})
        forms << url.password(format);

    for (const QString &reply : replies) {
        for (const DownloadFailure::Kind kind :
             {DownloadFailure::Kind::Network, DownloadFailure::Kind::CannotWrite}) {
            DownloadFailure f;
            f.kind = kind;
            f.errorName = "ContentAccessDenied";
            f.file = name;
            f.replyText = reply;
            const QString text = downloadErrorText(f, server);
            for (const QString &form : forms)
                QVERIFY2(!text.contains(form, Qt::CaseInsensitive), qPrintable(text));
            QVERIFY2(!text.contains("service:"), qPrintable(text));
            if (kind == DownloadFailure::Kind::Network)
                QVERIFY2(text.contains("127.0.0.1:2121"), qPrintable(text));
        }
    }
}

void TstServerList::errorTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("replyText");
    QTest::addColumn<QString>("text");

    using K = DownloadFailure::Kind;
    QTest::newRow("network error: the server's words, the URL without login")
        << int(K::Network) << "Error while downloading ftp://tech:pw@127.0.0.1:2121/Data/a.bin: No."
        << "ContentAccessDenied for RXA-TAB-2-1.5.bin from 127.0.0.1:2121: Error while downloading "
           "ftp://127.0.0.1:2121/Data/a.bin: No.";
    QTest::newRow("stall") << int(K::Stalled) << ""
                           << "No data for RXA-TAB-2-1.5.bin from 127.0.0.1:2121 during 400 ms";
    QTest::newRow("short") << int(K::Short) << ""
                           << "10 of 20 bytes of RXA-TAB-2-1.5.bin received from 127.0.0.1:2121";
    QTest::newRow("too large") << int(K::TooLarge) << ""
                               << "RXA-TAB-2-1.5.bin from 127.0.0.1:2121 is larger than 20 bytes, the most a "
                                  "file of its kind may have; it was stopped and nothing of it was kept";
    QTest::newRow("nothing delivered") << int(K::NothingDelivered) << ""
                                       << "The server 127.0.0.1:2121 delivered nothing for RXA-TAB-2-1.5.bin "
                                          "and told no size: it cannot send files";
}

void TstServerList::errorTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, replyText);
    QFETCH(QString, text);
    DownloadFailure f;
    f.kind = DownloadFailure::Kind(kind);
    f.errorName = "ContentAccessDenied";
    f.file = "RXA-TAB-2-1.5.bin";
    f.replyText = replyText;
    f.received = 10;
    f.expected = 20;
    f.periodMs = 400;
    QCOMPARE(downloadErrorText(f, ServerSettings{"127.0.0.1", 2121, "tech", "pw"}), text);
}

void TstServerList::shippedHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("shippedHost");
    QTest::addColumn<bool>("shipped");
    QTest::newRow("the shipped host") << "ftp.example.invalid"
                                      << "ftp.example.invalid" << true;
    QTest::newRow("case and trailing dot") << "FTP.Example.Invalid."
                                           << "ftp.example.invalid" << true;
    QTest::newRow("another host") << "127.0.0.1"
                                  << "ftp.example.invalid" << false;
    QTest::newRow("a host that ends like it") << "evil-ftp.example.invalid"
                                              << "ftp.example.invalid" << false;
    QTest::newRow("none shipped") << "127.0.0.1"
                                  << "" << false;
    QTest::newRow("none at all") << ""
                                 << "" << false;
}

void TstServerList::shippedHost()
{
    QFETCH(QString, host);
    QFETCH(QString, shippedHost);
    QFETCH(bool, shipped);
    ServerSettings shippedSettings = ServerSettings::defaults();
    shippedSettings.host = shippedHost;
    ServerSettings server = shippedSettings;
    server.host = host;
    QCOMPARE(isShippedHost(server, shippedSettings), shipped);

    // The user's file names the host; the shipped password follows only to
    // the shipped host.
    QTemporaryDir dir;
    QSettings file(dir.filePath("linkwise.ini"), QSettings::IniFormat);
    file.setValue("server/host", host);
    const ServerSettings loaded = ServerSettings::load(file, shippedSettings);
    QCOMPARE(loaded.user, shippedSettings.user);
    QCOMPARE(loaded.password, shipped ? shippedSettings.password : QString());
}

QTEST_GUILESS_MAIN(TstServerList)
#include "tst_serverlist.moc"
