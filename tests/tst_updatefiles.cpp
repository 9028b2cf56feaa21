// Update files of the Data folder: firmware selection, integrity check and
// packets, parameter tables, the CRC text of the firmware tool.
//
// Every CRC field below was computed once by an independent bitwise
// CRC-16/Modbus in Python, never by the code under test.

#include "update/refreshevaluation.h"
#include "update/updatefiles.h"
#include "update/updateframes.h"

#include <QtTest>

namespace {

// Contents of the firmware fixtures and the CRC fields their names carry.
QByteArray content(const QString &kind)
{
    // Fixture names are a letter followed by a byte count, except "c3", which holds the fixed
    // bytes 01 02 03 rather than three counted bytes.
    QByteArray bytes;
    if (kind == QLatin1String("c3"))
        return QByteArray::fromHex("010203"); // CRC field 6161
    // The digits after the first character give the length: "c300" gives 300, and "c0" gives 0,
    // which yields an empty array that the empty-file firmware row relies on.
    const int size = kind.mid(1).toInt();     // c256 6CDE, c257 DE2D, c300 9DF4
    // Byte i is i modulo 256, so "c256" holds 00 to FF exactly once and "c300" wraps back to 00 at
    // byte 256; this pattern is what the CRC fields in the names were computed over.
    for (int i = 0; i < size; ++i)
        bytes.append(char(i % 256));
    return bytes;
}

// "name=kind" pairs: a Data folder whose files hold the given contents.
struct Folder
{
    // Names keep their listing order, which the rows about ties and file order depend on; files
    // gives each name's bytes.
    QStringList names;
    QMap<QString, QByteArray> files;
};

// Builds a fixture folder from "name=kind" entries, for example "BMU-T3-3.12-B-9DF4.bin=c300"
// becomes that name holding 300 counted bytes.
Folder folder(const QStringList &entries)
{
    Folder f;
    for (const QString &entry : entries) {
        // Everything before the first '=' is the file name; section(…, 1) then takes the rest as
        // the kind.
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        f.names.append(name);
        f.files.insert(name, content(entry.section(QLatin1Char('='), 1)));
    }
    return f;
}

// The lambda captures the Folder by value, so the reader outlives the local folder; QMap::value
// returns an empty array for names not in the folder.
FileReader readerOf(const Folder &f)
{
    return [f](const QString &name) { return f.files.value(name); };
}

// Keeps message texts in order, so comparing against a QStringList checks both the wording and the
// sequence.
QStringList texts(const UpdateMessages &messages)
{
    QStringList list;
    for (const UpdateMessage &m : messages)
        list.append(m.text);
    return list;
}

// The parameter-table fixture: 1068 bytes, version 1.5 at bytes 1057 and 1059.
QByteArray table1068()
{
    // The (i*7+3) pattern keeps the table bytes from being uniform, so a decoder that drops or
    // shifts bytes produces a different array.
    QByteArray table;
    for (int i = 0; i < TableLength; ++i)
        table.append(char((i * 7 + 3) & 0xFF));
    // Version main and sub are written into their fixed offsets after the pattern fill, overriding
    // the pattern there.
    table[1057] = 1;
    table[1059] = 5;
    return table;
}

// A table file as the threshold-table tool writes it: Base64 of the hex text.
QByteArray tableFile(const QByteArray &table, const QByteArray &storedCrc)
{
    // The CRC bytes are appended after the table in the order given, then everything is
    // hex-encoded with blanks and in upper case, then Base64-encoded; for example, 0A 0B followed
    // by 12 34 becomes Base64 of "0A 0B 12 34".
    return (table + storedCrc).toHex(' ').toUpper().toBase64();
}

} // namespace

// QtTest runs each private slot as a test, and each *_data slot supplies the rows its matching
// slot fetches.
class TstUpdateFiles : public QObject
{
    Q_OBJECT

private slots:
    void packets_data();
    void packets();
    void crcText_data();
    void crcText();
    void firmwareName_data();
    void firmwareName();
    void firmware_data();
    void firmware();
    void corruptFileAfterGoodLoadArmsNothing();
    void unknownModelDoesNothing();
    void folderListing();
    void tableDecoding_data();
    void tableDecoding();
    void table_data();
    void table();
    void afterRefresh_data();
    void afterRefresh();
};

// The rows expect size/128 + 1 entries, so any multiple of 128, including 0, ends with an empty
// entry; for example, 300 bytes gives 2 + 1 entries, the last holding 300 - 256 = 44 bytes.
void TstUpdateFiles::packets_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("lastLength");

    QTest::newRow("0 bytes: one empty entry") << 0 << 1 << 0;
    QTest::newRow("1 byte") << 1 << 1 << 1;
    QTest::newRow("127 bytes") << 127 << 1 << 127;
    QTest::newRow("128 bytes: full entry then empty") << 128 << 2 << 0;
    QTest::newRow("256 bytes: three entries, last empty") << 256 << 3 << 0;
    QTest::newRow("257 bytes: last entry one byte") << 257 << 3 << 1;
    QTest::newRow("300 bytes: 128, 128, 44") << 300 << 3 << 44;
}

void TstUpdateFiles::packets()
{
    QFETCH(int, size);
    QFETCH(int, entries);
    QFETCH(int, lastLength);

    // A 7-byte cycle does not divide 128, so each packet starts at a different phase and a swapped
    // or repeated packet changes the joined result.
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(0xA0 + i % 7));
    const Packets list = packetise(bytes);
    QCOMPARE(list.size(), entries);
    QCOMPARE(list.last().size(), lastLength);
    QByteArray joined;
    // Every entry except the last must be exactly 128 bytes, and joining them must reproduce the
    // input, so no byte is lost or reordered.
    for (int i = 0; i < list.size(); ++i) {
        if (i < list.size() - 1)
            QCOMPARE(list[i].size(), 128);
        joined += list[i];
    }
    QCOMPARE(joined, bytes);
}

// The text is the CRC's low byte then high byte in upper-case hex; for example, CRC DE6C over
// bytes 00..FF reads "6CDE". An empty input leaves the CRC-16/Modbus initial value FFFF.
void TstUpdateFiles::crcText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("01 02 03") << QByteArray::fromHex("010203") << "6161";
    QTest::newRow("empty file") << QByteArray() << "FFFF";
    QTest::newRow("00..FF: CRC DE6C, low byte first") << content("c256") << "6CDE";
    QTest::newRow("300 bytes") << content("c300") << "9DF4";
    QTest::newRow("257 bytes") << content("c257") << "DE2D";
}

void TstUpdateFiles::crcText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The comparison is of exact strings, so letter case in the hex text matters; the lower-case
    // firmware row depends on this.
    QCOMPARE(fileCrcText(bytes), text);
}

// The rows expect names of exactly five '-' fields, a version whose unreadable parts count as 0,
// and a CRC field of four characters taken from the last field, so "1F.bin" gives "1F.b".
void TstUpdateFiles::firmwareName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("main");
    QTest::addColumn<int>("sub");
    QTest::addColumn<QString>("crcField");

    QTest::newRow("BMU-T3-3.12-B-1FC4.bin") << "BMU-T3-3.12-B-1FC4.bin" << true << 3 << 12 << "1FC4";
    QTest::newRow("four fields") << "BMU-T3-3.12-1FC4.bin" << false << 0 << 0 << "";
    QTest::newRow("six fields") << "BMU-T3-3.12-B-x-1FC4.bin" << false << 0 << 0 << "";
    QTest::newRow("unreadable version counts as 0") << "BMU-T3-x.y-B-1FC4.bin" << true << 0 << 0 << "1FC4";
    QTest::newRow("no sub version") << "BMS-T2-2-A-0000.bin" << true << 2 << 0 << "0000";
    QTest::newRow("short CRC field") << "BMS-T2-2.1-A-1F.bin" << true << 2 << 1 << "1F.b";
}

void TstUpdateFiles::firmwareName()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    const auto parsed = parseFirmwareName(name);
    // Rejected names are checked only for being rejected; their remaining columns are not fetched.
    QCOMPARE(bool(parsed), valid);
    if (!parsed)
        return;
    QFETCH(int, main);
    QFETCH(int, sub);
    QFETCH(QString, crcField);
    QCOMPARE(parsed->main, main);
    QCOMPARE(parsed->sub, sub);
    QCOMPARE(parsed->crcField, crcField);
}

// Rows pair target 0 with BMU files and target 1 with BMS files, and pair RX models with T3 files
// and RY models with T2 files.
void TstUpdateFiles::firmware_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("running"); // main.sub-section
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("newVersion");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("byteCount");

    // These texts are compared verbatim, including trailing blanks and the missing blanks after
    // commas.
    const QString loaded = "Load Firmware data successfully.";
    const QString missing = "Please download the Firmware file firstly.";
    const QString incomplete =
        "The firmware file is incomplete, please delete it from local folder '...//Data', "
        "then re-download a new firmware from server.";
    const QString bmuNew = "There is new version for BMU Firmware,please update it. ";
    const QString bmsNew = "There is new version of BMS Firmware,please update it. ";
    const QString bmuOlder = "Please download the new BMU Firmware,then update it! ";
    const QString bmuServer = "Please download the new BMU Firmware from server,then update it! ";
    const QString bmsOlder = "Please download the new BMS Firmware,then update it! ";

    // The file chosen is the one for the section not running: running A picks the B file even
    // though both files carry 3.12, and 300 bytes split into 128, 128 and 44.
    QTest::newRow("same version in both sections, running A: the B file")
        << QStringList{"BMU-T3-3.12-A-6161.bin=c3", "BMU-T3-3.12-B-9DF4.bin=c300"} << 0 << "RXA"
        << "3.10-A"
        << "BMU-T3-3.12-B-9DF4.bin"
        << "3.12"
        << "B" << QStringList{bmuNew} << loaded << 3 << 300;
    // Running B picks the A file, whose 3 bytes fit in one packet.
    QTest::newRow("running B: the A file")
        << QStringList{"BMU-T3-3.12-A-6161.bin=c3", "BMU-T3-3.12-B-9DF4.bin=c300"} << 0 << "RXB"
        << "3.10-B"
        << "BMU-T3-3.12-A-6161.bin"
        << "3.12"
        << "A" << QStringList{bmuNew} << loaded << 1 << 3;
    // The newest version equals the running 3.12, so no notice is raised, but the file still
    // loads: 256 bytes give 128, 128 and an empty packet.
    QTest::newRow("256 bytes: three packets, last empty")
        << QStringList{"BMU-T3-3.12-B-6CDE.bin=c256"} << 0 << "RXC"
        << "3.12-A"
        << "BMU-T3-3.12-B-6CDE.bin"
        << "3.12"
        << "B" << QStringList{} << loaded << 3 << 256;
    // The BMS notice reads "of" where the BMU notice reads "for"; a BMS 3.1 over a running 3.0
    // raises it.
    QTest::newRow("257 bytes: three packets") << QStringList{"BMS-T3-3.1-B-DE2D.bin=c257"} << 1 << "RXA"
                                              << "3.0-A"
                                              << "BMS-T3-3.1-B-DE2D.bin"
                                              << "3.1"
                                              << "B" << QStringList{bmsNew} << loaded << 3 << 257;
    // Comparing sub versions as numbers, 12 beats 9, whereas comparing them as text would rank
    // "3.9" higher; the 3.12 file is chosen even though it is listed first.
    QTest::newRow("versions compare as numbers: 3.12 over 3.9")
        << QStringList{"BMU-T3-3.12-B-6161.bin=c3", "BMU-T3-3.9-B-9DF4.bin=c300"} << 0 << "RXA"
        << "3.10-A"
        << "BMU-T3-3.12-B-6161.bin"
        << "3.12"
        << "B" << QStringList{bmuNew} << loaded << 1 << 3;
    // With equal versions the earlier listed file stays chosen, hence the 3-byte file and one
    // packet.
    QTest::newRow("equal versions keep the first file")
        << QStringList{"BMU-T3-3.12-B-6161.bin=c3", "BMU-T3-3.12-B-9DF4.bin=c300"} << 0 << "RXA"
        << "3.12-A"
        << "BMU-T3-3.12-B-6161.bin"
        << "3.12"
        << "B" << QStringList{} << loaded << 1 << 3;
    // With no valid file the new version reads 0.0, which is below the running 3.10, so the
    // "download" notice appears along with the missing-file message.
    QTest::newRow("four and six fields are ignored")
        << QStringList{"BMU-T3-3.12-6161.bin=c3", "BMU-T3-3.12-B-x-6161.bin=c3"} << 0 << "RXA"
        << "3.10-A"
        << ""
        << "0.0"
        << "" << QStringList{bmuOlder} << missing << 0 << 0;
    // A T2 file does not match an RXA model, and a BMS file does not match the BMU target.
    QTest::newRow("other generation and other target are ignored")
        << QStringList{"BMU-T2-3.12-B-6161.bin=c3", "BMS-T3-3.12-B-6161.bin=c3"} << 0 << "RXA"
        << "3.10-A"
        << ""
        << "0.0"
        << "" << QStringList{bmuOlder} << missing << 0 << 0;
    // The ".bin" suffix is matched case-sensitively.
    QTest::newRow("suffix BIN is not bin") << QStringList{"BMU-T3-3.12-B-6161.BIN=c3"} << 0 << "RXA"
                                           << "3.10-A"
                                           << ""
                                           << "0.0"
                                           << "" << QStringList{bmuOlder} << missing << 0 << 0;
    // The file is still chosen and its version read, but its CRC text "6CDE" differs from the
    // lower-case "6cde" in the name, so nothing is loaded.
    QTest::newRow("lower-case CRC field does not match")
        << QStringList{"BMU-T3-3.12-B-6cde.bin=c256"} << 0 << "RXA"
        << "3.10-A"
        << "BMU-T3-3.12-B-6cde.bin"
        << "3.12"
        << "B" << QStringList{bmuNew} << incomplete << 0 << 0;
    // The name's 6CDF differs from the content's 6CDE, so the incomplete message appears and no
    // packets are armed.
    QTest::newRow("wrong CRC field arms nothing") << QStringList{"BMU-T3-3.12-B-6CDF.bin=c256"} << 0 << "RXA"
                                                  << "3.10-A"
                                                  << "BMU-T3-3.12-B-6CDF.bin"
                                                  << "3.12"
                                                  << "B" << QStringList{bmuNew} << incomplete << 0 << 0;
    // A running version of 0.0 raises no notice, yet the 2.3 file loads.
    QTest::newRow("BMS running 0.0: no notice, still loaded")
        << QStringList{"BMS-T2-2.3-B-6161.bin=c3"} << 1 << "RYA"
        << "0.0-A"
        << "BMS-T2-2.3-B-6161.bin"
        << "2.3"
        << "B" << QStringList{} << loaded << 1 << 3;
    // With the same main version and a higher running sub (2.5 against 2.3), the "from server"
    // notice appears and the older file still loads.
    QTest::newRow("same main, running sub higher") << QStringList{"BMU-T2-2.3-B-6161.bin=c3"} << 0 << "RYB"
                                                   << "2.5-A"
                                                   << "BMU-T2-2.3-B-6161.bin"
                                                   << "2.3"
                                                   << "B" << QStringList{bmuServer} << loaded << 1 << 3;
    // A higher running main (2 against 1) gives the "download the new BMS" notice.
    QTest::newRow("running main higher") << QStringList{"BMS-T2-1.20-B-6161.bin=c3"} << 1 << "RYC"
                                         << "2.10-A"
                                         << "BMS-T2-1.20-B-6161.bin"
                                         << "1.20"
                                         << "B" << QStringList{bmsOlder} << loaded << 1 << 3;
    // The empty file's CRC matches "FFFF", yet it reports missing: packetise still yields one
    // empty packet, but byteCount 0 leaves it unarmed.
    QTest::newRow("empty file with CRC FFFF is not an image")
        << QStringList{"BMU-T3-3.12-B-FFFF.bin=c0"} << 0 << "RXA"
        << "3.10-A"
        << "BMU-T3-3.12-B-FFFF.bin"
        << "3.12"
        << "B" << QStringList{bmuNew} << missing << 1 << 0;
}

void TstUpdateFiles::firmware()
{
    QFETCH(QStringList, files);
    QFETCH(int, target);
    QFETCH(QString, model);
    QFETCH(QString, running);
    QFETCH(QString, chosen);
    QFETCH(QString, newVersion);
    QFETCH(QString, section);
    QFETCH(QStringList, notices);
    QFETCH(QString, message);
    QFETCH(int, packets);
    QFETCH(int, byteCount);

    // "3.10-A" splits into main 3 (before the '.'), sub 10 (between '.' and '-') and section "A"
    // (after the '-').
    const Folder f = folder(files);
    RunningFirmware run;
    run.main = running.section('.', 0, 0).toInt();
    run.sub = running.section('.', 1).section('-', 0, 0).toInt();
    run.section = running.section('-', 1);
    const FirmwareEvaluation e =
        evaluateFirmware(f.names, readerOf(f), FirmwareTarget(target), batteryModelFromName(model), run);

    // Every row uses a known model, so evaluation always takes place.
    QVERIFY(e.evaluated);
    QCOMPARE(e.fileName, chosen);
    QCOMPARE(QStringLiteral("%1.%2").arg(e.newMain).arg(e.newSub), newVersion);
    QCOMPARE(e.newSection, section);
    QCOMPARE(e.runningMain, run.main);
    QCOMPARE(e.runningSub, run.sub);
    QCOMPARE(texts(e.notices), notices);
    // Every notice must be red, whatever its wording.
    for (const UpdateMessage &n : e.notices)
        QCOMPARE(n.textColour, UpdateMessage::Colour::Red);
    // Exactly one message is expected; it replaces the box text, blue when loading succeeded and
    // red for the missing or incomplete cases.
    QCOMPARE(e.messages.size(), 1);
    QCOMPARE(e.messages[0].action, UpdateMessage::Action::SetText);
    QCOMPARE(e.messages[0].text, message);
    QCOMPARE(e.messages[0].boxStyle,
             message.startsWith("Load") ? UpdateMessage::Colour::Blue : UpdateMessage::Colour::Red);
    QCOMPARE(e.packets.size(), packets);
    QCOMPARE(int(e.byteCount), byteCount);
    // Being armed follows byteCount alone, not the packet count, as the empty-file row shows with
    // one packet and zero bytes.
    QCOMPARE(e.armed(), byteCount > 0);
    // Rejoining the packets must give back the chosen file's bytes unchanged.
    if (e.armed()) {
        QByteArray joined;
        for (const QByteArray &p : e.packets)
            joined += p;
        QCOMPARE(joined, f.files.value(chosen));
    }
}

// The BMS file's 300 bytes match 9DF4 and arm three packets; the BMU file holds 256 bytes whose
// CRC text is 6CDE, not 0000, so it must stay unarmed even though a good load was just made.
void TstUpdateFiles::corruptFileAfterGoodLoadArmsNothing()
{
    const Folder f = folder({"BMS-T3-3.2-B-9DF4.bin=c300", "BMU-T3-3.12-B-0000.bin=c256"});
    RunningFirmware run{3, 1, "A"};
    const FirmwareEvaluation bms =
        evaluateFirmware(f.names, readerOf(f), FirmwareTarget::Bms, BatteryModel::RXA, run);
    QVERIFY(bms.armed());
    QCOMPARE(bms.packets.size(), 3);

    const FirmwareEvaluation bmu =
        evaluateFirmware(f.names, readerOf(f), FirmwareTarget::Bmu, BatteryModel::RXA, run);
    QCOMPARE(bmu.fileName, QStringLiteral("BMU-T3-3.12-B-0000.bin"));
    QVERIFY(!bmu.armed());
    QVERIFY(bmu.packets.isEmpty());
    QCOMPARE(bmu.byteCount, 0);

    // Neither the corrupt BMU file nor the BMS image goes out as BMU firmware.
    const FirmwareStart fromBmu = checkFirmwareStart(bmu, FirmwareTarget::Bmu, BatteryModel::RXA);
    // An unarmed evaluation yields no start frame at all.
    QCOMPARE(fromBmu.refusal, UpdateRefusal::NotArmed);
    QVERIFY(fromBmu.startFrame.isEmpty());
    // An armed evaluation made for the BMS target is still refused when it is offered for the BMU,
    // and the missing-file text comes last.
    const FirmwareStart fromBms = checkFirmwareStart(bms, FirmwareTarget::Bmu, BatteryModel::RXA);
    QCOMPARE(fromBms.refusal, UpdateRefusal::NotArmed);
    QCOMPARE(texts(fromBms.messages).last(), QStringLiteral("Please download the Firmware file firstly."));
    // The BMS image is still good for the BMS.
    QCOMPARE(checkFirmwareStart(bms, FirmwareTarget::Bms, BatteryModel::RXA).refusal, UpdateRefusal::None);
}

// An unrecognised model name must stop evaluation before any file is read.
void TstUpdateFiles::unknownModelDoesNothing()
{
    const Folder f = folder({"BMU-T3-3.12-B-6161.bin=c3"});
    bool read = false;
    const FirmwareEvaluation e = evaluateFirmware(
        f.names,
        [&](const QString &) {
            read = true;
            return QByteArray();
        },
        FirmwareTarget::Bmu, batteryModelFromName("RZZ"), RunningFirmware{3, 1, "A"});
    QVERIFY(!e.evaluated);
    QVERIFY(e.messages.isEmpty());
    QVERIFY(e.notices.isEmpty());
    QVERIFY(!read);
    // An unevaluated result is refused as NothingLoaded, which is distinct from the NotArmed
    // refusal above.
    QCOMPARE(checkFirmwareStart(e, FirmwareTarget::Bmu, BatteryModel::Unknown).refusal,
             UpdateRefusal::NothingLoaded);
}

// A missing folder lists as empty; otherwise the listing expects regular visible files of any
// suffix, in the order shown, leaving out the hidden file and the directory named "sub.bin".
void TstUpdateFiles::folderListing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir d(dir.path());
    QVERIFY(!listFolder(QDir(d.filePath("Data"))).size());
    for (const char *name : {"b.bin", "A.bin", ".hidden.bin", "c.txt"}) {
        QFile file(d.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QVERIFY(d.mkdir("sub.bin"));
    QCOMPARE(listFolder(d), (QStringList{"A.bin", "b.bin", "c.txt"}));
    // The reader returns a file's bytes, and an empty array for a file that does not exist.
    QCOMPARE(folderReader(d)("b.bin"), QByteArray("x"));
    QCOMPARE(folderReader(d)("gone.bin"), QByteArray());

    // The current directory is restored before comparing, so a failed comparison does not leave
    // the process inside the temporary folder.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString data = dataFolder().absolutePath();
    QVERIFY(QDir::setCurrent(saved));
    QCOMPARE(data, QDir(dir.path()).absoluteFilePath("Data"));
}

// The rows expect Base64 text of hex pairs, with or without blanks, whose last two bytes form the
// CRC text in stored order; for example, CRC 403C stored as 3C 40 reads "3C40".
void TstUpdateFiles::tableDecoding_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("crc");

    const QByteArray table = table1068();
    QTest::newRow("1068 bytes, CRC 403C stored 3C 40")
        << tableFile(table, QByteArray::fromHex("3C40")) << table << "3C40";
    QTest::newRow("hex without blanks")
        << QByteArray("0A0B0C1234").toBase64() << QByteArray::fromHex("0A0B0C") << "1234";
    // The explicit length of 17 keeps the embedded NUL, whereas a plain char* constructor would
    // stop at it; the lower-case pairs decode and the "ff ff" after the NUL is dropped.
    QTest::newRow("text ends at a NUL")
        << QByteArray("0a 0b 12 34\0ff ff", 17).toBase64() << QByteArray::fromHex("0A0B") << "1234";
    // Empty input gives empty data and an empty CRC text.
    QTest::newRow("empty file") << QByteArray() << QByteArray() << "";
}

void TstUpdateFiles::tableDecoding()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, data);
    QFETCH(QString, crc);
    const ParameterTableFile c = decodeTableFile(file);
    QCOMPARE(c.data, data);
    QCOMPARE(c.expectedCrc, crc);
}

// The rows expect table names of four '-' fields matching the model, and a label of "V" followed
// by the version.
void TstUpdateFiles::table_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("newLabel");
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("style");

    const QString loaded = "Load parameter table data successfully.";
    const QString latest = "The parameter table has been latest.";
    const QString download = "Please download the parameter table file firstly.";
    const int blue = int(UpdateMessage::Colour::Blue), green = int(UpdateMessage::Colour::Green),
              red = int(UpdateMessage::Colour::Red);

    // 1.5 is expected to rank above 1.12 here, unlike firmware sub versions; with 1.12 listed
    // first there are two notices, whereas 1.5 listed first gives only one.
    QTest::newRow("1.12 then 1.5 over V1.0: 1.5, two notices")
        << QStringList{"RXA-TAB-2-1.12.bin", "RXA-TAB-2-1.5.bin"} << "RXA"
        << "1.0"
        << "RXA-TAB-2-1.5.bin"
        << "V1.5" << 2 << loaded << blue;
    QTest::newRow("1.5 then 1.12: one notice, 1.5 stays")
        << QStringList{"RXA-TAB-2-1.5.bin", "RXA-TAB-2-1.12.bin"} << "RXA"
        << "1.0"
        << "RXA-TAB-2-1.5.bin"
        << "V1.5" << 1 << loaded << blue;
    QTest::newRow("another model's table is ignored") << QStringList{"RXB-TAB-1-1.5.bin"} << "RXA"
                                                      << "1.0"
                                                      << ""
                                                      << "V0.0" << 0 << download << red;
    // Running the newest version chosen loads no file but still sets the label, and the green
    // "latest" message appears.
    QTest::newRow("running the newest: latest") << QStringList{"RXA-TAB-2-1.5.bin"} << "RXA"
                                                << "1.5"
                                                << ""
                                                << "V1.5" << 0 << latest << green;
    // Each evaluation sets the label anew: what an earlier system showed
    // never makes this one "latest".
    QTest::newRow("nothing on disk, running V1.5: V0.0, download") << QStringList{} << "RYA"
                                                                   << "1.5"
                                                                   << ""
                                                                   << "V0.0" << 0 << download << red;
    // A table for another model is not counted, so the label stays V0.0 even though the running
    // version is 1.5.
    QTest::newRow("another model's V1.5, running V1.5: not latest")
        << QStringList{"RXB-TAB-1-1.5.bin"} << "RXA"
        << "1.5"
        << ""
        << "V0.0" << 0 << download << red;
    QTest::newRow("nothing on disk, running V0.0: not latest") << QStringList{} << "RXA"
                                                               << "0.0"
                                                               << ""
                                                               << "V0.0" << 0 << download << red;
    // A file named 1.0 yields the label "V1", which as text differs from the running "V1.0", so
    // the result is not "latest" and no file is chosen.
    QTest::newRow("running V1.0 vs label V1: not equal texts") << QStringList{"RYA-TAB-2-1.0.bin"} << "RYA"
                                                               << "1.0"
                                                               << ""
                                                               << "V1" << 0 << download << red;
    QTest::newRow("three fields are not a table") << QStringList{"RXA-TAB-1.5.bin"} << "RXA"
                                                  << "1.0"
                                                  << ""
                                                  << "V0.0" << 0 << download << red;
}

// Each file's table bytes are its own name followed by CRC bytes 00 00, so the chosen name can be
// read back from data, and an empty choice gives empty data.
void TstUpdateFiles::table()
{
    QFETCH(QStringList, files);
    QFETCH(QString, model);
    QFETCH(QString, running);
    QFETCH(QString, chosen);
    QFETCH(QString, newLabel);
    QFETCH(int, notices);
    QFETCH(QString, message);
    QFETCH(int, style);

    // Each file holds a distinct table so that the chosen one is recognised.
    QMap<QString, QByteArray> contents;
    for (const QString &name : files)
        contents.insert(name, tableFile(name.toLatin1(), QByteArray::fromHex("0000")));
    const TableEvaluation t = evaluateParameterTable(
        files, [&](const QString &n) { return contents.value(n); }, batteryModelFromName(model),
        running.section('.', 0, 0).toInt(), running.section('.', 1).toInt());
    QCOMPARE(t.fileName, chosen);
    QCOMPARE(t.newLabel, newLabel);
    QCOMPARE(t.notices.size(), notices);
    for (const UpdateMessage &n : t.notices)
        QCOMPARE(n.text, QStringLiteral("There is new version for parameter table,please update it. "));
    QCOMPARE(t.data, chosen.toLatin1());
    // Packets follow the firmware rule of size/128 + 1, so even empty data gives one packet.
    QCOMPARE(t.packets.size(), t.data.size() / 128 + 1);
    QCOMPARE(t.messages.size(), 1);
    // Table messages append to the box, whereas firmware messages replace its text.
    QCOMPARE(t.messages[0].action, UpdateMessage::Action::Append);
    QCOMPARE(t.messages[0].text, message);
    QCOMPARE(int(t.messages[0].boxStyle), style);
}

// The firmware section is the last character of the displayed version, and the file chosen is the
// one for the other section.
void TstUpdateFiles::afterRefresh_data()
{
    QTest::addColumn<QString>("bmuVersion"); // as the overview shows it
    QTest::addColumn<QString>("bmsVersion");
    QTest::addColumn<QString>("bmsFile");
    QTest::addColumn<QString>("bmuFile");
    QTest::addColumn<int>("bmuBytes");

    QTest::newRow("BMU running A, BMS running B") << "V3.10-A"
                                                  << "V3.1-B"
                                                  << "BMS-T3-3.2-A-6161.bin"
                                                  << "BMU-T3-3.12-B-9DF4.bin" << 300;
    QTest::newRow("BMU running B, BMS running A") << "V3.10-B"
                                                  << "V3.1-A"
                                                  << "BMS-T3-3.2-B-6CDE.bin"
                                                  << "BMU-T3-3.12-A-DE2D.bin" << 257;
}

void TstUpdateFiles::afterRefresh()
{
    QFETCH(QString, bmuVersion);
    QFETCH(QString, bmsVersion);
    QFETCH(QString, bmsFile);
    QFETCH(QString, bmuFile);
    QFETCH(int, bmuBytes);

    // All four files match their CRC fields, so whichever section is chosen loads and arms; the
    // two table names are added only to the listing.
    const Folder f = folder({"BMS-T3-3.2-A-6161.bin=c3", "BMS-T3-3.2-B-6CDE.bin=c256",
                             "BMU-T3-3.12-A-DE2D.bin=c257", "BMU-T3-3.12-B-9DF4.bin=c300"});
    QStringList listing = f.names;
    listing << "RXA-TAB-2-1.5.bin"
            << "RXB-TAB-1-1.9.bin";
    // Names containing "TAB" read as table files; all others come from the firmware fixtures.
    const FileReader read = [&](const QString &name) {
        return name.contains("TAB") ? tableFile(name.toLatin1(), QByteArray::fromHex("0000"))
                                    : f.files.value(name);
    };

    SystemInfo info;
    info.identity.batteryType = "RXA";
    info.batteryModel = BatteryModel::RXA;
    info.identity.bmuVersion = bmuVersion;
    info.identity.bmsVersion = bmsVersion;
    // "V3.10-A" loses its 'V', then gives major 3 before the '.' and minor 10 between the '.' and
    // the '-'.
    info.bmuMajor = bmuVersion.mid(1).section('.', 0, 0).toInt();
    info.bmuMinor = bmuVersion.section('.', 1).section('-', 0, 0).toInt();
    info.bmsMajor = bmsVersion.mid(1).section('.', 0, 0).toInt();
    info.bmsMinor = bmsVersion.section('.', 1).section('-', 0, 0).toInt();
    // A running table of 1.0 makes the RXA table at 1.5 newer, while the RXB table is ignored for
    // an RXA battery.
    info.tableMajor = 1;
    info.tableMinor = 0;

    // The running BMU version is 3.10 in both rows; only its section changes.
    const RunningFirmware bmu = runningFirmware(info, FirmwareTarget::Bmu);
    QCOMPARE(bmu.section, bmuVersion.right(1));
    QCOMPARE(bmu.main, 3);
    QCOMPARE(bmu.sub, 10);

    const RefreshEvaluation e = evaluateAfterRefresh(listing, read, info);
    // BMS running B picks the A file of 3 bytes, and BMU running A picks the 300-byte B file, or
    // the other way round in the second row.
    QCOMPARE(e.bms.target, FirmwareTarget::Bms);
    QCOMPARE(e.bms.fileName, bmsFile);
    QCOMPARE(e.bms.runningMain, 3);
    QCOMPARE(e.bms.runningSub, 1);
    QCOMPARE(e.bmu.target, FirmwareTarget::Bmu);
    QCOMPARE(e.bmu.fileName, bmuFile);
    QCOMPARE(int(e.bmu.byteCount), bmuBytes);
    QVERIFY(e.bmu.armed());
    QCOMPARE(e.table.fileName, QStringLiteral("RXA-TAB-2-1.5.bin"));
    QCOMPARE(e.table.newLabel, QStringLiteral("V1.5"));
    // Before the first refresh nothing is evaluated.
    const RefreshEvaluation none = evaluateAfterRefresh(listing, read, SystemInfo());
    QVERIFY(!none.bms.evaluated);
    QVERIFY(!none.bmu.evaluated);
    QVERIFY(none.table.fileName.isEmpty());
}

// Runs the tests under a QCoreApplication without a GUI; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstUpdateFiles)
#include "tst_updatefiles.moc"
