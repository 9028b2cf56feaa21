// The update files made for a simulated battery, against what the Update
// page makes of them after a refresh of that very battery: each target's
// firmware and the table chosen, verified and armed, and let through the
// checks before a transfer; the version steps that keep them newer; and the
// failures of writing them.
#include "sessiontestsupport.h"
#include "sim/simupdatefiles.h"
#include "update/refreshevaluation.h"
#include "update/updateframes.h"

#include <QTemporaryDir>
#include <QtTest>

// Each data row writes a profile's update files into a fresh Data folder and reads them back
// through listFolder and folderReader. A session refreshed with the same profile supplies the
// SystemInfo that evaluateAfterRefresh weighs the folder against. The BMU, BMS and table entries
// of that evaluation are matched to simUpdateFiles in that order, then passed to
// checkFirmwareStart and checkTableStart with the session's battery model. The version rows call
// nextFirmwareVersion or nextTableVersion directly, and the last two tests need no session.
// SimVersion is registered here so that it can serve as a QTest column.
Q_DECLARE_METATYPE(SimVersion)

namespace {

// Keeps only each message's text, in order, so that whole message lists compare with one QCOMPARE;
// no messages give an empty list.
QStringList textsOf(const UpdateMessages &messages)
{
    QStringList texts;
    for (const UpdateMessage &m : messages)
        texts << m.text;
    return texts;
}

} // namespace

class TestSimUpdateFiles : public QObject
{
    Q_OBJECT

private slots:
    void nextVersion_data();
    void nextVersion();
    void filesPassTheUpdateChecks_data();
    void filesPassTheUpdateChecks();
    void unknownProfileHasNoFiles();
    void unwritableFolderIsReported();
};

void TestSimUpdateFiles::nextVersion_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<SimVersion>("running");
    QTest::addColumn<SimVersion>("next");
    QTest::newRow("firmware 3.10 -> 3.11") << false << SimVersion{3, 10} << SimVersion{3, 11};
    // A firmware sub number goes from 9 to 10 with no carry, because firmware versions compare as
    // numbers.
    QTest::newRow("firmware 2.9 -> 2.10: compared as numbers")
        << false << SimVersion{2, 9} << SimVersion{2, 10};
    // 255 is the largest sub a byte holds, so the step carries into main and resets sub to 0.
    QTest::newRow("firmware 3.255 -> 4.0: the sub byte is full")
        << false << SimVersion{3, 255} << SimVersion{4, 0};
    QTest::newRow("table 1.2 -> 1.3") << true << SimVersion{1, 2} << SimVersion{1, 3};
    QTest::newRow("table 2.0 -> 2.1") << true << SimVersion{2, 0} << SimVersion{2, 1};
    QTest::newRow("table 1.10 -> 1.11 (1.11 is above 1.1)") << true << SimVersion{1, 10} << SimVersion{1, 11};
    // A table carries into main when the next sub would read lower as text after the dot: 1.10
    // reads below 1.9, and 1.100 below 1.99. 1.10 to 1.11 stays in main 1 because 1.11 reads above
    // 1.1.
    QTest::newRow("table 1.9 -> 2.0: 1.10 reads below 1.9") << true << SimVersion{1, 9} << SimVersion{2, 0};
    QTest::newRow("table 1.99 -> 2.0: 1.100 reads below 1.99")
        << true << SimVersion{1, 99} << SimVersion{2, 0};
    QTest::newRow("table 1.255 -> 2.0: the sub byte is full")
        << true << SimVersion{1, 255} << SimVersion{2, 0};
}

void TestSimUpdateFiles::nextVersion()
{
    QFETCH(bool, table);
    QFETCH(SimVersion, running);
    QFETCH(SimVersion, next);
    const SimVersion got = table ? nextTableVersion(running) : nextFirmwareVersion(running);
    // Both fields are compared by hand, and on failure the version got is printed as main.sub, for
    // example 3.11.
    QVERIFY2(got.main == next.main && got.sub == next.sub,
             qPrintable(QStringLiteral("%1.%2").arg(got.main).arg(got.sub)));
}

void TestSimUpdateFiles::filesPassTheUpdateChecks_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("model");
    // Every profile the simulator knows; hv and lv are the demo's.
    QTest::newRow("hv") << "hv"
                        << "RXA";
    QTest::newRow("lv") << "lv"
                        << "RYB";
    QTest::newRow("hv-rxb") << "hv-rxb"
                            << "RXB";
    QTest::newRow("hv-alarm") << "hv-alarm"
                              << "RXA";
}

void TestSimUpdateFiles::filesPassTheUpdateChecks()
{
    QFETCH(QString, profile);
    QFETCH(QString, model);

    // The Data subfolder does not exist yet, so the write has to create it before it can succeed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir data(dir.filePath(QStringLiteral("Data")));
    const SimProfile simulated = SimProfile::byName(profile);
    QString error;
    QVERIFY2(writeSimUpdateFiles(simulated, data.path(), &error), qPrintable(error));
    const QVector<SimUpdateFile> files = simUpdateFiles(simulated);
    // Three files: the BMU firmware, the BMS firmware and the table, in that order, as the
    // firmware array and files[2] below rely on.
    QCOMPARE(files.size(), 3);
    // The folder holds exactly those three, so the evaluation can pick no other file.
    QCOMPARE(listFolder(data).size(), 3);
    for (const SimUpdateFile &f : files)
        QCOMPARE(folderReader(data)(f.name), f.bytes);

    // What the battery itself reports, through a refresh.
    SimOptions options;
    options.profile = profile;
    // Refreshing with the same profile gives the running versions and sections that the written
    // files must improve on.
    SessionTest::Refreshed battery(options);
    QVERIFY(battery.ok);
    const SystemInfo &info = battery.session.system();
    QCOMPARE(batteryModelName(battery.session.batteryModel()), model);

    const RefreshEvaluation e = evaluateAfterRefresh(listFolder(data), folderReader(data), info);
    // The references bind into e and files, both of which outlive the loop. The notice texts are
    // compared verbatim, trailing blank included, and differ between targets ("for" against "of").
    const struct
    {
        const FirmwareEvaluation &evaluation;
        FirmwareTarget target;
        const SimUpdateFile &file;
        const char *notice;
    } firmware[] = {
        {e.bmu, FirmwareTarget::Bmu, files[0], "There is new version for BMU Firmware,please update it. "},
        {e.bms, FirmwareTarget::Bms, files[1], "There is new version of BMS Firmware,please update it. "},
    };
    for (const auto &f : firmware) {
        const QString target = targetName(f.target);
        QCOMPARE(f.evaluation.fileName, f.file.name);
        QVERIFY2(f.evaluation.armed(), qPrintable(target));
        QCOMPARE(f.evaluation.byteCount, f.file.bytes.size());
        QCOMPARE(textsOf(f.evaluation.notices), QStringList{QString::fromLatin1(f.notice)});
        QCOMPARE(textsOf(f.evaluation.messages), QStringList{"Load Firmware data successfully."});
        // Into the section that is not running.
        QVERIFY(f.evaluation.newSection != runningFirmware(info, f.target).section);

        const FirmwareStart start =
            checkFirmwareStart(f.evaluation, f.target, battery.session.batteryModel());
        QVERIFY2(start.refusal == UpdateRefusal::None, qPrintable(target));
        // The expected packets are packetise applied to the file's own bytes, so any split that
        // differs from it fails.
        QCOMPARE(start.packets, packetise(f.file.bytes));
        // The start frame announces the new version (bytes 7 and 8).
        QCOMPARE(quint8(start.startFrame.at(7)), quint8(f.evaluation.newMain));
        QCOMPARE(quint8(start.startFrame.at(8)), quint8(f.evaluation.newSub));
    }

    QCOMPARE(e.table.fileName, files[2].name);
    QCOMPARE(e.table.data.size(), TableLength);
    QCOMPARE(textsOf(e.table.notices),
             QStringList{"There is new version for parameter table,please update it. "});
    const TableStart table = checkTableStart(e.table, battery.session.batteryModel());
    QVERIFY(table.refusal == UpdateRefusal::None);
    // The table start frame carries the model index the battery accepts and
    // a version above the one it runs.
    QCOMPARE(int(quint8(table.startFrame.at(8))), tableModelIndex(batteryModelFromName(model)));
    // The version is big-endian: byte 9 holds the major and byte 10 the minor, so table 1.3 is
    // announced as 0x0103. The running version is packed the same way before the comparison.
    const int announced = (quint8(table.startFrame.at(9)) << 8) | quint8(table.startFrame.at(10));
    QVERIFY2(announced > (info.tableMajor << 8 | info.tableMinor),
             qPrintable(QString::number(announced, 16)));
}

void TestSimUpdateFiles::unknownProfileHasNoFiles()
{
    // An unknown name still yields a SimProfile, but it gets no files.
    QVERIFY(simUpdateFiles(SimProfile::byName(QStringLiteral("no-such-profile"))).isEmpty());
}

void TestSimUpdateFiles::unwritableFolderIsReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file stands where the folder should go.
    const QString blocked = dir.filePath(QStringLiteral("Data"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QString error;
    QVERIFY(!writeSimUpdateFiles(SimProfile::byName(QStringLiteral("hv")), blocked, &error));
    // The error must name the blocked path with native separators, which are backslashes on
    // Windows.
    QVERIFY2(error.contains(QDir::toNativeSeparators(blocked)), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestSimUpdateFiles)
#include "tst_simupdatefiles.moc"
