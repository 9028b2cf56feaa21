// The rules where Windows and Linux differ: file names Windows cannot hold
// (refused on every system, for the server's list too), what keeps a settings
// file private, the working folder and the font substitutes.

#include "platform/platformrules.h"
#include "update/serverlist.h"

#include <QtTest>

Q_DECLARE_METATYPE(HostSystem)
Q_DECLARE_METATYPE(QFileDevice::Permissions)

class TstPlatformRules : public QObject
{
    Q_OBJECT

private slots:
    void portableNames_data();
    void portableNames();
    void serverListSkipsWindowsNames();
    void widePath_data();
    void widePath();
    void privateToUser_data();
    void privateToUser();
    void workingFolder_data();
    void workingFolder();
    void fonts();
};

void TstPlatformRules::portableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("portable");

    QTest::newRow("firmware name") << "BMU-T3-3.12-B-1FC4.bin" << true;
    QTest::newRow("table name") << "RXA-TAB-2-2.5.bin" << true;
    QTest::newRow("inner blank") << "RXA TAB.bin" << true;
    QTest::newRow("Chinese") << QString::fromUtf8("阈值表.bin") << true;
    QTest::newRow("leading dot") << ".hidden" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("colon") << "a:b.bin" << false;
    QTest::newRow("drive letter") << "C:x.bin" << false;
    QTest::newRow("backslash") << "a\\b.bin" << false;
    QTest::newRow("slash") << "a/b.bin" << false;
    QTest::newRow("each of <>\"|?*") << "a<b>c\"d|e?f*.bin" << false;
    QTest::newRow("question mark alone") << "a?.bin" << false;
    QTest::newRow("control character") << QString("a\x01.bin") << false;
    QTest::newRow("tab") << "a\t.bin" << false;
    QTest::newRow("DEL") << QString("a\x7f.bin") << false;
    QTest::newRow("trailing dot") << "a.bin." << false;
    QTest::newRow("..") << ".." << false;
    QTest::newRow(".") << "." << false;
    QTest::newRow("trailing blank") << "a.bin " << false;
    QTest::newRow("CON") << "CON" << false;
    QTest::newRow("con lower case") << "con" << false;
    QTest::newRow("PRN.bin") << "PRN.bin" << false;
    QTest::newRow("aux.txt") << "aux.txt" << false;
    QTest::newRow("Nul.tar.gz") << "Nul.tar.gz" << false;
    QTest::newRow("NUL blank before the extension") << "NUL .bin" << false;
    QTest::newRow("COM1") << "COM1" << false;
    QTest::newRow("com9.bin") << "com9.bin" << false;
    QTest::newRow("LPT1.log") << "LPT1.log" << false;
    QTest::newRow("lpt9") << "lpt9" << false;
    QTest::newRow("COM0 is no device") << "COM0.bin" << true;
    QTest::newRow("LPT10 is no device") << "LPT10.bin" << true;
    QTest::newRow("COM is no device") << "COM.bin" << true;
    QTest::newRow("CONSOLE is no device") << "CONSOLE.bin" << true;
    QTest::newRow("device name inside") << "BMU-CON.bin" << true;
    QTest::newRow("device name as extension") << "x.CON" << true;
}

void TstPlatformRules::portableNames()
{
    QFETCH(QString, name);
    QFETCH(bool, portable);
    QCOMPARE(isPortableFileName(name), portable);
}

// A list that works on Linux must not break the download on Windows: the
// names Windows cannot hold are skipped, with a line naming them, and the
// rest of the list is fetched in order.
void TstPlatformRules::serverListSkipsWindowsNames()
{
    const ServerList list = missingServerFiles(
        QByteArray("RXA-TAB-1-1.5.bin\nCON.bin\nb:c.bin\nRXA-TAB-2-1.5.bin.\nlpt3.txt\nRXA-TAB-3-1.5.bin\n"),
        QStringList{"RXA-TAB-3-1.5.bin"});
    QCOMPARE(list.missing, (QStringList{"RXA-TAB-1-1.5.bin"}));
    QCOMPARE(list.skipped.size(), 4);
    QVERIFY(list.skipped.at(0).text.contains(QLatin1String("CON.bin")));
    QVERIFY(list.skipped.at(1).text.contains(QLatin1String("b:c.bin")));
    QVERIFY(list.skipped.at(3).text.contains(QLatin1String("lpt3.txt")));
}

// libxlsxwriter on Windows widens its output path from UTF-8: a temporary
// folder under "C:\Users\Jörg" must reach it as UTF-8, not in the ANSI code page.
void TstPlatformRules::widePath_data()
{
    QTest::addColumn<HostSystem>("system");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Windows, non-ASCII user folder")
        << HostSystem::Windows << QString::fromUtf8("C:/Users/Jörg/AppData/Local/Temp/x/table.xlsx")
        << QByteArray("C:\\Users\\J\xc3\xb6rg\\AppData\\Local\\Temp\\x\\table.xlsx");
    QTest::newRow("Windows, Chinese folder") << HostSystem::Windows << QString::fromUtf8("D:/数据/table.xlsx")
                                             << QByteArray("D:\\\xe6\x95\xb0\xe6\x8d\xae\\table.xlsx");
    QTest::newRow("Linux, as QFile encodes it")
        << HostSystem::Linux << QString::fromUtf8("/tmp/Jörg/table.xlsx")
        << QFile::encodeName(QString::fromUtf8("/tmp/Jörg/table.xlsx"));
}

void TstPlatformRules::widePath()
{
    QFETCH(HostSystem, system);
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    QCOMPARE(widePathBytes(system, path), bytes);
}

void TstPlatformRules::privateToUser_data()
{
    QTest::addColumn<HostSystem>("system");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QFileDevice::Permissions>("permissions");
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<bool>("isPrivate");

    using P = QFileDevice;
    const QFileDevice::Permissions ownerOnly = P::ReadOwner | P::WriteOwner | P::ReadUser | P::WriteUser;
    const QFileDevice::Permissions readable = ownerOnly | P::ReadGroup | P::ReadOther;
    const QString ini = QStringLiteral("/home/tech/.config/LinkwisePlus/linkwise.ini");
    const QString opt = QStringLiteral("/opt/linkwise");
    QTest::newRow("Linux 0600") << HostSystem::Linux << ini << ownerOnly << opt << true;
    QTest::newRow("Linux 0644") << HostSystem::Linux << ini << readable << opt << false;
    QTest::newRow("Linux 0620, group may write")
        << HostSystem::Linux << ini << (ownerOnly | P::WriteGroup) << opt << false;
    QTest::newRow("Linux 0604, others may read")
        << HostSystem::Linux << ini << (ownerOnly | P::ReadOther) << opt << false;
    QTest::newRow("Linux 0610, group may run it")
        << HostSystem::Linux << ini << (ownerOnly | P::ExeGroup) << opt << false;
    QTest::newRow("Linux 0400, owner cannot write")
        << HostSystem::Linux << ini << (P::ReadOwner | P::ReadUser) << opt << false;
    QTest::newRow("Linux 0600 in the program's folder: the mode decides")
        << HostSystem::Linux << "/opt/linkwise/linkwise.ini" << ownerOnly << opt << true;

    // Qt reports a Windows file readable by all; its folder decides.
    const QString programFiles = QStringLiteral("C:/Program Files/Linkwise Plus");
    QTest::newRow("Windows, %APPDATA%")
        << HostSystem::Windows << QString::fromUtf8("C:/Users/Jörg/AppData/Roaming/LinkwisePlus/linkwise.ini")
        << readable << programFiles << true;
    QTest::newRow("Windows, other case and backslashes")
        << HostSystem::Windows
        << QString::fromUtf8("c:\\users\\JÖRG\\AppData\\Roaming\\LinkwisePlus\\linkwise.ini") << readable
        << programFiles << true;
    QTest::newRow("Windows, the user's temporary folder")
        << HostSystem::Windows << QString::fromUtf8("C:/Users/Jörg/AppData/Local/Temp/x/linkwise.ini")
        << readable << programFiles << true;
    QTest::newRow("Windows, install folder")
        << HostSystem::Windows << programFiles + "/linkwise.ini" << ownerOnly << programFiles << false;
    QTest::newRow("Windows, ProgramData") << HostSystem::Windows << "C:/ProgramData/LinkwisePlus/linkwise.ini"
                                          << ownerOnly << programFiles << false;
    QTest::newRow("Windows, another user's profile whose name begins alike")
        << HostSystem::Windows
        << QString::fromUtf8("C:/Users/Jörgen/AppData/Roaming/LinkwisePlus/linkwise.ini") << readable
        << programFiles << false;
    QTest::newRow("Windows, out of the profile through ..")
        << HostSystem::Windows << QString::fromUtf8("C:/Users/Jörg/../Public/linkwise.ini") << readable
        << programFiles << false;
    QTest::newRow("Windows, portable copy unpacked in the profile")
        << HostSystem::Windows << QString::fromUtf8("C:/Users/Jörg/Downloads/LinkwisePlus/linkwise.ini")
        << readable << QString::fromUtf8("C:/Users/Jörg/Downloads/LinkwisePlus") << false;
}

void TstPlatformRules::privateToUser()
{
    QFETCH(HostSystem, system);
    QFETCH(QString, path);
    QFETCH(QFileDevice::Permissions, permissions);
    QFETCH(QString, programFolder);
    QFETCH(bool, isPrivate);
    const QString profile =
        system == HostSystem::Windows ? QString::fromUtf8("C:/Users/Jörg") : QStringLiteral("/home/tech");
    QCOMPARE(isPrivateToUser(system, path, permissions, profile, programFolder), isPrivate);
}

void TstPlatformRules::workingFolder_data()
{
    QTest::addColumn<HostSystem>("system");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("asked");

    const QString docs = QStringLiteral("C:/Users/Jörg/Documents");
    QTest::newRow("Windows, writable folder stays")
        << HostSystem::Windows << "D:/Service" << true << docs << "D:/Service" << true;
    QTest::newRow("Windows, Program Files goes to Documents")
        << HostSystem::Windows << "C:/Program Files/Linkwise Plus" << false << docs
        << "C:/Users/Jörg/Documents/Linkwise Plus" << true;
    QTest::newRow("Windows, no Documents folder known")
        << HostSystem::Windows << "C:/Program Files/Linkwise Plus" << false << QString()
        << "C:/Program Files/Linkwise Plus" << false;
    QTest::newRow("Linux keeps the folder it was started in, not even asking")
        << HostSystem::Linux << "/opt/linkwise" << false << "/home/tech/Documents"
        << "/opt/linkwise" << false;
}

void TstPlatformRules::workingFolder()
{
    QFETCH(HostSystem, system);
    QFETCH(QString, current);
    QFETCH(bool, writable);
    QFETCH(QString, documents);
    QFETCH(QString, folder);
    QFETCH(bool, asked);

    QStringList probed;
    const auto canWrite = [&](const QString &f) {
        probed.append(f);
        return writable;
    };
    QCOMPARE(workingFolderFor(system, current, canWrite, documents), folder);
    QCOMPARE(probed, asked ? QStringList{current} : QStringList());
}

void TstPlatformRules::fonts()
{
    const auto windows = fontSubstitutes(HostSystem::Windows);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first().first, QStringLiteral("Arial"));
    QCOMPARE(windows.first().second, QStringList{QStringLiteral("SimSun")});
    QVERIFY(fontSubstitutes(HostSystem::Linux).isEmpty());
#ifdef Q_OS_WIN
    QCOMPARE(hostSystem(), HostSystem::Windows);
#else
    QCOMPARE(hostSystem(), HostSystem::Linux);
#endif
}

QTEST_GUILESS_MAIN(TstPlatformRules)
#include "tst_platformrules.moc"
