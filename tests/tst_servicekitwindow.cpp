/*
 * Drives the main window's service kit end to end against a SimServer on a loopback port. Each
 * test builds a Fixture that starts the server, connects the window and waits for a first refresh.
 * Inside the fixture, the view's file chooser, confirm prompt and notifier are replaced by lambdas
 * that return fixture fields and record the texts shown. The tests then click the kit's buttons
 * and check the table, the files written, the simulated registers and the recorded messages.
 * start() must succeed before kit is used, and countWrites() counts only requests received after
 * it is called.
 */
#include "app/mainwindow.h"
#include "app/servicekitview.h"
#include "link/bmulink.h"
#include "live/snapshot.h"
#include "livetestsupport.h"
#include "service/snapshotfiles.h"
#include "session/bmusession.h"
#include "sheet/zippackage.h"
#include "sim/simserver.h"
#include "update/serversettings.h"

#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// The service kit in the window against the simulated BMU on loopback: the
// Traffic page, Save... and Restore... of the configuration, the support
// bundle with its progress dialog, the snapshot before a transfer.
class TestServiceKitWindow : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        SimServer server{SimOptions{}};
        MainWindow window;
        // Stays null until start() has run.
        ServiceKitView *kit = nullptr;
        QString chosenPath; // what the file dialog "returns"
        // The answer the replaced confirm prompt gives; saveAndRestore sets it false to decline a
        // restore.
        bool confirmAnswer = true;
        QStringList told;   // the messages the view gave
        QStringList warned; // the warnings

        bool start()
        {
            // Port 0 lets the system pick a free port, which is read back through serverPort().
            if (!server.listen(0))
                return false;
            window.setTimingScale(0.2);
            kit = window.serviceKit();
            // The chooser's arguments are ignored. Tests set chosenPath before each click, and an
            // unchanged path is reused.
            kit->setPathChooser(
                [this](const QString &, const QString &, const QString &, bool) { return chosenPath; });
            kit->setConfirm([this](const QString &, const QString &) { return confirmAnswer; });
            // Warnings and other notices go to separate lists, so tests can count each kind.
            kit->setNotify([this](const QString &, const QString &text, bool warning) {
                (warning ? warned : told) << text;
            });
            window.show();
            // False if either the connection or the first refresh fails, so QVERIFY(f.start())
            // stops the test there.
            return LiveTest::connectWindow(window, server.serverPort()) && refresh();
        }
        bool refresh()
        {
            QSignalSpy finished(window.session(), &BmuSession::commandFinished);
            QTest::mouseClick(window.findChild<QPushButton *>("Btn_Refresh"), Qt::LeftButton);
            // Waits up to 8 s for the refresh to finish.
            if (!finished.wait(8000))
                return false;
            QElapsedTimer waited;
            waited.start();
            // After the signal the session may still be busy for a while, so this polls for up to
            // another 8 s. The result is true only with a configuration and an idle session.
            while (window.session()->isBusy() && waited.elapsed() < 8000)
                QTest::qWait(10);
            return window.session()->hasConfiguration() && !window.session()->isBusy();
        }
        QVector<quint16> registers()
        {
            QVector<quint16> r(3);
            for (int i = 0; i < 3; ++i)
                server.device().registerValue(quint16(0x0010 + i), server.nowMs(), &r[i]);
            return r;
        }
        int configWrites = 0;
        void countWrites()
        {
            // Counts each request whose bytes begin with the fixed prefix that the tests treat as
            // a configuration write. The server is the context, so the counting ends when the
            // server does.
            QObject::connect(&server, &SimServer::requestReceived, &server, [this](const QByteArray &r) {
                if (r.startsWith(QByteArray::fromHex("0110001000")))
                    ++configWrites;
            });
        }
    };

    // Returns the texts of column c in row order. With visibleOnly, rows hidden by the filter are
    // skipped. Every row is expected to have an item in that column.
    static QStringList column(QTableWidget *table, int c, bool visibleOnly)
    {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r) {
            if (!visibleOnly || !table->isRowHidden(r))
                out << table->item(r, c)->text();
        }
        return out;
    }

private slots:
    // The page after Trends shows every entry of the session's log; the
    // filter hides the rest, Pause holds the table, Save... writes the log.
    void trafficPage()
    {
        Fixture f;
        QVERIFY(f.start());
        auto *tabs = f.window.findChild<QTabWidget *>("tabWidget");
        const int traffic = tabs->indexOf(f.kit->trafficPage());
        QCOMPARE(tabs->tabText(traffic), QStringLiteral("Traffic"));
        QCOMPARE(tabs->tabText(traffic - 1), QStringLiteral("Trends"));
        QTableWidget *table = f.kit->trafficTable();
        const TrafficLog &log = f.window.session()->trafficLog();
        // Filled when shown: the refresh before is there.
        QCOMPARE(table->rowCount(), 0);
        tabs->setCurrentWidget(f.kit->trafficPage());
        // On being shown, the table fills with the whole log at once.
        QCOMPARE(table->rowCount(), log.size());
        QStringList what = column(table, 3, false);
        QVERIFY(what.contains("read 0x0000 x102"));
        QVERIFY(what.contains("reply x102"));
        QVERIFY(what.contains("end refresh: ok"));
        // Column 3 holds an entry's description and column 2 its raw bytes. The read request's
        // frame is compared byte for byte.
        QCOMPARE(column(table, 2, false).at(what.indexOf("read 0x0000 x102")),
                 QStringLiteral("01 03 00 00 00 66 C5 E0"));

        f.kit->trafficFilter()->setText("0x0500");
        // The filter text matches one entry and hides every other row.
        QCOMPARE(column(table, 3, true), QStringList{"read 0x0500 x25"});
        f.kit->trafficFilter()->clear();
        QCOMPARE(column(table, 3, true).size(), log.size());

        // While shown, new entries follow in batches.
        int rows = table->rowCount();
        QVERIFY(f.refresh());
        // Batches arrive after the refresh, so the count is polled until it reaches the log's
        // size.
        QTRY_COMPARE(table->rowCount(), log.size());
        QVERIFY(table->rowCount() > rows);

        QTest::mouseClick(f.kit->pauseButton(), Qt::LeftButton);
        rows = table->rowCount();
        QVERIFY(f.refresh());
        // While paused, the log keeps growing but the table does not. The 300 ms wait gives a
        // batch time to have arrived.
        QTest::qWait(300);
        QCOMPARE(table->rowCount(), rows);
        QVERIFY(log.size() > rows);
        QTest::mouseClick(f.kit->pauseButton(), Qt::LeftButton);
        // Unpausing catches up at once, without a wait.
        QCOMPARE(table->rowCount(), log.size());

        QTemporaryDir dir;
        f.chosenPath = dir.filePath("traffic.tsv");
        QTest::mouseClick(f.kit->saveTrafficButton(), Qt::LeftButton);
        QFile saved(f.chosenPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved file is exactly log.text() as UTF-8.
        QCOMPARE(QString::fromUtf8(saved.readAll()), log.text());
    }

    // Save..., a change, Restore...: the registers of before, read back. A
    // snapshot of another BMU, or one the user does not confirm, writes
    // nothing.
    void saveAndRestore()
    {
        Fixture f;
        QVERIFY(f.start());
        // Counting starts before any click, so every configuration write of the test is seen.
        f.countWrites();
        const QVector<quint16> before = f.registers();
        QTemporaryDir dir;
        f.chosenPath = dir.filePath("before.json");
        QVERIFY(f.kit->saveConfigButton()->isEnabled());
        QTest::mouseClick(f.kit->saveConfigButton(), Qt::LeftButton);
        // Reads the file back through SnapshotFiles rather than the view, which checks what
        // actually landed on disk.
        const Snapshot::ReadResult saved = SnapshotFiles::load(f.chosenPath);
        QVERIFY2(saved.ok, qPrintable(saved.reason));
        QCOMPARE(saved.snapshot.registers, before);

        // A setting of another BMU's snapshot, and one not confirmed.
        Snapshot::ConfigSnapshot other = saved.snapshot;
        // Another serial makes the snapshot belong to another BMU, and register 1 is changed so
        // that any restore of it would show.
        other.serial = QStringLiteral("T03RXA2405150099");
        other.registers[1] = 0x0000;
        QString error;
        QVERIFY(SnapshotFiles::save(dir.filePath("other.json"), other, &error));
        f.chosenPath = dir.filePath("other.json");
        QTest::mouseClick(f.kit->restoreConfigButton(), Qt::LeftButton);
        // Restoring the other BMU's snapshot gives exactly one warning, whose text names the
        // mismatch.
        QCOMPARE(f.warned.size(), 1);
        QVERIFY(f.warned.constLast().contains("not of this one"));

        Config::WriteInput change = Snapshot::writeInput(saved.snapshot);
        change.gridIndex = 2;
        change.batteryIndex = 0;
        QVERIFY(f.window.session()->writeConfiguration(change));
        // The change is made through the session and confirmed at the device, so the restore has
        // something to undo.
        QTRY_VERIFY_WITH_TIMEOUT(f.registers() != before, 5000);
        QVERIFY(f.refresh());
        const int writes = f.configWrites;

        f.chosenPath = dir.filePath("before.json");
        f.confirmAnswer = false;
        QTest::mouseClick(f.kit->restoreConfigButton(), Qt::LeftButton);
        QTest::qWait(200);
        // A declined confirm sends no configuration write. The 200 ms wait gives a stray request
        // time to arrive.
        QCOMPARE(f.configWrites, writes);

        f.confirmAnswer = true;
        QTest::mouseClick(f.kit->restoreConfigButton(), Qt::LeftButton);
        // Allows up to 10 s for the write and its read back.
        QTRY_COMPARE_WITH_TIMEOUT(f.told.size(), 1, 10000);
        QVERIFY(f.told.constLast().contains("written and read back"));
        QCOMPARE(f.registers(), before);
        // The restore took exactly one configuration write, and the warning count below stays at
        // 1.
        QCOMPARE(f.configWrites, writes + 1);
        QCOMPARE(f.warned.size(), 1);
    }

    // The bundle through the progress dialog, with the window's picture; a
    // cancelled one leaves no file.
    void supportBundle()
    {
        Fixture f;
        QVERIFY(f.start());
        QTemporaryDir dir;
        f.chosenPath = dir.filePath("cancelled.zip");
        QTest::mouseClick(f.kit->bundleButton(), Qt::LeftButton);
        // The progress dialog exists as soon as the click returns.
        QVERIFY(f.kit->bundleProgress());
        // Waits until at least one step is done, so the cancel comes in the middle of a run.
        QTRY_VERIFY_WITH_TIMEOUT(f.kit->bundleProgress()->value() >= 1, 10000);
        // The first QPushButton in the dialog is taken as its cancel button.
        auto *cancel = f.kit->bundleProgress()->findChild<QPushButton *>();
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.warned.size(), 1, 5000);
        QVERIFY(f.warned.constFirst().contains("cancelled"));
        QVERIFY(!QFileInfo::exists(f.chosenPath));
        // No file may remain, hidden ones included, so a partly written temporary file would also
        // fail the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The button comes back once the cancelled run has wound down; the next click needs it
        // enabled.
        QTRY_VERIFY_WITH_TIMEOUT(f.kit->bundleButton()->isEnabled(), 10000);

        f.chosenPath = dir.filePath("bundle.zip");
        QTest::mouseClick(f.kit->bundleButton(), Qt::LeftButton);
        // Allows up to two minutes for the whole bundle.
        QTRY_COMPARE_WITH_TIMEOUT(f.told.size(), 1, 120000);
        QFile file(f.chosenPath);
        ZipPackage zip(&file, SheetLimits{});
        QVERIFY(zip.open());
        const ZipPackage::Part png = zip.read("window.png");
        QVERIFY(png.found);
        // The picture must start with the standard PNG file signature.
        QVERIFY(png.bytes.startsWith("\x89PNG\r\n\x1a\n"));
        // Every listed part must be present; the failure message names the missing one.
        for (const char *name :
             {"system.json", "configuration.json", "bms-1.json", "bms-2.json", "bmu-log.tsv", "bms-1-log.tsv",
              "bms-2-log.tsv", "health.json", "traffic.tsv", "about.txt"})
            QVERIFY2(zip.read(name).found, name);
    }

    // Before a transfer the configuration goes to Data/snapshots.
    void snapshotBeforeTransfer()
    {
        QTemporaryDir dir;
        const QString cwd = QDir::currentPath();
        // Data/snapshots is taken relative to the current directory, so the test works in the
        // temporary directory and changes back at the end.
        QVERIFY(QDir::setCurrent(dir.path()));
        Fixture f;
        QVERIFY(f.start());
        QString line;
        QVERIFY(f.kit->saveBeforeTransfer(&line));
        const QStringList files = QDir(dir.filePath("Data/snapshots")).entryList({"*.json"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        // The returned line names the file that was written.
        QVERIFY(line.contains(files.first()));
        // The file name begins with the system's serial and a hyphen.
        QVERIFY(files.first().startsWith(f.window.session()->system().identity.serial + '-'));
        QVERIFY(SnapshotFiles::load(dir.filePath("Data/snapshots/" + files.first())).ok);
        QVERIFY(QDir::setCurrent(cwd));
    }
};

// QTEST_MAIN provides the QApplication that the window's widgets need.
QTEST_MAIN(TestServiceKitWindow)
#include "tst_servicekitwindow.moc"
