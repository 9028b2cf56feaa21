// Tests of linkwise-cli's pure rules: the command line and the output of
// decoded values (no socket).

#include "cli/cliarguments.h"
#include "cli/clifilecommands.h"
#include "cli/clitargets.h"
#include "cli/cliupdateplan.h"
#include "link/request.h"
#include "live/infoblock.h"
#include "report/jsonreport.h"
#include "report/tsvreport.h"
#include "sim/simdevice.h"
#include "sim/simprofile.h"
#include "sim/simupdatefiles.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using Cli::Command;
using Cli::ParseResult;

// Exercises the command-line layer's parsing and output rules through Qt Test data-driven slots.
// In most of them the row's data tag is itself the command line: the test slot splits the tag into
// words, calls Cli::parseArguments or a report builder, and compares the fields that were filled
// in. The metatype declarations let Command, LogDevice and ParseResult::Kind serve as table
// columns. Update plans are judged against a SystemInfo built by replaying two register reads on a
// SimDevice, and file bytes reach the planner through a lambda keyed by name. The output-target
// rows create their files in a fresh QTemporaryDir per row and check that judging adds no entry
// there.
Q_DECLARE_METATYPE(Cli::Command)
Q_DECLARE_METATYPE(LogDevice)
Q_DECLARE_METATYPE(Cli::ParseResult::Kind)

namespace {

// Splits on single spaces and drops empty parts, so the empty data tag becomes an empty argument
// list. A word that contains a blank cannot be written in a tag, which is why parseConfigSet
// builds its argument list by hand.
QStringList words(const char *line)
{
    return QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A block whose cell voltages count up from first and temperatures from
// firstTemperature, so every value tells where it came from.
BmsBlock::Data countingBlock(int first, int firstTemperature)
{
    // Example: countingBlock(2000, 200) gives cells 2000, 2001, … and temperatures 200, 201, …, so
    // a value found in a report shows both the pass it came from and its index within that pass.
    // The list lengths come from the BmsBlock constants.
    BmsBlock::Data d;
    for (int i = 0; i < BmsBlock::CellVoltages; ++i)
        d.cellMilliVolts.append(first + i);
    for (int i = 0; i < BmsBlock::CellTemperatures; ++i)
        d.temperatures.append(firstTemperature + i);
    return d;
}

// What a refresh of the simulated battery reports.
SystemInfo simulatedSystem(const QString &profile)
{
    // Both register reads are handed the same fixed time value, so the two replies describe one
    // moment of the simulated device.
    SimDevice device(profile);
    const qint64 now = 60000;
    const QByteArray first = device.handle(Modbus::readRequest(0x0000, 0x66), now);
    const QByteArray second = device.handle(Modbus::readRequest(0x0500, 0x19), now);
    // The info block is the first InfoBlock::FirstPartSize bytes of the first reply, followed by
    // the part that InfoBlock::secondPart takes from the second reply. SystemInfo::fromBlock
    // decodes the joined bytes into model, versions and section.
    return SystemInfo::fromBlock(first.left(InfoBlock::FirstPartSize) + InfoBlock::secondPart(second));
}

// A table file's text for table bytes and the CRC it stores, low byte first.
QByteArray tableFileText(const QByteArray &data, quint16 storedCrc)
{
    // Builds the stored form of a table file: table bytes plus the CRC in little-endian order,
    // written as upper-case hex text and then Base64-encoded. Example: one byte 0x01 with CRC 0
    // gives bytes 01 00 00, then the text "010000", then "MDEwMDAw". With CRC 0x1234, the two
    // bytes appended are 0x34 and then 0x12.
    QByteArray bytes = data;
    bytes.append(char(storedCrc & 0xFF));
    bytes.append(char(storedCrc >> 8));
    return bytes.toHex().toUpper().toBase64();
}

} // namespace

// Qt Test runs each private slot in declaration order. Each slot named X_data fills the table that
// slot X then runs once per row.
class TstCliRules : public QObject
{
    Q_OBJECT
private slots:
    void updatePlan_data();
    void updatePlan();
    void parseCommands_data();
    void parseCommands();
    void parseConfigSet();
    void parseHelpAndVersion_data();
    void parseHelpAndVersion();
    void parseVerbose_data();
    void parseVerbose();
    void parseConfigSetRefused_data();
    void parseConfigSetRefused();
    void parseMonitor_data();
    void parseMonitor();
    void parseFileCommands_data();
    void parseFileCommands();
    void parseUpdateAndAll_data();
    void parseUpdateAndAll();
    void parseRefused_data();
    void parseRefused();
    void parseCheck_data();
    void parseCheck();
    void parseMqtt_data();
    void parseMqtt();
    void parseMqttRefused_data();
    void parseMqttRefused();
    void parseForce_data();
    void parseForce();
    void outputTargets_data();
    void outputTargets();
    void bmsCells_data();
    void bmsCells();
    void configurationTexts_data();
    void configurationTexts();
    void tsvOfObject();
    void tsvOfTables();
    void historyRows();
    void translationRows_data();
    void translationRows();
};

// The checks on the one file a command line names, on the simulated HV
// system (RXA, BMU V3.10 and BMS V3.5 in section A, table V1.2): each refusal
// says which rule the file broke. {crc} stands for the CRC of the content.
void TstCliRules::updatePlan_data()
{
    // The kind goes in as an int and is cast back to UpdateKind in updatePlan, because UpdateKind
    // is not declared as a metatype here.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason"); // empty: the plan may be sent
    const int bmu = int(UpdateKind::BmuFirmware), bms = int(UpdateKind::BmsFirmware),
              table = int(UpdateKind::Table);
    // A 300-byte firmware image of one repeated byte. Its CRC text is computed by fileCrcText at
    // run time and replaces {crc} in both the name and the reason, so the names carry the correct
    // CRC unless a row writes a different one.
    const QByteArray image(300, '\x5a');
    // Takes the third update file the simulator offers for the hv profile as the valid table file.
    // Its name and bytes are used unchanged, so the table row must be accepted.
    const QVector<SimUpdateFile> simFiles = simUpdateFiles(SimProfile::byName(QStringLiteral("hv")));
    const SimUpdateFile &simTable = simFiles.at(2);
    // The decoded table bytes are reused to build files whose stored CRC the test chooses,
    // separating a bad CRC from bad table data.
    const QByteArray tableData = decodeTableFile(simTable.bytes).data;

    // Accepted rows aim at section B, which the device is not running, and carry versions above
    // the running ones: 3.11 over V3.10 for the BMU.
    QTest::newRow("bmu BMU-T3-3.11-B") << bmu << "BMU-T3-3.11-B-{crc}.bin" << image << "";
    QTest::newRow("bms BMS-T3-3.6-B") << bms << "BMS-T3-3.6-B-{crc}.bin" << image << "";
    QTest::newRow("table of the simulated battery") << table << simTable.name << simTable.bytes << "";
    // Reasons are checked with contains, so a row may give only the part of the text that names
    // the broken rule.
    QTest::newRow("bmu BMS-T3-3.11-B (a BMS image for the BMU)")
        << bmu << "BMS-T3-3.11-B-{crc}.bin" << image
        << "BMS-T3-3.11-B-{crc}.bin is BMS firmware, not BMU firmware: send it with \"update firmware bms\".";
    QTest::newRow("bms BMU-T3-3.11-B (a BMU image for a BMS)")
        << bms << "BMU-T3-3.11-B-{crc}.bin" << image
        << "is BMU firmware, not BMS firmware: send it with \"update firmware bmu\".";
    QTest::newRow("bmu RXA-TAB-2-1.3 (a table as firmware)")
        << bmu << "RXA-TAB-2-1.3.bin" << simTable.bytes
        << "RXA-TAB-2-1.3.bin is a parameter table, not firmware: send it with \"update table\".";
    QTest::newRow("table BMU-T3-3.11-B (firmware as a table)")
        << table << "BMU-T3-3.11-B-{crc}.bin" << image
        << "is BMU firmware, not a parameter table: send it with \"update firmware bmu\".";
    // The name claims CRC 0000 while the bytes give a different value, so the file is refused as
    // damaged.
    QTest::newRow("bmu BMU-T3-3.11-B-0000 (a wrong CRC in the name)")
        << bmu << "BMU-T3-3.11-B-0000.bin" << image
        << "is damaged or incomplete: its bytes give the CRC {crc}, its name says 0000.";
    QTest::newRow("bmu BMU-T3-3.11-A (the running section)")
        << bmu << "BMU-T3-3.11-A-{crc}.bin" << image << "is for section A, the section the device runs now";
    // Without a numeric version in its place, the name fits no naming rule at all, and the plan
    // falls back to the generic "named as no update file" refusal.
    QTest::newRow("bmu BMU-T3-beta-B (no version)")
        << bmu << "BMU-T3-beta-B-{crc}.bin" << image << "named as no update file";
    QTest::newRow("bmu firmware.bin (no rule)")
        << bmu << "firmware.bin" << image << "named as no update file";
    QTest::newRow("table RXA_TAB_2_1.3.bin (no rule)")
        << table << "RXA_TAB_2_1.3.bin" << simTable.bytes << "named as no update file";
    // Only the extension differs from an accepted name, so this row checks the ".bin" rule on its
    // own.
    QTest::newRow("bmu BMU-T3-3.11-B.hex")
        << bmu << "BMU-T3-3.11-B-{crc}.hex" << image << "its name does not end in \".bin\"";
    // The family part T2 does not match the high-voltage system, which runs T3.
    QTest::newRow("bmu BMU-T2-3.11-B (another family)")
        << bmu << "BMU-T2-3.11-B-{crc}.bin" << image
        << "is T2 firmware (low-voltage systems); this system is high-voltage and runs T3.";
    // Equal versions are refused; an update must be newer.
    QTest::newRow("bmu BMU-T3-3.10-B (the version running)")
        << bmu << "BMU-T3-3.10-B-{crc}.bin" << image << "is version V3.10, the version the BMU runs already.";
    // Versions compare part by part as numbers: 3.9 is older than 3.10, although the text "3.9"
    // would sort after "3.10".
    QTest::newRow("bmu BMU-T3-3.9-B (an older sub version)")
        << bmu << "BMU-T3-3.9-B-{crc}.bin" << image << "is version V3.9, older than the V3.10 the BMU runs.";
    // An empty image is refused even though its name carries the CRC of the empty content.
    QTest::newRow("bmu BMU-T3-3.11-B, empty")
        << bmu << "BMU-T3-3.11-B-{crc}.bin" << QByteArray() << "is empty.";
    // A table named for another battery model is refused before its contents matter.
    QTest::newRow("table RYB-TAB-0-1.3 (another model)")
        << table << "RYB-TAB-0-1.3.bin" << simTable.bytes
        << "RYB-TAB-0-1.3.bin is a parameter table for RYB batteries; this system is RXA.";
    // Table version V1.2 equals the running V1.2, and a table must be strictly above it.
    QTest::newRow("table RXA-TAB-2-1.2 (the version running)")
        << table << "RXA-TAB-2-1.2.bin" << simTable.bytes << "holds table version V1.2, not above the V1.2";
    // One byte "x" cannot decode to a table, so decoding fails before any CRC or size check.
    QTest::newRow("table RXA-TAB-2-1.3, not Base64 text")
        << table << "RXA-TAB-2-1.3.bin" << QByteArray("x") << "holds no parameter table";
    // The stored CRC 0x1234 does not match the real table bytes, so the damage is found from the
    // file's own contents.
    QTest::newRow("table RXA-TAB-2-1.3, a wrong stored CRC")
        << table << "RXA-TAB-2-1.3.bin" << tableFileText(tableData, 0x1234)
        << "is damaged: its table bytes do not give the CRC it stores";
    // A stored CRC of 0 with 1000 bytes: the row expects the size rule to name the count 1068 in
    // its refusal.
    QTest::newRow("table RXA-TAB-2-1.3, 1000 table bytes")
        << table << "RXA-TAB-2-1.3.bin" << tableFileText(QByteArray(1000, '\x01'), 0)
        << "holds 1000 table bytes; a parameter table has 1068.";
}

// Runs one plan row against the simulated hv system. An accepted plan must carry a start frame and
// packets; a refused plan must carry neither, and its reason must name both the broken rule and
// the file.
void TstCliRules::updatePlan()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    // The CRC comes from the row's content, so the {crc} placeholder resolves even for the empty
    // image, and names stay right for any content.
    const QString crc = fileCrcText(content);
    name.replace(QStringLiteral("{crc}"), crc);
    reason.replace(QStringLiteral("{crc}"), crc);
    const SystemInfo system = simulatedSystem(QStringLiteral("hv"));
    // Guards the assumption behind the table rows that the simulated hv battery is model RXA.
    QCOMPARE(system.batteryModel, BatteryModel::RXA);
    // Returns the row's bytes only for the exact name asked about, and empty bytes for any other
    // path. A planner that read a different file would therefore see empty content.
    const FileReader read = [&](const QString &file) { return file == name ? content : QByteArray(); };
    // The battery model is passed separately from the system info; here both come from the same
    // decoded block.
    const Cli::UpdatePlan plan = Cli::planUpdate(name, read, UpdateKind(kind), system, system.batteryModel);
    // A plan counts as refused exactly when the row gives a reason.
    QCOMPARE(plan.refused, !reason.isEmpty());
    if (reason.isEmpty()) {
        QVERIFY(!plan.startFrame.isEmpty());
        QVERIFY(!plan.packets.isEmpty());
        return;
    }
    QVERIFY2(plan.reason.contains(reason), qPrintable(plan.reason));
    QVERIFY2(plan.reason.contains(name), qPrintable(plan.reason));
    // The window's catch-all text is not what the user of the command line reads.
    QVERIFY(!plan.reason.contains(QStringLiteral("Please download the Firmware file firstly.")));
    QVERIFY(plan.startFrame.isEmpty());
    QVERIFY(plan.packets.isEmpty());
}

// Each data tag is the command line under test. The columns give the options that parsing must
// produce.
void TstCliRules::parseCommands_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("tsv");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("output");

    // When --bmu is absent, host and port fall back to this default and port 8080.
    const QString def = QStringLiteral("192.168.16.254");
    QTest::newRow("info") << Command::Info << def << 8080 << false << "hv" << false << 0 << ""
                          << "";
    QTest::newRow("--bmu 127.0.0.1:5020 config")
        << Command::Config << "127.0.0.1" << 5020 << false << "hv" << false << 0 << ""
        << "";
    // A bracketed IPv6 host comes back without its brackets. Port 65535 is the highest value
    // accepted; 70000 and 0 are refused in parseRefused.
    QTest::newRow("--bmu=[::1]:65535 --format tsv info")
        << Command::Info << "::1" << 65535 << false << "hv" << true << 0 << ""
        << "";
    // Global options may come before or after the command: the next row puts --demo after "bms
    // 12".
    QTest::newRow("--demo --profile lv bms 3")
        << Command::Bms << def << 8080 << true << "lv" << false << 3 << ""
        << "";
    QTest::newRow("bms 12 --demo") << Command::Bms << def << 8080 << true << "hv" << false << 12 << ""
                                   << "";
    QTest::newRow("history bmu --count 25")
        << Command::History << def << 8080 << false << "hv" << false << 0 << "25"
        << "";
    QTest::newRow("history bms 2 --count=40 --output log.xlsx")
        << Command::History << def << 8080 << false << "hv" << false << 2 << "40"
        << "log.xlsx";
    // The count is kept as text. 4294967295 is 2^32 − 1, the largest count accepted; 4294967296 is
    // refused in parseRefused.
    QTest::newRow("--format json history bms 1 --count 4294967295")
        << Command::History << def << 8080 << false << "hv" << false << 1 << "4294967295"
        << "";
    // Profile names are lower-cased, so "HV-Alarm" is stored as "hv-alarm".
    QTest::newRow("--demo --profile HV-Alarm bms 64")
        << Command::Bms << def << 8080 << true << "hv-alarm" << false << 64 << ""
        << "";
}

void TstCliRules::parseHelpAndVersion_data()
{
    QTest::addColumn<ParseResult::Kind>("kind");
    QTest::newRow("--help") << ParseResult::Kind::Help;
    // A help flag wins even when a command follows it, and --version wins even after a command, as
    // the last row shows.
    QTest::newRow("-h info") << ParseResult::Kind::Help;
    QTest::newRow("--version") << ParseResult::Kind::Version;
    QTest::newRow("--demo info --version") << ParseResult::Kind::Version;
}

// Besides the kind returned, this checks fixed properties of the texts: the usage text lists every
// simulator profile, the version line starts with the program name, and a usage error takes one
// line.
void TstCliRules::parseHelpAndVersion()
{
    QFETCH(ParseResult::Kind, kind);
    QCOMPARE(Cli::parseArguments(words(QTest::currentDataTag())).kind, kind);
    // Every profile the simulator has is offered, and one usage error is one line.
    for (const QString &profile : SimProfile::names())
        QVERIFY2(Cli::usageText().contains(profile), qPrintable(profile));
    QVERIFY(Cli::versionLine().startsWith(QStringLiteral("linkwise-cli ")));
    QVERIFY(!Cli::usageErrorLine(QStringLiteral("bms needs a BMS number")).contains(QLatin1Char('\n')));
}

void TstCliRules::parseCommands()
{
    QFETCH(Command, command);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, demo);
    QFETCH(QString, profile);
    QFETCH(bool, tsv);
    QFETCH(int, number);
    QFETCH(QString, count);
    QFETCH(QString, output);

    // The data tag doubles as the command line, so the row's name is its input.
    const ParseResult r = Cli::parseArguments(words(QTest::currentDataTag()));
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    QCOMPARE(r.options.command, command);
    QCOMPARE(r.options.host, host);
    // The parsed port is converted to int so it compares with the int column.
    QCOMPARE(int(r.options.port), port);
    QCOMPARE(r.options.demo, demo);
    QCOMPARE(r.options.profile, profile);
    // Only TSV is recorded in the table; any other format counts as false, including json in the
    // history row.
    QCOMPARE(r.options.format == Cli::Format::Tsv, tsv);
    QCOMPARE(r.options.bmsNumber, number);
    QCOMPARE(r.options.countText, count);
    QCOMPARE(r.options.outputPath, output);
}

// --verbose is accepted before the command, after it, and alongside monitor options.
void TstCliRules::parseVerbose_data()
{
    QTest::addColumn<bool>("verbose");
    QTest::newRow("info") << false;
    QTest::newRow("--verbose info") << true;
    QTest::newRow("--demo bms 2 --verbose") << true;
    QTest::newRow("--verbose monitor --interval 5") << true;
}

void TstCliRules::parseVerbose()
{
    QFETCH(bool, verbose);
    const ParseResult r = Cli::parseArguments(words(QTest::currentDataTag()));
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    QCOMPARE(r.options.verbose, verbose);
}

// Values that contain blanks must stay whole words, and removing the last option must give a usage
// Error that names it.
void TstCliRules::parseConfigSet()
{
    // Names with blanks arrive as one word each, as a shell hands them over.
    const QStringList args{"config",         "set", "--inverter", "SMA SBS2.5 HV", "--units",      "4",
                           "--battery-type", "RXB", "--grid",     "On Grid",       "--phase=Three"};
    const ParseResult r = Cli::parseArguments(args);
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    QCOMPARE(r.options.command, Command::ConfigSet);
    QCOMPARE(r.options.config.inverter, QStringLiteral("SMA SBS2.5 HV"));
    QCOMPARE(r.options.config.units, QStringLiteral("4"));
    QCOMPARE(r.options.config.batteryType, QStringLiteral("RXB"));
    QCOMPARE(r.options.config.grid, QStringLiteral("On Grid"));
    QCOMPARE(r.options.config.phase, QStringLiteral("Three"));

    // Dropping "--phase=Three" leaves config set without a phase. That is an Error, a usage fault,
    // unlike the Refused kind given for a value no battery takes.
    QStringList missing = args;
    missing.removeLast();
    const ParseResult m = Cli::parseArguments(missing);
    QCOMPARE(m.kind, ParseResult::Kind::Error);
    QVERIFY2(m.error.contains(QLatin1String("--phase")), qPrintable(m.error));
}

// Values that no battery takes are refused before anything is connected.
void TstCliRules::parseConfigSetRefused_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("mentions");
    // The full message quotes the option and the value as given, then the allowed range 1 to 64.
    QTest::newRow("--units 300") << "units"
                                 << "300"
                                 << "--units \"300\": The number of modules or towers must be a whole number "
                                    "from 1 to 64.";
    QTest::newRow("--units 0") << "units"
                               << "0"
                               << "from 1 to 64";
    // A non-numeric value fails the same range rule as an out-of-range one.
    QTest::newRow("--units four") << "units"
                                  << "four"
                                  << "from 1 to 64";
    QTest::newRow("--grid Ongrid") << "grid"
                                   << "Ongrid"
                                   << "--grid expects one of: Off Grid, On Grid, Backup; not \"Ongrid\"";
    QTest::newRow("--phase Two") << "phase"
                                 << "Two"
                                 << "--phase expects one of: Single, Three";
    QTest::newRow("--inverter Tesla") << "inverter"
                                      << "Tesla"
                                      << "--inverter expects one of: Fronius HV, GOODWE HV";
    // The list of battery types is checked in the order the message gives it.
    QTest::newRow("--battery-type RXD") << "battery-type"
                                        << "RXD"
                                        << "RXC, RXB, RXA, RYB, RYC, RYA; not \"RXD\"";
}

// Starts from a line that parses, changes one value, and expects Refused rather than Error, so
// only the value's rule can cause the refusal.
void TstCliRules::parseConfigSetRefused()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, mentions);
    QStringList args{"config",         "set", "--inverter", "Kaco HV", "--units", "4",
                     "--battery-type", "RXB", "--grid",     "Backup",  "--phase", "Single"};
    // Replaces the word after the named option. Each option in the base line is its own word
    // followed by its value, so indexOf finds it.
    args[args.indexOf("--" + option) + 1] = value;
    const ParseResult r = Cli::parseArguments(args);
    QCOMPARE(r.kind, ParseResult::Kind::Refused);
    QVERIFY2(r.error.contains(mentions), qPrintable(r.error));
}

// Intervals are given in seconds and stored in milliseconds: 3.25 becomes 3250 and 004.005 becomes
// 4005. Leading zeros and up to three decimals are accepted, and the sample count defaults to 0
// when --count is absent.
void TstCliRules::parseMonitor_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("output");

    QTest::newRow("monitor --interval 5") << 5000 << 0 << "";
    QTest::newRow("monitor --interval 3") << 3000 << 0 << "";
    QTest::newRow("monitor --interval=3.25 --count 10") << 3250 << 10 << "";
    QTest::newRow("monitor --interval 3.5") << 3500 << 0 << "";
    QTest::newRow("--demo monitor --interval 60 --output trend.csv --count 1") << 60000 << 1 << "trend.csv";
    // 86400 seconds is the upper bound; 86400.001 is refused in parseRefused, as is 2.999 at the
    // lower end.
    QTest::newRow("monitor --interval 86400") << 86400000 << 0 << "";
    QTest::newRow("monitor --interval 004.005") << 4005 << 0 << "";
}

void TstCliRules::parseMonitor()
{
    QFETCH(int, intervalMs);
    QFETCH(int, samples);
    QFETCH(QString, output);
    const ParseResult r = Cli::parseArguments(words(QTest::currentDataTag()));
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    QCOMPARE(r.options.command, Command::Monitor);
    QCOMPARE(r.options.intervalMs, intervalMs);
    QCOMPARE(r.options.sampleCount, samples);
    QCOMPARE(r.options.outputPath, output);
}

// File commands take a path instead of a device. Each row checks every field a file command can
// set, so a stray option would show up as a wrong field.
void TstCliRules::parseFileCommands_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<LogDevice>("device");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("tsv");

    const LogDevice none = LogDevice::None;
    QTest::newRow("crc BMU-T3-1.2-A-1FC4.bin") << Command::Crc << "BMU-T3-1.2-A-1FC4.bin"
                                               << "" << none << ""
                                               << "" << false;
    // The BMU options are taken and left unused.
    QTest::newRow("--bmu 127.0.0.1:5020 --verbose --format tsv crc fw.bin") << Command::Crc << "fw.bin"
                                                                            << "" << none << ""
                                                                            << "" << true;
    QTest::newRow("--demo --profile lv crc fw.bin") << Command::Crc << "fw.bin"
                                                    << "" << none << ""
                                                    << "" << false;
    QTest::newRow("encrypt-table table.xlsx --type RXA") << Command::EncryptTable << "table.xlsx"
                                                         << "RXA" << none << ""
                                                         << "" << false;
    QTest::newRow("encrypt-table --type=RYC table.csv --output out/tables")
        << Command::EncryptTable << "table.csv"
        << "RYC" << none << ""
        << "out/tables" << false;
    // The short family word is turned into the full family name, whatever its case, as the later
    // "Lv" row shows.
    QTest::newRow("translate log.xls --device bms --family lv") << Command::Translate << "log.xls"
                                                                << "" << LogDevice::Bms << "Tessel LV"
                                                                << "" << false;
    QTest::newRow("--format tsv translate --family=hv --device=bmu log.xlsx")
        << Command::Translate << "log.xlsx"
        << "" << LogDevice::Bmu << "Tessel HV"
        << "" << true;
    // Names in any case.
    QTest::newRow("encrypt-table t.xlsx --type rxb") << Command::EncryptTable << "t.xlsx"
                                                     << "RXB" << none << ""
                                                     << "" << false;
    QTest::newRow("translate log.xls --device BMS --family Lv") << Command::Translate << "log.xls"
                                                                << "" << LogDevice::Bms << "Tessel LV"
                                                                << "" << false;
    // download names no file: filePath stays empty, and --output names a folder.
    QTest::newRow("download") << Command::Download << ""
                              << "" << none << ""
                              << "" << false;
    QTest::newRow("download --output files") << Command::Download << ""
                                             << "" << none << ""
                                             << "files" << false;
    // "--" ends the options: a file may begin with "-".
    QTest::newRow("crc -- -x.bin") << Command::Crc << "-x.bin"
                                   << "" << none << ""
                                   << "" << false;
    // After "--", even "--help" is a file name, not a request for help.
    QTest::newRow("crc -- --help") << Command::Crc << "--help"
                                   << "" << none << ""
                                   << "" << false;
    QTest::newRow("--format tsv translate --device bms --family lv -- -log.xls")
        << Command::Translate << "-log.xls"
        << "" << LogDevice::Bms << "Tessel LV"
        << "" << true;
    // A second "--" after the end of options is taken as the file name.
    QTest::newRow("encrypt-table --type RXA --output out -- --") << Command::EncryptTable << "--"
                                                                 << "RXA" << none << ""
                                                                 << "out" << false;
}

void TstCliRules::parseFileCommands()
{
    QFETCH(Command, command);
    QFETCH(QString, file);
    QFETCH(QString, type);
    QFETCH(LogDevice, device);
    QFETCH(QString, family);
    QFETCH(QString, output);
    QFETCH(bool, tsv);

    const ParseResult r = Cli::parseArguments(words(QTest::currentDataTag()));
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    QCOMPARE(r.options.command, command);
    QVERIFY(Cli::isFileCommand(r.options.command));
    QCOMPARE(r.options.filePath, file);
    QCOMPARE(r.options.tableType, type);
    QCOMPARE(r.options.device, device);
    QCOMPARE(r.options.family, family);
    QCOMPARE(r.options.outputPath, output);
    QCOMPARE(r.options.format == Cli::Format::Tsv, tsv);
}

// The rows mix update commands with history --all. None of them is a file command, which the test
// slot checks at the end.
void TstCliRules::parseUpdateAndAll_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("bms");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("device");

    // "bmu" leaves firmwareForBms false; "bms" in the next row sets it.
    QTest::newRow("update firmware bmu fw.bin")
        << Command::UpdateFirmware << "fw.bin" << false << false << false << 0;
    QTest::newRow("--demo update firmware bms fw.bin --yes")
        << Command::UpdateFirmware << "fw.bin" << true << true << false << 0;
    // --yes is accepted before the command as well as after it.
    QTest::newRow("--yes update table Data/RXA-TAB-2-1.5.bin")
        << Command::UpdateTable << "Data/RXA-TAB-2-1.5.bin" << false << true << false << 0;
    // --demo finds the sample file itself.
    QTest::newRow("--demo update firmware bms --yes")
        << Command::UpdateFirmware << "" << true << true << false << 0;
    QTest::newRow("--demo update table") << Command::UpdateTable << "" << false << false << false << 0;
    QTest::newRow("history bmu --all") << Command::History << "" << false << false << true << 0;
    // The "device" column is the parsed BMS number; 0 means BMU history.
    QTest::newRow("--all history bms 3 --output x.tsv")
        << Command::History << "" << false << false << true << 3;
}

void TstCliRules::parseUpdateAndAll()
{
    QFETCH(Command, command);
    QFETCH(QString, file);
    QFETCH(bool, bms);
    QFETCH(bool, yes);
    QFETCH(bool, all);
    QFETCH(int, device);
    // Splits without skipping empty parts; the tags use single spaces, so no empty word arises.
    const ParseResult r = Cli::parseArguments(QString::fromLatin1(QTest::currentDataTag()).split(' '));
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    QCOMPARE(r.options.command, command);
    QCOMPARE(r.options.filePath, file);
    QCOMPARE(r.options.firmwareForBms, bms);
    QCOMPARE(r.options.assumeYes, yes);
    QCOMPARE(r.options.allPages, all);
    QCOMPARE(r.options.bmsNumber, device);
    QVERIFY(!Cli::isFileCommand(command));
}

// Each tag is a line that must give a usage Error whose text contains the mentioned fragment.
void TstCliRules::parseRefused_data()
{
    QTest::addColumn<QString>("mentions"); // a word the reason must name

    // The empty tag becomes an empty argument list.
    QTest::newRow("") << "no command";
    QTest::newRow("--bogus info") << "--bogus";
    QTest::newRow("-x info") << "-x";
    QTest::newRow("info extra") << "info extra";
    QTest::newRow("status") << "status";
    QTest::newRow("bms") << "bms needs a BMS number from 1 to 64";
    QTest::newRow("bms 0") << "0";
    QTest::newRow("bms x") << "x";
    QTest::newRow("bms -1") << "bms expects a BMS number from 1 to 64, not \"-1\"";
    QTest::newRow("bms 65") << "from 1 to 64";
    QTest::newRow("history bmu 1") << "history bmu takes no number";
    QTest::newRow("history bms --count 20") << "history bms needs a BMS number from 1 to 64";
    // After "--" every word is a file, so two words are one file too many, and none (next row) is
    // too few.
    QTest::newRow("crc -- a.bin b.bin") << "one file";
    QTest::newRow("crc --") << "one file";
    // A leading "--" ends the options, so "--format" becomes a stray word and is refused by name.
    QTest::newRow("-- --format tsv info") << "--format";
    QTest::newRow("--force=yes info") << "--force";
    QTest::newRow("history") << "history";
    QTest::newRow("history bmu") << "--count";
    // The history count must be a whole number from 1 to 2^32 − 1. Zero, negative values, 2^32 and
    // exponent notation all fail.
    QTest::newRow("history bmu --count 0") << "from 1 to 4294967295";
    QTest::newRow("history bmu --count -5") << "from 1 to 4294967295";
    QTest::newRow("history bmu --count 4294967296") << "from 1 to 4294967295";
    QTest::newRow("history bmu --count 1e3") << "from 1 to 4294967295";
    QTest::newRow("history bmu --count 5 --output") << "--output";
    QTest::newRow("info --count 5") << "--count";
    QTest::newRow("history bmu --all --count 5") << "--count";
    QTest::newRow("bms 1 --all") << "--all";
    QTest::newRow("info --yes") << "--yes";
    QTest::newRow("history bmu --all --yes") << "--yes";
    QTest::newRow("update firmware fw.bin") << "update firmware";
    QTest::newRow("update firmware bmx fw.bin") << "bmx";
    QTest::newRow("update table t.bin --yes=1") << "--yes";
    QTest::newRow("update table t.bin --all") << "--all";
    QTest::newRow("bms 1 --output x.tsv") << "--output";
    QTest::newRow("monitor") << "--interval";
    // Interval rules: from 3 to 86400 seconds, digits on both sides of any point, at most three
    // decimals, no exponent and no unit.
    QTest::newRow("monitor --interval 2.999") << "2.999";
    QTest::newRow("monitor --interval 86400.001") << "86400.001";
    // The value is matched in quotes because a bare "0" would appear in many texts.
    QTest::newRow("monitor --interval 0") << "\"0\"";
    QTest::newRow("monitor --interval -5") << "-5";
    QTest::newRow("monitor --interval 5s") << "5s";
    QTest::newRow("monitor --interval 5.") << "5.";
    QTest::newRow("monitor --interval .5") << ".5";
    QTest::newRow("monitor --interval 5.0001") << "5.0001";
    QTest::newRow("monitor --interval 1e3") << "1e3";
    QTest::newRow("monitor --interval 5 --count 0") << "--count";
    QTest::newRow("monitor --interval 5 --count x") << "--count";
    // The monitor's sample count has a lower ceiling than history's count, which accepts
    // 4294967295.
    QTest::newRow("monitor --interval 5 --count 1234567890") << "--count";
    QTest::newRow("monitor --interval 5 --output") << "--output";
    // Monitor refuses --format, even though other commands accept tsv.
    QTest::newRow("monitor --interval 5 --format tsv") << "--format";
    QTest::newRow("monitor now --interval 5") << "monitor now";
    QTest::newRow("info --interval 5") << "--interval";
    QTest::newRow("history bmu --count 5 --interval 5") << "--interval";
    QTest::newRow("info --units 5") << "--units";
    QTest::newRow("config set --inverter x") << "--units";
    QTest::newRow("--format xml info") << "xml";
    QTest::newRow("--format json --format tsv info") << "twice";
    // HOST:PORT is required: no port, port 0, a port over 65535, and an IPv6 address without
    // brackets are all refused.
    QTest::newRow("--bmu 127.0.0.1 info") << "HOST:PORT";
    QTest::newRow("--bmu 127.0.0.1:0 info") << "HOST:PORT";
    QTest::newRow("--bmu 127.0.0.1:70000 info") << "HOST:PORT";
    QTest::newRow("--bmu ::1:80 info") << "HOST:PORT";
    // --bmu and --demo exclude each other, and --profile is only accepted together with --demo.
    QTest::newRow("--bmu 127.0.0.1:80 --demo info") << "--demo";
    QTest::newRow("--profile lv info") << "--demo";
    QTest::newRow("--demo --profile xv info") << "xv";
    // Flags that take no value refuse an "=value" form.
    QTest::newRow("--demo=1 info") << "--demo";
    QTest::newRow("info --bmu") << "--bmu";
    QTest::newRow("--verbose=yes info") << "--verbose";
    QTest::newRow("crc") << "crc FILE";
    QTest::newRow("crc a.bin b.bin") << "crc FILE";
    QTest::newRow("crc a.bin --output x") << "--output";
    // An option that belongs to another command is refused with the name of the command that owns
    // it.
    QTest::newRow("crc a.bin --type RXA") << "--type belongs to encrypt-table";
    QTest::newRow("crc a.bin --count 5") << "--count";
    QTest::newRow("crc a.bin --interval 5") << "--interval";
    QTest::newRow("encrypt-table t.xlsx") << "--type";
    QTest::newRow("encrypt-table --type RXA") << "encrypt-table FILE";
    QTest::newRow("encrypt-table t.xlsx --type RX") << "\"RX\"";
    QTest::newRow("encrypt-table t.xlsx --type RXD") << "\"RXD\"";
    QTest::newRow("encrypt-table t.xlsx --type RXA --output=") << "--output";
    QTest::newRow("encrypt-table t.xlsx --type RXA --device bmu") << "--device belongs to translate";
    QTest::newRow("translate log.xls --device bmu") << "--family";
    QTest::newRow("translate log.xls --family hv") << "--device";
    QTest::newRow("translate log.xls --device BMX --family hv") << "\"BMX\"";
    QTest::newRow("translate log.xls --device bmu --family xv") << "\"xv\"";
    QTest::newRow("translate log.xls --device bmu --family hv --output x") << "--output";
    QTest::newRow("translate --device bmu --family hv") << "translate FILE";
    QTest::newRow("download now") << "download now";
    QTest::newRow("sample-files") << "sample-files belongs to --demo";
    QTest::newRow("--demo sample-files --traffic t.tsv") << "--traffic";
    QTest::newRow("update table") << "update table takes one file";
    QTest::newRow("update firmware bmu") << "update firmware takes bmu or bms and one file";
    QTest::newRow("download --output=") << "--output";
    QTest::newRow("download --type RXA") << "--type";
    QTest::newRow("info --type RXA") << "--type";
    QTest::newRow("history bmu --count 5 --family hv") << "--family";
    QTest::newRow("config --device bms") << "--device";
    QTest::newRow("check extra") << "check extra";
    // The "=" form with nothing after it counts as a missing value.
    QTest::newRow("check --rules=") << "--rules needs a value";
    QTest::newRow("check --report=") << "--report needs a value";
    QTest::newRow("check --site Home") << "--site and --technician belong to --report";
    QTest::newRow("check --technician Ann") << "--site and --technician belong to --report";
    // --history-pages refuses 0 and 501; check accepts 2 and defaults to 5.
    QTest::newRow("check --history-pages 0") << "--history-pages";
    QTest::newRow("check --history-pages 501") << "--history-pages";
    QTest::newRow("check --output x.json") << "--output";
    QTest::newRow("bundle --output b.zip --rules r.json") << "--rules belongs to check";
    QTest::newRow("info --report r.pdf") << "--report belongs to check";
    QTest::newRow("history bmu --count 5 --history-pages 2") << "--history-pages belongs to bundle and check";
}

// check defaults to 5 history pages. The rule, report, site and technician paths stay empty unless
// given.
void TstCliRules::parseCheck_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("technician");

    QTest::newRow("check") << 5 << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("--demo --format tsv check --history-pages 2 --rules strict.json") << 2 << "strict.json"
                                                                                     << ""
                                                                                     << ""
                                                                                     << "";
    // The "=" form and the separate-word form may be mixed on one line.
    QTest::newRow("check --report=visit.pdf --site Home --technician Ann") << 5 << ""
                                                                           << "visit.pdf"
                                                                           << "Home"
                                                                           << "Ann";
}

void TstCliRules::parseCheck()
{
    QFETCH(int, pages);
    QFETCH(QString, rules);
    QFETCH(QString, report);
    QFETCH(QString, site);
    QFETCH(QString, technician);
    const ParseResult r = Cli::parseArguments(words(QTest::currentDataTag()));
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    QCOMPARE(r.options.command, Command::Check);
    QCOMPARE(r.options.historyPages, pages);
    QCOMPARE(r.options.rulesPath, rules);
    QCOMPARE(r.options.reportPath, report);
    QCOMPARE(r.options.site, site);
    QCOMPARE(r.options.technician, technician);
}

// Parse errors must come back as Error, not Refused, and their text must contain the fragment from
// the row.
void TstCliRules::parseRefused()
{
    QFETCH(QString, mentions);
    const ParseResult r = Cli::parseArguments(words(QTest::currentDataTag()));
    QCOMPARE(r.kind, ParseResult::Kind::Error);
    QVERIFY2(r.error.contains(mentions), qPrintable(r.error));
}

void TstCliRules::parseMqtt_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("bmsEvery");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("discovery");

    QTest::newRow("mqtt --broker mqtt://127.0.0.1")
        << "127.0.0.1" << 1883 << false << Cli::DefaultBridgeIntervalMs << 1 << "linkwise" << false;
    QTest::newRow(
        "--demo mqtt --broker mqtts://broker.lan --ca ca.crt --interval 5 --bms-every 4 --ha-discovery")
        << "broker.lan" << 8883 << true << 5000 << 4 << "linkwise" << true;
    // mqtt accepts an interval of 0.6 seconds (600 ms), below the 3-second minimum that monitor
    // keeps.
    QTest::newRow(
        "--bmu 127.0.0.1:8080 mqtt --broker=mqtt://[::1]:1884 --topic-prefix site/garage --interval 0.6")
        << "::1" << 1884 << false << 600 << 1 << "site/garage" << false;
    // The user, password-file, client-id and traffic options parse without changing any checked
    // field.
    QTest::newRow("mqtt --broker mqtt://h --user u --password-file pw --client-id pi-1 --traffic t.tsv")
        << "h" << 1883 << false << Cli::DefaultBridgeIntervalMs << 1 << "linkwise" << false;
}

void TstCliRules::parseMqtt()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(int, intervalMs);
    QFETCH(int, bmsEvery);
    QFETCH(QString, prefix);
    QFETCH(bool, discovery);
    const ParseResult r = Cli::parseArguments(words(QTest::currentDataTag()));
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    QCOMPARE(r.options.command, Command::Mqtt);
    QCOMPARE(r.options.mqtt.broker.host, host);
    QCOMPARE(int(r.options.mqtt.broker.port), port);
    QCOMPARE(r.options.mqtt.broker.tls, tls);
    QCOMPARE(r.options.intervalMs, intervalMs);
    QCOMPARE(r.options.mqtt.bmsEvery, bmsEvery);
    QCOMPARE(r.options.mqtt.topicPrefix, prefix);
    QCOMPARE(r.options.mqtt.haDiscovery, discovery);
    QVERIFY(!Cli::isFileCommand(Command::Mqtt));
}

// Each line must fail with an Error naming the fragment given. The password word in some rows must
// never appear in the message.
void TstCliRules::parseMqttRefused_data()
{
    QTest::addColumn<QString>("mentions"); // a word the reason must name

    QTest::newRow("mqtt") << "--broker";
    QTest::newRow("mqtt now --broker mqtt://h") << "mqtt now";
    QTest::newRow("mqtt --broker http://h") << "--broker";
    // Credentials inside the broker URL are refused; so is --password in either form, which points
    // the user to --password-file.
    QTest::newRow("mqtt --broker mqtt://u:secret@h") << "--broker";
    QTest::newRow("mqtt --broker mqtt://h --password secret") << "--password-file";
    QTest::newRow("mqtt --broker mqtt://h --password=secret") << "--password-file";
    // A password file without --user is refused.
    QTest::newRow("mqtt --broker mqtt://h --password-file pw") << "--user";
    // --ca needs a TLS broker.
    QTest::newRow("mqtt --broker mqtt://h --ca ca.crt") << "mqtts://";
    // A prefix holding an MQTT wildcard, or starting with "/", is refused.
    QTest::newRow("mqtt --broker mqtt://h --topic-prefix a/#") << "--topic-prefix";
    QTest::newRow("mqtt --broker mqtt://h --topic-prefix /a") << "--topic-prefix";
    // This client id is 65 characters long and is refused.
    QTest::newRow("mqtt --broker mqtt://h --client-id "
                  "a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_p_q_r_s_t_u_v_w_x_y_z_0123456789abc")
        << "--client-id";
    // --bms-every refuses 0 and 1001, and the mqtt interval refuses 0 and 86401 seconds.
    QTest::newRow("mqtt --broker mqtt://h --bms-every 0") << "--bms-every";
    QTest::newRow("mqtt --broker mqtt://h --bms-every 1001") << "--bms-every";
    QTest::newRow("mqtt --broker mqtt://h --interval 0") << "--interval";
    QTest::newRow("mqtt --broker mqtt://h --interval 86401") << "--interval";
    QTest::newRow("mqtt --broker mqtt://h --count 3") << "--count";
    QTest::newRow("mqtt --broker mqtt://h --format tsv") << "--format";
    // Bridge options on other commands are refused by name.
    QTest::newRow("info --broker mqtt://h") << "--broker";
    QTest::newRow("monitor --interval 5 --ha-discovery") << "--ha-discovery";
    QTest::newRow("info --interval 5") << "--interval";
}

void TstCliRules::parseMqttRefused()
{
    QFETCH(QString, mentions);
    const ParseResult r = Cli::parseArguments(words(QTest::currentDataTag()));
    QCOMPARE(r.kind, ParseResult::Kind::Error);
    QVERIFY2(r.error.contains(mentions), qPrintable(r.error));
    // A password typed by mistake is not repeated in the message.
    QVERIFY(!r.error.contains(QLatin1String("secret")));
}

// --force is found before or after the command and next to --traffic. After "--" it is a file name
// and sets nothing.
void TstCliRules::parseForce_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("bundle --output b.zip") << false;
    QTest::newRow("--force bundle --output b.zip") << true;
    QTest::newRow("config save s.json --force") << true;
    QTest::newRow("--force --traffic t.tsv info") << true;
    QTest::newRow("crc -- --force") << false;
}

void TstCliRules::parseForce()
{
    QFETCH(bool, force);
    const ParseResult r = Cli::parseArguments(words(QTest::currentDataTag()));
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    QCOMPARE(r.options.force, force);
    // replaceOf turns the force flag into Replace::File, or Replace::Nothing without it.
    QCOMPARE(Cli::replaceOf(r.options), force ? Replace::File : Replace::Nothing);
}

// The files a command writes, judged before anything is connected. DIR is
// a fresh folder; at DIR/out stands what the row makes.
void TstCliRules::outputTargets_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("there");   // at DIR/out: "none", "file", "link"
    QTest::addColumn<QString>("refusal"); // a piece of it; empty: none

    QTest::newRow("bundle, a new file") << "bundle --output DIR/out"
                                        << "none"
                                        << "";
    // The message names the absent parent folder.
    QTest::newRow("bundle, its folder missing") << "bundle --output DIR/missing/out"
                                                << "none"
                                                << "missing does not exist";
    // An existing file is refused with a hint, and --force (next row) lets it be replaced.
    QTest::newRow("bundle, a file there") << "bundle --output DIR/out"
                                          << "file"
                                          << "out exists already; --force replaces it.";
    QTest::newRow("bundle --force, a file there") << "--force bundle --output DIR/out"
                                                  << "file"
                                                  << "";
    QTest::newRow("history --output, its folder missing") << "history bmu --count 20 --output DIR/missing/out"
                                                          << "none"
                                                          << "does not exist";
    // DIR itself is an existing folder, which refusal rules out as an output target.
    QTest::newRow("history --output, a folder") << "history bmu --count 20 --output DIR"
                                                << "none"
                                                << "is a folder";
    QTest::newRow("--traffic, its folder missing") << "--traffic DIR/missing/out info"
                                                   << "none"
                                                   << "does not exist";
    QTest::newRow("monitor --output, a file there") << "monitor --interval 5 --output DIR/out"
                                                    << "file"
                                                    << "exists already";
    QTest::newRow("config save, a file there") << "config save DIR/out"
                                               << "file"
                                               << "exists already";
    QTest::newRow("config save --force, a file there") << "--force config save DIR/out"
                                                       << "file"
                                                       << "";
    // config diff reads the file, so an existing file there raises no refusal.
    QTest::newRow("config diff reads, writes nothing") << "config diff DIR/out"
                                                       << "file"
                                                       << "";
    // DIR/../DIRNAME/out resolves to DIR/out, so paths are compared after resolving "..", and the
    // traffic file and the bundle are judged to be one file.
    QTest::newRow("--traffic and --output, the same file")
        << "--traffic DIR/out bundle --output DIR/../" + QStringLiteral("DIRNAME") + "/out"
        << "none"
        << "named twice";
#ifndef Q_OS_WIN
    // Symbolic-link rows run only off Windows. A link is refused even with --force.
    QTest::newRow("bundle, a link there") << "bundle --output DIR/out"
                                          << "link"
                                          << "is a symbolic link";
    QTest::newRow("bundle --force, a link there") << "--force bundle --output DIR/out"
                                                  << "link"
                                                  << "is a symbolic link";
#endif
}

// Each row gets its own QTemporaryDir, removed when dir goes out of scope, so rows cannot see each
// other's files.
void TstCliRules::outputTargets()
{
    QFETCH(QString, line);
    QFETCH(QString, there);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    if (there != QLatin1String("none")) {
        // For "link", the real file is written at DIR/outside and DIR/out is made a symbolic link
        // to it. Otherwise the file is written at DIR/out itself.
        QFile file(there == QLatin1String("link") ? outside : out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        if (there == QLatin1String("link"))
            QVERIFY(QFile::link(outside, out));
    }
    // DIRNAME must be replaced before DIR. Otherwise the DIR inside DIRNAME would become the path
    // followed by "NAME".
    line.replace(QStringLiteral("DIRNAME"), QDir(dir.path()).dirName());
    line.replace(QStringLiteral("DIR"), dir.path());
    // Splits on single spaces and keeps empty parts, so "--output=" stays one word.
    const ParseResult r = Cli::parseArguments(line.split(QLatin1Char(' ')));
    QVERIFY2(r.kind == ParseResult::Kind::Run, qPrintable(r.error));
    // outputRefusal returns an empty text when every target may be written.
    const QString reason = Cli::outputRefusal(r.options);
    if (refusal.isEmpty())
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
    else
        QVERIFY2(reason.contains(refusal), qPrintable(reason));
    // Judging writes nothing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             int(there != QLatin1String("none")) + int(there == QLatin1String("link")));
}

// Each row gives the model name, the number of passes read, and the cell and sensor counts the
// report must keep for that model.
void TstCliRules::bmsCells_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("temperatures");

    // RXA with five modules: 4 x 32 cells in the first pass, module 5's 32
    // cells at the start of the second; 60 sensors.
    QTest::newRow("RXA two passes") << "RXA" << 2 << 160 << 60;
    // With one pass, RXA keeps only the first pass's 128 cells, while the sensor count stays at
    // 60.
    QTest::newRow("RXA one pass") << "RXA" << 1 << 128 << 60;
    QTest::newRow("RXB") << "RXB" << 1 << 128 << 64;
    QTest::newRow("RXC") << "RXC" << 1 << 128 << 64;
    // The RY models keep 16 cells and 8 sensors of each block.
    QTest::newRow("RYB") << "RYB" << 1 << 16 << 8;
    QTest::newRow("RYA") << "RYA" << 1 << 16 << 8;
}

// Builds a reading from counting blocks and checks where each reported value came from: the first
// 128 cells from pass one, later cells from the start of pass two, and every temperature from pass
// one.
void TstCliRules::bmsCells()
{
    QFETCH(QString, type);
    QFETCH(int, passes);
    QFETCH(int, cells);
    QFETCH(int, temperatures);

    Report::BmsReading reading;
    reading.number = 1;
    reading.model = batteryModelFromName(type);
    // Pass p starts its cells at 1000·(p+1) and its temperatures at 100·(p+1): pass 0 gives 1000…
    // and 100…, pass 1 gives 2000… and 200….
    for (int p = 0; p < passes; ++p)
        reading.passes.append(countingBlock(1000 * (p + 1), 100 * (p + 1)));

    const QJsonObject json = Report::bmsJson(reading);
    QCOMPARE(json.value("batteryType").toString(), type);
    QCOMPARE(json.value("raw").toObject().value("passes").toInt(), passes);
    const QJsonArray v = json.value("cellsMv").toArray();
    QCOMPARE(v.size(), cells);
    // qMin keeps the one-pass rows within their 16 or 128 cells.
    for (int i = 0; i < qMin(cells, 128); ++i)
        QCOMPARE(v.at(i).toInt(), 1000 + i);
    // Cells 129.. are the first values of the second pass block.
    for (int i = 128; i < cells; ++i)
        QCOMPARE(v.at(i).toInt(), 2000 + i - 128);
    const QJsonArray t = json.value("temperaturesC").toArray();
    QCOMPARE(t.size(), temperatures);
    // Temperatures come only from the first pass, even for RXA with two passes: 100 + i for i <
    // 60.
    for (int i = 0; i < temperatures; ++i)
        QCOMPARE(t.at(i).toInt(), 100 + i);
}

// Indices map to texts per family. HV battery 0 is RXC and 2 is RXA, LV battery 0 is RYB. Grid
// 0/1/2 is Off Grid/On Grid/Backup, and phase 0/1 is Single/Three.
void TstCliRules::configurationTexts_data()
{
    QTest::addColumn<bool>("hv");
    QTest::addColumn<int>("battery");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("phase");
    // The text columns are QJsonValue so that a row can expect null.
    QTest::addColumn<QJsonValue>("batteryText");
    QTest::addColumn<QJsonValue>("gridText");
    QTest::addColumn<QJsonValue>("phaseText");

    QTest::newRow("HV 0 0 0") << true << 0 << 0 << 0 << QJsonValue("RXC") << QJsonValue("Off Grid")
                              << QJsonValue("Single");
    QTest::newRow("HV 2 2 1") << true << 2 << 2 << 1 << QJsonValue("RXA") << QJsonValue("Backup")
                              << QJsonValue("Three");
    QTest::newRow("LV 0 1 1") << false << 0 << 1 << 1 << QJsonValue("RYB") << QJsonValue("On Grid")
                              << QJsonValue("Three");
    // An index past the end of a list leaves the window's box without a
    // current item: no text.
    QTest::newRow("LV 3 3 2") << false << 3 << 3 << 2 << QJsonValue() << QJsonValue() << QJsonValue();
}

void TstCliRules::configurationTexts()
{
    QFETCH(bool, hv);
    QFETCH(int, battery);
    QFETCH(int, grid);
    QFETCH(int, phase);
    QFETCH(QJsonValue, batteryText);
    QFETCH(QJsonValue, gridText);
    QFETCH(QJsonValue, phaseText);

    // Modbus read-reply header: unit 01, function 03, byte count 06, which covers the six data
    // bytes appended next.
    QByteArray reply = QByteArray::fromHex("010306");
    // The first data byte is 0x0A for HV and 0x07 for LV; the row expects a different inverter
    // text for each. The second is the unit byte.
    reply.append(char(hv ? 0x0A : 0x07)).append(char(hv ? 0x25 : 0x03));
    reply.append(char(battery)).append(char(grid)).append(char(phase)).append(char(0));
    // The two trailing bytes take the CRC's place so the reply has its full length.
    reply.append(2, char(0)); // CRC, not looked at by the decoder
    const Config::Family family = hv ? Config::Family::HV : Config::Family::LV;
    const QJsonObject o = Report::configurationJson(Config::decodeReadReply(reply, hv), family);
    QCOMPARE(o.value("batteryType"), batteryText);
    QCOMPARE(o.value("grid"), gridText);
    QCOMPARE(o.value("phase"), phaseText);
    QCOMPARE(o.value("raw").toObject().value("batteryTypeIndex").toInt(), battery);
    QCOMPARE(o.value("inverter").toString(), hv ? QStringLiteral("Kaco HV") : QStringLiteral("Victron LV"));
    // HV: modules in the low digit of the unit byte; LV: the whole byte.
    QCOMPARE(o.value("units"), QJsonValue(hv ? 5 : 3));
    // The raw unit byte stays whole: 0x25 (37) in raw, while units shows 5.
    QCOMPARE(o.value("raw").toObject().value("unitByte").toInt(), hv ? 0x25 : 0x03);
}

// Checks how a JSON object flattens to TSV. Nested keys join with dots (b.c), arrays of scalars
// join with commas, tabs and newlines in values become spaces, null gives an empty cell, and keys
// come in QJsonObject's sorted order.
void TstCliRules::tsvOfObject()
{
    const QJsonObject o{
        {"a", 1},
        {"b", QJsonObject{{"c", "x\ty"}, {"d", 2.5}}},
        {"e", QJsonArray{3, "four", true}},
        {"rows", QJsonArray{QJsonObject{{"k", "1"}, {"l", "line\nbreak"}}, QJsonObject{{"k", "2"}}}},
        {"z", QJsonValue()},
    };
    // A header row and one row of values, then the list of records as a
    // table of its own; a record without a column leaves its cell empty.
    const QString expected = "a\tb.c\tb.d\te\tz\n"
                             "1\tx y\t2.5\t3,four,true\t\n"
                             "\n"
                             "k\tl\n"
                             "1\tline break\n"
                             "2\t\n";
    QCOMPARE(Report::tsvText(o), expected);
}

// Tables are separated by a blank line. A tab in a cell becomes a space, trailing blanks are kept,
// and a table without rows prints only its header.
void TstCliRules::tsvOfTables()
{
    const TableContent first{{"A", "B"}, {{"1", "2 "}, {"3\t", ""}}};
    const TableContent second{{"C"}, {}};
    QCOMPARE(Report::tsvTables({first, second}), QStringLiteral("A\tB\n1\t2 \n3 \t\n\nC\n"));
}

// Feeds one history page with its decoded text rows and checks the JSON. Real rows keep their text
// and get erased = false; the row standing for the 0xFF bytes gets erased = true with null time
// and description.
void TstCliRules::historyRows()
{
    Report::HistoryReading r;
    // Device 2 is reported as "BMS2", and device 0 later as "BMU".
    r.device = 2;
    r.pages = 1;
    // A page of one record and an erased one, as the BMU hands out the
    // log's end: every byte 0xFF, read by the window as a date of 20255.
    QByteArray page(60, char(0xFF));
    // The first 30 bytes stand for the kept record; the last 30 stay 0xFF, like an erased record.
    page.replace(0, 30, QByteArray(30, char(0x02)));
    // Text rows as the decoder gives them. The data cell "05 00 " loses its trailing blank in the
    // JSON.
    const TextRows history{{"2024-12-31 23:59:59", "02", "Events record", "05 00 "},
                           {"20255-255-255 255:255:255", "255", "No Defined", "ff ff "}};
    const TextRows events{{"2024-12-31 23:59:59", "Warning Level2", "Battery Over Voltage;"},
                          {"20255-255-255 255:255:255", "Alarm", "Cell Over Voltage;Cell Under Voltage;"}};
    r.addPage(history, events, page);
    // addPage counts the page it took.
    QCOMPARE(r.pagesRead, 1);
    const QJsonObject o = Report::historyJson(r);
    QCOMPARE(o.value("device").toString(), QStringLiteral("BMS2"));
    const QJsonArray rows = o.value("rows").toArray();
    QCOMPARE(rows.size(), 2);
    const QJsonObject row = rows.first().toObject();
    QCOMPARE(row.value("time").toString(), r.history[0][0]);
    QCOMPARE(row.value("erased"), QJsonValue(false));
    QCOMPARE(row.value("code").toString(), r.history[0][1]);
    QCOMPARE(row.value("description").toString(), r.history[0][2]);
    QCOMPARE(row.value("data").toString(), QStringLiteral("05 00"));
    const QJsonObject end = rows.last().toObject();
    QCOMPARE(end.value("erased"), QJsonValue(true));
    QVERIFY(end.value("time").isNull());
    QVERIFY(end.value("description").isNull());
    const QJsonArray eventRows = o.value("events").toArray();
    const QJsonObject event = eventRows.first().toObject();
    QCOMPARE(event.value("level").toString(), r.events[0][1]);
    // The trailing ";" of the event's details is dropped in the JSON.
    QCOMPARE(event.value("details").toString(), QStringLiteral("Battery Over Voltage"));
    QCOMPARE(event.value("erased"), QJsonValue(false));
    QCOMPARE(eventRows.last().toObject().value("erased"), QJsonValue(true));

    // The BMU's log has no events table.
    r.device = 0;
    // With device 0, historyJson leaves out the "events" key entirely.
    QVERIFY(!Report::historyJson(r).contains("events"));
    QCOMPARE(Report::historyJson(r).value("device").toString(), QStringLiteral("BMU"));
}

// The BMU table has 4 columns and the BMS table 18. The first header is "Date&Time" for both.
void TstCliRules::translationRows_data()
{
    QTest::addColumn<LogDevice>("device");
    QTest::addColumn<int>("columns");
    QTest::newRow("BMU") << LogDevice::Bmu << 4;
    QTest::newRow("BMS") << LogDevice::Bms << 18;
}

// The rows as the Translation page shows them: one cell per column of the
// device's table, empty where a row ends early (a BMS code with fewer
// details), nothing beyond the last column.
void TstCliRules::translationRows()
{
    QFETCH(LogDevice, device);
    QFETCH(int, columns);
    QStringList longRow;
    // The long row has two cells more than the table, to show that the extra cells are cut.
    for (int c = 0; c < columns + 2; ++c)
        longRow << QStringLiteral("c%1").arg(c);
    // Three cases: a row shorter than the table, one longer, and an empty one.
    const TextRows rows{{"2024-03-05 08:09:10", "05", "Stop"}, longRow, {}};
    const TableContent table = Cli::translationTable(device, rows);
    QCOMPARE(table.header.size(), columns);
    QCOMPARE(table.header.first(), QStringLiteral("Date&Time"));
    QCOMPARE(table.rows.size(), 3);
    QStringList first{"2024-03-05 08:09:10", "05", "Stop"};
    while (first.size() < columns)
        first << QString();
    QCOMPARE(table.rows[0], first);
    QCOMPARE(table.rows[1], longRow.mid(0, columns));
    // An empty row becomes a row of empty cells, one per column.
    QCOMPARE(table.rows[2], QStringList(QVector<QString>(columns).toList()));

    // The JSON names the device from LogDevice and keeps every column. For BMS, the long row's
    // last cell is c17.
    const QJsonObject o = Cli::translationJson("log.xls", device, "Tessel HV", table);
    QCOMPARE(o.value("device").toString(),
             device == LogDevice::Bmu ? QStringLiteral("BMU") : QStringLiteral("BMS"));
    QCOMPARE(o.value("columns").toArray().size(), columns);
    QCOMPARE(o.value("rows").toArray().at(1).toArray().last().toString(),
             QStringLiteral("c%1").arg(columns - 1));
}

// Builds main on a QCoreApplication, as no test here needs a GUI.
QTEST_GUILESS_MAIN(TstCliRules)
#include "tst_clirules.moc"
