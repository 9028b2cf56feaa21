// Frames of the update transfer and the checks before a transfer starts.
//
// Every frame below was written out by hand from the register tables and its
// CRC computed once by an independent bitwise CRC-16/Modbus in Python.

#include "link/hexcommand.h"
#include "update/updateframes.h"

#include <QtTest>

namespace {

// Turns spaced hex text into raw bytes: the spaces are dropped first, so "01 10" becomes the two
// bytes 0x01 and 0x10.
QByteArray bytesOf(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Builds size bytes counting up from the value from and wrapping at 256, so counting(300) ends
// with the bytes 0 to 43 again. Each packet's content can then be told apart by position.
QByteArray counting(int size, int from = 0)
{
    QByteArray bytes;
    for (int i = from; i < from + size; ++i)
        bytes.append(char(i % 256));
    return bytes;
}

// Builds a table of TableLength bytes filled with the pattern (i * 7 + 3) & 0xFF. Positions 1057
// and 1059 are then overwritten with main and sub, so table1068(1, 5) yields a start frame that
// carries the version bytes 01 05.
QByteArray table1068(char main, char sub)
{
    QByteArray table;
    for (int i = 0; i < TableLength; ++i)
        table.append(char((i * 7 + 3) & 0xFF));
    table[1057] = main;
    table[1059] = sub;
    return table;
}

// Fakes the result of loading a firmware file. Versions are split at the first dot, so "3.12"
// gives main 3 and sub 12, and "300.1" gives main 300. With bytes of 0 or less, packets and
// byteCount keep their defaults.
FirmwareEvaluation image(FirmwareTarget target, QString newVersion, QString running, int bytes = 300,
                         QString section = "B")
{
    FirmwareEvaluation e;
    e.evaluated = true;
    e.target = target;
    e.newMain = newVersion.section('.', 0, 0).toInt();
    e.newSub = newVersion.section('.', 1).toInt();
    e.newSection = section;
    e.runningMain = running.section('.', 0, 0).toInt();
    e.runningSub = running.section('.', 1).toInt();
    // Cuts the image into packets of up to 128 bytes, one more packet than bytes / 128. For 300
    // this gives 128, 128 and 44. For an exact multiple such as 65535 * 128, the last packet is
    // empty, which makes 65536 packets.
    if (bytes > 0) {
        for (int i = 0; i <= bytes / 128; ++i)
            e.packets.append(counting(qMin(128, bytes - 128 * i)));
        e.byteCount = bytes;
    }
    return e;
}

// Keeps only each message's text, so rows can compare plain string lists while tableStart checks
// action and colour on its own.
QStringList texts(const UpdateMessages &messages)
{
    QStringList list;
    for (const UpdateMessage &m : messages)
        list.append(m.text);
    return list;
}

} // namespace

// These declarations let QTest::addColumn and QFETCH carry the enum and struct types as row
// values.
Q_DECLARE_METATYPE(FirmwareTarget)
Q_DECLARE_METATYPE(UpdateKind)
Q_DECLARE_METATYPE(UpdateRefusal)
Q_DECLARE_METATYPE(FirmwareEvaluation)

class TstUpdateFrames : public QObject
{
    Q_OBJECT

private slots:
    void resultReads_data();
    void resultReads();
    void firmwareStart_data();
    void firmwareStart();
    void packet_data();
    void packet();
    void tableStart_data();
    void tableStart();
    void status_data();
    void status();
    void firmwareChecks_data();
    void firmwareChecks();
};

void TstUpdateFrames::resultReads_data()
{
    QTest::addColumn<UpdateKind>("kind");
    QTest::addColumn<QString>("text");

    // Each row's name is the expected read request itself. Every update kind reads its result from
    // its own register block.
    QTest::newRow("01 03 05 F0 00 09 85 33") << UpdateKind::BmuFirmware << "01 03 05 F0 00 09 85 33";
    QTest::newRow("01 03 06 40 00 09 84 90") << UpdateKind::BmsFirmware << "01 03 06 40 00 09 84 90";
    QTest::newRow("01 03 04 00 00 09 84 FC") << UpdateKind::Table << "01 03 04 00 00 09 84 FC";
}

void TstUpdateFrames::resultReads()
{
    QFETCH(UpdateKind, kind);
    QFETCH(QString, text);
    QCOMPARE(resultReadFrame(kind), hexTextToBytes(text));
}

void TstUpdateFrames::firmwareStart_data()
{
    QTest::addColumn<FirmwareTarget>("target");
    QTest::addColumn<int>("main");
    QTest::addColumn<int>("sub");
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("byteCount");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<UpdateRefusal>("refusal");

    // 300 is 0x012C and appears as 01 2C 00 00: the low 16-bit half of the byte count comes first,
    // then the high half. Section "B" and section "x" both give 00 01, while "A" gives 00 00.
    QTest::newRow("BMU 3.12 section B, 300 bytes: 03 0C, 00 01")
        << FirmwareTarget::Bmu << 3 << 12 << "B" << 300
        << bytesOf("01 10 05 F0 00 05 0A 03 0C 00 01 81 00 01 2C 00 00 5F E0") << UpdateRefusal::None;
    QTest::newRow("BMS 3.12 section A: 00 00")
        << FirmwareTarget::Bms << 3 << 12 << "A" << 300
        << bytesOf("01 10 06 40 00 05 0A 03 0C 00 00 81 00 01 2C 00 00 BD 51") << UpdateRefusal::None;
    QTest::newRow("length 0x12345: low half first, 23 45 00 01")
        << FirmwareTarget::Bmu << 1 << 20 << "x" << 0x12345
        << bytesOf("01 10 05 F0 00 05 0A 01 14 00 01 81 00 23 45 00 01 4F 8E") << UpdateRefusal::None;
    // Main and sub each occupy a single byte in the frame, so 256 is refused and no frame is
    // built.
    QTest::newRow("main 256 refused")
        << FirmwareTarget::Bmu << 256 << 1 << "A" << 300 << QByteArray() << UpdateRefusal::VersionTooLarge;
    QTest::newRow("sub 256 refused") << FirmwareTarget::Bms << 3 << 256 << "A" << 300 << QByteArray()
                                     << UpdateRefusal::VersionTooLarge;
}

void TstUpdateFrames::firmwareStart()
{
    QFETCH(FirmwareTarget, target);
    QFETCH(int, main);
    QFETCH(int, sub);
    QFETCH(QString, section);
    QFETCH(int, byteCount);
    QFETCH(QByteArray, frame);
    QFETCH(UpdateRefusal, refusal);

    const FrameResult r = firmwareStartFrame(target, main, sub, section, byteCount);
    // The refusal is compared first. A refused row expects an empty frame, not a partial one.
    QCOMPARE(r.refusal, refusal);
    QCOMPARE(r.frame, frame);
}

void TstUpdateFrames::packet_data()
{
    QTest::addColumn<UpdateKind>("kind");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("crc");

    // Packets are slices of this 300-byte image. Packet 3 is bytes 256 to 299, that is 44 bytes,
    // which shows up as length 0x2C.
    const QByteArray image = counting(300);
    // The byte count in the header is data plus 6: 128 + 6 = 134 = 0x86, sent as 67 = 0x43
    // registers. For 44 bytes this is 50 = 0x32 and 25 = 0x19 registers.
    QTest::newRow("packet 1 of 300 bytes: 67 registers, 134 bytes")
        << UpdateKind::BmuFirmware << 1 << image.left(128)
        << bytesOf("01 10 05 F7 00 43 86 00 01 00 00 00 80") << bytesOf("79 78");
    QTest::newRow("packet 3 of 300 bytes: 25 registers, 50 bytes, length 2C")
        << UpdateKind::BmuFirmware << 3 << image.mid(256) << bytesOf("01 10 05 F7 00 19 32 00 03 00 00 00 2C")
        << bytesOf("FB 4F");
    QTest::newRow("empty last packet: 3 registers, 6 bytes, length 0")
        << UpdateKind::BmuFirmware << 3 << QByteArray() << bytesOf("01 10 05 F7 00 03 06 00 03 00 00 00 00")
        << bytesOf("07 55");
    // With 127 data bytes the byte count is the odd value 133 = 0x85, while the register count is
    // 66 = 0x42.
    QTest::newRow("odd last packet of 127: 66 registers, 133 bytes")
        << UpdateKind::BmsFirmware << 2 << image.left(127)
        << bytesOf("01 10 06 47 00 42 85 00 02 00 00 00 7F") << bytesOf("73 86");
    // Table packets use the table's own register window and carry the packet number 9 as given,
    // with no offset.
    QTest::newRow("table packet 9 of 44 bytes")
        << UpdateKind::Table << 9 << image.mid(256) << bytesOf("01 10 04 07 00 19 32 00 09 00 00 00 2C")
        << bytesOf("20 42");
}

void TstUpdateFrames::packet()
{
    QFETCH(UpdateKind, kind);
    QFETCH(int, number);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, crc);

    const QByteArray frame = packetFrame(kind, number, data);
    QCOMPARE(frame, header + data + crc);
    // Every packet frame is the 13-byte header, then the data, then 2 CRC bytes, hence 15 plus the
    // data size, even for empty data.
    QCOMPARE(frame.size(), 15 + data.size());
}

void TstUpdateFrames::tableStart_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("storedCrc");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<UpdateRefusal>("refusal");
    QTest::addColumn<QStringList>("messages");

    // "3C40" is the CRC text that matches this table. The rows below change only one input each,
    // to show which check refuses it.
    const QByteArray table = table1068(1, 5);
    const QStringList destroyed{
        "File is destroyed,please download and try again. Or contact with our service partner."};
    // RXA and RYA both send index 2, RXC sends 0 and RYC sends 1. Each row's frame differs from
    // the others only in that index and in the CRC.
    QTest::newRow("RXA: index 2, version 01 05")
        << "RXA" << table << "3C40" << bytesOf("01 10 04 00 00 05 0A 00 02 01 05 81 00 04 2C 00 00 56 BF")
        << UpdateRefusal::None << QStringList();
    QTest::newRow("RYA: index 2 as well")
        << "RYA" << table << "3C40" << bytesOf("01 10 04 00 00 05 0A 00 02 01 05 81 00 04 2C 00 00 56 BF")
        << UpdateRefusal::None << QStringList();
    QTest::newRow("RXC: index 0") << "RXC" << table << "3C40"
                                  << bytesOf("01 10 04 00 00 05 0A 00 00 01 05 81 00 04 2C 00 00 4F DF")
                                  << UpdateRefusal::None << QStringList();
    QTest::newRow("RYC: index 1") << "RYC" << table << "3C40"
                                  << bytesOf("01 10 04 00 00 05 0A 00 01 01 05 81 00 04 2C 00 00 42 4F")
                                  << UpdateRefusal::None << QStringList();
    // Changing one digit or swapping the two halves of the stored CRC both count as a corrupt
    // file. Both show the same single message.
    QTest::newRow("CRC field altered by one digit")
        << "RXA" << table << "3C41" << QByteArray() << UpdateRefusal::TableCorrupt << destroyed;
    QTest::newRow("CRC halves in the wrong order")
        << "RXA" << table << "403C" << QByteArray() << UpdateRefusal::TableCorrupt << destroyed;
    // A correct CRC is not enough: a table of the wrong length is still corrupt.
    QTest::newRow("3 bytes with a right CRC: not 1068")
        << "RXA" << QByteArray::fromHex("010203") << "6161" << QByteArray() << UpdateRefusal::TableCorrupt
        << destroyed;
    QTest::newRow("model code outside the six")
        << "RZZ" << table << "3C40" << QByteArray() << UpdateRefusal::UnknownModel
        << QStringList{"1.Please Refresh the system info firstly. "};
    // An empty table is refused without any message at all.
    QTest::newRow("no table: nothing happens")
        << "RXA" << QByteArray() << "" << QByteArray() << UpdateRefusal::NoTableData << QStringList();
}

void TstUpdateFrames::tableStart()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, table);
    QFETCH(QString, storedCrc);
    QFETCH(QByteArray, frame);
    QFETCH(UpdateRefusal, refusal);
    QFETCH(QStringList, messages);

    TableEvaluation t;
    t.data = table;
    t.expectedCrc = storedCrc;
    // The model text is converted first, so an unknown name such as "RZZ" reaches the check as a
    // model value and yields UnknownModel.
    const TableStart start = checkTableStart(t, batteryModelFromName(model));
    QCOMPARE(start.refusal, refusal);
    QCOMPARE(start.startFrame, frame);
    QCOMPARE(texts(start.messages), messages);
    // Every message a table check produces is a red text replacement; no other action or colour
    // appears.
    for (const UpdateMessage &m : start.messages) {
        QCOMPARE(m.action, UpdateMessage::Action::SetText);
        QCOMPARE(m.boxStyle, UpdateMessage::Colour::Red);
    }
}

void TstUpdateFrames::status_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");

    // The status is taken from bytes 7 and 8 of the reply, high byte first: 00 00 gives 0x0000 and
    // 81 00 gives 0x8100.
    QTest::newRow("status 0000")
        << bytesOf("01 03 12 03 0C 00 01 00 00 01 2C 00 00 00 00 00 00 00 00 00 00 AA BB") << 0x0000;
    QTest::newRow("status 8100")
        << bytesOf("01 03 12 03 0C 00 01 81 00 01 2C 00 00 00 00 00 00 00 00 00 00 AA BB") << 0x8100;
    // A five-byte reply cannot hold those bytes, so resultStatus returns -1 instead of reading
    // past the end.
    QTest::newRow("exception reply is too short") << bytesOf("01 83 02 C0 F1") << -1;
}

void TstUpdateFrames::status()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QCOMPARE(resultStatus(reply), status);
}

void TstUpdateFrames::firmwareChecks_data()
{
    QTest::addColumn<FirmwareEvaluation>("loaded");
    QTest::addColumn<FirmwareTarget>("selected");
    QTest::addColumn<QString>("model");
    QTest::addColumn<UpdateRefusal>("refusal");
    // The first message, which clears the box, is checked separately in firmwareChecks and is not
    // part of this list.
    QTest::addColumn<QStringList>("messages"); // after the clearing of the box

    const FirmwareTarget bmu = FirmwareTarget::Bmu, bms = FirmwareTarget::Bms;
    QTest::newRow("nothing loaded") << FirmwareEvaluation() << bmu << "RXA" << UpdateRefusal::NothingLoaded
                                    << QStringList{"1.Please Refresh the system info firstly. ",
                                                   "2.Ensure you have downloaded the firmware files. "};
    // A running version of 0.0 counts as not known, even with a valid image loaded.
    QTest::newRow("no running version")
        << image(bmu, "3.12", "0.0") << bmu << "RXA" << UpdateRefusal::NoRunningVersion
        << QStringList{
               "Can not find the version information, please check the communication between BMU and BMS."};
    QTest::newRow("version 2 on HV") << image(bmu, "2.1", "3.1") << bmu << "RXB" << UpdateRefusal::NotForHv
                                     << QStringList{
                                            "The firmware is NOT for HV system, please double confirm. "};
    QTest::newRow("version 3 on LV") << image(bms, "3.1", "2.1") << bms << "RYB" << UpdateRefusal::NotForLv
                                     << QStringList{
                                            "The firmware is NOT for LV system, please double confirm. "};
    QTest::newRow("same version") << image(bms, "3.12", "3.12") << bms << "RXA"
                                  << UpdateRefusal::AlreadyLatest
                                  << QStringList{
                                         "If you didn't download the Firmware, please download it then try "
                                         "again. ",
                                         "If you have downloaded the Firmware already, so the BMS Firmware "
                                         "has been latest."};
    // Subs are compared as numbers, so 3.9 is older than 3.10 and is refused as OlderSub.
    QTest::newRow("running 3.10, new 3.9")
        << image(bmu, "3.9", "3.10") << bmu << "RXA" << UpdateRefusal::OlderSub
        << QStringList{"Please download the latest Firmware, then try to update "
                       "again. "};
    // On the LV model RYA, an image with a lower main (1 against 2) but a higher sub still starts.
    QTest::newRow("LV running 2.10, new 1.20 starts")
        << image(bmu, "1.20", "2.10") << bmu << "RYA" << UpdateRefusal::None << QStringList();
    QTest::newRow("new sub higher starts in blue")
        << image(bmu, "3.12", "3.10") << bmu << "RXA" << UpdateRefusal::None << QStringList{""};
    // With no bytes the image is not armed, so NotArmed is reported before any version comparison.
    QTest::newRow("no file: new 0.0 below running 3.10")
        << image(bmu, "0.0", "3.10", 0) << bmu << "RXA" << UpdateRefusal::NotArmed
        << QStringList{"Please download the Firmware file firstly."};
    // An image loaded for BMS while BMU is selected is also NotArmed. Here a blank line comes
    // before the request to download.
    QTest::newRow("image of the other target")
        << image(bms, "3.12", "3.10") << bmu << "RXA" << UpdateRefusal::NotArmed
        << QStringList{"", "Please download the Firmware file firstly."};
    // A file that loaded well but that the transfer cannot carry says so,
    // not that it is missing.
    const QString doesNotFit =
        "This firmware file cannot be sent: its version or size does not fit the transfer.";
    QTest::newRow("version 300") << image(bmu, "300.1", "3.10") << bmu << "RXA"
                                 << UpdateRefusal::VersionTooLarge << QStringList{"", doesNotFit};
    // 65535 * 128 bytes makes 65536 packets through image()'s empty last packet, one more than a
    // 16-bit packet number can count.
    QTest::newRow("65536 packets") << image(bmu, "3.12", "3.10", 65535 * 128) << bmu << "RXA"
                                   << UpdateRefusal::TooManyPackets << QStringList{"", doesNotFit};
    QTest::newRow("sub version 256") << image(bmu, "3.256", "3.10") << bmu << "RXA"
                                     << UpdateRefusal::VersionTooLarge << QStringList{"", doesNotFit};
}

void TstUpdateFrames::firmwareChecks()
{
    QFETCH(FirmwareEvaluation, loaded);
    QFETCH(FirmwareTarget, selected);
    QFETCH(QString, model);
    QFETCH(UpdateRefusal, refusal);
    QFETCH(QStringList, messages);

    // A default FirmwareEvaluation has evaluated false and is passed as no evaluation at all. That
    // is how the "nothing loaded" row arises.
    const std::optional<FirmwareEvaluation> last =
        loaded.evaluated ? std::optional<FirmwareEvaluation>(loaded) : std::nullopt;
    const FirmwareStart start = checkFirmwareStart(last, selected, batteryModelFromName(model));
    QCOMPARE(start.refusal, refusal);
    QVERIFY(!start.messages.isEmpty());
    // Every check, refused or not, first clears the update box with an empty SetText.
    QCOMPARE(start.messages[0], UpdateMessage::setText(QString()));
    QCOMPARE(texts(start.messages.mid(1)), messages);
    // A refused check must leave startFrame empty, so no transfer can start from it.
    if (refusal != UpdateRefusal::None) {
        QVERIFY(start.startFrame.isEmpty());
        return;
    }
    // On success the start frame must match what firmwareStartFrame builds from the loaded values.
    // The packets must be passed on exactly as loaded.
    const FrameResult expected =
        firmwareStartFrame(selected, loaded.newMain, loaded.newSub, loaded.newSection, loaded.byteCount);
    QCOMPARE(start.startFrame, expected.frame);
    QCOMPARE(start.packets, loaded.packets);
}

// Runs the tests without a GUI application object, since none of these checks shows a widget.
QTEST_GUILESS_MAIN(TstUpdateFrames)
#include "tst_updateframes.moc"
