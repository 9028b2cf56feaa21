// Tests of the linkwise-cli program: every command against bmu-sim (both
// families), against its own simulated BMU (--demo) and against scripted
// BMUs on loopback, the printed JSON read back and held against the
// simulator's model; exit codes for refusals, silence, a dead port and bad
// usage.

#include "charts/trendcsv.h"
#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "link/request.h"
#include "live/snapshot.h"
#include "report/jsonconventions.h"
#include "scriptedsim.h"
#include "sheet/zippackage.h"
#include "sim/simdevice.h"
#include "sim/simprofile.h"
#include "sim/simupdatefiles.h"
#include "testshard.h"
#include "update/updatefiles.h"
#include "update/updateframes.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// A run counts as finished only after a normal exit; not starting, timing out or crashing leave
// finished false and exitCode -1.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QString err;
    qint64 startMs = 0; // on the clock given to runCli
    qint64 endMs = 0;
    // Non-JSON or non-object output gives an empty object, so every lookup yields an undefined
    // value and the comparison fails.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// The protocol's waits of the runs below, as a factor of the BMU's own:
// behaviour runs faster against the loopback simulators; a test that proves
// a real wait sets 1 for its run (RealTiming).
double g_timingScale = 0.2;

// The folder the runs below start in (empty: this test's own).
QString g_workingDirectory;

struct RealTiming
{
    // Meant to live as a local const: real waits hold for the runs in its scope and 0.2 returns
    // when it is destroyed; nested instances would restore 0.2 at the inner one's end.
    RealTiming() { g_timingScale = 1.0; }
    ~RealTiming() { g_timingScale = 0.2; }
};

// Runs linkwise-cli and keeps this test's event loop turning meanwhile, so a
// BMU scripted in this process answers. A run that outlives timeoutMs is
// ended by its own process handle.
Run runCli(const QStringList &arguments, const QElapsedTimer *clock = nullptr, int timeoutMs = 60000)
{
    Run r;
    QProcess p;
    p.setProgram(QStringLiteral(LINKWISE_CLI_PATH));
    p.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child gets the scale through LINKWISE_TIMING_SCALE in its environment.
    environment.insert(QStringLiteral("LINKWISE_TIMING_SCALE"), QString::number(g_timingScale));
    p.setProcessEnvironment(environment);
    // With no folder set the child starts in this test's working directory.
    if (!g_workingDirectory.isEmpty())
        p.setWorkingDirectory(g_workingDirectory);
    QElapsedTimer own;
    own.start();
    // Times are read on the caller's clock when given, so they compare with the simulator's
    // request arrivals and model time.
    const QElapsedTimer &c = clock ? *clock : own;
    r.startMs = c.elapsed();
    p.start();
    // A program that never starts returns r untouched, with finished false.
    if (!p.waitForStarted(10000))
        return r;
    QElapsedTimer waited;
    waited.start();
    // qWait turns this process's event loop, so a ScriptedSim living here can answer; a blocking
    // waitForFinished would leave the child waiting for replies that never come.
    while (p.state() != QProcess::NotRunning && waited.elapsed() < timeoutMs)
        QTest::qWait(10);
    r.endMs = c.elapsed();
    // On timeout the child is killed and returned with finished false and no output read.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // A crash gives CrashExit, so finished stays false even though an exit code is read.
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// bmu-sim on 127.0.0.1, port picked by the system; clock() runs from just
// before it started, a little ahead of its own.
class BmuSim
{
public:
    bool start(const QString &profile, const QStringList &extra = {})
    {
        // The clock starts before the process, so a moment on it is never earlier than the same
        // moment on the simulator's own clock; withinModel's 500 ms margin covers the gap.
        m_clock.start();
        m_process.start(
            QStringLiteral(BMU_SIM_PATH),
            QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--profile"), profile} +
                extra);
        // Waiting for output ensures the first line, which names the port, can be read.
        if (!m_process.waitForStarted(10000) || !m_process.waitForReadyRead(10000))
            return false;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\n$"))
                .match(QString::fromLatin1(m_process.readLine()));
        m_port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        return m_port != 0;
    }
    ~BmuSim()
    {
        // terminate asks the simulator to stop; kill follows if it has not ended within 5 s.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate(); // this process only, by its own handle
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    const QElapsedTimer *clock() const { return &m_clock; }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    quint16 m_port = 0;
};

// Where a command runs: "sim" (bmu-sim) or "demo" (--demo).
struct Target
{
    // For a demo target sim and clock stay null, and runCli falls back on its own clock.
    std::unique_ptr<BmuSim> sim;
    QStringList arguments;
    const QElapsedTimer *clock = nullptr;
};

bool makeTarget(const QString &where, const QString &profile, Target *t)
{
    if (where == QLatin1String("demo")) {
        // No simulator process runs: the CLI simulates the named profile itself.
        t->arguments = QStringList{QStringLiteral("--demo"), QStringLiteral("--profile"), profile};
        return true;
    }
    t->sim = std::make_unique<BmuSim>();
    if (!t->sim->start(profile))
        return false;
    t->arguments = QStringList{QStringLiteral("--bmu"), t->sim->endpoint()};
    t->clock = t->sim->clock();
    return true;
}

// True when value lies within slack of what f gives at some moment of the
// run (the model's clock is the simulator's; it is sampled every 100 ms).
bool withinModel(const std::function<int(qint64)> &f, int value, qint64 fromMs, qint64 toMs, int slack)
{
    // f is sampled from 500 ms before the start to 500 ms after the end in 100 ms steps; a run
    // from 1200 to 1700 ms checks t = 700 to 2200, sixteen samples, with the start clamped at 0.
    for (qint64 t = qMax<qint64>(0, fromMs - 500); t <= toMs + 500; t += 100) {
        if (qAbs(f(t) - value) <= slack)
            return true;
    }
    return false;
}

QString version(quint16 v, bool sectionB)
{
    // High byte, low byte, then the section letter: 0x0102 with section B gives "V1.2-B".
    return QStringLiteral("V%1.%2-%3").arg(v >> 8).arg(v & 0xFF).arg(sectionB ? 'B' : 'A');
}

int popcount(quint16 v)
{
    int n = 0;
    // v &= v - 1 clears the lowest set bit, so the loop runs once per set bit: 0x0005 gives 2.
    for (; v; v &= quint16(v - 1))
        ++n;
    return n;
}

QStringList batteryTypes(bool hv)
{
    // Indexed by the profile's battery type code; HV and LV each have their own order.
    return hv ? QStringList{"RXC", "RXB", "RXA"} : QStringList{"RYB", "RYC", "RYA"};
}

// The inverter names by code, as the configuration registers hold them.
const QStringList inverterNames = {
    "Fronius HV",   "GOODWE HV",   "GOODWE LV",  "KOSTAL HV",    "Selectronic LV", "SMA SBS3.7/5.0/6.0 HV",
    "SMA LV",       "Victron LV",  "SUNTECH LV", "Sungrow HV",   "Kaco HV",        "Studer LV",
    "SolarEdge LV", "Ingeteam HV", "Sungrow LV", "Schneider LV", "SMA SBS2.5 HV"};

bool isConfigWrite(const QByteArray &request)
{
    // A plain prefix comparison on the raw request bytes, as the scripted BMU receives them.
    return request.startsWith(QByteArray::fromHex("0110001000"));
}

} // namespace

using TestBmu::ScriptedSim;

// Each slot ending in _data fills rows for the slot of the same name, which QtTest runs once per
// row.
class TstCli : public QObject
{
    Q_OBJECT
private slots:
    void info_data();
    void info();
    void infoAsTsv();
    void verboseTracesTheFrames();
    void config_data();
    void config();
    void configSet_data();
    void configSet();
    void configSetRefusedByBmu();
    void configSetRefusedInput_data();
    void configSetRefusedInput();
    void configSetUnconfirmed();
    void bms_data();
    void bms();
    void bmsBeyondSystem();
    void history_data();
    void history();
    void historyAll_data();
    void historyAll();
    void update_data();
    void update();
    void demoSampleFiles();
    void updateRefusals_data();
    void updateRefusals();
    void failures_data();
    void failures();
    void unansweredStep_data();
    void unansweredStep();
    void progressOnTerminal_data();
    void progressOnTerminal();
    void deadPort();
    void silentBmu();
    void usageErrors_data();
    void usageErrors();
    void monitorCount_data();
    void monitorCount();
    void monitorInterrupted_data();
    void monitorInterrupted();
    void monitorGivesUp();
    void configSnapshotRestore();
    void restoreRefusals_data();
    void restoreRefusals();
    void bundleWithTraffic();
    void trafficTellsNoFalseFailure_data();
    void trafficTellsNoFalseFailure();
    void updateSavesSnapshotFirst();
    void monitorWritesTraffic();
    void outputsJudgedBeforeConnecting_data();
    void outputsJudgedBeforeConnecting();
    void forceReplacesAFile();
};

void TstCli::info_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("profile");
    QTest::newRow("bmu-sim hv") << "sim"
                                << "hv";
    QTest::newRow("bmu-sim lv") << "sim"
                                << "lv";
    QTest::newRow("--demo --profile hv-alarm") << "demo"
                                               << "hv-alarm";
    QTest::newRow("--demo --profile lv") << "demo"
                                         << "lv";
}

void TstCli::info()
{
    QFETCH(QString, where);
    QFETCH(QString, profile);
    Target target;
    QVERIFY(makeTarget(where, profile, &target));
    const Run r = runCli(target.arguments + QStringList{"info"}, target.clock);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    // Standard error is a pipe here, so the run must print nothing there at all.
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err)); // no progress unless stderr is a terminal
    QJsonParseError error;
    QJsonDocument::fromJson(r.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);

    // A model built from the same profile name is what the printed values are judged against; its
    // live values depend on time, hence withinModel.
    SimDevice model(profile);
    const SimProfile &p = model.profile();
    const QJsonObject s = r.json().value("system").toObject();
    QCOMPARE(s.value("serial").toString(), QString::fromLatin1(p.serial));
    QCOMPARE(s.value("family").toString(), p.hv ? QStringLiteral("HV") : QStringLiteral("LV"));
    QCOMPARE(s.value("bmsCount").toInt(), p.bmsCount);
    QCOMPARE(s.value("modules"), p.hv ? QJsonValue(p.modules) : QJsonValue());
    QCOMPARE(s.value("batteryType").toString(), batteryTypes(p.hv).at(p.batteryType));
    QCOMPARE(s.value("inverter").toString(), inverterNames.at(p.inverter));
    QCOMPARE(s.value("phase").toString(), p.phase ? QStringLiteral("Three") : QStringLiteral("Single"));
    QCOMPARE(s.value("bmuFirmware").toString(),
             version(p.bmuSection == 1 ? p.bmuVersionB : p.bmuVersionA, p.bmuSection == 1));
    QCOMPARE(s.value("bmsFirmware").toString(),
             version(p.bmsSection == 1 ? p.bmsVersionB : p.bmsVersionA, p.bmsSection == 1));
    QCOMPARE(s.value("tableVersion").toString(),
             QStringLiteral("V%1.%2").arg(p.tableVersion >> 8).arg(p.tableVersion & 0xFF));
    QCOMPARE(s.value("warningBits").toInt(), int(p.systemWarnings));
    QCOMPARE(s.value("warnings").toArray().size(), popcount(p.systemWarnings));

    // Live values against the model at the moments of the run.
    const auto reg = [&model](quint16 address) {
        // Reads the register at time t and reinterprets it as signed 16 bit, so 0xFFF6 becomes
        // -10.
        return [&model, address](qint64 t) {
            quint16 v = 0;
            model.registerValue(address, t, &v);
            return int(qint16(v));
        };
    };
    QVERIFY(withinModel(reg(0x0500), s.value("socPercent").toInt(), r.startMs, r.endMs, 0));
    // Cell voltages in millivolts (the BMU's 0.01 V times ten).
    QVERIFY(withinModel(reg(0x0501), s.value("cellMaxMv").toInt() / 10, r.startMs, r.endMs, 0));
    // The millivolts are the register's value times ten, so they always end in 0.
    QCOMPARE(s.value("cellMaxMv").toInt() % 10, 0);
    // The amps times ten, rounded, must match the register: -1.5 A compares as -15.
    QVERIFY(withinModel(reg(0x0504), qRound(s.value("currentA").toDouble() * 10), r.startMs, r.endMs, 0));
    // The current's sign says the direction: negative while charging.
    QCOMPARE(s.value("direction").toString(), s.value("currentA").toDouble() < 0 ? QStringLiteral("charging")
                                              : s.value("currentA").toDouble() > 0
                                                  ? QStringLiteral("discharging")
                                                  : QStringLiteral("idle"));
    // Power and current share their sign.
    QCOMPARE(s.value("powerW").toDouble() < 0, s.value("currentA").toDouble() < 0);
    // Only HV reports a pack temperature; LV must leave it null.
    if (p.hv)
        QVERIFY(withinModel(reg(0x0508), s.value("temperatureC").toInt(), r.startMs, r.endMs, 0));
    else
        QVERIFY(s.value("temperatureC").isNull());
    QCOMPARE(r.json().value("version").toInt(), 1);
    // Warning texts carry no trailing separator.
    for (const QJsonValue &w : s.value("warnings").toArray())
        QVERIFY2(!w.toString().endsWith(';'), qPrintable(w.toString()));

    // What only the protocol needs stands under "raw".
    const QJsonObject c = r.json().value("configuration").toObject();
    const QJsonObject raw = c.value("raw").toObject();
    QCOMPARE(raw.value("inverterCode").toInt(), int(p.inverter));
    QCOMPARE(raw.value("unitByte").toInt(), int(p.unitByte()));
    QCOMPARE(raw.value("batteryTypeIndex").toInt(), int(p.batteryType));
    QCOMPARE(raw.value("gridIndex").toInt(), int(p.grid));
    QCOMPARE(raw.value("phaseIndex").toInt(), int(p.phase));
    // The numeric codes live only under raw, not beside the names.
    QVERIFY(!c.contains("inverterCode") && !c.contains("unitByte"));
}

void TstCli::infoAsTsv()
{
    BmuSim sim;
    QVERIFY(sim.start("lv"));
    const Run r = runCli({"--format", "tsv", "--bmu", sim.endpoint(), "info"});
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    // A real table: a header row and one row, no line ending in a tab.
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    // "header\nrow\n" splits into three parts with an empty last one, so the output ends in
    // exactly one newline.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(2), QString());
    const QStringList header = lines.at(0).split('\t');
    const QStringList values = lines.at(1).split('\t');
    QCOMPARE(values.size(), header.size());
    const SimProfile p = SimProfile::byName("lv");
    // Columns are found by their dotted JSON path in the header; value() returns an empty string
    // for a missing column, so the check fails instead of crashing.
    QCOMPARE(values.value(header.indexOf("system.serial")), QString::fromLatin1(p.serial));
    QCOMPARE(values.value(header.indexOf("configuration.raw.inverterCode")), QString::number(p.inverter));
    QCOMPARE(values.value(header.indexOf("configuration.unitCaption")), QStringLiteral("Modules Parallels"));
    // No brace anywhere: the TSV form holds no embedded JSON.
    QVERIFY(!r.out.contains('{'));
    QVERIFY(!lines.at(0).endsWith('\t')); // no separator after the last column
}

// --verbose writes every frame to standard error; the result on standard
// output is the same as without it.
void TstCli::verboseTracesTheFrames()
{
    BmuSim sim;
    QVERIFY(sim.start("hv"));
    const Run quiet = runCli({"--bmu", sim.endpoint(), "info"});
    const Run verbose = runCli({"--verbose", "--bmu", sim.endpoint(), "info"});
    QVERIFY2(quiet.finished && quiet.exitCode == 0, qPrintable(quiet.err));
    QVERIFY2(verbose.finished && verbose.exitCode == 0, qPrintable(verbose.err));
    // Without --verbose no frame is traced.
    QVERIFY(!quiet.err.contains(QLatin1String("send:")));
    // The three reads of a refresh, and each reply.
    for (const char *request : {"send: 010300000066C5E0", "send: 01030500001984CC", "send: 010300100003040E"})
        QVERIFY2(verbose.err.contains(QLatin1String(request)), qPrintable(verbose.err));
    // At least one received line per request traced above.
    QVERIFY(verbose.err.count(QLatin1String("received: 0103")) >= 3);
    const QString serial = verbose.json().value("system").toObject().value("serial").toString();
    QCOMPARE(serial, QString::fromLatin1(SimProfile::byName("hv").serial));
    // The result is the same with and without --verbose.
    QCOMPARE(serial, quiet.json().value("system").toObject().value("serial").toString());
}

void TstCli::config_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("bmu-sim hv") << "hv";
    QTest::newRow("bmu-sim lv") << "lv";
    QTest::newRow("bmu-sim hv-rxb") << "hv-rxb";
}

void TstCli::config()
{
    QFETCH(QString, profile);
    BmuSim sim;
    QVERIFY(sim.start(profile));
    const Run r = runCli({"--bmu", sim.endpoint(), "config"});
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    const SimProfile p = SimProfile::byName(profile);
    const QJsonObject c = r.json().value("configuration").toObject();
    QCOMPARE(c.value("raw").toObject().value("inverterCode").toInt(), int(p.inverter));
    QCOMPARE(c.value("inverter").toString(), inverterNames.at(p.inverter));
    QCOMPARE(c.value("raw").toObject().value("unitByte").toInt(), int(p.unitByte()));
    // HV: the modules in series (low digit); LV: the towers in parallel; a number.
    QCOMPARE(c.value("units"), QJsonValue(p.hv ? p.modules : p.bmsCount));
    QCOMPARE(c.value("batteryType").toString(), batteryTypes(p.hv).at(p.batteryType));
    // Grid and phase indices map onto these names in this order.
    QCOMPARE(c.value("grid").toString(), QStringList({"Off Grid", "On Grid", "Backup"}).at(p.grid));
    QCOMPARE(c.value("phase").toString(), QStringList({"Single", "Three"}).at(p.phase));
}

void TstCli::configSet_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<int>("inverterCode");
    QTest::addColumn<int>("unitByte");
    QTest::addColumn<int>("battery");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("phase");

    // HV: the BMU keeps its own BMS count (2) in the high digit.
    QTest::newRow("hv Kaco HV, 4 modules, RXB, Backup, Single")
        << "hv" << QStringList{"Kaco HV", "4", "RXB", "Backup", "Single"} << 0x0A << 0x24 << 1 << 2 << 0;
    // The low digit holds the modules and the BMU's BMS count stays in the high digit: 4 modules
    // give 0x24, 15 give 0x2F; names are matched in any case.
    QTest::newRow("hv sma sbs2.5 hv, 15, rxc, off grid, three (any case)")
        << "hv" << QStringList{"sma sbs2.5 hv", "15", "rxc", "off grid", "three"} << 0x10 << 0x2F << 0 << 0
        << 1;
    // LV keeps the tower count as the whole unit byte: 12 towers give 12.
    QTest::newRow("lv Schneider LV, 12 towers, RYA, On Grid, Three")
        << "lv" << QStringList{"Schneider LV", "12", "RYA", "On Grid", "Three"} << 0x0F << 12 << 2 << 1 << 1;
}

void TstCli::configSet()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, choice);
    QFETCH(int, inverterCode);
    QFETCH(int, unitByte);
    QFETCH(int, battery);
    QFETCH(int, grid);
    QFETCH(int, phase);

    BmuSim sim;
    QVERIFY(sim.start(profile));
    const Run r = runCli({"--bmu", sim.endpoint(), "config", "set", "--inverter", choice[0], "--units",
                          choice[1], "--battery-type", choice[2], "--grid", choice[3], "--phase", choice[4]});
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    const QJsonObject written = r.json().value("written").toObject();
    QCOMPARE(written.value("raw").toObject().value("inverterCode").toInt(), inverterCode);
    QCOMPARE(written.value("inverter").toString(), inverterNames.at(inverterCode));
    // The written block echoes the units as a number.
    QCOMPARE(written.value("units").toInt(), choice[1].toInt());

    // Read back after the write (as the window refreshes) and once more by a
    // command of its own: the BMU holds the new values.
    const Run again = runCli({"--bmu", sim.endpoint(), "config"});
    // The second run is a fresh process, so the values come from the BMU, not from the first run's
    // memory.
    QVERIFY2(again.finished && again.exitCode == 0, qPrintable(again.err));
    // Both the read after the write and the separate read must show the new registers.
    for (const QJsonObject &c :
         {r.json().value("configuration").toObject(), again.json().value("configuration").toObject()}) {
        const QJsonObject raw = c.value("raw").toObject();
        QCOMPARE(raw.value("inverterCode").toInt(), inverterCode);
        QCOMPARE(raw.value("unitByte").toInt(), unitByte);
        QCOMPARE(raw.value("batteryTypeIndex").toInt(), battery);
        QCOMPARE(raw.value("gridIndex").toInt(), grid);
        QCOMPARE(raw.value("phaseIndex").toInt(), phase);
    }
}

void TstCli::configSetRefusedByBmu()
{
    // A setting that passes every check the tool knows, which the BMU still
    // refuses with an exception reply.
    ScriptedSim bmu("hv");
    // Only configuration writes get the scripted reply; every other request gets an empty array
    // from stepIn.
    bmu.stepIn = [](const QByteArray &request) {
        return isConfigWrite(request) ? QByteArray::fromHex("019003") : QByteArray();
    };
    QVERIFY(bmu.listen());
    // Taken before the run so the registers can be shown unchanged afterwards.
    const QVector<quint16> before = bmu.configRegisters();
    const Run r = runCli(bmu.arguments() + QStringList{"config", "set", "--inverter", "Kaco HV", "--units",
                                                       "4", "--battery-type", "RXB", "--grid", "Backup",
                                                       "--phase", "Single"},
                         &bmu.clock);
    QVERIFY(r.finished);
    // Exit 1 when the BMU refuses, as opposed to 2 for input refused by the tool.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(
                 "The BMU refused the request (exception 03: illegal data value). Nothing was changed."),
             qPrintable(r.err));
    // A failed command prints no JSON.
    QVERIFY(r.out.isEmpty());
    // Exactly one write: the refused write is not repeated.
    QCOMPARE(bmu.configWrites(), 1);
    QCOMPARE(bmu.configRegisters(), before);
}

void TstCli::configSetRefusedInput_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<QString>("mentions");
    QTest::addColumn<bool>("connects"); // false: refused before anything is connected

    // An unknown inverter is refused from the name list alone, without connecting; rejecting an LV
    // inverter or LV battery type on HV needs the family, so those rows connect.
    QTest::newRow("hv unknown inverter") << "hv" << QStringList{"Nope HV", "4", "RXB", "Backup", "Single"}
                                         << "--inverter expects one of:" << false;
    QTest::newRow("hv an LV inverter") << "hv" << QStringList{"Victron LV", "4", "RXB", "Backup", "Single"}
                                       << "\"Victron LV\" is no inverter of this system" << true;
    QTest::newRow("hv an LV battery type")
        << "hv" << QStringList{"Kaco HV", "4", "RYA", "Backup", "Single"} << "battery type" << true;
    // The BMU takes 1 to 15 modules in series (HV), 1 to 64 parallel towers (LV).
    QTest::newRow("hv 16 modules") << "hv" << QStringList{"Kaco HV", "16", "RXB", "Backup", "Single"}
                                   << "modules in series must be a whole number from 1 to 15" << true;
    // 0 fails the 1 to 64 check made before connecting; 16 passes it and fails the HV limit of 15
    // only once the family is known.
    QTest::newRow("hv 0 modules") << "hv" << QStringList{"Kaco HV", "0", "RXB", "Backup", "Single"}
                                  << "whole number from 1 to 64" << false;
    QTest::newRow("lv 256 towers") << "lv" << QStringList{"SMA LV", "256", "RYA", "Backup", "Single"}
                                   << "whole number from 1 to 64" << false;
    QTest::newRow("lv units abc") << "lv" << QStringList{"SMA LV", "abc", "RYA", "Backup", "Single"}
                                  << "whole number from 1 to 64" << false;
    QTest::newRow("lv units -1") << "lv" << QStringList{"SMA LV", "-1", "RYA", "Backup", "Single"}
                                 << "whole number from 1 to 64" << false;
    QTest::newRow("lv grid Island") << "lv" << QStringList{"SMA LV", "2", "RYA", "Island", "Single"}
                                    << "--grid expects one of: Off Grid, On Grid, Backup" << false;
    QTest::newRow("lv phase Two") << "lv" << QStringList{"SMA LV", "2", "RYA", "On Grid", "Two"}
                                  << "--phase expects one of: Single, Three" << false;
}

void TstCli::configSetRefusedInput()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, choice);
    QFETCH(QString, mentions);
    QFETCH(bool, connects);

    ScriptedSim bmu(profile);
    QVERIFY(bmu.listen());
    const Run r = runCli(bmu.arguments() + QStringList{"config", "set", "--inverter", choice[0], "--units",
                                                       choice[1], "--battery-type", choice[2], "--grid",
                                                       choice[3], "--phase", choice[4]});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
    // The system was read only where the family decides, and nothing was written.
    QCOMPARE(!bmu.bmu.requests.isEmpty(), connects);
    // No row may write, whatever else it reads.
    QCOMPARE(bmu.configWrites(), 0);
}

void TstCli::configSetUnconfirmed()
{
    // The 3000 ms wait is measured, so it must not be shortened by the usual 0.2 scale.
    const RealTiming real;
    ScriptedSim bmu("lv");
    bmu.stepIn = [](const QByteArray &request) {
        // Every configuration write is left unanswered, so the CLI waits for an echo that never
        // comes.
        return isConfigWrite(request) ? QByteArray("silent") : QByteArray();
    };
    QVERIFY(bmu.listen());
    const Run r = runCli(bmu.arguments() + QStringList{"config", "set", "--inverter", "SMA LV", "--units",
                                                       "2", "--battery-type", "RYA", "--grid", "Backup",
                                                       "--phase", "Single"},
                         &bmu.clock);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("did not confirm the setting"), qPrintable(r.err));
    QCOMPARE(bmu.configWrites(), 1);
    // The echo is waited for 3000 ms, as by the window.
    const qint64 writtenAt = bmu.bmu.arrivals.at(
        bmu.bmu.requests.indexOf(bmu.bmu.requestsStartingWith(QByteArray::fromHex("0110001000")).first()));
    // arrivals runs parallel to requests, so the first write's index gives its arrival on
    // bmu.clock, the clock r.endMs is read on; the run must end no earlier than 3000 ms after it.
    QVERIFY2(r.endMs - writtenAt >= 3000, qPrintable(QString::number(r.endMs - writtenAt)));
}

void TstCli::bms_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("passes");

    // The hv profile's towers need two passes per BMS read; the other rows need one.
    QTest::newRow("bmu-sim hv bms 1 (RXA, five modules: two passes)") << "sim"
                                                                      << "hv" << 1 << 2;
    QTest::newRow("bmu-sim lv bms 3") << "sim"
                                      << "lv" << 3 << 1;
    QTest::newRow("--demo hv-alarm bms 2 (cell over voltage)") << "demo"
                                                               << "hv-alarm" << 2 << 2;
    QTest::newRow("--demo hv-rxb bms 1") << "demo"
                                         << "hv-rxb" << 1 << 1;
}

void TstCli::bms()
{
    QFETCH(QString, where);
    QFETCH(QString, profile);
    QFETCH(int, number);
    QFETCH(int, passes);

    Target target;
    QVERIFY(makeTarget(where, profile, &target));
    const Run r = runCli(target.arguments + QStringList{"bms", QString::number(number)}, target.clock);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    const QJsonObject b = r.json();
    const SimDevice model(profile);
    const SimProfile &p = model.profile();

    QCOMPARE(b.value("bms").toInt(), number);
    QCOMPARE(b.value("raw").toObject().value("passes").toInt(), passes);
    QCOMPARE(b.value("serial").toString(), QString::fromLatin1(p.bmsSerial(number)));
    QCOMPARE(b.value("batteryType").toString(), batteryTypes(p.hv).at(p.batteryType));
    QCOMPARE(b.value("sectionA").toString(), version(p.bmsVersionA, false));
    QCOMPARE(b.value("sectionB").toString(), version(p.bmsVersionB, true));
    // Every row expects the switches value 0x1B.
    QCOMPARE(b.value("raw").toObject().value("switches").toInt(), 0x1B);

    // Every cell and sensor of the tower, in order, against the model.
    const QJsonArray cells = b.value("cellsMv").toArray();
    const QJsonArray temperatures = b.value("temperaturesC").toArray();
    QCOMPARE(cells.size(), p.cellsPerBms());
    QCOMPARE(temperatures.size(), p.sensorsPerBms());
    for (int i = 0; i < cells.size(); ++i) {
        // The model counts BMS from 0, so BMS number is number - 1; cells may differ by 1 mV,
        // sensors not at all.
        const auto cell = [&](qint64 t) { return int(model.live().bms(number - 1, t).cellsMv.at(i)); };
        QVERIFY2(withinModel(cell, cells.at(i).toInt(), r.startMs, r.endMs, 1),
                 qPrintable(QStringLiteral("cell %1: %2").arg(i + 1).arg(cells.at(i).toInt())));
    }
    for (int i = 0; i < temperatures.size(); ++i) {
        const auto sensor = [&](qint64 t) { return int(model.live().bms(number - 1, t).sensorsC.at(i)); };
        QVERIFY2(withinModel(sensor, temperatures.at(i).toInt(), r.startMs, r.endMs, 0),
                 qPrintable(QStringLiteral("sensor %1: %2").arg(i + 1).arg(temperatures.at(i).toInt())));
    }

    // Only the profile's alarmed BMS carries alarm bits; every other BMS must report none.
    const bool alarmed = p.alarmBms == number;
    QCOMPARE(b.value("warningLevel1Bits").toInt(), alarmed ? int(p.alarmLevel1) : 0);
    QCOMPARE(b.value("warningLevel3Bits").toInt(), alarmed ? int(p.alarmLevel3) : 0);
    QCOMPARE(b.value("alarms").toArray().size(), alarmed ? popcount(p.alarmLevel3) : 0);
    // With bit 0x0004 in the level 3 alarms, the first alarm text and cell No.7, at index 6, are
    // checked at 3655 mV.
    if (alarmed && (p.alarmLevel3 & 0x0004)) {
        // The window's text without its trailing separator.
        QCOMPARE(b.value("alarms").toArray().first().toString(), QStringLiteral("Cell Over Voltage"));
        QCOMPARE(b.value("cellMaxMv").toInt(), 3655);
        QCOMPARE(b.value("cellMaxNumber").toInt(), 7);
        QCOMPARE(cells.at(6).toInt(), 3655);
    }
}

void TstCli::bmsBeyondSystem()
{
    BmuSim sim;
    QVERIFY(sim.start("lv"));
    // The lv profile has 3 BMS, so 4 is refused with exit 2 by both commands alike.
    for (const char *command : {"bms", "history"}) {
        QStringList args{"--bmu", sim.endpoint(), command};
        // history needs "bms 4" and a count; bms takes the number alone.
        if (QByteArray(command) == "history")
            args << "bms"
                 << "4"
                 << "--count"
                 << "1";
        else
            args << "4";
        const Run r = runCli(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("There is no BMS 4: the system reports 3."), qPrintable(r.err));
    }
}

void TstCli::history_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("output"); // file name, or empty

    // Device 0 means the BMU; the output's extension picks its format, and an empty one prints
    // JSON only.
    QTest::newRow("bmu-sim hv history bmu --count 20 --output log.tsv") << "sim"
                                                                        << "hv" << 0 << "20"
                                                                        << "log.tsv";
    QTest::newRow("bmu-sim lv history bms 2 --count 7 --output log.xlsx") << "sim"
                                                                          << "lv" << 2 << "7"
                                                                          << "log.xlsx";
    QTest::newRow("--demo lv history bmu --count 1") << "demo"
                                                     << "lv" << 0 << "1"
                                                     << "";
    QTest::newRow("--demo hv-alarm history bms 2 --count 20") << "demo"
                                                              << "hv-alarm" << 2 << "20"
                                                              << "";
}

void TstCli::history()
{
    QFETCH(QString, where);
    QFETCH(QString, profile);
    QFETCH(int, device);
    QFETCH(QString, count);
    QFETCH(QString, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Target target;
    QVERIFY(makeTarget(where, profile, &target));
    QStringList args = target.arguments + QStringList{"history"};
    args << (device == 0 ? QStringList{"bmu"} : QStringList{"bms", QString::number(device)});
    args << "--count" << count;
    const QString path = output.isEmpty() ? QString() : dir.filePath(output);
    if (!path.isEmpty())
        args << "--output" << path;
    const Run r = runCli(args, target.clock);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));

    // A fresh simulator hands out the newest page first: one page of 20
    // records for a count up to 20.
    const SimDevice model(profile);
    // A page is 600 bytes, 20 records of 30 bytes.
    const QByteArray page = model.historyPage(device, 0);
    QCOMPARE(page.size(), 600);
    const QJsonObject h = r.json();
    QCOMPARE(h.value("device").toString(),
             device == 0 ? QStringLiteral("BMU") : QStringLiteral("BMS%1").arg(device));
    // Counts of 1, 7 and 20 each read one page.
    QCOMPARE(h.value("pages").toInt(), 1);
    const QJsonArray rows = h.value("rows").toArray();
    // All 20 rows of the page are printed even for a count of 1 or 7.
    QCOMPARE(rows.size(), 20);
    // The expected descriptions come from the project's page decoders applied to the same bytes.
    const TextRows decoded = device == 0
                                 ? decodeBmuHistoryPage(page, QString::fromLatin1(model.profile().serial))
                                 : decodeBmsHistoryPage(page).history;
    for (int k = 0; k < 20; ++k) {
        const QJsonObject row = rows.at(k).toObject();
        const QByteArray record = page.mid(30 * k, 30);
        // Date and data bytes straight from the record.
        const QString date = QStringLiteral("20%1-%2-%3 %4:%5:%6")
                                 .arg(quint8(record[1]), 2, 10, QChar('0'))
                                 .arg(quint8(record[2]), 2, 10, QChar('0'))
                                 .arg(quint8(record[3]), 2, 10, QChar('0'))
                                 .arg(quint8(record[4]), 2, 10, QChar('0'))
                                 .arg(quint8(record[5]), 2, 10, QChar('0'))
                                 .arg(quint8(record[6]), 2, 10, QChar('0'));
        // The time is built from record bytes 1 to 6, two digits each, the year prefixed with
        // "20".
        QCOMPARE(row.value("time").toString(), date);
        QCOMPARE(row.value("erased"), QJsonValue(false));
        // The data field is every byte from offset 7 as spaced hex.
        QCOMPARE(row.value("data").toString(), QString::fromLatin1(record.mid(7).toHex(' ')));
        // The code is byte 0, printed as a decimal string.
        QCOMPARE(row.value("code").toString().toInt(), int(quint8(record[0])));
        QCOMPARE(row.value("description").toString(), Report::plainText(decoded.at(k).at(2)));
    }
    // Only BMS pages carry events; the BMU's result must have no events key at all.
    if (device != 0) {
        const TextRows events = decodeBmsHistoryPage(page).events;
        const QJsonArray got = h.value("events").toArray();
        QCOMPARE(got.size(), events.size());
        for (int k = 0; k < events.size(); ++k) {
            QCOMPARE(got.at(k).toObject().value("time").toString(), events.at(k).at(0));
            QCOMPARE(got.at(k).toObject().value("level").toString(), Report::plainText(events.at(k).at(1)));
            QCOMPARE(got.at(k).toObject().value("details").toString(), Report::plainText(events.at(k).at(2)));
            QVERIFY(!got.at(k).toObject().value("details").toString().endsWith(';'));
        }
    } else {
        QVERIFY(!h.contains("events"));
    }

    if (output.endsWith(".tsv")) {
        // Tab-separated text in GB2312, as the window's export writes it
        // (the window's texts, every line ending in a tab).
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QTextCodec::codecForName("GB2312")->toUnicode(f.readAll());
        const QStringList lines = text.split('\n');
        // Header plus 20 rows give 21 parts, so the last row is not followed by a newline.
        QCOMPARE(lines.size(), 21);
        QCOMPARE(lines.first(), QStringLiteral("Date&Time\tCode\tDescription\tLog Data\t"));
        // Joining with an extra empty column makes each row end in a tab, like the header.
        for (int k = 0; k < 20; ++k)
            QCOMPARE(lines.at(k + 1), (decoded.at(k) + QStringList{QString()}).join('\t'));
    } else if (output.endsWith(".xlsx")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The local file header signature of a zip archive, and the worksheet's path inside it.
        QVERIFY(bytes.startsWith("PK\x03\x04")); // a zip archive
        QVERIFY(bytes.contains("xl/worksheets/sheet1.xml"));
    }
}

void TstCli::historyAll_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("device");
    QTest::newRow("hv bmu") << "hv" << 0;
    QTest::newRow("lv bms 2") << "lv" << 2;
}

// --all reads page after page until the page where the log ends: every
// record of the model's log comes out, in order, and no page past the end.
void TstCli::historyAll()
{
    QFETCH(QString, profile);
    QFETCH(int, device);
    Target target;
    QVERIFY(makeTarget("sim", profile, &target));
    QStringList args = target.arguments + QStringList{"history"};
    args << (device == 0 ? QStringList{"bmu"} : QStringList{"bms", QString::number(device)}) << "--all";
    const Run r = runCli(args, target.clock);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));

    const SimDevice model(profile);
    const int records = model.logs().recordCount(device);
    // More than 20 records, so --all has to go beyond the first page.
    QVERIFY(records > 20);
    // The page holding the last record ends the log, unless it is full: then
    // the next, erased page does.
    const int pages = records / 20 + 1;
    // 45 records give 45 / 20 + 1 = 3 pages; 40 also give 3, the last one wholly erased.
    const QJsonObject h = r.json();
    QCOMPARE(h.value("pages").toInt(), pages);
    const QJsonArray rows = h.value("rows").toArray();
    // Every page is printed whole, 20 rows each.
    QCOMPARE(rows.size(), pages * 20);
    for (int p = 0; p < pages; ++p) {
        const QByteArray page = model.historyPage(device, p);
        for (int k = 0; k < 20; ++k) {
            const QByteArray record = page.mid(30 * k, 30);
            const QJsonObject row = rows.at(p * 20 + k).toObject();
            QCOMPARE(row.value("data").toString(), QString::fromLatin1(record.mid(7).toHex(' ')));
            // Past the log's last record the BMU hands out erased records:
            // marked as such, with no made-up date.
            const bool erased = p * 20 + k >= records;
            // Rows from index records onward are erased and have a null time.
            QCOMPARE(row.value("erased"), QJsonValue(erased));
            QCOMPARE(row.value("time").isNull(), erased);
        }
    }
}

void TstCli::update_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("what"); // bmu, bms or table
    QTest::newRow("hv bmu firmware") << "hv"
                                     << "bmu";
    QTest::newRow("hv bms firmware") << "hv"
                                     << "bms";
    QTest::newRow("hv table") << "hv"
                              << "table";
    QTest::newRow("lv bmu firmware") << "lv"
                                     << "bmu";
    QTest::newRow("lv table") << "lv"
                              << "table";
}

// The simulated battery's own update files go through: the start frame and
// every packet are the bytes the window's checks give for the file, and the
// result names the transfer.
void TstCli::update()
{
    QFETCH(QString, profile);
    QFETCH(QString, what);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QVector<SimUpdateFile> files = simUpdateFiles(SimProfile::byName(profile));
    QCOMPARE(files.size(), 3);
    // simUpdateFiles returns BMU firmware, BMS firmware and table, in that order.
    const SimUpdateFile &file = files.at(what == QLatin1String("bmu")   ? 0
                                         : what == QLatin1String("bms") ? 1
                                                                        : 2);
    const QString path = dir.filePath(file.name);
    {
        // The inner block closes the file before the CLI reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(file.bytes), qint64(file.bytes.size()));
    }

    ScriptedSim bmu(profile);
    QVERIFY(bmu.listen());
    const QStringList command = what == QLatin1String("table")
                                    ? QStringList{"update", "table", path, "--yes"}
                                    : QStringList{"update", "firmware", what, path, "--yes"};
    // Transfers get 120 s instead of the usual 60.
    const Run r = runCli(bmu.arguments() + command, &bmu.clock, 120000);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    const QJsonObject json = r.json();
    QCOMPARE(json.value("target").toString(), what);
    QCOMPARE(json.value("file").toString(), file.name);
    QCOMPARE(json.value("serial").toString(), QString::fromLatin1(bmu.device.profile().serial));
    QVERIFY(!json.value("messages").toArray().isEmpty());

    // The packets the window would send for this file, in order.
    const Packets packets =
        packetise(what == QLatin1String("table") ? decodeTableFile(file.bytes).data : file.bytes);
    // A table file is decoded and only its data cut into packets; a firmware image is cut whole.
    QCOMPARE(json.value("packets").toInt(), packets.size());
    const UpdateKind kind =
        what == QLatin1String("table")
            ? UpdateKind::Table
            : kindOf(what == QLatin1String("bms") ? FirmwareTarget::Bms : FirmwareTarget::Bmu);
    for (int i = 0; i < packets.size(); ++i) {
        const QByteArray frame = packetFrame(kind, i + 1, packets.at(i));
        // A frame counts as sent in either form, with or without its last two bytes.
        QVERIFY2(bmu.bmu.requests.contains(frame.left(frame.size() - 2)) || bmu.bmu.requests.contains(frame),
                 qPrintable(QString::number(i + 1)));
    }
}

// --demo offers the simulated battery's update files: written into a folder
// by sample-files, and found by update itself when no file is named.
void TstCli::demoSampleFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run files = runCli({"--demo", "--profile", "lv", "sample-files", "--output", dir.path()});
    QVERIFY2(files.finished && files.exitCode == 0, qPrintable(files.err));
    const QVector<SimUpdateFile> made = simUpdateFiles(SimProfile::byName("lv"));
    const QJsonArray listed = files.json().value("files").toArray();
    QCOMPARE(listed.size(), made.size());
    for (int i = 0; i < made.size(); ++i) {
        // Files are listed as the output folder joined with each name, in the order simUpdateFiles
        // gives.
        QCOMPARE(listed.at(i).toString(), QDir(dir.path()).filePath(made.at(i).name));
        QFile f(listed.at(i).toString());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), made.at(i).bytes);
    }

    // Cleared right after the run so the following runs start in the test's own folder again.
    g_workingDirectory = dir.path(); // the snapshot before the transfer lands here
    const Run update = runCli({"--demo", "--profile", "lv", "update", "table", "--yes"}, nullptr, 120000);
    g_workingDirectory.clear();
    QVERIFY2(update.finished && update.exitCode == 0, qPrintable(update.err));
    // With no file named, update table picks the profile's table, the third sample file.
    QCOMPARE(update.json().value("file").toString(), made.at(2).name);
    QCOMPARE(update.json().value("packets").toInt(),
             packetise(decodeTableFile(made.at(2).bytes).data).size());
}

void TstCli::updateRefusals_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("name");       // of FILE
    QTest::addColumn<QByteArray>("content"); // of FILE; empty: no file at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("mentions");
    QTest::addColumn<bool>("connects");
    const QString image = QStringLiteral("BMU-T3-9.9-B-0000.bin");
    // Without --yes and without a terminal the update is refused before connecting, with exit 2.
    QTest::newRow("no --yes without a terminal") << QStringList{"update", "firmware", "bmu", "FILE"} << image
                                                 << QByteArray("x") << 2 << "needs --yes" << false;
    // The checks the window makes, each named with the file.
    QTest::newRow("a wrong CRC in the name")
        << QStringList{"update", "firmware", "bmu", "FILE", "--yes"} << image << QByteArray("x") << 2
        << "BMU-T3-9.9-B-0000.bin is damaged or incomplete: its bytes give the CRC BF62, its name says "
           "0000. Download it again. Nothing was sent."
        << true;
    // The file's role is judged from its name, and the message names the right command.
    QTest::newRow("BMS firmware sent to the BMU")
        << QStringList{"update", "firmware", "bmu", "FILE", "--yes"} << "BMS-T3-9.9-B-BF62.bin"
        << QByteArray("x") << 2 << "is BMS firmware, not BMU firmware: send it with \"update firmware bms\""
        << true;
    // A firmware name given to update table is refused as not a parameter table.
    QTest::newRow("not a table file")
        << QStringList{"update", "table", "FILE", "--yes"} << image << QByteArray("x") << 2
        << "is BMU firmware, not a parameter table" << true;
    // A file that is not there needs no battery.
    QTest::newRow("no such file") << QStringList{"update", "table", "FILE", "--yes"} << image << QByteArray()
                                  << 1 << "could not be read: there is no such file" << false;
}

// An update the window would refuse sends nothing: the simulator sees the
// refresh and no write, or nothing at all when no battery is needed to refuse.
void TstCli::updateRefusals()
{
    QFETCH(QStringList, command);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QString, mentions);
    QFETCH(bool, connects);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // An empty content leaves no file at all, for the no-such-file row.
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // FILE in the command becomes the real path in the temporary folder.
    command.replaceInStrings(QStringLiteral("FILE"), path);
    ScriptedSim bmu("hv");
    QVERIFY(bmu.listen());
    const Run r = runCli(bmu.arguments() + command, &bmu.clock);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    // Broader than isConfigWrite's five-byte prefix: no request at all with this two-byte start
    // may reach the simulator.
    QVERIFY(bmu.bmu.requestsStartingWith(QByteArray::fromHex("0110")).isEmpty());
    // Requests appear only in the rows marked as connecting.
    QCOMPARE(!bmu.bmu.requests.isEmpty(), connects);
}

void TstCli::failures_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("mentions");

    // Each row starts bmu-sim with a failure option and expects exit 1 with the message named.
    QTest::newRow("bms 1, mailbox never ready")
        << "lv" << QStringList{"--never-ready"} << QStringList{"bms", "1"}
        << "BMS 1 did not report its data ready";
    QTest::newRow("history bmu, mailbox never ready")
        << "lv" << QStringList{"--never-ready"} << QStringList{"history", "bmu", "--count", "5"}
        << "did not hand out page 1";
    QTest::newRow("info, connection closed after one reply")
        << "hv" << QStringList{"--disconnect-after", "1"} << QStringList{"info"} << "closed the connection";
    // Nothing of the refused read is shown: no SOC, voltages or table version
    // made of the exception reply's bytes.
    QTest::newRow("info, read of 0x0500 refused with exception 04")
        << "hv" << QStringList{"--exception", "0500:04"} << QStringList{"info"}
        << "The BMU refused the request (exception 04: device failure)";
    QTest::newRow("bms 2, third window read refused with exception 06")
        << "lv" << QStringList{"--exception", "03@0558#3:06"} << QStringList{"bms", "2"}
        << "The BMU refused the request (exception 06: device busy)";
}

void TstCli::failures()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, command);
    QFETCH(QString, mentions);

    BmuSim sim;
    QVERIFY(sim.start(profile, simOptions));
    const Run r = runCli(QStringList{"--bmu", sim.endpoint()} + command);
    QVERIFY(r.finished);
    // Every failure exits 1 and prints nothing on standard output, not even part of a result.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void TstCli::unansweredStep_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("unanswered"); // requests starting with these bytes get no reply
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("mentions");
    QTest::addColumn<int>("withinMs"); // after the last request

    // withinMs bounds the time from the last request arriving to the run's end.
    QTest::newRow("info, configuration read 01 03 00 10 00 03")
        << "lv" << QByteArray::fromHex("010300100003") << QStringList{"info"}
        << "did not answer the configuration read" << 4000;
    QTest::newRow("bms 1, status poll 01 03 05 51 00 01")
        << "lv" << QByteArray::fromHex("010305510001") << QStringList{"bms", "1"}
        << "BMS 1 did not answer the status poll" << 9000;
}

void TstCli::unansweredStep()
{
    QFETCH(QString, profile);
    QFETCH(QByteArray, unanswered);
    QFETCH(QStringList, command);
    QFETCH(QString, mentions);
    QFETCH(int, withinMs);

    // The exchange gives its own reason for these, before the command's
    // own deadline would end it.
    ScriptedSim bmu(profile);
    // The prefix is captured by value, so the lambda holds its own copy for the whole run.
    bmu.stepIn = [unanswered](const QByteArray &request) {
        return request.startsWith(unanswered) ? QByteArray("silent") : QByteArray();
    };
    QVERIFY(bmu.listen());
    const Run r = runCli(bmu.arguments() + command, &bmu.clock);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    // The silenced request did arrive, so the failure came from the missing reply.
    QVERIFY(!bmu.bmu.requestsStartingWith(unanswered).isEmpty());
    // Ending within withinMs of the last request shows the step's own timeout ended the command.
    QVERIFY2(r.endMs - bmu.bmu.arrivals.last() < withinMs,
             qPrintable(QString::number(r.endMs - bmu.bmu.arrivals.last())));
}

void TstCli::progressOnTerminal_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("shows");
    QTest::addColumn<QString>("neverShows");
    QTest::newRow("info") << "info"
                          << QStringList{"Connecting to 127.0.0.1:", "Reading the system information...",
                                         "\"serial\": \"T02"}
                          << "pages read";
    // --all has no total to count against: no made-up one.
    QTest::newRow("history bms 1 --all")
        << "history bms 1 --all"
        << QStringList{"Reading the whole log of BMS1...", "1 pages read; reading on until the log ends..."}
        << " of 2147483";
}

void TstCli::progressOnTerminal()
{
    QFETCH(QString, command);
    QFETCH(QStringList, shows);
    QFETCH(QString, neverShows);
    // script(1) gives the program a terminal; the progress lines appear there
    // (and, as checked by info(), not on a pipe).
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    // The test is skipped, not failed, where script is not installed.
    if (script.isEmpty())
        QSKIP("script(1) is not installed");
    BmuSim sim;
    QVERIFY(sim.start("lv"));
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This run bypasses runCli, so the timing scale is set here the same way.
    environment.insert(QStringLiteral("LINKWISE_TIMING_SCALE"), QString::number(g_timingScale));
    p.setProcessEnvironment(environment);
    // -q drops script's own messages, -e passes the child's exit code on, -c runs the command
    // line, and the typescript file is /dev/null; the terminal output reaches script's standard
    // output.
    p.start(script,
            {"-q", "-e", "-c",
             QStringLiteral("%1 --bmu %2 %3").arg(LINKWISE_CLI_PATH, sim.endpoint(), command), "/dev/null"});
    // A blocking wait is possible here, as the simulator is a separate process and needs no event
    // loop in this one.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray all = p.readAllStandardOutput();
    for (const QString &line : shows)
        QVERIFY2(all.contains(line.toUtf8()), all.constData());
    // With --all there is no total, so no "of N" count may appear.
    QVERIFY2(!all.contains(neverShows.toUtf8()), all.constData());
}

void TstCli::deadPort()
{
    // A port that was just free: nothing listens there.
    quint16 port = 0;
    {
        // The server exists only in this block; leaving it closes the listener and frees the port.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        port = server.serverPort();
    }
    // The port is free again, so the connection is refused.
    const Run r = runCli({"--bmu", QStringLiteral("127.0.0.1:%1").arg(port), "info"});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("Connection failed!"), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void TstCli::silentBmu()
{
    // A BMU that takes the connection and never answers.
    TestBmu::ScriptedBmu bmu;
    // The scripted BMU accepts the connection and never answers.
    QVERIFY(bmu.listen());
    QElapsedTimer clock;
    clock.start();
    const Run r = runCli({"--bmu", QStringLiteral("127.0.0.1:%1").arg(bmu.port()), "info"}, &clock);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("did not answer the refresh"), qPrintable(r.err));
    QVERIFY(!bmu.requests.isEmpty());
    // The refresh must give up in under 10 s.
    QVERIFY(r.endMs - r.startMs < 10000);
}

void TstCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--bogus info") << QStringList{"--bogus", "info"};
    QTest::newRow("(no command)") << QStringList{};
    QTest::newRow("history bmu --count 0") << QStringList{"--demo", "history", "bmu", "--count", "0"};
    QTest::newRow("bms one") << QStringList{"--demo", "bms", "one"};
    // An address without a port counts as a usage error too.
    QTest::newRow("--bmu 127.0.0.1 info") << QStringList{"--bmu", "127.0.0.1", "info"};
    QTest::newRow("bms") << QStringList{"--demo", "bms"};
    QTest::newRow("bms -1") << QStringList{"--demo", "bms", "-1"};
    // history bmu takes no device number, so the "1" is refused.
    QTest::newRow("history bmu 1") << QStringList{"--demo", "history", "bmu", "1", "--count", "20"};
}

// A usage error is one line on standard error: what is wrong and where the
// help is, not the whole help.
void TstCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Run r = runCli(arguments);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 2);
    // One line, beginning with the program's name and ending with the hint to --help.
    QVERIFY2(r.err.startsWith("linkwise-cli: ") && r.err.endsWith(" (see linkwise-cli --help)\n"),
             qPrintable(r.err));
    // Exactly one newline, so the whole help is not printed.
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QVERIFY(r.out.isEmpty());

    // --help and --version are checked in each row as well; both exit 0 on standard output.
    const Run help = runCli({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("Usage: linkwise-cli"));
    const Run version = runCli({"--version"});
    QCOMPARE(version.exitCode, 0);
    // The version is three dot-separated numbers and a newline, nothing more.
    QVERIFY2(QRegularExpression("^linkwise-cli \\d+\\.\\d+\\.\\d+\n$")
                 .match(QString::fromUtf8(version.out))
                 .hasMatch(),
             version.out.constData());
}

void TstCli::monitorCount_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("toFile");
    QTest::newRow("hv, to standard output") << "hv" << false;
    QTest::newRow("lv, to a file") << "lv" << true;
}

void TstCli::monitorCount()
{
    QFETCH(QString, profile);
    QFETCH(bool, toFile);
    const RealTiming real; // the interval itself is checked
    BmuSim sim;
    QVERIFY(sim.start(profile));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    // Two samples 3 s apart.
    QStringList args{"--bmu", sim.endpoint(), "monitor", "--interval", "3", "--count", "2"};
    if (toFile)
        args << "--output" << path;
    // Times are taken on the simulator's clock.
    const Run r = runCli(args, sim.clock(), 30000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QByteArray csv = r.out;
    if (toFile) {
        // With --output nothing goes to standard output.
        QVERIFY(r.out.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        csv = f.readAll();
    }
    const TrendCsv::ReadResult back = TrendCsv::parse(csv);
    QVERIFY2(back.ok(), qPrintable(back.error));
    // The last row is complete, not cut off.
    QVERIFY(!back.truncatedTail);
    QCOMPARE(back.samples.size(), 2);
    // One interval between the two samples, to the second.
    const qint64 gap = back.samples.at(0).time.secsTo(back.samples.at(1).time);
    // Times in whole seconds can make a 3 s gap read as 2 to 4.
    QVERIFY2(gap >= 2 && gap <= 4, qPrintable(QString::number(gap)));
    // The run lasted one interval, not more.
    QVERIFY2(r.endMs - r.startMs < 6000, qPrintable(QString::number(r.endMs - r.startMs)));
    // Two samples with one interval between them take about 3 s; under 6000 ms rules out waiting a
    // further interval after the last sample.
    const SimProfile p = SimProfile::byName(profile);
    // Every sample must be plausible and its current's sign must match the sign of the profile's
    // tower current.
    for (const TrendSample &s : back.samples) {
        QVERIFY(s.soc > 0 && s.soc <= 100);
        QVERIFY(s.maxCellMilliVolts >= s.minCellMilliVolts);
        QVERIFY(s.minCellMilliVolts > 2000);
        // The simulated towers charge: the current is negative.
        QCOMPARE(s.current < 0, p.towerCurrentDeciAmps < 0);
    }
}

void TstCli::monitorInterrupted_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("to a file") << true;
    QTest::newRow("to standard output") << false;
}

void TstCli::monitorInterrupted()
{
    QFETCH(bool, toFile);
    BmuSim sim;
    QVERIFY(sim.start(QStringLiteral("hv")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    QStringList args{"--bmu", sim.endpoint(), "monitor", "--interval", "3"};
    if (toFile)
        args << "--output" << path;
    QProcess p;
    // Started directly, not through runCli, because the process must be signalled while it runs;
    // its environment gets no timing scale from this test.
    p.start(QStringLiteral(LINKWISE_CLI_PATH), args);
    QVERIFY(p.waitForStarted(10000));
    QByteArray out;
    // readAllStandardOutput drains the pipe, so the stream is collected into out and parsed whole
    // each time.
    const auto rows = [&]() -> int {
        if (!toFile) {
            out += p.readAllStandardOutput();
            return TrendCsv::parse(out).samples.size();
        }
        return TrendCsv::readFile(path).samples.size();
    };
    // QTRY turns the event loop while polling, for up to 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(rows() >= 2, 15000);
    // Ctrl-C, to this process only, by its own id.
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    // The monitor must end by itself after the signal.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus SIGINT's number 2.
    QCOMPARE(p.exitCode(), 130); // as a shell reports a command that Ctrl-C ended
    out += p.readAllStandardOutput();
    QByteArray csv = out;
    if (toFile) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        csv = f.readAll();
    }
    // A final newline shows the last row was finished before exit.
    QVERIFY(csv.endsWith('\n'));
    const TrendCsv::ReadResult back = TrendCsv::parse(csv);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QVERIFY(!back.truncatedTail);
    QVERIFY(back.samples.size() >= 2);
}

// A BMU that answers no sample: each failed sample is said on standard
// error (not a terminal here), and the monitor gives up after five in a row
// instead of waiting for a count it can never reach.
void TstCli::monitorGivesUp()
{
    ScriptedSim bmu("hv");
    // Every request stays silent, the refresh before the first sample included.
    bmu.stepIn = [](const QByteArray &) { return QByteArray("silent"); };
    QVERIFY(bmu.listen());
    const Run r = runCli(bmu.arguments() + QStringList{"monitor", "--interval", "3", "--count", "2"},
                         &bmu.clock, 60000);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("sample skipped (1 in a row)"), qPrintable(r.err));
    QVERIFY2(r.err.contains("did not answer 5 samples in a row; monitoring ended after 0 samples"),
             qPrintable(r.err));
    // Exactly five skip messages: the monitor stops at the fifth instead of trying again.
    QCOMPARE(r.err.count(QStringLiteral("sample skipped")), 5);
    // No sample rows reach standard output.
    QCOMPARE(TrendCsv::parse(r.out).samples.size(), 0);
}

// config save, diff and restore against one BMU: the restore after a change
// gives the registers of before, read back; diff exits 3 while they differ.
void TstCli::configSnapshotRestore()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScriptedSim bmu("hv");
    QVERIFY(bmu.listen());
    const QVector<quint16> before = bmu.configRegisters();
    const QString path = dir.filePath("before.json");

    // config save writes the current registers and serial as a snapshot file.
    const Run save = runCli(bmu.arguments() + QStringList{"config", "save", path});
    QVERIFY2(save.finished && save.exitCode == 0, qPrintable(save.err));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Snapshot::ReadResult saved = Snapshot::fromJson(file.readAll());
    QVERIFY2(saved.ok, qPrintable(saved.reason));
    // The file holds exactly the registers read before any change.
    QCOMPARE(saved.snapshot.registers, before);
    QCOMPARE(saved.snapshot.serial, QString::fromLatin1(bmu.device.profile().serial));

    // An unchanged system diffs with exit 0 and an empty list.
    const Run same = runCli(bmu.arguments() + QStringList{"config", "diff", path});
    QCOMPARE(same.exitCode, 0);
    QVERIFY(same.json().value("differences").toArray().isEmpty());

    const Run set = runCli(bmu.arguments() + QStringList{"config", "set", "--inverter", "Kaco HV", "--units",
                                                         "4", "--battery-type", "RXB", "--grid", "Backup",
                                                         "--phase", "Single"});
    QCOMPARE(set.exitCode, 0);
    QVERIFY(bmu.configRegisters() != before);
    // Changed registers make diff exit 3.
    const Run changed = runCli(bmu.arguments() + QStringList{"--format", "tsv", "config", "diff", path});
    QCOMPARE(changed.exitCode, 3);
    const QStringList lines = QString::fromUtf8(changed.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("Setting\tSnapshot\tSystem"));
    QVERIFY(lines.contains(QStringLiteral("Inverter\tSMA SBS3.7/5.0/6.0 HV\tKaco HV")));
    QVERIFY(lines.contains(QStringLiteral("Modules in Serial\t5\t4")));
    // Header plus five differing settings.
    QCOMPARE(lines.size(), 6);

    // Counting before the restore shows it adds exactly one write.
    const int writes = bmu.configWrites();
    const Run restore = runCli(bmu.arguments() + QStringList{"config", "restore", path, "--yes"});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));
    QCOMPARE(restore.json().value("written").toBool(), true);
    QCOMPARE(bmu.configWrites(), writes + 1);
    QCOMPARE(bmu.configRegisters(), before);
    // After the restore, diff finds no difference again.
    QCOMPARE(runCli(bmu.arguments() + QStringList{"config", "diff", path}).exitCode, 0);
}

// A restore refused writes nothing: the BMU's registers stay as they were.
void TstCli::restoreRefusals_data()
{
    QTest::addColumn<QString>("verb"); // restore or diff
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("mentions");
    Snapshot::ConfigSnapshot s;
    s.time = QDateTime::currentDateTimeUtc();
    s.serial = QStringLiteral("T03RXA2405150017"); // the hv profile's
    s.family = Config::Family::HV;
    s.batteryType = QStringLiteral("RXB");
    // Any registers that differ from the BMU's would do, so a restore would have something to
    // write.
    s.registers = {0x0A24, 0x0102, 0x0000}; // another setting than the BMU's
    const QByteArray good = Snapshot::toJson(s);
    Snapshot::ConfigSnapshot other = s;
    other.serial = QStringLiteral("T03RXA2405150099");
    Snapshot::ConfigSnapshot lv = s;
    lv.serial = QStringLiteral("T02RYB2301010003");
    lv.family = Config::Family::LV;
    lv.registers = {0x0703, 0x0000, 0x0000};
    QByteArray version2 = good;
    // replace works on toJson's text, so it depends on exactly this spacing in the serialised
    // form.
    version2.replace("\"version\": 1", "\"version\": 2");
    QByteArray outOfRange = good;
    // The row expects this stored value to carry a battery index out of range.
    outOfRange.replace("\"0x0011\": 258", "\"0x0011\": 770");

    // A snapshot of another system exits 2; an unreadable or invalid file exits 1.
    QTest::newRow("another BMU") << "restore" << Snapshot::toJson(other) << true << 2 << "not of this one";
    QTest::newRow("another family") << "restore" << Snapshot::toJson(lv) << true << 2
                                    << "of an LV system; this system is HV";
    QTest::newRow("not JSON") << "restore" << QByteArray("serial=T03RXA2405150017") << true << 1
                              << "not JSON";
    QTest::newRow("unknown version") << "restore" << version2 << true << 1 << "version 2 is not one";
    QTest::newRow("battery index out of range") << "restore" << outOfRange << true << 1 << "out of range";
    // A valid snapshot without --yes, and no terminal to ask on, is refused with exit 2.
    QTest::newRow("no --yes and no terminal") << "restore" << good << false << 2 << "needs --yes";
    // A diff against another system's snapshot says so instead of comparing.
    QTest::newRow("diff, another BMU") << "diff" << Snapshot::toJson(other) << false << 2
                                       << "taken of BMU T03RXA2405150099, not of this one (T03RXA2405150017)";
    QTest::newRow("diff, another family")
        << "diff" << Snapshot::toJson(lv) << false << 2 << "of an LV system; this system is HV";
}

void TstCli::restoreRefusals()
{
    QFETCH(QString, verb);
    QFETCH(QByteArray, file);
    QFETCH(bool, yes);
    QFETCH(int, exitCode);
    QFETCH(QString, mentions);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("snapshot.json");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    ScriptedSim bmu("hv");
    QVERIFY(bmu.listen());
    const QVector<quint16> before = bmu.configRegisters();
    QStringList command{"config", verb, path};
    if (yes)
        command << "--yes";
    const Run r = runCli(bmu.arguments() + command);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
    // Every refused restore says nothing was written, in either capitalisation.
    if (verb == QLatin1String("restore"))
        QVERIFY(r.err.contains("Nothing was written") || r.err.contains("nothing was written"));
    QVERIFY(r.out.isEmpty());
    // No row may write or change any register.
    QCOMPARE(bmu.configWrites(), 0);
    QCOMPARE(bmu.configRegisters(), before);
}

// bundle with --traffic: the zip with every member, and the traffic log of
// the whole command beside it; a bundle that cannot be written leaves none.
// A command that succeeded leaves a traffic log in which every command it
// ran ended ok: the command line ending its session, or one command
// following another, is no failure.
void TstCli::trafficTellsNoFalseFailure_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("logged"); // the log's start and end lines, in order
    // Only the start and end lines of each command are listed, in order.
    QTest::newRow("info") << QStringList{"info"} << QStringList{"start refresh", "end refresh: ok"};
    QTest::newRow("config") << QStringList{"config"}
                            << QStringList{"start refresh", "end refresh: ok", "start configuration read",
                                           "end configuration read: ok"};
    QTest::newRow("bms 2") << QStringList{"bms", "2"}
                           << QStringList{"start refresh", "end refresh: ok", "start BMS read 2",
                                          "end BMS read: ok"};
    QTest::newRow("history bmu") << QStringList{"history", "bmu", "--count", "20"}
                                 << QStringList{"start refresh", "end refresh: ok",
                                                "start history read of the BMU, 1 pages",
                                                "end history read: ok"};
}

void TstCli::trafficTellsNoFalseFailure()
{
    QFETCH(QStringList, command);
    QFETCH(QStringList, logged);
    BmuSim sim;
    QVERIFY(sim.start("lv"));
    QTemporaryDir dir;
    const QString trafficPath = dir.filePath("traffic.tsv");
    const Run r = runCli(QStringList{"--bmu", sim.endpoint(), "--traffic", trafficPath} + command);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    QFile traffic(trafficPath);
    QVERIFY(traffic.open(QIODevice::ReadOnly));
    QStringList commands;
    for (const QString &line : QString::fromUtf8(traffic.readAll()).split('\n')) {
        // section takes the fourth tab-separated field to the end of the line: the what column.
        const QString what = line.section('\t', 3);
        if (what.startsWith(QLatin1String("start ")) || what.startsWith(QLatin1String("end ")))
            commands << what;
    }
    // An exact match, so any extra pair or any end other than ok fails.
    QCOMPARE(commands, logged);
}

void TstCli::bundleWithTraffic()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString zipPath = dir.filePath("bundle.zip");
    const QString trafficPath = dir.filePath("traffic.tsv");
    // A single history page keeps the run short; 120 s covers the whole collection.
    const Run r =
        runCli({"--demo", "--traffic", trafficPath, "bundle", "--output", zipPath, "--history-pages", "1"},
               nullptr, 120000);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    // Members must be listed in exactly this order.
    const QStringList members{"system.json", "configuration.json", "bms-1.json",    "bms-2.json",
                              "bmu-log.tsv", "bms-1-log.tsv",      "bms-2-log.tsv", "health.json",
                              "traffic.tsv", "about.txt"};
    QStringList listed;
    for (const QJsonValue &v : r.json().value("members").toArray())
        listed << v.toString();
    QCOMPARE(listed, members);
    QFile zipFile(zipPath);
    // The zip is read with default sheet limits.
    ZipPackage zip(&zipFile, SheetLimits{});
    QVERIFY(zip.open());
    for (const QString &name : members)
        QVERIFY2(zip.read(name).found, qPrintable(name));
    const QJsonObject bms = QJsonDocument::fromJson(zip.read("bms-2.json").bytes).object();
    // Every cell of the five modules, the fifth's from the second pass.
    QCOMPARE(bms.value("cellsMv").toArray().size(), SimProfile::byName("hv").cellsPerBms());
    QCOMPARE(bms.value("raw").toObject().value("passes").toInt(), 2);
    QCOMPARE(bms.value("version").toInt(), 1);

    // The command's log holds the collection's, which the bundle carries.
    QFile traffic(trafficPath);
    QVERIFY(traffic.open(QIODevice::ReadOnly));
    const QByteArray whole = traffic.readAll();
    // The log starts with its header row.
    QVERIFY(whole.startsWith("ms\tdirection\tbytes\twhat\n"));
    // Line one of the bundle's traffic is its header, which mid(1) skips below.
    const QList<QByteArray> collected = zip.read("traffic.tsv").bytes.split('\n');
    QVERIFY(collected.size() > 10);
    // Every line the bundle carries must occur in the command's log.
    for (const QByteArray &line : collected.mid(1))
        QVERIFY2(whole.contains(line), line.constData());
    QVERIFY(whole.contains("\tstart BMS read 2\n"));

    const QString nowhere = dir.filePath("missing/bundle.zip");
    const Run failed =
        runCli({"--demo", "bundle", "--output", nowhere, "--history-pages", "1"}, nullptr, 120000);
    QCOMPARE(failed.exitCode, 1);
    // A failed bundle leaves neither the zip nor the missing folder behind.
    QVERIFY(!QFileInfo::exists(nowhere));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
}

// A transfer is preceded by a snapshot in ./Data/snapshots, named by the
// serial number and the time.
void TstCli::updateSavesSnapshotFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScriptedSim bmu("hv");
    QVERIFY(bmu.listen());
    const QVector<SimUpdateFile> files = simUpdateFiles(bmu.device.profile());
    QCOMPARE(files.size(), 3);
    const QString table = dir.filePath(files.at(2).name);
    QFile f(table);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(files.at(2).bytes);
    f.close();
    const QVector<quint16> before = bmu.configRegisters();

    // The snapshot lands relative to the working directory, so the run starts in the temporary
    // folder.
    g_workingDirectory = dir.path();
    const Run r = runCli(bmu.arguments() + QStringList{"update", "table", table, "--yes"}, nullptr, 120000);
    g_workingDirectory.clear();
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    const QStringList snapshots = QDir(dir.filePath("Data/snapshots")).entryList({"*.json"}, QDir::Files);
    // Exactly one snapshot per transfer.
    QCOMPARE(snapshots.size(), 1);
    // The serial, then an eight-digit and a six-digit number, then .json.
    QVERIFY(
        QRegularExpression("^T03RXA2405150017-\\d{8}-\\d{6}\\.json$").match(snapshots.first()).hasMatch());
    // The result's snapshot field names that same file.
    QCOMPARE(QFileInfo(r.json().value("snapshot").toString()).fileName(), snapshots.first());
    QFile saved(dir.filePath("Data/snapshots/" + snapshots.first()));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const Snapshot::ReadResult read = Snapshot::fromJson(saved.readAll());
    QVERIFY2(read.ok, qPrintable(read.reason));
    // The snapshot holds the registers from before the transfer.
    QCOMPARE(read.snapshot.registers, before);
}

// The monitor's samples go into --traffic too.
void TstCli::monitorWritesTraffic()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("traffic.tsv");
    const Run r = runCli({"--demo", "--traffic", path, "monitor", "--interval", "3", "--count", "1"});
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    QFile traffic(path);
    QVERIFY(traffic.open(QIODevice::ReadOnly));
    const QByteArray text = traffic.readAll();
    QVERIFY(text.startsWith("ms\tdirection\tbytes\twhat\n"));
    // An outgoing read as spaced hex followed by its description.
    QVERIFY(text.contains("\tout\t01 03 00 00 00 66 C5 E0\tread 0x0000 x102\n"));
    // The matching reply comes in as its own line.
    QVERIFY(text.contains("\tin\t01 03 CC "));
}

// The files a command writes, and the snapshot config diff reads, are
// judged before a byte goes to the BMU: a bundle into a folder that does not
// exist fails at once, not after a minute of reading. What stood at the path
// stays as it was; nothing is written through a link.
void TstCli::outputsJudgedBeforeConnecting_data()
{
    // Every row must exit 1 before any byte reaches the listening server.
    QTest::addColumn<QStringList>("command"); // DIR: a fresh folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("bundle into a missing folder")
        << QStringList{"bundle", "--output", "DIR/missing/bundle.zip"} << "missing does not exist.";
    QTest::newRow("history --output into a missing folder")
        << QStringList{"history", "bmu", "--count", "20", "--output", "DIR/missing/log.xlsx"}
        << "missing does not exist.";
    QTest::newRow("--traffic into a missing folder")
        << QStringList{"--traffic", "DIR/missing/traffic.tsv", "info"} << "missing does not exist.";
    QTest::newRow("monitor --output over a file")
        << QStringList{"monitor", "--interval", "3", "--output", "DIR/existing"}
        << "existing exists already; --force replaces it.";
    QTest::newRow("config save over a file")
        << QStringList{"config", "save", "DIR/existing"} << "existing exists already; --force replaces it.";
    QTest::newRow("--force bundle over a link")
        << QStringList{"--force", "bundle", "--output", "DIR/link"} << "link is a symbolic link";
    QTest::newRow("config save over a link")
        << QStringList{"config", "save", "DIR/link"} << "link is a symbolic link";
    // The two paths differ as text but name one file, so paths are compared after normalising.
    QTest::newRow("--traffic and bundle --output, one file")
        << QStringList{"--traffic", "DIR/same.zip", "bundle", "--output", "DIR/./same.zip"} << "named twice";
    // /dev/zero is refused because it is not a regular file.
    QTest::newRow("config diff of /dev/zero")
        << QStringList{"config", "diff", "/dev/zero"} << "could not be read: it is not a regular file";
}

void TstCli::outputsJudgedBeforeConnecting()
{
    QFETCH(QStringList, command);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Writes bytes and reports whether the open and the whole write succeeded.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write(dir.filePath("existing"), "kept"));
    QVERIFY(write(dir.filePath("outside"), "outside"));
    // The link points at outside, whose contents must survive unchanged.
    QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("link")));
    const QStringList before =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // A BMU that listens: nothing may connect to it.
    QTcpServer bmu;
    // A bare server that never answers: a pending connection would show the CLI connected.
    QVERIFY(bmu.listen(QHostAddress::LocalHost, 0));
    command.replaceInStrings(QStringLiteral("DIR"), dir.path());
    const Run r = runCli(QStringList{"--bmu", QStringLiteral("127.0.0.1:%1").arg(bmu.serverPort())} + command,
                         nullptr, 20000);
    QVERIFY2(r.finished, "linkwise-cli did not end");
    // Every rejected output exits 1 with nothing on standard output.
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    // Gives a connection attempt a moment to land before checking for one.
    bmu.waitForNewConnection(50);
    QVERIFY(!bmu.hasPendingConnections());
    // The folder listing must be unchanged: no file created, none removed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QFile existing(dir.filePath("existing"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("kept"));
    QFile outside(dir.filePath("outside"));
    QVERIFY(outside.open(QIODevice::ReadOnly));
    QCOMPARE(outside.readAll(), QByteArray("outside"));
    // The link is still a link, not replaced by a file.
    QVERIFY(QFileInfo(dir.filePath("link")).isSymLink());
}

// With --force an existing file is replaced whole: the snapshot and the
// traffic log of the run stand where the older files stood.
void TstCli::forceReplacesAFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString snapshot = dir.filePath("before.json");
    const QString traffic = dir.filePath("traffic.tsv");
    for (const QString &path : {snapshot, traffic}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 100000 bytes of x: anything left of them after a partial overwrite would spoil the JSON
        // and the log's header.
        f.write(QByteArray(100000, 'x'));
    }
    ScriptedSim bmu("hv");
    QVERIFY(bmu.listen());
    const Run r =
        runCli(bmu.arguments() + QStringList{"--force", "--traffic", traffic, "config", "save", snapshot});
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.err));
    QFile saved(snapshot);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const Snapshot::ReadResult read = Snapshot::fromJson(saved.readAll());
    QVERIFY2(read.ok, qPrintable(read.reason));
    // The snapshot holds the BMU's current registers.
    QCOMPARE(read.snapshot.registers, bmu.configRegisters());
    QFile log(traffic);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().startsWith("ms\tdirection\tbytes\twhat\n"));
    // Only the two files remain, with no temporary or backup copy beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"before.json", "traffic.tsv"}));
}

LW_TEST_GUILESS_MAIN_SHARDED(TstCli)
#include "tst_cli.moc"
