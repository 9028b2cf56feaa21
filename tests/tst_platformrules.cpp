// The rules where Windows and Linux differ: file names Windows cannot hold
// (refused on every system, for the server's list too), names made safe from
// device data, the codec that keeps file names that are not UTF-8, what keeps
// a settings file private, the working folder and the font substitutes.

#include "platform/filenamecodec.h"
#include "platform/platformrules.h"
#include "update/serverlist.h"

#include <QTextCodec>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(HostSystem)
Q_DECLARE_METATYPE(QFileDevice::Permissions)

class TstPlatformRules : public QObject
{
    Q_OBJECT

private slots:
    void portableNames_data();
    void portableNames();
    void serverListSkipsWindowsNames();
    void safeNames_data();
    void safeNames();
    void roundTripCodec_data();
    void roundTripCodec();
    void widePath_data();
    void widePath();
    void privateToUser_data();
    void privateToUser();
    void workingFolder_data();
    void workingFolder();
    void fonts();
    void archiveFile_data();
    void archiveFile();
};

// Each row names one file name and whether Windows could hold it. Device names are matched on the
// part before the first dot, in any case, with blanks before the dot ignored. Only COM1 to COM9
// and LPT1 to LPT9 count among the numbered devices, and a device name elsewhere in the name does
// not count.
void TstPlatformRules::portableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("portable");

    // Names with inner blanks, non-ASCII letters or a leading dot are kept; only the rules below
    // refuse a name.
    QTest::newRow("firmware name") << "BMU-T3-3.12-B-1FC4.bin" << true;
    QTest::newRow("table name") << "RXA-TAB-2-2.5.bin" << true;
    QTest::newRow("inner blank") << "RXA TAB.bin" << true;
    QTest::newRow("Chinese") << QString::fromUtf8("阈值表.bin") << true;
    QTest::newRow("leading dot") << ".hidden" << true;
    // An empty name is refused too, so a blank line in a list can never pass as a file.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("colon") << "a:b.bin" << false;
    QTest::newRow("drive letter") << "C:x.bin" << false;
    QTest::newRow("backslash") << "a\\b.bin" << false;
    QTest::newRow("slash") << "a/b.bin" << false;
    QTest::newRow("each of <>\"|?*") << "a<b>c\"d|e?f*.bin" << false;
    QTest::newRow("question mark alone") << "a?.bin" << false;
    // Every control character is refused, DEL (0x7F) and tab included, not only the ones Windows
    // names.
    QTest::newRow("control character") << QString("a\x01.bin") << false;
    QTest::newRow("tab") << "a\t.bin" << false;
    QTest::newRow("DEL") << QString("a\x7f.bin") << false;
    // A trailing dot or blank is refused because Windows would drop it and give a different name;
    // "." and ".." are refused as well.
    QTest::newRow("trailing dot") << "a.bin." << false;
    QTest::newRow("..") << ".." << false;
    QTest::newRow(".") << "." << false;
    QTest::newRow("trailing blank") << "a.bin " << false;
    QTest::newRow("CON") << "CON" << false;
    QTest::newRow("con lower case") << "con" << false;
    QTest::newRow("PRN.bin") << "PRN.bin" << false;
    QTest::newRow("aux.txt") << "aux.txt" << false;
    // Only the part before the first dot decides, so "Nul.tar.gz" is a device name although its
    // last extension is ".gz".
    QTest::newRow("Nul.tar.gz") << "Nul.tar.gz" << false;
    QTest::newRow("NUL blank before the extension") << "NUL .bin" << false;
    QTest::newRow("COM1") << "COM1" << false;
    QTest::newRow("com9.bin") << "com9.bin" << false;
    QTest::newRow("LPT1.log") << "LPT1.log" << false;
    QTest::newRow("lpt9") << "lpt9" << false;
    // These rows bound the device check: a number of 0 or 10, no number, a longer word, a device
    // name inside the name or as the extension all leave the name portable.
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
    // One call per row; the function gets the name alone, with no system, so Windows rules apply
    // on Linux too.
    QCOMPARE(isPortableFileName(name), portable);
}

// A list that works on Linux must not break the download on Windows: the
// names Windows cannot hold are skipped, with a line naming them, and the
// rest of the list is fetched in order.
void TstPlatformRules::serverListSkipsWindowsNames()
{
    // The first argument is the list as fetched, one name per line; the second holds a name that
    // is then neither missing nor skipped. Traced: RXA-TAB-1 is missing, CON.bin (device), b:c.bin
    // (colon), the name ending in a dot and lpt3.txt (device) are skipped, and RXA-TAB-3 is
    // dropped quietly, so the counts are 1 and 4.
    const ServerList list = missingServerFiles(
        QByteArray("RXA-TAB-1-1.5.bin\nCON.bin\nb:c.bin\nRXA-TAB-2-1.5.bin.\nlpt3.txt\nRXA-TAB-3-1.5.bin\n"),
        QStringList{"RXA-TAB-3-1.5.bin"});
    QCOMPARE(list.missing, (QStringList{"RXA-TAB-1-1.5.bin"}));
    // Skipped entries keep list order: index 2 is the name with the trailing dot, whose text is
    // not checked here.
    QCOMPARE(list.skipped.size(), 4);
    QVERIFY(list.skipped.at(0).text.contains(QLatin1String("CON.bin")));
    QVERIFY(list.skipped.at(1).text.contains(QLatin1String("b:c.bin")));
    QVERIFY(list.skipped.at(3).text.contains(QLatin1String("lpt3.txt")));
}

// Names built from what a device reported: a serial number may hold anything.
void TstPlatformRules::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");

    QTest::newRow("serial and time kept") << "T03RXA2405150017 Trends 2024-03-05 080910.csv"
                                          << "T03RXA2405150017 Trends 2024-03-05 080910.csv";
    // Each bad character becomes one underscore, so the three control bytes in
    // "T03\x01RX\x1f\x7f.csv" give "T03_RX__.csv".
    QTest::newRow("control characters") << QString("T03\x01RX\x1f\x7f.csv") << "T03_RX__.csv";
    QTest::newRow("line break and tab") << "T03\nRX\t.json"
                                        << "T03_RX_.json";
    QTest::newRow("each of / \\ : * ? \" < > |") << "a/b\\c:d*e?f\"g<h>i|j"
                                                 << "a_b_c_d_e_f_g_h_i_j";
    // Only the separators change and dots stay, so the result is one file name and can no longer
    // climb out of its folder.
    QTest::newRow("a path up and out") << "../../etc/passwd"
                                       << ".._.._etc_passwd";
    // A device name is not replaced but gets a leading underscore, found by the same
    // before-the-first-dot rule as the portability check, blank before the dot included.
    QTest::newRow("device name CON") << "CON"
                                     << "_CON";
    QTest::newRow("device name before an extension") << "nul.csv"
                                                     << "_nul.csv";
    QTest::newRow("device name, blank before the dot") << "COM1 .txt"
                                                       << "_COM1 .txt";
    QTest::newRow("device name before the first dot") << "LPT9.T03.json"
                                                      << "_LPT9.T03.json";
    QTest::newRow("device name inside stays") << "BMU-CON.zip"
                                              << "BMU-CON.zip";
    // The whole run of trailing dots and blanks is replaced, one underscore each: "T03 . " ends in
    // three underscores, and ".." becomes "__".
    QTest::newRow("trailing dot") << "T03."
                                  << "T03_";
    QTest::newRow("trailing blanks and dots") << "T03 . "
                                              << "T03___";
    QTest::newRow("..") << ".."
                        << "__";
    // An empty name becomes a single underscore, so the result is never empty.
    QTest::newRow("empty") << ""
                           << "_";
    QTest::newRow("non-ASCII kept") << QString::fromUtf8("温度 Ωmega ñ.csv")
                                    << QString::fromUtf8("温度 Ωmega ñ.csv");
    // The rows show the cut at 255 UTF-8 bytes: 251 letters and ".csv" make 255. Without an
    // extension, or with one too long to keep, the stem alone is cut to 255.
    QTest::newRow("very long, extension kept") << QString(300, 'a') + ".csv" << QString(251, 'a') + ".csv";
    QTest::newRow("very long without extension") << QString(300, 'b') << QString(255, 'b');
    QTest::newRow("very long, an extension too long to keep")
        << QString(300, 'c') + "." + QString(20, 'x') << QString(255, 'c');
    // Three bytes each in UTF-8: 83 of them and ".csv" fill 253 bytes.
    QTest::newRow("very long Chinese, cut between characters")
        << QString(100, QChar(0x6E29)) + ".csv" << QString(83, QChar(0x6E29)) + ".csv";
    // Four bytes and two UTF-16 units each: a pair is never split.
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 63 emoji take 252 bytes, 64 would take 256, so the cut keeps 63 and never leaves half a
    // surrogate pair.
    QTest::newRow("very long, characters outside the first plane") << grin.repeated(70) << grin.repeated(63);
}

void TstPlatformRules::safeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    // Besides the expected text, each result must pass the portability check, fit the byte limit
    // and come back unchanged from a second call, so applying it twice is harmless.
    const QString made = safeFileName(name);
    QCOMPARE(made, safe);
    QVERIFY(isPortableFileName(made));
    QVERIFY(made.toUtf8().size() <= MaxFileNameBytes);
    QCOMPARE(safeFileName(made), made);
}

// Any bytes decode and encode back to themselves; valid UTF-8 reads as
// UTF-8, and a sequence cut between two pieces is read whole.
void TstPlatformRules::roundTripCodec_data()
{
    // The utf8 column says whether the bytes are valid UTF-8 and must decode exactly as
    // QString::fromUtf8 does; the other rows only need an exact round trip without U+FFFD.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");

    QTest::newRow("ASCII") << QByteArray("Data/BMU-T3-3.12-B-1FC4.bin") << true;
    QTest::newRow("UTF-8 Chinese") << QByteArray("\xE6\xB8\xA9\xE5\xBA\xA6.xlsx") << true;
    QTest::newRow("4-byte sequence") << QByteArray("a\xF0\x9F\x98\x80"
                                                   "b")
                                     << true;
    QTest::newRow("byte 0xFF") << QByteArray("fw-\xFF.bin") << false;
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xE9.csv") << false;
    QTest::newRow("GBK") << QByteArray("\xB5\xE7\xB3\xD8.xls") << false;
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << false;
    // Overlong forms, encoded surrogates and code points past U+10FFFF are rows that a lax UTF-8
    // reader would accept; here each counts as invalid and must still come back byte for byte.
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF"
                                                  "b")
                                    << false;
    QTest::newRow("encoded surrogate U+D800") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("encoded U+DCFF, what an escape looks like") << QByteArray("\xED\xB3\xBF") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("sequence cut at the end") << QByteArray("ab\xE4\xB8") << false;
    // Here E4 B8 is cut by an ASCII 'x' and a lone AD follows, so no part of it forms a character.
    QTest::newRow("sequence cut by ASCII") << QByteArray("\xE4\xB8x\xAD") << false;
}

void TstPlatformRules::roundTripCodec()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QTextCodec *codec = roundTripUtf8Codec();
    const QString text = codec->toUnicode(bytes);
    // Encoding the decoded text must give back the very bytes, invalid ones included.
    QCOMPARE(codec->fromUnicode(text), bytes);
    if (utf8)
        QCOMPARE(text, QString::fromUtf8(bytes));
    else
        QVERIFY(!text.contains(QChar::ReplacementCharacter));
    // In pieces, as a stream decodes: a last byte ends what is held back.
    const QByteArray ended = bytes + '!';
    // Every split point from 0 to the full length is tried. The second piece always holds at least
    // the '!', so an incomplete sequence held back at the end of the first piece must come out
    // when that byte arrives, matching the one-call result.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        // A fresh decoder for each split keeps bytes held back by one split from reaching the
        // next; Qt leaves the decoder from makeDecoder to the caller, hence unique_ptr.
        const std::unique_ptr<QTextDecoder> decoder(codec->makeDecoder());
        QString pieces = decoder->toUnicode(ended.left(cut));
        pieces += decoder->toUnicode(ended.mid(cut));
        QCOMPARE(pieces, text + QLatin1Char('!'));
    }
}

// libxlsxwriter on Windows widens its output path from UTF-8: a temporary
// folder under "C:\Users\Jörg" must reach it as UTF-8, not in the ANSI code page.
void TstPlatformRules::widePath_data()
{
    // On Windows the expected bytes use backslashes and UTF-8 for non-ASCII; the Linux row only
    // asks for what QFile::encodeName gives, whatever the local encoding.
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

// On Linux the mode decides: owner read and write with no group or other bit gives private, and
// any group or other bit, even execute, or a missing owner write, does not. On Windows the rows
// pass wide-open permissions as private, so only the folder decides.
void TstPlatformRules::privateToUser_data()
{
    QTest::addColumn<HostSystem>("system");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QFileDevice::Permissions>("permissions");
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<bool>("isPrivate");

    using P = QFileDevice;
    // Qt reports both the owner and the current-user flags; these rows set both, as for a file the
    // running user owns.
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
    // Case is ignored, non-ASCII letters included ("JÖRG"), and backslashes count as separators.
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
    // The profile must match whole folder names: "Jörgen" begins like "Jörg" but is another user's
    // folder.
    QTest::newRow("Windows, another user's profile whose name begins alike")
        << HostSystem::Windows
        << QString::fromUtf8("C:/Users/Jörgen/AppData/Roaming/LinkwisePlus/linkwise.ini") << readable
        << programFiles << false;
    // ".." is resolved before the check, so this path lands in C:/Users/Public and is outside the
    // profile.
    QTest::newRow("Windows, out of the profile through ..")
        << HostSystem::Windows << QString::fromUtf8("C:/Users/Jörg/../Public/linkwise.ini") << readable
        << programFiles << false;
    // A program folder inside the profile is still refused, so the folder rule does not rest on
    // the profile alone.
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
    // The profile is fixed per system, so every Windows row is judged against C:/Users/Jörg and
    // every Linux row against /home/tech.
    const QString profile =
        system == HostSystem::Windows ? QString::fromUtf8("C:/Users/Jörg") : QStringLiteral("/home/tech");
    QCOMPARE(isPrivateToUser(system, path, permissions, profile, programFolder), isPrivate);
}

// asked says whether the write probe must be called, exactly once and on the current folder. On
// Windows a folder that cannot be written leads to "Linkwise Plus" under Documents, unless no
// Documents folder is known (an empty string).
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
    // The probe records each folder it is asked about and answers with the row's writable flag, so
    // the test sees both the answer and how it was reached.
    const auto canWrite = [&](const QString &f) {
        probed.append(f);
        return writable;
    };
    QCOMPARE(workingFolderFor(system, current, canWrite, documents), folder);
    // Windows rows must probe only the current folder, once; the Linux row must never probe at
    // all.
    QCOMPARE(probed, asked ? QStringList{current} : QStringList());
}

void TstPlatformRules::fonts()
{
    // Windows has exactly one substitute pair, Arial to SimSun alone; Linux has none.
    const auto windows = fontSubstitutes(HostSystem::Windows);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first().first, QStringLiteral("Arial"));
    QCOMPARE(windows.first().second, QStringList{QStringLiteral("SimSun")});
    QVERIFY(fontSubstitutes(HostSystem::Linux).isEmpty());
#ifdef Q_OS_WIN
    // hostSystem follows the system the test was built for.
    QCOMPARE(hostSystem(), HostSystem::Windows);
#else
    QCOMPARE(hostSystem(), HostSystem::Linux);
#endif
}

void TstPlatformRules::archiveFile_data()
{
    QTest::addColumn<HostSystem>("system");
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("file");

    // The result is dataHome plus LinkwisePlus/archive.sqlite; a trailing slash on dataHome must
    // not double the separator.
    QTest::newRow("Linux, XDG data home")
        << HostSystem::Linux << QStringLiteral("/home/tech/.local/share")
        << QStringLiteral("/home/tech/.local/share/LinkwisePlus/archive.sqlite");
    QTest::newRow("Linux, trailing slash")
        << HostSystem::Linux << QStringLiteral("/home/tech/.local/share/")
        << QStringLiteral("/home/tech/.local/share/LinkwisePlus/archive.sqlite");
    // On Windows the result uses backslashes throughout, while the input used forward slashes.
    QTest::newRow("Windows, local app data")
        << HostSystem::Windows << QString::fromUtf8("C:/Users/Jörg/AppData/Local")
        << QString::fromUtf8("C:\\Users\\Jörg\\AppData\\Local\\LinkwisePlus\\archive.sqlite");
}

void TstPlatformRules::archiveFile()
{
    QFETCH(HostSystem, system);
    QFETCH(QString, dataHome);
    QFETCH(QString, file);
    QCOMPARE(defaultArchiveFile(system, dataHome), file);
}

QTEST_GUILESS_MAIN(TstPlatformRules)
#include "tst_platformrules.moc"
