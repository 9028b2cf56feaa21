// The server's list file, the server settings and the removal of credentials
// from texts that are shown or logged.

#include "platform/platformrules.h"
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
const char *const Hint =
    "Please connect the WiFi of battery system and refresh the system info. Then choose 'BMU' "
    "or 'BMS' to update the Firmware. ";

} // namespace

class TstServerList : public QObject
{
    Q_OBJECT

private slots:
    void plainNames_data();
    void plainNames();
    void missing_data();
    void missing();
    void strip_data();
    void strip();
    void shippedDefaults();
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
    QTest::newRow("three missing, in list order")
        << QByteArray("c.bin\na.bin\nb.bin\nd.bin\n") << QStringList{"d.bin"}
        << QStringList{"c.bin", "a.bin", "b.bin"} << QStringList();
    QTest::newRow("all present") << QByteArray("a.bin\r\nb.bin\r\n") << QStringList{"b.bin", "a.bin"}
                                 << QStringList() << latest;
    QTest::newRow("empty list") << QByteArray() << QStringList{"a.bin"} << QStringList() << latest;
    QTest::newRow("blank lines are skipped")
        << QByteArray("\n  \na.bin\n\t\n") << QStringList() << QStringList{"a.bin"} << QStringList();
    QTest::newRow("trimmed, inner blanks collapsed")
        << QByteArray("  RXA  TAB.bin \n") << QStringList() << QStringList{"RXA TAB.bin"} << QStringList();
    QTest::newRow("names compare case-sensitively")
        << QByteArray("A.bin\n") << QStringList{"a.bin"} << QStringList{"A.bin"} << QStringList();
    QTest::newRow("a local file that is not .bin does not count")
        << QByteArray("log.txt\n") << QStringList{"log.txt"} << QStringList{"log.txt"} << QStringList();
    QTest::newRow("unsafe names skipped with a message")
        << QByteArray("../evil.bin\nok.bin\nsub/x.bin\n..\nbad\x01.bin\n") << QStringList()
        << QStringList{"ok.bin"}
        << QStringList{"Skipped a file name of the server list that is not a plain file name: ../evil.bin",
                       "Skipped a file name of the server list that is not a plain file name: sub/x.bin",
                       "Skipped a file name of the server list that is not a plain file name: ..",
                       "Skipped a file name of the server list that is not a plain file name: bad\\x01.bin"};
    QTest::newRow("only an unsafe name: latest, then the message")
        << QByteArray("/etc/passwd\n") << QStringList() << QStringList()
        << QStringList{Latest, Hint,
                       "Skipped a file name of the server list that is not a plain file name: /etc/passwd"};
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
        QCOMPARE(loaded.password, QStringLiteral("Xq4RmTz@k7W"));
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
    expected.password = ServerSettings::defaults().password;
    QCOMPARE(ServerSettings::load(again), expected);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("s3cret"));
}

QTEST_GUILESS_MAIN(TstServerList)
#include "tst_serverlist.moc"
