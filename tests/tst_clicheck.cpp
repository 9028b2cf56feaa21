// linkwise-cli check against its own simulated battery (--demo): the exit
// status of each profile, every finding of the unhealthy one at its place,
// the TSV rows, the service report read back with pdftotext, the support
// bundle's health.json beside the check's, and the rules file (option or
// setting) that changes the verdict or is refused before anything is
// connected. The collections run side by side, one program each.

#include "health/healthrules.h"
#include "sheet/zippackage.h"
#include "sim/simprofile.h"
#include "sim/simupdatefiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Same shape as in the archive test, except that err is decoded text. exitCode stays -1 after a
// timeout or an abnormal exit.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// What each finding says, without its measured numbers (a second collection
// reads the swinging battery a few seconds later).
QString withoutNumbers(const QString &text)
{
    // Matches integers and decimals with an optional minus sign. For example, "cell 141 at 3.412
    // V" becomes "cell # at # V".
    static const QRegularExpression number(QStringLiteral("-?\\d+(\\.\\d+)?"));
    return QString(text).replace(number, QStringLiteral("#"));
}

// "severity code place" of every finding, as tst_healthsim names them.
QStringList findingNames(const QJsonArray &findings)
{
    // Builds "severity code", then " part value" for each of bms, module, cell and sensor that is
    // not null, in that order, or " system" when none is set. For example, fault cell-spread with
    // bms 2, module 5, cell 141 and sensor null gives "fault cell-spread bms 2 module 5 cell 141".
    // Only an explicit JSON null leaves a part out; a missing key is undefined, not null, and
    // would appear as 0.
    QStringList names;
    for (const QJsonValue &v : findings) {
        const QJsonObject f = v.toObject();
        QString place;
        for (const char *part : {"bms", "module", "cell", "sensor"}) {
            if (!f.value(QLatin1String(part)).isNull())
                place += QStringLiteral(" %1 %2")
                             .arg(QLatin1String(part))
                             .arg(f.value(QLatin1String(part)).toInt());
        }
        names << f.value("severity").toString() + QLatin1Char(' ') + f.value("code").toString() +
                     (place.isEmpty() ? QStringLiteral(" system") : place);
    }
    return names;
}

// Each finding without its numbers, to compare two collections.
QStringList comparable(const QJsonArray &findings)
{
    // Joins, per finding, its name, its text without numbers, its hint, its unit and its limit
    // with '|'. The limit stays a number, so two collections compare equal only with the same
    // limits. names and findings are matched by index.
    QStringList out;
    const QStringList names = findingNames(findings);
    for (int i = 0; i < findings.size(); ++i) {
        const QJsonObject f = findings.at(i).toObject();
        out << names.at(i) + QLatin1Char('|') + withoutNumbers(f.value("text").toString()) +
                   QLatin1Char('|') + f.value("hint").toString() + QLatin1Char('|') +
                   f.value("unit").toString() + QLatin1Char('|') +
                   QString::number(f.value("limit").toDouble());
    }
    return out;
}

// Returns the report's text with every run of whitespace, line breaks included, collapsed to one
// space by simplified(), so phrases can be searched across lines. The result is empty if pdftotext
// produces nothing within 30 seconds; initTestCase checks that it is installed.
QString pdfText(const QString &path)
{
    QProcess p;
    // In the order the report draws its text: each table cell whole.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

// Starts all demo collections once, in initTestCase, and keeps each result in m_runs under a name.
// The test slots then only read those results, except refusedBeforeConnecting, which starts one
// run of its own per row.
class TstCliCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void unhealthyFindings();
    void tsvRows();
    void serviceReport();
    void bundleKeepsTheCheck();
    void refusedBeforeConnecting_data();
    void refusedBeforeConnecting();

private:
    // Starts linkwise-cli in the test's folder with the settings of config.
    QProcess *launch(const QStringList &arguments, const QString &config);
    // Waits for a process from launch, reads its output and schedules its deletion.
    Run finish(QProcess *p);
    // Writes bytes to a path under m_dir and returns that path, or an empty string on failure.
    QString writeFile(const QString &name, const QByteArray &bytes);

    QTemporaryDir m_dir;
    QString m_config;      // settings without a rules file
    QString m_tightConfig; // settings naming the tightened rules
    QString m_tightRules;
    // Results under the names given in initTestCase. value() on a name not started gives a default
    // Run with exit code -1 and no output.
    QMap<QString, Run> m_runs;
};

// Each process is parented to the test object and started without waiting, so several can run at
// once; finish() collects and deletes it. The working folder is m_dir, where initTestCase puts the
// Data folder. XDG_CONFIG_HOME selects which settings folder the program reads, and so which rules
// file applies.
QProcess *TstCliCheck::launch(const QStringList &arguments, const QString &config)
{
    auto *p = new QProcess(this);
    p->setProgram(QStringLiteral(LINKWISE_CLI_PATH));
    p->setArguments(arguments);
    p->setWorkingDirectory(m_dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LINKWISE_TIMING_SCALE"), QStringLiteral("0.2"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    p->setProcessEnvironment(environment);
    p->start();
    return p;
}

// Waits up to three minutes. On a timeout it kills only this process and leaves exitCode at -1,
// but still reads whatever output arrived. deleteLater defers the deletion until control returns
// to the event loop.
Run TstCliCheck::finish(QProcess *p)
{
    Run r;
    if (!p->waitForFinished(180000)) {
        p->kill(); // this run only, by its own handle
        p->waitForFinished(5000);
    } else if (p->exitStatus() == QProcess::NormalExit) {
        r.exitCode = p->exitCode();
    }
    r.out = p->readAllStandardOutput();
    r.err = QString::fromUtf8(p->readAllStandardError());
    p->deleteLater();
    return r;
}

// Creates any missing parent folders first. Callers detect the empty result on failure with
// isEmpty or by comparing it with the expected path.
QString TstCliCheck::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TstCliCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // serviceReport needs pdftotext to read the report back.
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty());
    // The Data folder holds the update files made for the simulated HV
    // battery, each newer than it runs.
    QVERIFY(writeSimUpdateFiles(SimProfile::byName(QStringLiteral("hv")),
                                m_dir.filePath(QStringLiteral("Data"))));
    m_config = m_dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(m_config));
    // Every sensor below 100 C counts as cold: the healthy battery warns.
    Health::Rules tight = Health::shippedRules();
    tight.temperatureLowWarning = 100;
    // The same tightened file is named both by --rules and by the ini under tight-config, so the
    // two ways of choosing rules can be checked against one file.
    m_tightRules = writeFile(QStringLiteral("tight.json"), Health::rulesJson(tight));
    m_tightConfig = m_dir.filePath(QStringLiteral("tight-config"));
    // Placed at <config>/LinkwisePlus/linkwise.ini, the path the program reads under the
    // XDG_CONFIG_HOME that launch sets.
    QVERIFY(!writeFile(QStringLiteral("tight-config/LinkwisePlus/linkwise.ini"),
                       QStringLiteral("[health]\nrulesFile=%1\n").arg(m_tightRules).toUtf8())
                 .isEmpty());

    const QString report = m_dir.filePath(QStringLiteral("report.pdf"));
    const QString bundle = m_dir.filePath(QStringLiteral("bundle.zip"));
    // Reading only one history page keeps each collection short.
    const QStringList check{QStringLiteral("check"), QStringLiteral("--history-pages"), QStringLiteral("1")};
    const auto demo = [](const char *profile) {
        return QStringList{QStringLiteral("--demo"), QStringLiteral("--profile"), QLatin1String(profile)};
    };
    // Side by side: each collection mostly waits for the simulated BMU.
    const QMap<QString, QProcess *> started{
        {"hv", launch(demo("hv") + check, m_config)},
        {"lv", launch(demo("lv") + check, m_config)},
        {"hv-unhealthy", launch(demo("hv-unhealthy") + check +
                                    QStringList{"--report", report, "--site", "Musterstrasse 1, Testdorf",
                                                "--technician", "A. Technician"},
                                m_config)},
        {"hv-unhealthy tsv", launch(QStringList{"--format", "tsv"} + demo("hv-unhealthy") + check, m_config)},
        {"bundle",
         launch(demo("hv-unhealthy") + QStringList{"bundle", "--output", bundle, "--history-pages", "1"},
                m_config)},
        {"info", launch(demo("hv-unhealthy") + QStringList{"info"}, m_config)},
        {"hv rules option", launch(demo("hv") + check + QStringList{"--rules", m_tightRules}, m_config)},
        {"hv rules setting", launch(demo("hv") + check, m_tightConfig)},
    };
    for (auto it = started.begin(); it != started.end(); ++it)
        m_runs.insert(it.key(), finish(it.value()));
}

// Status 0 means a healthy verdict and 3 means at least one fault or warning; verdicts checks this
// against the counted findings.
void TstCliCheck::verdicts_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("hv") << "hv" << 0;
    QTest::newRow("lv") << "lv" << 0;
    QTest::newRow("hv-unhealthy") << "hv-unhealthy" << 3;
    QTest::newRow("hv-unhealthy tsv") << "hv-unhealthy tsv" << 3;
    QTest::newRow("hv, tightened rules by option") << "hv rules option" << 3;
    QTest::newRow("hv, tightened rules by setting") << "hv rules setting" << 3;
}

void TstCliCheck::verdicts()
{
    QFETCH(QString, run);
    QFETCH(int, exitCode);
    const Run &r = m_runs.value(run);
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
    // For the TSV run only the exit status is checked here; tsvRows checks its rows.
    if (run.endsWith(QLatin1String("tsv")))
        return;
    const QJsonObject o = r.json();
    QCOMPARE(o.value("version").toInt(), 1);
    const QJsonObject summary = o.value("summary").toObject();
    const QJsonArray findings = o.value("findings").toArray();
    // Counts findings per severity, in the order fault, warning, info, to compare with the
    // summary's totals.
    int counted[3] = {0, 0, 0};
    const QStringList severities{"fault", "warning", "info"};
    for (const QJsonValue &f : findings)
        ++counted[severities.indexOf(f.toObject().value("severity").toString())];
    // toInt(-1) ensures that a missing summary key never equals a count, not even zero.
    QCOMPARE(summary.value("faults").toInt(-1), counted[0]);
    QCOMPARE(summary.value("warnings").toInt(-1), counted[1]);
    QCOMPARE(summary.value("infos").toInt(-1), counted[2]);
    // Status 3 holds exactly when there is at least one fault or warning; infos alone leave status
    // 0.
    QCOMPARE(exitCode == 3, counted[0] + counted[1] > 0);
    // The rules file in effect is named, the option's and the setting's alike.
    QCOMPARE(o.value("rules").toString(),
             run.startsWith(QLatin1String("hv rules")) ? m_tightRules : QStringLiteral("shipped"));
    if (run.startsWith(QLatin1String("hv rules")))
        QCOMPARE(findingNames(findings).filter(QStringLiteral("warning temperature-low bms 1 ")).size(), 1);
    // The update files of the Data folder are noted for the HV battery.
    if (run == QLatin1String("hv"))
        QCOMPARE(counted[2], 3);
}

void TstCliCheck::unhealthyFindings()
{
    const QJsonObject o = m_runs.value(QStringLiteral("hv-unhealthy")).json();
    // The complete ordered list for the hv-unhealthy profile. QCOMPARE on lists compares element
    // by element, so order counts, and repeated names are separate findings told apart by their
    // trailing comments.
    const QStringList expected{
        "fault alarm-active bms 2", // cells imbalance at level 3
        "fault alarm-active bms 2", // fault code 1 bit 1
        "fault bms-missing bms 3",
        "fault cell-spread bms 2 module 5 cell 141",
        "fault temperature-high bms 1 module 2 sensor 20",
        "warning alarm-active system",
        "warning alarm-active bms 2",
        "warning bms-firmware-mismatch bms 2", // firmware
        "warning bms-firmware-mismatch bms 2", // tables
        "warning cell-outlier bms 2 module 5 cell 141",
        "warning event-repeated bms 1",
        "warning sensor-implausible bms 2 module 1 sensor 7",
        "warning sensor-implausible bms 2 module 4 sensor 40",
        "warning soc-spread system",
        "warning temperature-low bms 1 module 5 sensor 55",
        "warning temperature-spread bms 1",
        "info update-available system",
        "info update-available system",
        "info update-available system",
    };
    QCOMPARE(findingNames(o.value("findings").toArray()), expected);
    QCOMPARE(o.value("serial").toString(), QString::fromLatin1(SimProfile::byName("hv-unhealthy").serial));
    // BMS 3 never answered: the collection says so.
    QVERIFY2(o.value("notes").toArray().size() >= 1, o.value("notes").toString().toUtf8());
}

void TstCliCheck::tsvRows()
{
    const QList<QByteArray> lines = m_runs.value(QStringLiteral("hv-unhealthy tsv")).out.split('\n');
    const QJsonArray findings =
        m_runs.value(QStringLiteral("hv-unhealthy")).json().value("findings").toArray();
    // A header row, a row per finding, and the last line feed.
    QCOMPARE(lines.size(), findings.size() + 2);
    QVERIFY(lines.first().startsWith(
        "severity\tcode\tbms\tmodule\tcell\tsensor\tvalue\tlimit\tunit\ttext\thint"));
    QVERIFY(lines.last().isEmpty());
    // Rows are compared with the JSON run of the same profile, a different collection, so texts
    // are compared without their numbers.
    for (int i = 0; i < findings.size(); ++i) {
        const QList<QByteArray> cells = lines.at(i + 1).split('\t');
        const QJsonObject f = findings.at(i).toObject();
        QCOMPARE(QString::fromUtf8(cells.value(0)), f.value("severity").toString());
        QCOMPARE(QString::fromUtf8(cells.value(1)), f.value("code").toString());
        // An empty bms cell stands for a null bms, as in a system finding.
        QCOMPARE(QString::fromUtf8(cells.value(2)),
                 f.value("bms").isNull() ? QString() : QString::number(f.value("bms").toInt()));
        // Column 9 is the text column in the header order checked above.
        QCOMPARE(withoutNumbers(QString::fromUtf8(cells.value(9))),
                 withoutNumbers(f.value("text").toString()));
    }
}

void TstCliCheck::serviceReport()
{
    const QString text = pdfText(m_dir.filePath(QStringLiteral("report.pdf")));
    QVERIFY2(!text.isEmpty(), "no text in the report");
    const QJsonObject o = m_runs.value(QStringLiteral("hv-unhealthy")).json();
    QVERIFY(text.contains(o.value("serial").toString()));
    QVERIFY(text.contains(QStringLiteral("Musterstrasse 1, Testdorf")));
    QVERIFY(text.contains(QStringLiteral("A. Technician")));
    // Nothing but findings on standard output, nothing from Qt on standard error.
    QCOMPARE(m_runs.value(QStringLiteral("hv-unhealthy")).err, QString());
    // A line may break after a hyphen of a file name: compared without blanks.
    const QString unbroken = QString(text).remove(QLatin1Char(' '));
    // Every finding's text must appear in the report, with blanks removed on both sides.
    for (const QJsonValue &v : o.value("findings").toArray()) {
        const QString finding = v.toObject().value("text").toString();
        QVERIFY2(unbroken.contains(QString(finding).remove(QLatin1Char(' '))), qPrintable(finding));
    }
    // The BMU's versions as info reports them, and each BMS's firmware.
    const QJsonObject system = m_runs.value(QStringLiteral("info")).json().value("system").toObject();
    for (const char *key : {"bmuFirmware", "bmsFirmware", "tableVersion"}) {
        const QString version = system.value(QLatin1String(key)).toString();
        QVERIFY2(!version.isEmpty() && text.contains(version), key);
    }
    for (const char *version : {"V3.5", "V3.4", "V1.2", "V1.1"})
        QVERIFY2(text.contains(QLatin1String(version)), version);
}

void TstCliCheck::bundleKeepsTheCheck()
{
    // health.json in the bundle comes from a separate collection of the same profile. Serial and
    // summary must be equal outright, and the findings equal apart from the numbers in their
    // texts.
    QCOMPARE(m_runs.value(QStringLiteral("bundle")).exitCode, 0);
    QFile zipFile(m_dir.filePath(QStringLiteral("bundle.zip")));
    ZipPackage zip(&zipFile, SheetLimits{});
    QVERIFY(zip.open());
    const ZipPackage::Part health = zip.read(QStringLiteral("health.json"));
    QVERIFY(health.found);
    const QJsonObject kept = QJsonDocument::fromJson(health.bytes).object();
    const QJsonObject checked = m_runs.value(QStringLiteral("hv-unhealthy")).json();
    QCOMPARE(kept.value("serial"), checked.value("serial"));
    QCOMPARE(kept.value("summary"), checked.value("summary"));
    QCOMPARE(comparable(kept.value("findings").toArray()), comparable(checked.value("findings").toArray()));
}

void TstCliCheck::refusedBeforeConnecting_data()
{
    QTest::addColumn<QByteArray>("rules");   // the --rules file's content; empty: no --rules
    QTest::addColumn<QByteArray>("setting"); // the setting's rules file content; empty: none
    QTest::addColumn<QString>("report");     // --report: "link", "folder", "existing", "nowhere" or empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");

    const QByteArray good = Health::shippedRulesJson();
    QByteArray unknownKey = good;
    // Inserts a "colour" key before "version", so the JSON stays valid but holds a key the program
    // must name when refusing it.
    unknownKey.replace("\"version\"", "\"colour\": 1, \"version\"");
    QByteArray later = good;
    // Works only if the shipped JSON spells the key exactly as "version": 1; otherwise nothing
    // changes and the row's expected status 2 is not met.
    later.replace("\"version\": 1", "\"version\": 2");
    Health::Rules inverted = Health::shippedRules();
    // Sets the cell-spread warning threshold to 300 mV, which the row name says lies above the
    // fault threshold; the refusal must name cell-spread.
    inverted.cellSpreadWarningMv = 300;
    QTest::newRow("not JSON") << QByteArray("{") << QByteArray() << QString() << 2 << "rules file is refused";
    QTest::newRow("unknown key") << unknownKey << QByteArray() << QString() << 2 << "colour";
    QTest::newRow("later version") << later << QByteArray() << QString() << 2 << "version";
    QTest::newRow("warning above fault")
        << Health::rulesJson(inverted) << QByteArray() << QString() << 2 << "cell-spread";
    // [] is valid JSON but not a rules object. The refusal names setting.json, so it is traced to
    // the setting's file.
    QTest::newRow("setting refused") << QByteArray() << QByteArray("[]") << QString() << 2 << "setting.json";
    // The option wins over a refused setting: the check goes on and finds no BMU.
    QTest::newRow("option wins over the setting") << good << QByteArray("[]") << QString() << 1 << "";
    // Each report row is refused before connecting with status 2, and files already present must
    // stay as they were.
    QTest::newRow("report through a link")
        << QByteArray() << QByteArray() << "link" << 2 << "is a symbolic link";
    QTest::newRow("report a folder") << QByteArray() << QByteArray() << "folder" << 2 << "is a folder";
    QTest::newRow("report over a file without --force")
        << QByteArray() << QByteArray() << "existing" << 2 << "exists already";
    QTest::newRow("report in no folder")
        << QByteArray() << QByteArray() << "nowhere" << 2 << "does not exist";
}

// --bmu points at port 1 on the local host. A run that gets past every check then ends with status
// 1 for lack of a BMU, as the "option wins over the setting" row expects.
void TstCliCheck::refusedBeforeConnecting()
{
    QFETCH(QByteArray, rules);
    QFETCH(QByteArray, setting);
    QFETCH(QString, report);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);

    // A fresh settings folder per row, so no ini from an earlier row applies. option.json and
    // setting.json in m_dir are simply overwritten.
    QTemporaryDir config;
    QStringList arguments{QStringLiteral("--bmu"), QStringLiteral("127.0.0.1:1"), QStringLiteral("check")};
    if (!rules.isEmpty())
        arguments << QStringLiteral("--rules") << writeFile(QStringLiteral("option.json"), rules);
    if (!setting.isEmpty()) {
        const QString file = writeFile(QStringLiteral("setting.json"), setting);
        QFile ini(config.filePath(QStringLiteral("LinkwisePlus/linkwise.ini")));
        QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("LinkwisePlus"))));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[health]\nrulesFile=%1\n").arg(file).toUtf8());
    }
    const QString target = m_dir.filePath(QStringLiteral("kept.pdf"));
    if (report == QLatin1String("link")) {
        // Removes the link left by an earlier run, since QFile::link does not replace an existing
        // file.
        QFile::remove(m_dir.filePath(QStringLiteral("link.pdf")));
        QVERIFY(writeFile(QStringLiteral("kept.pdf"), "kept") == target);
        QVERIFY(QFile::link(target, m_dir.filePath(QStringLiteral("link.pdf"))));
        arguments << QStringLiteral("--report") << m_dir.filePath(QStringLiteral("link.pdf"));
    } else if (report == QLatin1String("folder")) {
        arguments << QStringLiteral("--report") << m_dir.path();
    } else if (report == QLatin1String("existing")) {
        QVERIFY(writeFile(QStringLiteral("kept.pdf"), "kept") == target);
        arguments << QStringLiteral("--report") << target;
    } else if (report == QLatin1String("nowhere")) {
        arguments << QStringLiteral("--report") << m_dir.filePath(QStringLiteral("missing/report.pdf"));
    }
    const Run r = finish(launch(arguments, config.path()));
    QVERIFY2(r.exitCode == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
    // A refusal prints nothing on standard output.
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    // Refused before connecting: nothing was said to a BMU.
    if (exitCode == 2)
        QVERIFY2(!r.err.contains(QStringLiteral("127.0.0.1")), qPrintable(r.err));
    // kept.pdf must still hold "kept": the report went neither through the link to its target nor
    // over the existing file.
    if (report == QLatin1String("link") || report == QLatin1String("existing")) {
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept"));
    }
}

// Runs without a GUI, so the event loop that deleteLater uses is a QCoreApplication's.
QTEST_GUILESS_MAIN(TstCliCheck)
#include "tst_clicheck.moc"
