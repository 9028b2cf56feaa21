// Configuration read and write through the window: the exact frames, the
// write's confirmation and time-out, refused input, and a write followed by
// the automatic refresh against the simulated BMU. The window runs at the
// tests' pace, but for the write left unanswered, which waits the BMU's 3 s.
#include "fastwindow.h"
#include "goldenframes.h"
#include "link/hexcommand.h"
#include "live/refreshexchange.h"
#include "livetestsupport.h"
#include "sim/simserver.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {

using LiveTest::child;
using LiveTest::hex;
using LiveTest::labelText;
using TestTiming::FastWindow;
using TestTiming::limit;

// The lists as a refresh leaves them for this serial number.
void loadLists(MainWindow &w, const QString &serial)
{
    // The serial goes over as Latin-1 bytes, and its prefix picks the family: T03 serials load the
    // HV lists and T02 serials the LV ones, as tst_configuration pins down.
    LiveTest::showSystem(w, serial.toLatin1());
}

// The inverter is picked by its text, so the lists must be loaded first. A name missing from the
// loaded list makes findText return -1, which leaves the box with no current item. The other three
// boxes take raw indexes.
void choose(MainWindow &w, const QString &inverter, const QString &units, int battery, int grid, int phase)
{
    QComboBox *inv = child<QComboBox>(w, "comboBoxSetupInverter");
    inv->setCurrentIndex(inv->findText(inverter));
    child<QLineEdit>(w, "lineEditSetupParallels")->setText(units);
    child<QComboBox>(w, "comboBoxSetupBMS")->setCurrentIndex(battery);
    child<QComboBox>(w, "comboBoxSetupGrid")->setCurrentIndex(grid);
    child<QComboBox>(w, "comboBox_SetupPhase")->setCurrentIndex(phase);
}

// Device 1 with function 0x10 starts every write request and its echo. This prefix is how the
// tests pick writes out of the reads the window also sends.
const QByteArray WriteFunction = hex("0110");

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs the setup choices with the exact write frame and with the label texts
    // expected once the echo confirms it. The six data bytes follow the choices in order: the
    // inverter code, the unit count, then the battery, grid and phase indexes, and a trailing 00.
    // Kaco HV with 5, 1, 1, 1 gives 0A 05 01 01 01 00, and GOODWE LV with 12, 0, 0, 0 gives 02 0C
    // 00 00 00 00.
    void writeComposesExactFrame_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("inverter");
        QTest::addColumn<QString>("units");
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("gridText");
        QTest::addColumn<QString>("phaseText");
        // CRCs from an independent reference implementation.
        QTest::newRow("Kaco HV, 5 modules, RXB, On Grid, Three")
            << "T03A0001"
            << "Kaco HV"
            << "5" << 1 << 1 << 1 << hex("01100010000306 0A0501010100 7A13") << "RXB"
            << "On Grid"
            << "Three";
        QTest::newRow("GOODWE LV, 12 towers, RYB, Off Grid, Single")
            << "T02A0001"
            << "GOODWE LV"
            << "12" << 0 << 0 << 0 << hex("01100010000306 020C00000000 F6F6") << "RYB"
            << "Off Grid"
            << "Single";
    }

    void writeComposesExactFrame()
    {
        QFETCH(QString, serial);
        QFETCH(QString, inverter);
        QFETCH(QString, units);
        QFETCH(int, battery);
        QFETCH(int, grid);
        QFETCH(int, phase);
        QFETCH(QByteArray, wire);

        // Only writes get the echo. Every other request, including the refresh the echo starts,
        // gets an empty QByteArray from the handler. The test only counts that refresh request and
        // does not depend on how it ends.
        LiveTest::ScriptedBmu bmu;
        // The BMU echoes the first six bytes of a write.
        bmu.handler = [](const QByteArray &r) {
            return r.startsWith(WriteFunction) ? r.left(6) : QByteArray();
        };
        QVERIFY(bmu.listen());
        FastWindow window;
        window.show();
        QVERIFY(LiveTest::connectWindow(window, bmu.port()));
        loadLists(window, serial);
        // The lists must be in place before choose, because the inverter is found by its text in
        // the loaded list.
        choose(window, inverter, units, battery, grid, phase);

        QTest::mouseClick(child<QPushButton>(window, "BtnSetup"), Qt::LeftButton);
        // This polls until exactly one write has arrived. The next line then compares it byte for
        // byte, CRC included.
        QTRY_COMPARE(bmu.requestsStartingWith(WriteFunction).size(), 1);
        QCOMPARE(bmu.requestsStartingWith(WriteFunction).first(), wire);

        // The echo confirms: the chosen values go to the labels and a refresh starts.
        QTRY_COMPARE(bmu.requestsStartingWith(hexTextToBytes(Frames::RefreshFirst)).size(), 1);
        // The inverter and unit count come back as typed. The battery, grid and phase labels show
        // the texts of the chosen indexes, which QTEST takes from the row's columns.
        QCOMPARE(labelText(window, "label_InverterName"), inverter);
        QTEST(labelText(window, "label_Batterytype"), "type");
        QCOMPARE(labelText(window, "label_BMSNo"), units);
        QTEST(labelText(window, "label_Grid"), "gridText");
        QTEST(labelText(window, "label_Phase"), "phaseText");
    }

    // A plain MainWindow is used here so the real wait applies. The write stays unanswered, and
    // the test watches the buttons through the whole time-out.
    void unansweredWriteGivesButtonsBack()
    {
        LiveTest::ScriptedBmu bmu; // never answers
        QVERIFY(bmu.listen());
        MainWindow window; // the waits the program runs on
        window.show();
        QVERIFY(LiveTest::connectWindow(window, bmu.port()));
        loadLists(window, "T03A0001");
        choose(window, "Kaco HV", "5", 1, 1, 1);
        // A confirmation would overwrite this marker with the chosen inverter, so finding it
        // intact later shows none happened.
        child<QLabel>(window, "label_InverterName")->setText("before");

        QPushButton *setup = child<QPushButton>(window, "BtnSetup");
        QTest::mouseClick(setup, Qt::LeftButton);
        QTRY_COMPARE(bmu.requestsStartingWith(WriteFunction).size(), 1);
        // The button is disabled at once and is still disabled after 1.5 s. This shows that the
        // time-out frees it, not an early give-up. The 3000 ms retry covers the rest of the 3 s
        // wait.
        QVERIFY(!setup->isEnabled());
        QTest::qWait(1500);
        QVERIFY(!setup->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(setup->isEnabled(), 3000);
        // The refresh button is given back along with the setup button.
        QVERIFY(child<QPushButton>(window, "Btn_Refresh")->isEnabled());
        QCOMPARE(labelText(window, "label_InverterName"), QStringLiteral("before"));
        QCOMPARE(bmu.requests.size(), 1); // no refresh follows
    }

    void exceptionReplyIsNotSuccess()
    {
        LiveTest::ScriptedBmu bmu;
        // The BMU refuses the write: exception 03 (illegal data value).
        bmu.handler = [](const QByteArray &r) {
            // 0x90 is the write function 0x10 with the Modbus exception bit 0x80 set, followed by
            // the exception code.
            return r.startsWith(WriteFunction) ? hex("019003") : QByteArray();
        };
        QVERIFY(bmu.listen());
        FastWindow window;
        window.show();
        QVERIFY(LiveTest::connectWindow(window, bmu.port()));
        loadLists(window, "T03A0001");
        choose(window, "Kaco HV", "5", 1, 1, 1);
        child<QLabel>(window, "label_InverterName")->setText("before");

        // boxes collects the title and text of each message box raised from here on. These are
        // checked below.
        LiveTest::BoxCloser boxes;
        QPushButton *setup = child<QPushButton>(window, "BtnSetup");
        QTest::mouseClick(setup, Qt::LeftButton);
        QTRY_COMPARE(boxes.titles.size(), 1);
        QCOMPARE(boxes.titles.first(), QStringLiteral("Error"));
        // The error text must carry the BMU's exception code.
        QVERIFY2(boxes.texts.first().contains(QStringLiteral("03")), qPrintable(boxes.texts.first()));
        QVERIFY(setup->isEnabled());
        QCOMPARE(labelText(window, "label_InverterName"), QStringLiteral("before"));
        // The success line the window logs after a confirmed write must be absent from the event
        // log.
        QVERIFY(
            !child<QTextEdit>(window, "textEdit_BMU_Event")->toPlainText().contains("setting susseccful"));
        // The wait lets any refresh that had been started reach the BMU before the requests are
        // counted.
        QTest::qWait(200);
        QCOMPARE(bmu.requests.size(), 1); // no refresh follows
    }

    // Each row either gives bad unit text or clears one list. fieldWord is a word the error must
    // contain. Because the serial used is HV, 0 and 16 fall outside the 1 to 15 bound and get the
    // full range message.
    void refusedInputSendsNothing_data()
    {
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("clearBox"); // a list left without a current item
        QTest::addColumn<QString>("fieldWord");
        QTest::newRow("units abc") << "abc"
                                   << ""
                                   << "modules";
        QTest::newRow("units empty") << ""
                                     << ""
                                     << "modules";
        QTest::newRow("units 256") << "256"
                                   << ""
                                   << "modules";
        QTest::newRow("units -3") << "-3"
                                  << ""
                                  << "modules";
        // Counts the BMU refuses (exception 03): none, and more modules in
        // series than an HV BMU takes.
        QTest::newRow("units 0") << "0"
                                 << ""
                                 << "modules in series must be a whole number from 1 to 15";
        QTest::newRow("units 16") << "16"
                                  << ""
                                  << "modules in series must be a whole number from 1 to 15";
        QTest::newRow("no inverter") << "5"
                                     << "comboBoxSetupInverter"
                                     << "inverter";
        QTest::newRow("no battery type") << "5"
                                         << "comboBoxSetupBMS"
                                         << "battery type";
        QTest::newRow("no grid mode") << "5"
                                      << "comboBoxSetupGrid"
                                      << "grid";
    }

    // The handler would echo anything, so a write that slipped past the checks would even be
    // confirmed. The test requires that no request arrives at all.
    void refusedInputSendsNothing()
    {
        QFETCH(QString, units);
        QFETCH(QString, clearBox);
        QFETCH(QString, fieldWord);
        LiveTest::ScriptedBmu bmu;
        bmu.handler = [](const QByteArray &r) { return r.left(6); };
        QVERIFY(bmu.listen());
        FastWindow window;
        window.show();
        QVERIFY(LiveTest::connectWindow(window, bmu.port()));
        loadLists(window, "T03A0001");
        choose(window, "Kaco HV", units, 1, 1, 1);
        // An empty clearBox leaves every list as chosen. Otherwise index -1 leaves the named list
        // with no current item.
        if (!clearBox.isEmpty())
            child<QComboBox>(window, qPrintable(clearBox))->setCurrentIndex(-1);

        LiveTest::BoxCloser boxes;
        QPushButton *setup = child<QPushButton>(window, "BtnSetup");
        QTest::mouseClick(setup, Qt::LeftButton);
        QTRY_COMPARE(boxes.titles.size(), 1);
        QCOMPARE(boxes.titles.first(), QStringLiteral("Error"));
        // The match ignores case, so "Modules" in the message also satisfies "modules".
        QVERIFY2(boxes.texts.first().contains(fieldWord, Qt::CaseInsensitive),
                 qPrintable(boxes.texts.first()));
        // This gives a request time to arrive, if one were sent, before checking that none did.
        QTest::qWait(100);
        QVERIFY(bmu.requests.isEmpty());
        QVERIFY(setup->isEnabled());
    }

    // Replies are 01 03 06 plus six data bytes: inverter code, unit byte, battery index, grid,
    // phase. The rows expect HV to show only the low four bits of the unit byte in hex (0x12 gives
    // "2") and LV the whole byte in decimal (0x1A gives "26"). The inverter box takes the decoded
    // family-list index as it is. Index 8 does not exist in the eight-entry HV list, so that row
    // ends at -1.
    void readReply_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("inverterIndex");
        QTest::addColumn<QString>("inverterName");
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("type");
        QTest::newRow("code 0x02 on HV") << "T03A0001" << hex("010306 02 15 02 01 01 00") << 0 << "GOODWE LV"
                                         << "5"
                                         << "RXA";
        QTest::newRow("code 0x0F on HV")
            << "T03A0001" << hex("010306 0F 12 00 00 00 00") << -1 << "Schneider LV"
            << "2"
            << "RXC";
        QTest::newRow("code 0x07 on LV") << "T02A0001" << hex("010306 07 1A 01 00 00 00") << 3 << "Victron LV"
                                         << "26"
                                         << "RYC";
        QTest::newRow("battery index beyond list")
            << "T02A0001" << hex("010306 07 03 05 00 00 00") << 3 << "Victron LV"
            << "3"
            << "";
        QTest::newRow("code 0x11 ignored")
            << "T03A0001" << hex("010306 11 15 02 01 01 00") << 1 << "unchanged"
            << "unchanged"
            << "unchanged";
    }

    // The handler answers every request with the row's reply. The window is never shown, and the
    // read is started by calling the slot directly.
    void readReply()
    {
        QFETCH(QString, serial);
        QFETCH(QByteArray, reply);
        LiveTest::ScriptedBmu bmu;
        bmu.handler = [reply](const QByteArray &) { return reply; };
        QVERIFY(bmu.listen());
        FastWindow window;
        QVERIFY(LiveTest::connectWindow(window, bmu.port()));
        loadLists(window, serial);
        // Index 1 and the "unchanged" markers make it visible which fields a reply writes. The
        // 0x11 row expects all of them untouched.
        child<QComboBox>(window, "comboBoxSetupInverter")->setCurrentIndex(1);
        child<QLabel>(window, "label_InverterName")->setText("unchanged");
        child<QLabel>(window, "label_Batterytype")->setText("unchanged");
        child<QLineEdit>(window, "lineEditSetupParallels")->setText("unchanged");

        window.on_Btn_Read_clicked();
        QTRY_COMPARE(bmu.requests.size(), 1);
        QCOMPARE(bmu.requests.first(), hexTextToBytes(Frames::ConfigRead));
        // This gives the reply time to be applied before the fields are read.
        QTest::qWait(100);
        QTEST(child<QComboBox>(window, "comboBoxSetupInverter")->currentIndex(), "inverterIndex");
        QTEST(labelText(window, "label_InverterName"), "inverterName");
        QTEST(child<QLineEdit>(window, "lineEditSetupParallels")->text(), "units");
        QTEST(labelText(window, "label_Batterytype"), "type");
    }

    // A system whose serial belongs to no family leaves the battery list and
    // the caption of the last one; the inverter list is emptied by the refresh.
    void unknownSerialLeavesLists()
    {
        FastWindow window;
        loadLists(window, "T03A0001");
        // The HV family lists eight inverters.
        QCOMPARE(child<QComboBox>(window, "comboBoxSetupInverter")->count(), 8);
        // The T010 prefix belongs to no family, unlike T011, which is LV.
        loadLists(window, "T010A0001");
        QCOMPARE(child<QComboBox>(window, "comboBoxSetupBMS")->currentText(), QStringLiteral("RXB"));
        QCOMPARE(child<QComboBox>(window, "comboBoxSetupInverter")->count(), 0);
        QCOMPARE(labelText(window, "label_Parallels"), QStringLiteral("Modules in Serial"));
    }

    // The simulator runs with default options. listen(0) takes any free port, and serverPort
    // reports it to the window.
    void writeThenRefreshShowsNewValues()
    {
        SimOptions options;
        SimServer server(options);
        QVERIFY(server.listen(0));
        FastWindow window;
        window.show();
        QVERIFY(LiveTest::connectWindow(window, server.serverPort()));
        QPushButton *setup = child<QPushButton>(window, "BtnSetup");
        QTest::mouseClick(child<QPushButton>(window, "Btn_Refresh"), Qt::LeftButton);
        // The default simulated system reports this inverter on its first refresh. The setup
        // button is free again only once that refresh is done.
        QTRY_COMPARE(labelText(window, "label_InverterName"), QStringLiteral("SMA SBS3.7/5.0/6.0 HV"));
        QTRY_VERIFY_WITH_TIMEOUT(setup->isEnabled(), limit(5000));

        // Sungrow HV with 4 modules, battery index 1 (RXB), grid index 2 (BACK UP) and phase index
        // 0 (Single).
        choose(window, "Sungrow HV", "4", 1, 2, 0);
        // The spy must exist before the click so the finished signal of the automatic refresh is
        // not missed. The signal belongs to Exchange, hence the cast.
        QSignalSpy refreshed(static_cast<Exchange *>(window.refreshExchange()), &Exchange::finished);
        QTest::mouseClick(setup, Qt::LeftButton);
        // The automatic refresh reads back what the BMU stored; what the
        // window shows is looked at once it has ended.
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, limit(10000));
        // The first argument of the first emission carries the ExchangeResult of the refresh.
        QVERIFY(refreshed.first().first().value<ExchangeResult>().ok());
        QCOMPARE(labelText(window, "label_Grid"), QStringLiteral("BACK UP"));
        QCOMPARE(child<QLineEdit>(window, "lineEditSetupParallels")->text(), QStringLiteral("4"));
        QCOMPARE(labelText(window, "label_InverterName"), QStringLiteral("Sungrow HV"));
        QCOMPARE(labelText(window, "label_Batterytype"), QStringLiteral("RXB"));
        QCOMPARE(labelText(window, "label_ModuleNum"), QStringLiteral("4"));
        QCOMPARE(labelText(window, "label_BMSNo"), QStringLiteral("2"));
        QCOMPARE(labelText(window, "label_Phase"), QStringLiteral("Single"));
        QCOMPARE(child<QComboBox>(window, "comboBoxSetupInverter")->currentText(),
                 QStringLiteral("Sungrow HV"));
    }
};

QTEST_MAIN(TestConfig)
#include "tst_config.moc"
