// A refresh against the simulated BMU fills the overview, the header bar,
// the status bar and both BMS lists, the window at the tests' pace.
#include "fastwindow.h"
#include "livetestsupport.h"
#include "sim/simserver.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

namespace {

// Register 0x0500 + k of a captured reply to the second refresh read.
int reg(const QByteArray &reply, int k)
{
    // Register k is read big-endian from the bytes at offsets 3 + 2k and 4 + 2k; the quint8 casts
    // keep a byte of 0x80 or more from sign-extending. For example, bytes 0x01 0x4B at offsets 3
    // and 4 give register 0 the value 331.
    return (quint8(reply.at(3 + 2 * k)) << 8) | quint8(reply.at(4 + 2 * k));
}

int signedReg(const QByteArray &reply, int k)
{
    const int v = reg(reply, k);
    // The register is read as a 16-bit two's-complement value: 0xFFF6 (65526) becomes -10, and
    // anything below 0x8000 stays as it is.
    return v >= 0x8000 ? v - 0x10000 : v;
}

QString version(int word, int section = -1)
{
    // The high byte is the major number and the low byte the minor one, so 0x0203 gives "V2.3".
    QString text = QStringLiteral("V%1.%2").arg(word >> 8).arg(word & 0xFF);
    // Section 1 adds "-B" and any other non-negative section adds "-A". The default of -1 adds no
    // suffix.
    if (section >= 0)
        text += section == 1 ? QStringLiteral("-B") : QStringLiteral("-A");
    return text;
}

QString label(MainWindow &w, const char *name)
{
    return LiveTest::labelText(w, name);
}

QStringList items(QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

} // namespace

// Each test starts its own SimServer on a free port (listen(0)) and connects a fresh FastWindow to
// it, so no state carries over between tests.
class TestOverview : public QObject
{
    Q_OBJECT

private:
    // Refreshes the window against the server and returns the second reply
    // the simulator sent (the live values actually shown).
    void refresh(MainWindow &window, SimServer &server, QByteArray *sent = nullptr)
    {
        QByteArray second;
        // The lambda captures `second` by reference, so it is disconnected before refresh returns.
        // Each matching reply overwrites the one before, so `second` ends up holding the last
        // reply that matched.
        QMetaObject::Connection c =
            connect(&server, &SimServer::bytesSent, this, [&](const QByteArray &bytes) {
                // A reply is kept only if it has this length and these leading bytes. Other
                // replies from the same refresh are ignored.
                if (bytes.size() == 55 && bytes.startsWith(QByteArray::fromHex("010332")))
                    second = bytes;
            });
        // This lambda captures the pointer by value. It is only freed after the disconnect.
        auto *configRead = new QByteArray;
        QMetaObject::Connection r =
            connect(&server, &SimServer::requestReceived, this, [configRead](const QByteArray &request) {
                if (request.startsWith(QByteArray::fromHex("0103001000")))
                    *configRead = request;
            });
        QTest::mouseClick(window.findChild<QPushButton *>("Btn_Refresh"), Qt::LeftButton);
        // The configuration read follows the overview; wait for its reply too.
        QTRY_VERIFY_WITH_TIMEOUT(!configRead->isEmpty(), TestTiming::limit(5000));
        // The request arriving does not mean its reply has been handled yet. This pause gives the
        // window time to process that reply before the settings fields are checked.
        QTest::qWait(100);
        disconnect(c);
        disconnect(r);
        delete configRead;
        if (sent)
            *sent = second;
    }

private slots:
    // The German locale uses a decimal comma. Checking for full stops below shows that the labels
    // ignore the default locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void refreshFillsOverview_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("inverter");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("phase");
        QTest::newRow("hv") << "hv"
                            << "SMA SBS3.7/5.0/6.0 HV"
                            << "RXA"
                            << "ON GRID"
                            << "Three";
        QTest::newRow("lv") << "lv"
                            << "Victron LV"
                            << "RYB"
                            << "OFF GRID"
                            << "Single";
    }

    // Each data row picks a simulator profile. QTEST compares the window's texts with that row's
    // expected inverter, type, grid and phase strings.
    void refreshFillsOverview()
    {
        QFETCH(QString, profile);
        SimOptions options;
        options.profile = profile;
        SimServer server(options);
        QVERIFY(server.listen(0));
        const SimProfile &p = server.device().profile();

        TestTiming::FastWindow window;
        window.show();
        QVERIFY(LiveTest::connectWindow(window, server.serverPort()));
        // The time is taken before the refresh so that the status-bar timestamp can be bounded on
        // both sides.
        const QDateTime before = QDateTime::currentDateTime();
        QByteArray r;
        refresh(window, server, &r);
        // A failed QTRY_VERIFY inside refresh only returns from refresh, so the test must stop
        // here itself.
        if (QTest::currentTestFailed())
            return;
        // A size of 55 shows that a reply was captured. An empty array here would mean no reply
        // matched the filter.
        QCOMPARE(r.size(), 55);

        // Identity and configuration summary.
        QCOMPARE(label(window, "label_SN"), QString::fromLatin1(p.serial));
        // Only section 1 selects the B version. Any other value is treated as A.
        const int bmuSection = p.bmuSection == 1 ? 1 : 0;
        QCOMPARE(label(window, "label_BMU"), version(bmuSection ? p.bmuVersionB : p.bmuVersionA, bmuSection));
        QCOMPARE(label(window, "label_BMSA"),
                 version(p.bmsSection == 1 ? p.bmsVersionB : p.bmsVersionA, p.bmsSection == 1 ? 1 : 0));
        QTEST(label(window, "label_InverterName"), "inverter");
        QCOMPARE(label(window, "label_BMSNo"), QString::number(p.bmsCount));
        QTEST(label(window, "label_Batterytype"), "type");
        QTEST(label(window, "label_Grid"), "grid");
        QTEST(label(window, "label_Phase"), "phase");
        QCOMPARE(label(window, "label_ThresholdVersion"), version(p.tableVersion));
        QCOMPARE(label(window, "label_PT_Running"), version(p.tableVersion));
        // These two labels are hidden exactly when the profile is not HV.
        QCOMPARE(window.findChild<QLabel *>("label_21")->isHidden(), !p.hv);
        QCOMPARE(window.findChild<QLabel *>("label_Temp")->isHidden(), !p.hv);
        if (p.hv)
            QCOMPARE(label(window, "label_ModuleNum"), QString::number(p.modules));
        else
            QCOMPARE(label(window, "label_ModuleNum"), QString());

        // Live values: exactly what the simulator sent, full stops whatever the locale.
        QCOMPARE(label(window, "label_Soc"), QStringLiteral("SOC:%1%").arg(reg(r, 0)));
        QCOMPARE(window.findChild<QSlider *>("verticalSlider")->value(), reg(r, 0));
        // Cell voltages are in hundredths of a volt: 331 is shown as "3.31V".
        QCOMPARE(label(window, "label_MaxCellVoltage"),
                 QString::asprintf("%d.%02dV", reg(r, 1) / 100, reg(r, 1) % 100));
        QCOMPARE(label(window, "label_MinCellVoltage"),
                 QString::asprintf("%d.%02dV", reg(r, 2) / 100, reg(r, 2) % 100));
        // Current is signed and in tenths of an amp. For example, -125 is shown as "Current:12.5A"
        // with the status "Charging"; zero counts as "DisCharging".
        const int current = signedReg(r, 4);
        QCOMPARE(label(window, "label_Current"),
                 QString::asprintf("Current:%d.%dA", qAbs(current) / 10, qAbs(current) % 10));
        QCOMPARE(label(window, "label_Statu"),
                 current < 0 ? QStringLiteral("Charging") : QStringLiteral("DisCharging"));
        QCOMPARE(label(window, "label_BatVoltage"),
                 QString::asprintf("Bat:%d.%02dV", reg(r, 5) / 100, reg(r, 5) % 100));
        QCOMPARE(label(window, "label_MaxCellTemp"), QStringLiteral("%1℃").arg(signedReg(r, 6)));
        QCOMPARE(label(window, "label_MinCellTemp"), QStringLiteral("%1℃").arg(signedReg(r, 7)));
        if (p.hv)
            QCOMPARE(label(window, "label_Temp"), QStringLiteral("%1℃").arg(signedReg(r, 8)));
        const int output = reg(r, 0x10);
        QCOMPARE(label(window, "label_PVoltage"),
                 QString::asprintf("Output:%d.%02dV", output / 100, output % 100));
        // Hundredths of a volt times tenths of an amp gives milliwatts. Adding 5 and dividing by
        // 10 rounds to hundredths of a watt. For example, 5000 × 125 = 625000, and (625000 + 5) /
        // 10 = 62500, shown as "Power:625.00W".
        const qint64 centiWatts = (qint64(output) * qAbs(current) + 5) / 10;
        QCOMPARE(label(window, "label_Power"),
                 QString::asprintf("Power:%lld.%02lldW", centiWatts / 100, centiWatts % 100));
        QTextEdit *events = window.findChild<QTextEdit *>("textEdit_BMU_Event");
        // The first line is the overview's; the update files' version notices follow it.
        QCOMPARE(events->toPlainText().split(QLatin1Char('\n')).first(), QStringLiteral("Normal"));
        QVERIFY(events->toHtml().contains(QLatin1String("#008000"))); // the named colour green

        // Status bar: eight blanks and the time of the refresh.
        QLabel *status = nullptr;
        for (QLabel *l : window.statusBar()->findChildren<QLabel *>()) {
            // The status label is recognised by eight spaces followed by the first digit of the
            // year. If more than one label matches, the last one wins.
            if (l->text().startsWith(QLatin1String("        2")))
                status = l;
        }
        QVERIFY(status);
        QVERIFY(QRegularExpression("^ {8}\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(status->text())
                    .hasMatch());
        const QDateTime shown = QDateTime::fromString(status->text().trimmed(), "yyyy-MM-dd HH:mm:ss");
        // The shown time has whole seconds only. That is why one second of slack is allowed before
        // `before`.
        QVERIFY(shown >= before.addSecs(-1) && shown <= QDateTime::currentDateTime());

        // One entry per BMS in both lists; the history list starts with the BMU.
        QStringList bms;
        // The expected names run from BMS1 to BMSn, where n is the profile's BMS count.
        for (int i = 1; i <= p.bmsCount; ++i)
            bms << QStringLiteral("BMS%1").arg(i);
        QCOMPARE(items(window.findChild<QComboBox *>("comboBox_BMSInfo")), bms);
        QCOMPARE(items(window.findChild<QComboBox *>("comboBox_ReadHistoryInfo")), QStringList{"BMU"} + bms);

        // The configuration read that follows shows the stored settings.
        QTEST(window.findChild<QComboBox *>("comboBoxSetupInverter")->currentText(), "inverter");
        QTEST(window.findChild<QComboBox *>("comboBoxSetupBMS")->currentText(), "type");
        // The parallels field holds the module count for HV and the BMS count for LV.
        QCOMPARE(window.findChild<QLineEdit *>("lineEditSetupParallels")->text(),
                 QString::number(p.hv ? p.modules : p.bmsCount));
    }

    void alarmProfileShowsWarnings()
    {
        SimOptions options;
        options.profile = QStringLiteral("hv-alarm");
        SimServer server(options);
        QVERIFY(server.listen(0));
        TestTiming::FastWindow window;
        QVERIFY(LiveTest::connectWindow(window, server.serverPort()));
        refresh(window, server);
        QTextEdit *box = window.findChild<QTextEdit *>("textEdit_BMU_Event");
        // In the alarm profile, the alarm text replaces "Normal" as the first line of the events
        // box, and the text is coloured red.
        QCOMPARE(box->toPlainText().split(QLatin1Char('\n')).first(), QStringLiteral("Cell Over Voltage;"));
        QVERIFY(box->toHtml().contains(QLatin1String("#ff0000")));
    }

    // The default options give a profile with 5 modules. After the LV refresh the label still
    // shows 5, although a fresh window on LV leaves it empty.
    void switchFromHvToLvKeepsModuleCount()
    {
        SimOptions hvOptions;
        SimServer hv(hvOptions);
        QVERIFY(hv.listen(0));
        SimOptions lvOptions;
        lvOptions.profile = QStringLiteral("lv");
        SimServer lv(lvOptions);
        QVERIFY(lv.listen(0));

        TestTiming::FastWindow window;
        QVERIFY(LiveTest::connectWindow(window, hv.serverPort()));
        refresh(window, hv);
        QCOMPARE(label(window, "label_ModuleNum"), QStringLiteral("5"));
        // The test waits until the first refresh has finished and the button is enabled again,
        // before reconnecting to the second server.
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QPushButton *>("Btn_Refresh")->isEnabled(),
                                 TestTiming::limit(5000));

        QVERIFY(LiveTest::connectWindow(window, lv.serverPort()));
        refresh(window, lv);
        QCOMPARE(label(window, "label_SN"), QString::fromLatin1(lv.device().profile().serial));
        QCOMPARE(label(window, "label_ModuleNum"), QStringLiteral("5"));
        QVERIFY(window.findChild<QLabel *>("label_21")->isHidden());
        // The LV configuration read leaves nine inverter choices in the setup list.
        QCOMPARE(window.findChild<QComboBox *>("comboBoxSetupInverter")->count(), 9);
    }
};

// QTEST_MAIN creates a full application object, which the window's widgets need.
QTEST_MAIN(TestOverview)
#include "tst_overview.moc"
